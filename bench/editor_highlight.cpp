// Highlighting in the editor page, on the offscreen platform: opening a
// 10,000-line unit (about 330 KB) into a page and styling all of it through
// the Pascal lexer (the time to a fully coloured page), and restyling after
// one keystroke in the middle of the unit, which Scintilla asks for the
// lines it shows (a page of 50 lines).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "editor/ui/CodeEditor.h"
#include "editor/ui/KolvaLexer.h"

namespace {
using SB = QsciScintillaBase;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_editor_highlight";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// A unit of `lines` lines: routines with comments, strings, numbers, an
// asm block and multi-line comments, as real units mix them.
std::string Unit(int lines) {
  std::string t = "unit bench;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n";
  int n = 6;
  for (int r = 0; n < lines; ++r) {
    const std::string i = std::to_string(r);
    const std::string block =
        "{ routine " + i + ":\r\n  adds the samples }\r\nprocedure Step" + i +
        "(var total: word; sample: byte);\r\nvar k: byte;\r\nbegin\r\n  for k := 0 to $1F do\r\n"
        "    total := total + sample * %101 + 1.5e2; // scaled\r\n  if total > 1000 then\r\n"
        "    s := 'overflow ''" + i + "''' + #13#10;\r\n  asm\r\n    movlw 5 (* five *)\r\n  end;\r\nend;\r\n\r\n";
    t += block;
    n += 14;
  }
  return t;
}

void BM_OpenAndStyle10000Lines(benchmark::State &state) {
  App();
  const std::string text = Unit(10000);
  THighlighter pascal(TLanguage::Pascal);
  for (auto _ : state) {
    TfrmCodeEditor page;
    page.resize(800, 600);
    page.SetHighlighter(&pascal);
    page.SetBytes(text);
    page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
    benchmark::DoNotOptimize(page.SynEdit1->SendScintilla(SB::SCI_GETENDSTYLED));
  }
  state.counters["lines"] = 10000;
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_OpenAndStyle10000Lines)->Unit(benchmark::kMillisecond);

void BM_KeystrokeRestyle(benchmark::State &state) {
  App();
  const std::string text = Unit(10000);
  THighlighter pascal(TLanguage::Pascal);
  TfrmCodeEditor page;
  page.resize(800, 600);
  page.SetHighlighter(&pascal);
  page.SetBytes(text);
  page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  const long pos = page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 5000UL);
  const long shown = page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 5050UL);
  bool open = false;
  for (auto _ : state) {
    // Alternately open and close a comment: the worst case for the lines
    // after it.
    page.SynEdit1->SendScintilla(SB::SCI_GOTOPOS, pos);
    if (!open)
      page.SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(1), "{");
    else
      page.SynEdit1->SendScintilla(SB::SCI_DELETERANGE, (unsigned long)pos, 1L);
    open = !open;
    page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, (unsigned long)pos, shown);
  }
  state.counters["shown_lines"] = 50;
}
BENCHMARK(BM_KeystrokeRestyle)->Unit(benchmark::kMicrosecond);

}  // namespace
