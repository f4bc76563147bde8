// The editor page at scale, on generated units (GeneratedUnit.h: per 20
// lines a constant section, a record type and a routine with a case
// statement), the page and its explorer tree shown (offscreen unless
// QT_QPA_PLATFORM says otherwise: under xvfb-run with QT_QPA_PLATFORM=xcb
// the selection requests reach a real X server).
//
// BM_ExplorerRefill/L/E: the code explorer's refill from a new model of a
//   unit of L lines, the models of two texts that differ by a statement
//   typed into a routine body alternating, the tree collapsed (E = 0) or
//   fully expanded (E = 1), with the view's repaint after it. Counters:
//   "nodes" the nodes of the tree, "fill_ms" the refill alone (processor
//   time of the GUI thread).
// BM_KeyAfterPause/L: one round of typing in a unit of L lines: a key
//   typed into the page, the pause (the parse delay is over, the text is
//   parsed on a worker thread), the new model swapped in, the explorer tree
//   refilled and the old model freed. The time is the processor time the
//   GUI thread spends in the round (the key, the start of the parse, its
//   finish), so that other work on the machine does not count: a key typed
//   at any moment of the pause shows at worst that late. Counters: key_ms
//   the key alone; parse_max_ms the GUI thread's part of the parse, the
//   longest of the rounds;
//   heap_growth_MB the heap (operator new of this program) held after the
//   last round minus after the first: a model or tree kept per round shows
//   here; rss_growth_MB the same for the resident set (it also counts the
//   allocator's free lists, and under AddressSanitizer its quarantine).
// BM_ReplaceAll/L: Replace All of "total" by "amount" in a unit of L lines
//   (6 hits per 20 lines: 5,820 for 19,400), answering "All" at the first
//   question, with the window's events processed after it. Counter "hits".
// BM_ReplaceAllUndo/L: the one-step Undo of that Replace All.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define KOLVA_BENCH_COUNT_HEAP
#include "MemoryFigures.h"

#include "GeneratedUnit.h"
#include "editor/PascalParser30.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/CodeExplorer.h"
#include "editor/ui/EditorSearch.h"
#include "platform/Presenter.h"

namespace {

using namespace bench_memory;
using SB = QsciScintillaBase;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_editor_scale";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's input devices go before it at exit.
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// The calling thread's processor time in seconds: what the GUI thread
// spends, whatever else the machine runs meanwhile.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int CountNodes(const QTreeWidget &tree) {
  int n = 0;
  std::function<void(const QTreeWidgetItem &)> count = [&](const QTreeWidgetItem &item) {
    ++n;
    for (int i = 0; i < item.childCount(); ++i) count(*item.child(i));
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) count(*tree.topLevelItem(i));
  return n;
}

std::unique_ptr<TPascalParser30> Parsed(const std::string &text) {
  auto parser = std::make_unique<TPascalParser30>();
  parser->SourceStream = text;
  parser->Parse();
  return parser;
}

void BM_ExplorerRefill(benchmark::State &state) {
  App();
  const int lines = int(state.range(0));
  const std::string text = GeneratedUnit(lines);
  std::string typed = text;
  // A statement typed into the routine in the middle of the unit.
  const size_t note = typed.find("  // note", typed.size() / 2);
  typed.replace(note, 9, "  total := total + 1;");
  const std::unique_ptr<TPascalParser30> models[2] = {Parsed(text), Parsed(typed)};
  QWidget window;
  window.resize(300, 700);
  QTreeWidget *tree = NewExplorerTree(&window);
  tree->resize(300, 700);
  window.show();
  FillExplorerTree(*tree, *models[0]);
  if (state.range(1)) tree->expandAll();
  QCoreApplication::processEvents();
  int next = 1;
  double fill = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    FillExplorerTree(*tree, *models[next]);
    fill += ThreadSeconds() - start;
    QCoreApplication::processEvents();
    next ^= 1;
  }
  state.counters["nodes"] = CountNodes(*tree);
  state.counters["fill_ms"] = fill * 1000 / double(state.iterations());
}
BENCHMARK(BM_ExplorerRefill)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// A page as the main window shows it: the editor and, beside it, its
// explorer tree.
struct TShownPage {
  QApplication &Application = App();
  QWidget Window;
  TfrmCodeEditor *Page;
  explicit TShownPage(const std::string &text) {
    Window.resize(1000, 700);
    Page = new TfrmCodeEditor(&Window);
    Page->setGeometry(0, 0, 700, 700);
    Page->TreeView1->setParent(&Window);
    Page->TreeView1->setGeometry(700, 0, 300, 700);
    Page->TreeView1->show();
    Page->SetBytes(text);
    Window.show();
    QCoreApplication::processEvents();
  }
  // Runs the page's parse to its end (the pause is over): the GUI thread's
  // processor time for the start of the parse and for its finish.
  double Reparse() {
    const int finished = Page->Model->ParsesFinished();
    const double start = ThreadSeconds();
    Page->Model->Tick();
    const double started = ThreadSeconds() - start;
    TBackgroundParse::Worker().waitForDone();
    const double finishing = ThreadSeconds();
    while (Page->Model->ParsesFinished() == finished) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return started + ThreadSeconds() - finishing;
  }
};

void BM_KeyAfterPause(benchmark::State &state) {
  const int lines = int(state.range(0));
  TShownPage shown(GeneratedUnit(lines));
  TfrmCodeEditor &page = *shown.Page;
  shown.Reparse();
  // The caret at the end of the comment in the middle of the unit.
  const int line = GeneratedNoteLine(GeneratedBlocks(lines) / 2);
  page.SetCaret(line, 10);
  page.SynEdit1->setFocus();
  int64_t heapAfterFirst = -1, residentAfterFirst = -1;
  double longestParse = 0, keys = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    QTest::keyClick(page.SynEdit1, Qt::Key_X);
    QCoreApplication::processEvents();
    const double key = ThreadSeconds() - start;
    const double parse = shown.Reparse();
    // The model before is freed on the parse thread (not timed).
    TBackgroundParse::Worker().waitForDone();
    keys += key;
    longestParse = std::max(longestParse, parse);
    state.SetIterationTime(key + parse);
    if (heapAfterFirst < 0) {
      heapAfterFirst = gLiveBytes.load();
      residentAfterFirst = StatusKb("VmRSS");
    }
  }
  state.counters["key_ms"] = keys * 1000 / double(state.iterations());
  state.counters["parse_max_ms"] = longestParse * 1000;
  state.counters["heap_growth_MB"] = double(gLiveBytes.load() - heapAfterFirst) / double(1 << 20);
  state.counters["rss_growth_MB"] = double(StatusKb("VmRSS") - residentAfterFirst) / 1024.0;
  state.counters["routines"] = page.GetRoutineList().Count();
}
BENCHMARK(BM_KeyAfterPause)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Replace All as the Replace dialog runs it: every hit in the text,
// "All" answered at the first question.
struct TReplaceAll {
  TShownPage Shown;
  TScriptedPresenter Presenter;
  std::string Text;
  explicit TReplaceAll(int lines) : Shown(GeneratedUnit(lines)), Text(GeneratedUnit(lines)) {
    Shown.Page->Presenter = &Presenter;
    LastSearchSettings = TLastSearchSettings();
    LastSearchSettings.Text = "total";
    LastSearchSettings.ReplaceText = "amount";
    LastSearchSettings.WholeWords = true;
  }
  void Reset() {
    Shown.Page->SetBytes(Text);
    Shown.Page->SetCaret(1, 1);
    Shown.Page->ContinueSearch = false;
    QCoreApplication::processEvents();
  }
  int Run() {
    Presenter.Answers.assign({TModalResult::All});
    const int hits = Shown.Page->SearchReplace(true, false);
    QCoreApplication::processEvents();
    return hits;
  }
};

void BM_ReplaceAll(benchmark::State &state) {
  TReplaceAll replace(int(state.range(0)));
  int hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    replace.Reset();
    state.ResumeTiming();
    hits = replace.Run();
  }
  state.counters["hits"] = hits;
  if (replace.Shown.Page->Bytes().find("total") != std::string::npos) state.SkipWithError("a hit was left");
}
BENCHMARK(BM_ReplaceAll)->Arg(19400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReplaceAllUndo(benchmark::State &state) {
  TReplaceAll replace(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    replace.Reset();
    replace.Run();
    state.ResumeTiming();
    replace.Shown.Page->SynEdit1->undo();
    QCoreApplication::processEvents();
  }
  if (replace.Shown.Page->Bytes() != replace.Text) state.SkipWithError("the Undo did not give the text back");
}
BENCHMARK(BM_ReplaceAllUndo)->Arg(19400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
