// Linking a generated program: main calls M routines, each of which calls
// 49 routines of its own, and every one of those calls one shared helper.
// Each routine has a local, uses two globals in two banks, a label and a
// backward jump, so the call graph, RAM overlay, bank selection, relaxation
// and placement all run at full size. Measures one whole Link (device unit
// and program unit already on disk). PIC18 (64K bytes): M = 40, 2,002
// routines. PIC16 (8K words in four pages, page selects around calls):
// M = 8, 402 routines, about what fits its ROM.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "tests/linker/QobFixture.h"

namespace {

constexpr int kLeavesEach = 49;

std::string TempFolder(const char *Tag) {
  std::random_device rd;
  const auto path = std::filesystem::temp_directory_path() /
                    ("kolva_bench_linker_" + std::string(Tag) + "_" + std::to_string(rd()));
  std::filesystem::create_directories(path);
  return path.string();
}

void Body(TUnitBuilder &u, const std::string &Name, const std::vector<std::string> &Callees) {
  u.Begin(Name).UsesGlobal("g0").UsesGlobal("g1").Line(10);
  u.I("MOVWF", "g0").Label("L_" + Name);
  for (const std::string &c : Callees) u.I("CALL", "_" + LowerCase(c));
  u.I("MOVWF", "g1").I("INCF", LowerCase(Name) + "_t", "1").I("GOTO", "L_" + Name).I("RETURN").End(Name);
}

TUnitBuilder Program(const TLinkFixture &f, int Middles) {
  TUnitBuilder u = f.NewUnit();
  u.Global("g0").Global("g1", tcodeByte, f.Pic18() ? 0x150 : 0xA0);
  auto leafName = [](int m, int l) { return "m" + std::to_string(m) + "_" + std::to_string(l); };
  // Symbol and call records first, code records behind them, as a compiler
  // writes a unit.
  std::vector<std::string> middles;
  u.Routine("main").Local("main", "main_t").Routine("util").Call("util", "nil");
  for (int m = 0; m < Middles; ++m) {
    const std::string mid = "m" + std::to_string(m);
    middles.push_back(mid);
    u.Routine(mid).Local(mid, mid + "_t").Call("main", mid);
    for (int l = 0; l < kLeavesEach; ++l) {
      const std::string leaf = leafName(m, l);
      u.Routine(leaf).Local(leaf, leaf + "_t").Call(mid, leaf).Call(leaf, "util");
    }
  }
  for (int m = 0; m < Middles; ++m) {
    std::vector<std::string> leaves;
    for (int l = 0; l < kLeavesEach; ++l) leaves.push_back(leafName(m, l));
    Body(u, middles[size_t(m)], leaves);
    for (const std::string &leaf : leaves) Body(u, leaf, {"util"});
  }
  Body(u, "main", middles);
  u.Begin("util").I("RETURN").End("util");
  return u;
}

void LinkProgram(benchmark::State &State, const char *Device, const char *Map, int Middles) {
  const std::string folder = TempFolder(Device);
  TLinkFixture f(folder, Device, Map);
  f.SaveDevice(f.DeviceUnit());
  const std::string main = f.SaveUnit(Program(f, Middles));
  for (auto _ : State) {
    f.McuInfo.LoadFromText(Map);  // the main window reloads the map before each link
    if (f.Link({main}) != 0) {
      State.SkipWithError(f.Messages.empty() ? "link failed" : f.Messages[0].c_str());
      break;
    }
  }
  State.counters["routines"] = double(f.Linker.Routines.Count());
  State.counters["records"] = double(f.Linker.Output ? f.Linker.Output->Count() : 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void BM_LinkPic18_2000Routines(benchmark::State &State) {
  // A 64K-byte device.
  const std::string map = std::string(Pic18Map) + "#pragma setpage(PAGE0, 0x000008, 0x00FFFF)\n";
  LinkProgram(State, "P18F4620", map.c_str(), 40);
}
void BM_LinkPic16_400Routines(benchmark::State &State) { LinkProgram(State, "P16F877A", Pic16Map8K, 8); }

}  // namespace

BENCHMARK(BM_LinkPic18_2000Routines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkPic16_400Routines)->Unit(benchmark::kMillisecond);
