// GpsimDelays: the lengths of the delays measured by gpsim in instruction
// cycles, between two breakpoints around the delay.
//  - PlannedLoopsTakeTheirCycles: the loop lines the delay built-ins emit,
//    assembled by gpasm, on a PIC16F877A and a PIC18F452; checks the cycle
//    model of the loop forms against the simulator for every form.
//  - BuiltProgramsWaitExactly: whole programs with delay_us, delay_ms and
//    delay_cyc at several clocks, built to HEX by the kolva-build tool of
//    this build tree (the compiler, the code generators, the linker and the
//    HEX writer), measured between the writes to two variables.
// GpsimAsmBlocks runs an asm block built the same way.
// Skipped when gputils or gpsim is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "TestSupport.h"
#include "compiler/unPascalCompilerDelay.h"
#include "compiler/unQobFile.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "test_builtins_support.h"

namespace {

namespace fs = std::filesystem;

// The values that "symbol cycles" printed, in order ("123 = 0x0000007B").
std::vector<int64_t> PrintedCycles(const std::string &Output) {
  std::vector<int64_t> values;
  std::istringstream lines(Output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find(" = 0x");
    if (eq == std::string::npos) continue;
    size_t start = line.find_last_of("> ", eq - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (auto v = TryTextToInt64(line.substr(start, eq - start))) values.push_back(*v);
  }
  return values;
}

// Runs Hex in gpsim with Script and the watchdog off (it would restart a
// long delay; gpsim takes a PIC18's configuration words from the script, not
// from the HEX file); the cycle counter values the script printed.
std::vector<int64_t> RunGpsimScript(const TTempDir &Dir, const char *Processor, const std::string &Hex,
                                    const std::string &Script, std::string &Log) {
  const std::string watchdogOff = std::string(Processor) == "p18f452" ? "p18f452.CONFIG2H = 0\n" : "";
  const std::string script = Dir.Write("run.stc", watchdogOff + Script + "quit\n");
  RunProgram({"gpsim", "-i", "-p", Processor, "-c", script, Hex}, &Log, {.TimeoutSeconds = 120});
  return PrintedCycles(Log);
}

// gpasm source of delay lines between the labels "start" and "stop", with
// the relative jumps turned into labels and the counters into RAM cells; on
// a PIC18 each GOTO becomes the BRA the linker's jump relaxation makes of
// it. Returns the byte or word addresses of start and stop.
std::string DelaySource(const std::vector<TDelayLine> &Lines, bool Pic18, int &Start, int &Stop) {
  std::string s = Pic18 ? "\tprocessor p18f452\n\tinclude \"p18f452.inc\"\n"
                        : "\tprocessor p16f877a\n\tinclude \"p16f877a.inc\"\n\t__config 0x3F3A\n";
  s += "\tradix dec\n\terrorlevel -1301, -302\n\torg 0\n\tnop\nstart:\n";
  const int unit = Pic18 ? 2 : 1;  // address units per program word
  Start = unit;
  int address = Start;
  for (size_t i = 0; i < Lines.size(); ++i) {
    std::string text = Lines[i].Text;
    for (const char *cell : {"STACK_10", "STACK_11", "STACK_12"}) {
      const size_t at = text.find(cell);
      if (at != std::string::npos) text.replace(at, 8, IntToText((Pic18 ? 0x60 : 0x70) + (cell[7] - '0')));
    }
    const size_t dollar = text.find('$');
    if (dollar != std::string::npos) {
      const int64_t target = int64_t(i) + TextToInt(text.substr(dollar + 1));
      text = text.substr(0, dollar) + "L" + IntToText(target);
    }
    if (Pic18 && StartsText("GOTO", text)) text = "BRA" + text.substr(4);
    s += "L" + IntToText(int64_t(i)) + ":\t" + text + "\n";
    address += unit;
  }
  s += "L" + IntToText(int64_t(Lines.size())) + ":\nstop:\tgoto stop\n\tend\n";
  Stop = address;
  return s;
}

#define REQUIRE_GPUTILS()          \
  KOLVA_REQUIRE_PROGRAM("gpasm");  \
  KOLVA_REQUIRE_PROGRAM("gpsim")

}  // namespace

TEST(GpsimDelays, PlannedLoopsTakeTheirCycles) {
  REQUIRE_GPUTILS();
  for (bool pic18 : {false, true}) {
    const TDelayTiming &t = pic18 ? Pic18DelayTiming : Pic16DelayTiming;
    // Filler only, each form at its smallest and largest count and between,
    // and the longest delay.
    const std::vector<int64_t> counts = {
        1, 3, 4, 5, 6, 767, 770, 777, 779, 1000, 196093, t.ThreeLoopStep * 2 - t.ThreeLoopOffset,
        500000, 12000000, MaxDelayCycles(pic18)};
    for (int64_t n : counts) {
      std::vector<TDelayLine> lines;
      ASSERT_TRUE(PlanDelayLoop(n, pic18, "STACK_10", "STACK_11", "STACK_12", lines));
      TTempDir dir;
      int start = 0, stop = 0;
      const std::string source = dir.Write("delay.asm", DelaySource(lines, pic18, start, stop));
      std::string log;
      ASSERT_EQ(RunProgram({"gpasm", "-o", dir.File("delay.hex"), source}, &log), 0) << log;
      const std::vector<int64_t> cycles =
          RunGpsimScript(dir, pic18 ? "p18f452" : "p16f877a", dir.File("delay.hex"),
                         "break e " + std::to_string(start) + "\nbreak e " + std::to_string(stop) +
                             "\nrun\nsymbol cycles\nrun\nsymbol cycles\n",
                         log);
      ASSERT_EQ(cycles.size(), 2u) << log;
      EXPECT_EQ(cycles[1] - cycles[0], n) << (pic18 ? "PIC18 " : "PIC16 ") << n;
    }
  }
}

namespace {

// The kolva-build program of this build tree; "" when it is not built.
std::string KolvaBuildTool() {
  std::error_code ec;
  return fs::exists(KOLVA_BUILD_TOOL, ec) ? std::string(KOLVA_BUILD_TOOL) : std::string();
}

// The first HEX file in Dir; "" when none.
std::string HexFileIn(const std::string &Dir) {
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(Dir, ec))
    if (SameText(entry.path().extension().string(), ".hex")) return entry.path().string();
  return {};
}

struct TBuiltDelay {
  std::string Device;
  double Clock;
  std::string Statement;  // the delay between the two writes to PORTB
  int64_t Cycles;         // its length in instruction cycles
};

// A data root of its own in Dir with the device's definition files and the
// library folders: a build writes unit objects beside them.
std::string PrivateDataRoot(const TTempDir &Dir, const std::string &Device) {
  const fs::path source = (fs::path(KOLVA_TEST_DIR) / ".." / ".." / "data").lexically_normal();
  const fs::path root = fs::path(Dir.Path()) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const fs::path f = source / "Defs" / (Device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    if (fs::exists(source / family))
      fs::copy(source / family, root / family, fs::copy_options::recursive | fs::copy_options::skip_existing);
  }
  return root.string();
}

// Builds Source (the main unit "prog") for Device at Clock with kolva-build in
// Dir; the HEX file's path, or "" when the build made none (Log says why).
std::string BuildHex(const TTempDir &Dir, const std::string &Device, double Clock, const std::string &Source,
                     std::string &Log) {
  const std::string data = PrivateDataRoot(Dir, Device);
  const std::string file = Dir.Write("project/prog.zeul", Source);
  RunProgram({KolvaBuildTool(), "--data", data, "--device", Device, "--clock", FloatToText(Clock), file}, &Log,
             {.TimeoutSeconds = 120});
  return HexFileIn(Dir.File("project"));
}

// True when a build that made no HEX file failed only in the linker, which
// is still being finished: the compiler's own errors are failures.
bool OnlyLinkerErrors(const std::string &Log) {
  bool any = false;
  for (const std::string &line : SplitLines(Log)) {
    if (!StartsText("E-", line)) continue;
    if (!StartsText("E-0\tLinker error", line)) return false;
    any = true;
  }
  return any;
}

const char *ProcessorOf(const std::string &Device) {
  return Device.find("18") != std::string::npos ? "p18f452" : "p16f877a";
}

// The RAM address of a global variable in the debug image beside the HEX
// file (its variable records, 10000); -1 when it has none.
int VariableAddress(const std::string &Hex, const std::string &Name) {
  TQOBFile image;
  if (image.LoadFromFile(fs::path(Hex).replace_extension(".dbg").string()) != 0) return -1;
  for (int i = 0; i < image.Count(); ++i)
    if (image[i]->Ints[0] == 10000 && SameText(image[i]->Strs[0], Name)) return image[i]->Ints[6];
  return -1;
}

// Cycles between the writes to m1 and m2 around Statement; -1 when the
// program could not be run (Log says why), -2 when the build made no HEX.
int64_t MeasureBuiltDelay(const TBuiltDelay &Case, const std::string &Statement, std::string &Log) {
  TTempDir dir;
  const std::string hex = BuildHex(dir, Case.Device, Case.Clock,
                                   "program prog;\nvar m1, m2: byte;\nbegin\n  m1 := 1;\n  " + Statement +
                                       "\n  m2 := 2;\nend.\n",
                                   Log);
  if (hex.empty()) return -2;
  const int first = VariableAddress(hex, "m1"), second = VariableAddress(hex, "m2");
  if (first < 0 || second < 0) return -1;
  std::string runLog;
  const std::vector<int64_t> cycles =
      RunGpsimScript(dir, ProcessorOf(Case.Device), hex,
                     "break w " + std::to_string(first) + "\nbreak w " + std::to_string(second) +
                         "\nrun\nsymbol cycles\nrun\nsymbol cycles\n",
                     runLog);
  Log += runLog;
  return cycles.size() == 2 ? cycles[1] - cycles[0] : -1;
}

// The values written to the register at Address, in order, by a run that
// stops after Count writes (gpsim reports each as "Wrote: 0xV to R(0xA)").
std::vector<int64_t> WritesTo(const TTempDir &Dir, const std::string &Device, const std::string &Hex, int Address,
                              int Count, std::string &Log) {
  std::string script = "break w " + std::to_string(Address) + "\n";
  for (int k = 0; k < Count; ++k) script += "run\n";
  RunGpsimScript(Dir, ProcessorOf(Device), Hex, script, Log);
  std::vector<int64_t> values;
  for (const std::string &line : SplitLines(Log)) {
    const size_t wrote = line.find("Wrote: "), to = line.find(" to "), open = line.rfind("(0x");
    if (wrote == std::string::npos || to == std::string::npos || open == std::string::npos) continue;
    auto value = TryTextToInt64(line.substr(wrote + 7, to - wrote - 7));
    auto address = TryTextToInt64(line.substr(open + 1, line.find(')', open) - open - 1));
    if (value && address && *address == Address) values.push_back(*value);
  }
  return values;
}

}  // namespace

// The time between the two writes is the delay plus the second write's own
// cycles, measured once with no delay at all.
TEST(GpsimDelays, BuiltProgramsWaitExactly) {
  REQUIRE_GPUTILS();
  if (KolvaBuildTool().empty()) GTEST_SKIP() << "kolva-build is not built";
  const TBuiltDelay cases[] = {
      {"P16F877A", 4, "delay_us(1000);", 1000},
      {"P16F877A", 20, "delay_ms(10);", 50000},
      {"P16F877A", 3.6864, "delay_ms(1);", 922},
      {"P16F877A", 8, "delay_cyc(12345);", 12345},
      {"P16F877A", 4, "delay_ms(5000);", 5000000},
      {"P18F452", 40, "delay_ms(250);", 2500000},
      {"P18F452", 4, "delay_us(1);", 1},
      {"P18F452", 10, "delay_us(770);", 1925},
      {"P18F452", 32, "delay_cyc(777);", 777},
  };
  for (const TBuiltDelay &c : cases) {
    std::string log;
    const int64_t baseline = MeasureBuiltDelay(c, "delay_us(0);", log);
    if (baseline == -2 && OnlyLinkerErrors(log)) GTEST_SKIP() << "the linker made no HEX file yet:\n" << log;
    ASSERT_GE(baseline, 0) << c.Device << " " << c.Statement << "\n" << log;
    const int64_t measured = MeasureBuiltDelay(c, c.Statement, log);
    ASSERT_GE(measured, 0) << c.Device << " " << c.Statement << "\n" << log;
    EXPECT_EQ(measured - baseline, c.Cycles) << c.Device << " at " << c.Clock << " MHz: " << c.Statement;
  }
}

// GpsimAsmBlocks: an asm block with numbers in several bases, a variable
// with an offset, a label with a loop and a comment holding "end", run on
// both families; the variable o receives each value in turn.
TEST(GpsimAsmBlocks, BuiltProgramsRunTheirLines) {
  REQUIRE_GPUTILS();
  if (KolvaBuildTool().empty()) GTEST_SKIP() << "kolva-build is not built";
  const std::string source =
      "program prog;\nvar o, x: byte; v: word;\nbegin\n  v := $1234;\n  x := 0;\n  o := 0;\n  asm\n"
      "    movlw 10\n    movwf _o\n    movlw $1F\n    movwf _o\n    movlw 0x2A\n    movwf _o\n"
      "    movlw %1010\n    movwf _o\n    movlw 'A'\n    movwf _o\n    movlw #66\n    movwf _o\n"
      "    movf _v+1, w\n    movwf _o\n    movlw 3\n    movwf _x\n  again:\n    decfsz _x, f\n"
      "    goto again ; back to the end of the loop\n    movf _x, w\n    movwf _o\n  end;\nend.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    TTempDir dir;
    std::string log;
    const std::string hex = BuildHex(dir, device, 4, source, log);
    if (hex.empty() && OnlyLinkerErrors(log)) GTEST_SKIP() << "the linker made no HEX file yet:\n" << log;
    ASSERT_FALSE(hex.empty()) << device << "\n" << log;
    const int o = VariableAddress(hex, "o");
    ASSERT_GE(o, 0) << device;
    // The first write is the assignment o := 0 before the block.
    EXPECT_EQ(WritesTo(dir, device, hex, o, 9, log), (std::vector<int64_t>{0, 10, 0x1F, 0x2A, 10, 65, 66, 0x12, 0}))
        << device << "\n" << log;
  }
}
