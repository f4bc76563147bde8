// Programs and units compiled from source to their unit objects: the
// compiler's records in their order, around a stand-in for the code records,
// PIC16 and PIC18 side by side.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "platform/FileDate.h"
#include "platform/SafeFile.h"
#include "test_units_support.h"

namespace {

struct TSourceCase {
  const char *Name;
  const char *File;
  const char *Text;
  // Handed straight to the compiler's Compile and must match the heading of Text: false for a text
  // that opens with "program", true for one that opens with "unit".
  bool AsUnit;
};

const TSourceCase kCases[] = {
    {"program of assignments and routines", "demo.zeul",
     "program demo;\n"
     "const Limit = 10;\n"
     "var count, total: byte;\n"
     "    w: word;\n"
     "    spare: byte;\n"
     "procedure Bump(step: byte);\n"
     "var local: byte;\n"
     "begin\n"
     "  local := step + 1;\n"
     "  count := count + local;\n"
     "end;\n"
     "function Twice(x: word): word;\n"
     "begin\n"
     "  result := x + x;\n"
     "end;\n"
     "begin\n"
     "  count := 0;\n"
     "  Bump(Limit);\n"
     "  w := Twice(300);\n"
     "  total := count;\n"
     "end.\n",
     false},
    {"unit with an implementation part", "mathx.zeul",
     "unit mathx;\n"
     "type TPair = record lo, hi: byte; end;\n"
     "var acc: word;\n"
     "    pair: TPair;\n"
     "implementation\n"
     "var hidden: byte;\n"
     "procedure Add(v: word);\n"
     "begin\n"
     "  acc := acc + v;\n"
     "  hidden := pair.lo;\n"
     "end;\n"
     "function Get: word;\n"
     "begin\n"
     "  result := acc;\n"
     "end;\n"
     "end.\n",
     true},
};

struct TCompiled {
  int32_t Result = 0;
  std::string Records;  // one line per record
  std::string Messages;
};

// Compiles one case from scratch with its own directory, store and compiler, so nothing carries
// over between devices. The text reaches the compiler through SetSource; the file on disk supplies
// the path from which the object path and the source date are derived. Everything the caller needs
// is copied into strings before the locals go.
TCompiled Compile(const TSourceCase &Case, const char *Device) {
  TTempDir dir;
  TKolvaProcessorPic store;
  units::TStandInCompiler c;
  units::TMessageLog log;
  // Attached ahead of the device and source calls, so messages raised by any of them are collected
  // too.
  log.Attach(c);
  c.SymbolStore = &store;
  std::string source = units::WriteSource(dir, Case.File, Case.Text);
  c.SetDevice(Device);
  c.SetFileName(source);
  c.SetSource(Case.Text, 1);
  TCompiled out;
  out.Result = c.Compile(Case.AsUnit);
  out.Records = units::DumpUnitObject(UnitObjectPath(source), FileAge(source));
  out.Messages = log.Text();
  return out;
}

}  // namespace

TEST(UnitGolden, SourcesCompileToOrderedUnitObjects) {
  std::string text;
  for (const TSourceCase &c : kCases) {
    text += std::string("=== ") + c.Name + "\n";
    for (const char *device : {units::kPic16, units::kPic18}) {
      TCompiled r = Compile(c, device);
      text += std::string("--- ") + device + " result " + std::to_string(r.Result) + "\n" + r.Records + r.Messages;
      // The source date opens every complete unit object and its clock stamp
      // closes it.
      EXPECT_EQ(r.Records.rfind("1000 source date", 0), 0u) << c.Name << " " << device;
      // The dump leaves out zero integers and empty strings, so this ending also says that the
      // closing record carries nothing but its kind and "zzz".
      EXPECT_TRUE(r.Records.ends_with("1002 clock stamp s1=\"zzz\"\n")) << c.Name << " " << device;
    }
  }
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "units_compiled.txt", text));
}

namespace {

// Installs the real code generators for one test and restores what was
// installed before.
class TRealCodeGenerators {
 public:
  // FSaved is initialised before the body runs; saving after RegisterCodeGenerators would keep the
  // new factory and the destructor would restore nothing.
  TRealCodeGenerators() : FSaved(CodeGeneratorFactory) { RegisterCodeGenerators(); }
  ~TRealCodeGenerators() { CodeGeneratorFactory = FSaved; }
  // A copy would write FSaved back a second time, possibly over a factory installed in between.
  TRealCodeGenerators(const TRealCodeGenerators &) = delete;
  TRealCodeGenerators &operator=(const TRealCodeGenerators &) = delete;

 private:
  TCodeGeneratorFactory FSaved;
};

// The compiler's own records of a dump: everything before the first
// source-file marker of the code records, and the closing record.
std::string CompilerRecords(const std::string &Dump) {
  size_t code = Dump.find("9090 ");
  // Starting two characters from the end steps over the final newline, so the newline found is the
  // one before the last record. For "1000 a\n9090 b\n1002 c\n" (21 characters) it is at 13 and the
  // result is "1000 a\n1002 c\n". With an empty dump the position wraps round, nothing is found
  // and the text is reported as incomplete.
  size_t last = Dump.rfind('\n', Dump.size() - 2);
  if (code == std::string::npos || last == std::string::npos) return "incomplete:\n" + Dump;
  return Dump.substr(0, code) + Dump.substr(last + 1);
}

const TSourceCase kAssignments[] = {
    {"program", "assign.zeul",
     "program assign;\nvar a, b: byte;\n    w: word;\nprocedure Put(x: byte);\nbegin\n  a := x;\nend;\n"
     "begin\n  b := 2;\n  w := 300;\n  Put(b);\nend.\n",
     false},
    {"unit", "putter.zeul",
     "unit putter;\nvar a: byte;\nimplementation\nprocedure Put(x: byte);\nbegin\n  a := x;\nend;\nend.\n", true},
};

}  // namespace

TEST(UnitGolden, RealCodeGeneratorKeepsTheCompilersRecordsAroundItsOwn) {
  for (const TSourceCase &c : kAssignments) {
    for (const char *device : {units::kPic16, units::kPic18}) {
      SCOPED_TRACE(std::string(c.Name) + " " + device);
      TCompiled standIn = Compile(c, device);
      TCompiled real;
      {
        // Declared first in the block, so it is destroyed last: the compiler is gone before the
        // factory is put back, and the factory is back before ASSERT_EQ below can leave the test.
        TRealCodeGenerators generators;
        TTempDir dir;
        TKolvaProcessorPic store;
        // The plain compiler is needed here, since TStandInCompiler overrides GenerateCodeRecords
        // and would append its fixed records instead of generated ones.
        TPascalCompilerPic compiler;
        units::TMessageLog log;
        log.Attach(compiler);
        compiler.SymbolStore = &store;
        std::string source = units::WriteSource(dir, c.File, c.Text);
        compiler.SetDevice(device);
        compiler.SetFileName(source);
        compiler.SetSource(c.Text, 1);
        real.Result = compiler.Compile(c.AsUnit);
        real.Records = units::DumpUnitObject(UnitObjectPath(source), FileAge(source));
        real.Messages = log.Text();
      }
      ASSERT_EQ(real.Result, 0) << real.Messages;
      EXPECT_EQ(real.Messages, standIn.Messages);
      EXPECT_EQ(CompilerRecords(real.Records), CompilerRecords(standIn.Records));
      EXPECT_NE(real.Records.find("\n200 routine start s0=\"Put\"\n"), std::string::npos) << real.Records;
    }
  }
}
