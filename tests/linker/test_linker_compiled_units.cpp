// The linker reading unit objects that the compiler wrote: the symbol
// records of real compilations (with a stand-in for the code records, so the
// records do not depend on what the code generators can generate yet),
// linked with a hand-made main unit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "QobFixture.h"
#include "TestSupport.h"
#include "codegen/unCodeGenerators.h"
#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

// A compiler whose code generation writes only the source-file records.
class TSymbolRecordsCompiler : public TPascalCompilerPic {
 public:
  int32_t GenerateCodeRecords() override {
    for (int i = 0; i < Mir->SourceFiles.Count(); ++i) {
      TQOBStructure *r = UnitRecords->AddNew();
      r->Ints[0] = 9090;
      r->Strs[0] = Mir->SourceFiles[i];
    }
    return 0;
  }
};

// Compiles Text as the unit File in Folder; the unit object lands beside it.
void CompileUnit(const std::string &Folder, const std::string &Device, const std::string &File,
                 const std::string &Text) {
  TKolvaProcessorPic store;
  TSymbolRecordsCompiler c;
  std::string messages;
  c.OnError = [&](std::unique_ptr<TErrorStructure> e) { messages += e->Text + "\n"; };
  c.SymbolStore = &store;
  const std::string source = Folder + "/" + File;
  ASSERT_TRUE(WriteFileSafely(source, Text));
  c.SetDevice(Device);
  c.SetFileName(source);
  c.SetSource(Text, 1);
  ASSERT_EQ(c.Compile(true), 0) << messages;
}

// Compiles the program (or the unit) Text as File in Folder with the real
// code generators (restoring the factory installed before); the unit
// object's path.
std::string CompileProgram(const std::string &Folder, const std::string &Device, const std::string &File,
                           const std::string &Text, bool Unit = false) {
  const TCodeGeneratorFactory saved = CodeGeneratorFactory;
  RegisterCodeGenerators();
  TKolvaProcessorPic store;
  TPascalCompilerPic c;
  std::string messages;
  c.OnError = [&](std::unique_ptr<TErrorStructure> e) { messages += e->Text + "\n"; };
  // Units it uses are found beside it.
  c.SearchPaths.Add(Folder + "/");
  c.SymbolStore = &store;
  const std::string source = Folder + "/" + File;
  EXPECT_TRUE(WriteFileSafely(source, Text));
  c.SetDevice(Device);
  c.SetFileName(source);
  c.SetSource(Text, 1);
  EXPECT_EQ(c.Compile(Unit), 0) << messages;
  CodeGeneratorFactory = saved;
  return ChangeFileExt(source, ".qob");
}

struct TDeviceCase {
  const char *Device;
  const char *Map;
};
const TDeviceCase kDevices[] = {{"P16F877A", Pic16Map8K}, {"P18F452", Pic18Map}};

}  // namespace

// Symbol records carry the declaration's source position (line and column);
// the linker reports at its line.
TEST(LinkerCompiledUnits, RedefinitionIsReportedAtTheDeclarationLine) {
  struct TCase {
    const char *Name;
    const char *Second;  // u2, which redefines a symbol of u1
    const char *Message;
    int Line;
  };
  const char *const first = "unit u1;\nvar\n  spare: byte;\n  count: byte;\nconst\n  Limit = 5;\nimplementation\nend.\n";
  const TCase cases[] = {
      {"variable", "unit u2;\nvar\n  count: word;\nimplementation\nend.\n", "Linker error: Redefined: count", 3},
      {"constant", "unit u2;\n\nconst\n\n  Limit = 7;\nimplementation\nend.\n", "Linker error: Redefined: Limit", 5},
  };
  for (const TDeviceCase &d : kDevices) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(d.Device) + " " + c.Name);
      TTempDir dir;
      TLinkFixture f(dir.Path(), d.Device, d.Map);
      CompileUnit(dir.Path(), d.Device, "u1.zeul", first);
      CompileUnit(dir.Path(), d.Device, "u2.zeul", c.Second);
      TUnitBuilder u = f.NewUnit();
      u.Uses("u1").Uses("u2").Routine("main").Call("main", "nil").SimpleRoutine("main");
      std::vector<std::unique_ptr<TErrorStructure>> errors;
      f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) { errors.push_back(std::move(e)); };
      EXPECT_EQ(f.LinkMain(u), 1);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->Text, c.Message);
      EXPECT_EQ(errors[0]->FileName, "u2.zeul");
      EXPECT_EQ(errors[0]->Line(), c.Line);
      EXPECT_EQ(errors[0]->Column(), 1);
    }
  }
}

// The typed-variable record of the debug image states the declaration line.
TEST(LinkerCompiledUnits, ImageStatesTheLineOfAStructuredGlobal) {
  const char *const unit = "unit u1;\ntype\n  TPair = record lo, hi: byte; end;\nvar\n  pair: TPair;\nimplementation\nend.\n";
  for (const TDeviceCase &d : kDevices) {
    SCOPED_TRACE(d.Device);
    TTempDir dir;
    TLinkFixture f(dir.Path(), d.Device, d.Map);
    CompileUnit(dir.Path(), d.Device, "u1.zeul", unit);
    TUnitBuilder u = f.NewUnit();
    u.Uses("u1").Routine("main").Call("main", "nil");
    u.Begin("main").UsesGlobal("pair").I("NOP").I("RETURN").End("main");
    ASSERT_EQ(f.LinkMain(u), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
    TQOBFile image;
    ASSERT_EQ(image.LoadFromFile(f.ImagePath()), 0);
    int typed = 0;
    for (int i = 0; i < image.Count(); ++i) {
      const TQOBStructure &r = *image.Items(i);
      if (r.Ints[0] == 10000 && r.Strs[0] == "pair") {
        EXPECT_EQ(r.Ints[1], 16);  // record
        EXPECT_EQ(r.Ints[2], 2);   // size
        EXPECT_GE(r.Ints[6], 0);   // RAM address
      }
      if (r.Ints[0] != 2001 || r.Strs[0] != "pair") continue;
      ++typed;
      EXPECT_EQ(r.Ints[1], 31);
      EXPECT_EQ(r.Ints[2], 5);  // line
    }
    EXPECT_EQ(typed, 1);
  }
}

// A var parameter's record in the debug image is marked as holding the
// address of its data ("0" in string 6) and states the data type and size
// of the variable it refers to (strings 4 and 5), which its own cell (a
// pointer of one or two bytes) does not show.
TEST(LinkerCompiledUnits, ImageStatesTheTypeAVarParameterRefersTo) {
  const char *const program =
      "program main;\nvar g: byte; w: word; l: longint;\n"
      "procedure B(var x: byte);\nbegin\n  x := 1;\nend;\n"
      "procedure W2(var y: word; var z: longint; v: byte);\nbegin\n  y := v; z := v;\nend;\n"
      "begin\n  B(g);\n  W2(w, l, 3);\nend.\n";
  struct TExpected {
    const char *Name, *Marked, *Type, *Size;
  };
  const TExpected expected[] = {
      {"x", "0", "0", "1"}, {"y", "0", "1", "2"}, {"z", "0", "5", "4"}, {"v", "", "", ""}};
  for (const TDeviceCase &d : kDevices) {
    SCOPED_TRACE(d.Device);
    TTempDir dir;
    TLinkFixture f(dir.Path(), d.Device, d.Map);
    const std::string qob = CompileProgram(dir.Path(), d.Device, "main.zeul", program);
    f.SaveDevice(f.DeviceUnit());
    ASSERT_EQ(f.Link({qob}), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
    TQOBFile image;
    ASSERT_EQ(image.LoadFromFile(f.ImagePath()), 0);
    for (const TExpected &e : expected) {
      SCOPED_TRACE(e.Name);
      int found = 0;
      for (int i = 0; i < image.Count(); ++i) {
        const TQOBStructure &r = *image.Items(i);
        if (r.Ints[0] != 10000 || r.Strs[0] != e.Name) continue;
        ++found;
        EXPECT_EQ(r.Strs[6].str(), e.Marked);
        EXPECT_EQ(r.Strs[4].str(), e.Type);
        EXPECT_EQ(r.Strs[5].str(), e.Size);
      }
      EXPECT_EQ(found, 1);
    }
  }
}

// The types the debug image gives the watch window: a global of a record
// type that a used unit declares has the record's members; a var parameter
// of a record, an array or a string has the type of the variable it refers
// to (a typed-variable group behind its record, of no address), and its
// record states that type's data type and size.
TEST(LinkerCompiledUnits, ImageDescribesRecordsOfUsedUnitsAndStructuredVarParameters) {
  const char *const unit =
      "unit u1;\ntype\n  TPt = record\n    px: byte;\n    py: word;\n  end;\ntype\n  TArr = array[3] of word;\n"
      "procedure Scale(var p: TPt);\nbegin\n  p.px := 1;\nend;\n"
      "procedure Fill(var a: TArr);\nbegin\n  a[0] := 1;\nend;\n"
      "procedure Name(var s: string[4]);\nbegin\n  s := 'ab';\nend;\nend.\n";
  const char *const program =
      "program main;\nuses u1;\nvar\n  pt: TPt;\n  arr: TArr;\n  nm: string[4];\n"
      "begin\n  Scale(pt);\n  Fill(arr);\n  Name(nm);\nend.\n";
  for (const TDeviceCase &d : kDevices) {
    SCOPED_TRACE(d.Device);
    TTempDir dir;
    TLinkFixture f(dir.Path(), d.Device, d.Map);
    const std::string u1 = CompileProgram(dir.Path(), d.Device, "u1.zeul", unit, true);
    const std::string qob = CompileProgram(dir.Path(), d.Device, "main.zeul", program);
    f.SaveDevice(f.DeviceUnit());
    ASSERT_EQ(f.Link({qob, u1}), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
    TQOBFile image;
    ASSERT_EQ(image.LoadFromFile(f.ImagePath()), 0);
    auto find = [&](int32_t kind, const std::string &name) {
      for (int i = 0; i < image.Count(); ++i)
        if (image.Items(i)->Ints[0] == kind && image.Items(i)->Strs[0] == name) return i;
      return -1;
    };
    // The member names of the record type whose identity the 1700 record
    // at Index holds.
    auto members = [&](int index) {
      std::vector<std::string> names;
      for (int i = 0; i < image.Count(); ++i) {
        const TQOBStructure &r = *image.Items(i);
        if (r.Ints[0] != 5000 || r.Ints[2] != image.Items(index)->Ints[2]) continue;
        for (int m = i + 1; m + 1 < image.Count() && image.Items(m)->Ints[0] == 6000; m += 2)
          names.push_back(image.Items(m + 1)->Strs[0]);
        EXPECT_EQ(int(names.size()), r.Ints[1]);
      }
      return names;
    };
    const std::vector<std::string> pt = {"px", "py"};
    const int global = find(2001, "pt");
    ASSERT_GE(global, 0);
    ASSERT_EQ(image.Items(global + 1)->Ints[0], 1700);
    EXPECT_EQ(members(global + 1), pt);

    struct TParameter {
      const char *Name, *Type, *Size;
      int32_t TypeCode, Dimension;
    } parameters[] = {{"p", "16", "3", 31, 0}, {"a", "13", "6", 100, 3}, {"s", "13", "5", 100, 5}};
    for (const TParameter &e : parameters) {
      SCOPED_TRACE(e.Name);
      const int at = find(10000, e.Name);
      ASSERT_GE(at, 0);
      const TQOBStructure &v = *image.Items(at);
      EXPECT_EQ(v.Strs[6].str(), "0");
      EXPECT_EQ(v.Strs[4].str(), e.Type);
      EXPECT_EQ(v.Strs[5].str(), e.Size);
      ASSERT_LT(at + 2, image.Count());
      const TQOBStructure &typed = *image.Items(at + 1);
      ASSERT_EQ(typed.Ints[0], 2001);
      EXPECT_EQ(typed.Strs[2].str(), v.Strs[2].str()) << "the group names the parameter's watch";
      EXPECT_EQ(typed.Ints[1], e.TypeCode);
      EXPECT_EQ(typed.Ints[6], -1);
      const TQOBStructure &descriptor = *image.Items(at + 2);
      ASSERT_EQ(descriptor.Ints[0], 1700);
      EXPECT_EQ(std::to_string(descriptor.Ints[1]), e.Size);
      if (e.TypeCode == 31)
        EXPECT_EQ(members(at + 2), pt);
      else
        EXPECT_EQ(descriptor.Ints[2], e.Dimension);
    }
  }
}

// Every character buffer that a routine's code writes (a string constant
// for a by-reference parameter, a constant right operand of a
// concatenation, the work buffer of a chain of concatenations, the second
// one of a chain whose right operand is itself a chain) lies in the area of
// the routine's statement temporaries, a local of that routine in the unit
// object, so the link gives it bytes of the routine's local block. The area
// is as large as the statement that needs most: in main and in P that is
// the call of fnLen, whose literal takes a buffer as large as the var
// parameter (21 bytes); P's gA + (gB + gT) takes 18 (two work buffers).
TEST(LinkerCompiledUnits, CharacterBuffersOfRoutinesArePlacedInTheirLocalBlocks) {
  const char *const program =
      "program main;\n"
      "var n, m: byte;\n  gA, gB, gC, gS, gT: string[8];\n"
      "procedure strcat2(Dst, Src: pointer);\nbegin\nend;\n"
      "function fnLen(var s: string[20]): byte;\nbegin\n  fnLen := s[0];\nend;\n"
      "function Two(var a: string[8]; var b: string[8]): byte;\nbegin\n  Two := a[0] + b[0];\nend;\n"
      "procedure P;\nvar t: string[8];\nbegin\n  m := fnLen('XYZ12');\n  t := gT + 'XY';\n"
      "  gC := gA + gB + gA;\n  gS := gA + (gB + gT);\nend;\n"
      "begin\n  n := fnLen('ABCDEFG');\n  n := Two('AB', 'CDE');\n  gS := 'Q' + gT;\n  P;\nend.\n";
  struct TArea {
    const char *Name, *Routine;
    int32_t Size;
  };
  const TArea expected[] = {{"?main_Local_Text", "main", 21}, {"?P_Local_Text", "P", 21}};
  for (const TDeviceCase &d : kDevices) {
    SCOPED_TRACE(d.Device);
    TTempDir dir;
    TLinkFixture f(dir.Path(), d.Device, d.Map);
    const std::string qob = CompileProgram(dir.Path(), d.Device, "main.zeul", program);
    f.SaveDevice(f.DeviceUnit());
    ASSERT_EQ(f.Link({qob}), 0) << (f.Messages.empty() ? "" : f.Messages[0]);

    // The buffers the code writes, by the name its operands give, and the
    // furthest byte of each that the operands name.
    TQOBFile unit;
    ASSERT_EQ(unit.LoadFromFile(qob), 0);
    std::map<std::string, int32_t> written;
    for (int i = 0; i < unit.Count(); ++i) {
      const TQOBStructure &r = *unit.Items(i);
      if (r.Ints[0] != 210 || r.Strs[0].find("_Local_Text") == std::string::npos) continue;
      const std::string operand = r.Strs[0].str().substr(r.Strs[0].str().find_first_not_of('@'));  // byte selectors
      const size_t plus = operand.find('+');
      int32_t &furthest = written[operand.substr(0, plus)];
      if (plus != std::string::npos) furthest = std::max(furthest, int32_t(std::stoi(operand.substr(plus + 1))));
    }
    ASSERT_EQ(written.size(), std::size(expected));
    for (const TArea &area : expected) {
      SCOPED_TRACE(area.Name);
      ASSERT_TRUE(written.count(area.Name));
      const TLinkerObject *routine = f.Linker.FindRoutine(area.Routine);
      ASSERT_NE(routine, nullptr);
      const TLinkerObject *buffer = nullptr;
      for (TIntermObj *o : routine->Locals)
        if (SameText(o->LinkName, area.Name)) buffer = static_cast<const TLinkerObject *>(o);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->Size, area.Size);
      EXPECT_LT(written[area.Name], buffer->Size) << "an operand beyond the area";
      const int32_t address = f.Linker.AddressOf(area.Name);
      ASSERT_GE(address, 0);
      EXPECT_GE(address, routine->LocalBlockAddress);
      EXPECT_LE(address + buffer->Size, routine->LocalBlockAddress + routine->LocalBlockSize);
    }
  }
}
