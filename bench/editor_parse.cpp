// The editor's background parse of a 5,000-line unit (about 150 KB, 250
// routines with parameters, locals, constants, types and nested
// statements): the parser alone, and the whole round trip of a page's parse
// as the program runs it (the text copied on the GUI thread, parsed on a
// QThreadPool worker, the model swapped in and the explorer tree filled back
// on the GUI thread). The goal is under 100 ms per parse.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThreadPool>
#include <string>

#include "editor/PascalParser30.h"
#include "editor/ui/CodeEditor.h"

namespace {

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_editor_parse";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

std::string Unit(int lines) {
  std::string t = "unit bench;\r\nuses delays, lcd;\r\n";
  int n = 2;
  for (int r = 0; n < lines - 2; ++r) {
    const std::string i = std::to_string(r);
    t += "const LIMIT" + i + " = " + i + " * 2 + 1; TABLE" + i + " = (1, 2, (3, 4));\r\n"
         "type TRec" + i + " = record lo, hi: byte; buf: array[0..7] of word end;\r\n"
         "procedure Step" + i + "(var total: word; sample: byte; const scale: word);\r\n"
         "var k, j: byte; r: TRec" + i + ";\r\n"
         "begin\r\n"
         "  for k := 0 to $1F do\r\n"
         "  begin\r\n"
         "    total := total + sample * %101 + r.buf[k and 7];\r\n"
         "    if (total > 1000) and not (k = 3) then total := 0 else j := j + 1;\r\n"
         "  end;\r\n"
         "  case sample of\r\n"
         "    1, 2: SetBit(PORTB, 1);\r\n"
         "    3: repeat j := j - 1 until j = 0;\r\n"
         "  else Delay_ms(10);\r\n"
         "  end;\r\n"
         "  while TestBit(PORTA, 0) = 1 do Step" + i + "(total, sample, scale);\r\n"
         "  asm\r\n    movlw 5\r\n  end;\r\n"
         "end;\r\n";
    n += 20;
  }
  return t + "end.\r\n";
}

void BM_ParseUnit(benchmark::State &state) {
  const std::string text = Unit(int(state.range(0)));
  for (auto _ : state) {
    TPascalParser30 parser;
    parser.SourceStream = text;
    parser.Parse();
    benchmark::DoNotOptimize(parser.RoutineList.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseUnit)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PageBackgroundParse(benchmark::State &state) {
  App();
  TfrmCodeEditor page;
  page.SetBytes(Unit(int(state.range(0))));
  for (auto _ : state) {
    const int finished = page.Model->ParsesFinished();
    page.Model->Tick();
    while (page.Model->ParsesFinished() == finished) {
      TBackgroundParse::Worker().waitForDone(1);
      QCoreApplication::processEvents();
    }
  }
  state.counters["routines"] = page.GetRoutineList().Count();
}
BENCHMARK(BM_PageBackgroundParse)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
