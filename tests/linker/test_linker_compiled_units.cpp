// The linker reading unit objects that the compiler wrote: the symbol
// records of real compilations (with a stand-in for the code records, so the
// records do not depend on what the code generators can generate yet),
// linked with a hand-made main unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QobFixture.h"
#include "TestSupport.h"
#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "platform/SafeFile.h"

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
      {"variable", "unit u2;\nvar\n  count: word;\nimplementation\nend.\n", "Linker error: Redefined:  count", 3},
      {"constant", "unit u2;\n\nconst\n\n  Limit = 7;\nimplementation\nend.\n", "Linker error: Redefined:  Limit", 5},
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
