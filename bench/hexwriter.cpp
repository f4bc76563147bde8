// HEX writer and listing speed: a generated ".dbg" of N program words
// (PIC18: mixed one- and two-word instructions, a label every 16 records, a
// source line every 4, "$" branches; PIC16: one-word instructions) is
// encoded, rewritten, laid out and written as ".hex" (PIC18 also ".bin"),
// then exported as ".asm", ".dlt" and ".lst". Writing the pristine image
// before each iteration is not timed. Arguments: program words (PIC18 32768
// = 64 KB, the size that must stay well under a second; PIC16 8192, the
// largest mid-range program). "per_word" is the time per program word, so
// sizes and families compare directly.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "linker/unListExporter.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/SafeFile.h"
#include "tests/linker/HexTestSupport.h"

namespace {

struct TBenchProject {
  std::string Dir;
  THexFakeLinker Linker;
  std::string Image;  // the pristine ".dbg" bytes
};

void BuildProgram(TBenchProject &P, bool Pic18, int Words) {
  P.Dir = (std::filesystem::temp_directory_path() / ("kolva_bench_hex_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(P.Dir);
  const char *device = Pic18 ? "P18F4620" : "P16F877A";
  P.Linker.SetProject(P.Dir, "bench", device);
  P.Linker.Symbols = {{"count", 0x20}, {"temp", 0x21}, {"ptr", 0x22}};
  P.Linker.AddConstant("LIMIT", 100);
  P.Linker.Eeprom = 1024;
  P.Linker.Bin = true;
  TDbgBuilder dbg(device);
  const int wordSize = Pic18 ? 2 : 1;
  int line = 1, record = 0;
  dbg.RoutineStart("main");
  while (dbg.Next() / wordSize < Words - 2) {
    if (record % 16 == 0) {
      const std::string label = std::string("L").append(std::to_string(record));
      P.Linker.Labels[label] = dbg.Next();
      dbg.Label(label, line);
    }
    if (record % 4 == 0) dbg.SourceLine("main.zeul", line++);
    const int kind = record % 8;
    if (Pic18) {
      const char *texts[] = {"MOVLW LIMIT", "ADDWF count, 1, 0", "MOVFF count, temp", "BTFSS temp, 3, 0",
                             "BRA $-2",     "CALL L0",           "LFSR 0, ptr",       "RETLW 0x12"};
      dbg.Instr(texts[kind], -1, line);
    } else {
      const char *texts[] = {"MOVLW LIMIT", "ADDWF count, 1", "MOVWF temp", "BTFSS temp, 3",
                             "GOTO $-2",    "CALL L0",        "DECF ptr, 1", "RETLW 0x12"};
      dbg.Instr(texts[kind], -1, line);
    }
    ++record;
  }
  dbg.RoutineEnd();
  dbg.Variable("count", 0x20);
  dbg.SourceFile("main.zeul");
  P.Image = dbg.File().SaveToBytes();
}

void RunWriter(benchmark::State &state, bool Pic18) {
  const int words = int(state.range(0));
  TBenchProject p;
  BuildProgram(p, Pic18, words);
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileSafely(p.Linker.ProjectInfo.DbgFile, p.Image);
    p.Linker.Messages.clear();
    state.ResumeTiming();
    std::unique_ptr<Tqob2hexVM> writer;
    if (Pic18)
      writer = std::make_unique<Tqob2hex18>();
    else
      writer = std::make_unique<Tqob2hex16>();
    writer->Linker = &p.Linker;
    writer->UseEeprom = true;
    writer->EepromData.assign(256, 0x5A);
    writer->GenerateHex();
    TListExporter exporter;
    exporter.Project = &p.Linker.ProjectInfo;
    exporter.DebugFileName = p.Linker.ProjectInfo.DbgFile;
    exporter.WithSourceLines = true;
    exporter.WriteLocations = true;
    const int result = exporter.ExportListing(p.Linker.ProjectInfo.LstFile, true);
    if (p.Linker.Errors != 0 || result != 0) state.SkipWithError("the writer or the export failed");
  }
  std::error_code ec;
  std::filesystem::remove_all(p.Dir, ec);
  state.SetItemsProcessed(state.iterations() * words);
  state.counters["words"] = words;
  state.counters["per_word"] =
      benchmark::Counter(double(state.iterations()) * words, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HexAndListingPic18(benchmark::State &state) { RunWriter(state, true); }
void BM_HexAndListingPic16(benchmark::State &state) { RunWriter(state, false); }

}  // namespace

BENCHMARK(BM_HexAndListingPic18)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexAndListingPic16)->Arg(8192)->Unit(benchmark::kMillisecond);
