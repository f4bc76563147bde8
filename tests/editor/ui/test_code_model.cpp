// The page's code model on a virtual clock (BackgroundParse*), its explorer
// tree and the explorer window (CodeExplorer*), and the routine list
// (RoutineList*), offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "QtTestSupport.h"
#include "bench/GeneratedUnit.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/CodeExplorer.h"
#include "editor/ui/KolvaLexer.h"
#include "editor/ui/RoutineList.h"
#include "platform/Clock.h"
#include "platform/TIniFile.h"

using SB = QsciScintillaBase;

namespace {

class CodeModelPage : public ::testing::Test {
protected:
  THighlighter Pascal{TLanguage::Pascal};
  TVirtualClock Clock;
  std::unique_ptr<TfrmCodeEditor> Page;
  std::vector<std::function<void()>> Jobs;  // parses started, not yet run

  TfrmCodeEditor &NewPage(const std::string &text, const std::string &fileName = "") {
    Page = std::make_unique<TfrmCodeEditor>();
    Page->SetClock(Clock);
    Page->Model->RunWorker = [this](std::function<void()> job) { Jobs.push_back(std::move(job)); };
    Page->SetHighlighter(&Pascal);
    Page->resize(600, 400);
    if (!fileName.empty()) Page->SetFileName(fileName);
    Page->SetBytes(text);
    return *Page;
  }
  // Runs the oldest started parse on this thread and delivers its finish.
  void RunJob() {
    ASSERT_FALSE(Jobs.empty());
    auto job = std::move(Jobs.front());
    Jobs.erase(Jobs.begin());
    const int finished = Page ? Page->Model->ParsesFinished() : 0;
    job();
    if (!Page) return;
    ASSERT_TRUE(ProcessEventsUntil([&] { return Page->Model->ParsesFinished() > finished; }));
  }
  // Lets the text rest for the parse delay and runs the parse.
  void Reparse() {
    Clock.Advance(TBackgroundParse::ParseDelay);
    RunJob();
  }
  void Type(const std::string &text) {
    Page->SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(text.size()), text.data());
  }
  QTreeWidget &Tree() { return *Page->TreeView1; }
  std::vector<std::string> RoutineNames() {
    std::vector<std::string> names;
    for (const auto &r : Page->GetRoutineList()) names.push_back(r->Name);
    return names;
  }
  QTreeWidgetItem *Find(const QString &text) {
    const auto items = Tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
  }
  void TearDown() override { Page.reset(); }
};

const char *const Program =
    "program p;\r\n"
    "const LIMIT = 10; NAME = ;\r\n"
    "type TPair = record lo, hi: byte end;\r\n"
    "var count: byte;\r\n"
    "procedure Step(var n: byte; k: byte);\r\n"
    "var t: word;\r\n"
    "begin\r\n"
    "  t := n;\r\n"
    "end;\r\n"
    "procedure Idle;\r\n"
    "begin\r\n"
    "end;\r\n"
    "begin\r\n"
    "  Step(count, 1);\r\n"
    "end.\r\n";

}  // namespace

using BackgroundParse = CodeModelPage;

TEST_F(BackgroundParse, AnEditGivesANewModelAfter700Ms) {
  TfrmCodeEditor &page = NewPage("program p; procedure A; begin end; begin end.");
  EXPECT_EQ(RoutineNames(), std::vector<std::string>({"main"})) << "an empty model until the first parse";
  Clock.Advance(TBackgroundParse::ParseDelay - 1);
  EXPECT_TRUE(Jobs.empty());
  Type(" ");
  Clock.Advance(TBackgroundParse::ParseDelay - 1);
  EXPECT_TRUE(Jobs.empty()) << "every edit restarts the delay";
  Clock.Advance(1);
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_TRUE(page.Model->ParseRunning());
  RunJob();
  EXPECT_EQ(RoutineNames(), std::vector<std::string>({"main", "A"}));
  EXPECT_FALSE(page.Model->TimerActive());
  EXPECT_EQ(Tree().topLevelItemCount(), 3) << "uses, main, A";
}

TEST_F(BackgroundParse, AnEditDuringAParseIsParsedOnceThatParseHasEnded) {
  auto text = [](const std::string &routines) { return "program p; " + routines + " begin end."; };
  NewPage(text("procedure A; begin end;"));
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_EQ(Jobs.size(), 1u);
  // The parse ends before the edit's delay is over: the tick parses.
  Page->SetBytes(text("procedure A; begin end; procedure B; begin end;"));
  RunJob();
  EXPECT_EQ(RoutineNames(), std::vector<std::string>({"main", "A"}));
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_EQ(Jobs.size(), 1u);
  RunJob();
  EXPECT_EQ(RoutineNames(), std::vector<std::string>({"main", "A", "B"}));

  // The parse still runs at the tick: no second parse meanwhile; the text
  // is parsed as soon as the first has ended.
  Page->SetBytes(text("procedure C; begin end;"));
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_EQ(Jobs.size(), 1u);
  Page->SetBytes(text("procedure D; begin end;"));
  Clock.Advance(TBackgroundParse::ParseDelay);
  EXPECT_EQ(Jobs.size(), 1u) << "at most one parse of a page runs";
  RunJob();
  EXPECT_EQ(RoutineNames().back(), "C");
  ASSERT_EQ(Jobs.size(), 1u) << "the text of the last edit is parsed next";
  RunJob();
  EXPECT_EQ(RoutineNames().back(), "D");
  EXPECT_FALSE(Page->Model->ParseRunning());
}

TEST_F(BackgroundParse, AFaultKeepsThePreviousModel) {
  TfrmCodeEditor &page = NewPage("program p; procedure A; begin end; begin end.");
  Reparse();
  const TPascalParser30 *model = &page.GetParser();
  page.Model->ParseStep = [](TPascalParser30 &) { throw std::runtime_error("internal"); };
  Type(" ");
  Reparse();
  EXPECT_EQ(&page.GetParser(), model);
  EXPECT_EQ(RoutineNames(), std::vector<std::string>({"main", "A"}));
}

TEST_F(BackgroundParse, ClosingAPageDuringAParseDropsTheResult) {
  NewPage("program p; procedure A; begin end; begin end.");
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_EQ(Jobs.size(), 1u);
  Page.reset();
  RunJob();
  QCoreApplication::processEvents();

  // On real worker threads: pages closed while their parses run.
  std::string big = "program p;\r\n";
  for (int i = 0; i < 2000; ++i) big += "procedure R" + std::to_string(i) + "(a: byte); var x: word; begin x := a * 2; end;\r\n";
  big += "begin end.";
  for (int round = 0; round < 5; ++round) {
    auto page = std::make_unique<TfrmCodeEditor>();
    page->SetClock(Clock);
    page->SetBytes(big);
    Clock.Advance(TBackgroundParse::ParseDelay);
    EXPECT_TRUE(page->Model->ParseRunning());
    page.reset();
    QCoreApplication::processEvents();
  }
  TBackgroundParse::Worker().waitForDone();
  QCoreApplication::processEvents();
  // And one that lives to see its model.
  auto page = std::make_unique<TfrmCodeEditor>();
  page->SetClock(Clock);
  page->SetBytes(big);
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->Model->ParsesFinished() == 1; }));
  EXPECT_EQ(page->GetRoutineList().Count(), 2001);
}

// The models of every page are built on one thread, one after the other
// (and the models they replace are freed there): a thread's allocator
// keeps the memory a model freed for the next model built on that thread,
// so the process does not grow by a model per thread that ever parsed.
TEST_F(BackgroundParse, EveryPageIsParsedOnTheOneParseThreadInTurn) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<char, std::thread::id>> started;
  int running = 0, most = 0;
  auto newPage = [&](char name) {
    auto page = std::make_unique<TfrmCodeEditor>();
    page->SetClock(Clock);
    page->Model->ParseStep = [&, name](TPascalParser30 &parser) {
      std::unique_lock<std::mutex> lock(mutex);
      started.emplace_back(name, std::this_thread::get_id());
      most = std::max(most, ++running);
      changed.notify_all();
      // The first page's parse waits a while for the other's to start
      // beside it.
      if (name == 'a') changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return running > 1; });
      --running;
      lock.unlock();
      parser.Parse();
    };
    page->SetBytes("program p; procedure A; begin end; begin end.");
    return page;
  };
  auto first = newPage('a'), second = newPage('b');
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return first->Model->ParsesFinished() == 1 && second->Model->ParsesFinished() == 1; }));
  // And once more, the models of the first parses freed meanwhile.
  for (auto *page : {first.get(), second.get()}) {
    page->SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(1), " ");
    page->Model->Tick();
  }
  ASSERT_TRUE(ProcessEventsUntil([&] { return first->Model->ParsesFinished() == 2 && second->Model->ParsesFinished() == 2; }));
  TBackgroundParse::Worker().waitForDone();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(most, 1) << "two parses ran at once";
  for (const auto &s : started) EXPECT_EQ(s.second, started.front().second) << "a parse of page " << s.first << " ran on another thread";
  EXPECT_NE(started.front().second, std::this_thread::get_id());
}

TEST_F(BackgroundParse, ListingPagesGetTheLabelScan) {
  TfrmCodeEditor &page = NewPage(
      "main:\r\n\tMOVLW 1\r\nmain_L_1:\r\n\tGOTO main_L_1\r\nL_end_main:\r\n\tRETURN\r\nsub:\r\n\tRETURN\r\n",
      "/tmp/prog.QDM");
  Clock.Advance(TBackgroundParse::ParseDelay);
  EXPECT_TRUE(Jobs.empty()) << "labels are scanned on the main thread";
  struct {
    const char *Name;
    int Kind, Line;
  } rows[] = {{"main", ekFunction, 1}, {"main_L_1", ekProcedure, 3}, {"L_end_main", ekProcedure, 5}, {"sub", ekFunction, 7}};
  ASSERT_EQ(page.GetRoutineList().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(page.GetRoutineList()[i]->Name, rows[i].Name);
    EXPECT_EQ(page.GetRoutineList()[i]->Kind, rows[i].Kind);
    EXPECT_EQ(page.GetRoutineList()[i]->Line, rows[i].Line);
  }
  EXPECT_EQ(TreeText(Tree()), "main\r\n\tmain_L_1\r\n\tL_end_main\r\nsub\r\n");
  // A local label before the first routine label is a root of its own.
  NewPage("x_L_1:\r\nf:\r\n", "a.asm");
  Clock.Advance(TBackgroundParse::ParseDelay);
  EXPECT_EQ(TreeText(Tree()), "x_L_1\r\nf\r\n");
}

using CodeExplorer = CodeModelPage;

TEST_F(CodeExplorer, TreeShapeGroupsAndConstantTexts) {
  NewPage(Program);
  Reparse();
  EXPECT_EQ(TreeText(Tree()),
            "uses\r\n"
            "main\r\n"
            "\tvariables\r\n\t\tcount\r\n"
            "\tconstants\r\n\t\tLIMIT = 10\r\n\t\tNAME\r\n"
            "\ttypes\r\n\t\tTPair\r\n\t\t\tlo\r\n\t\t\thi\r\n"
            "Step\r\n"
            "\tvariables\r\n\t\tn\r\n\t\tk\r\n\t\tt\r\n"
            "Idle\r\n");
  // Groups and element nodes; colours of element nodes only.
  EXPECT_EQ(NodeGroup(Tree().topLevelItem(0)), egUses);
  QTreeWidgetItem *n = Find("n");
  ASSERT_NE(NodeElement(n), nullptr);
  EXPECT_EQ(NodeElement(n)->Scope, esVarParameter);
  EXPECT_EQ(n->foreground(0).color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(NodeGroup(n->parent()), egVariables);
  EXPECT_FALSE(n->parent()->data(0, Qt::ForegroundRole).isValid());

  // A re-parse that fills the empty constant reuses its node; then empties
  // it again: the node shows only the name. The uses clause gets its root.
  Page->SetBytes(std::string(Program).replace(std::string(Program).find("NAME = ;"), 8, "NAME = 'x';"));
  Reparse();
  EXPECT_NE(Find("NAME = ''"), nullptr);
  Page->SetBytes(std::string(Program).replace(0, 10, "program p;\r\nuses lcd;"));
  Reparse();
  EXPECT_NE(Find("NAME"), nullptr);
  EXPECT_EQ(Tree().topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(Tree().topLevelItem(0)->child(0)->text(0), "lcd");
}

TEST_F(CodeExplorer, NodeColours) {
  struct {
    int Kind, Scope;
    const char *TypeText;
    int32_t Colour;
  } cases[] = {{ekFunction, esNone, ": byte", 0x800000}, {ekFunction, esNone, "", 0x000080},
               {ekVariable, esVarParameter, "", 0xFF0000}, {ekVariable, esParameter, "", 0x800080},
               {ekVariable, esLocal, "", 0x0000FF},        {ekVariable, esNone, "", 0x0000FF},
               {ekConstant, esNone, "1", 0xFF00FF},        {ekProcedure, esNone, "", -1},
               {ekType, esNone, "", -1},                   {ekNone, esNone, "", -1}};
  for (const auto &c : cases) {
    TElement e;
    e.Kind = uint8_t(c.Kind);
    e.Scope = uint8_t(c.Scope);
    e.TypeText = c.TypeText;
    EXPECT_EQ(ExplorerNodeColour(e), c.Colour) << c.Kind << " " << c.Scope;
  }
}

TEST_F(CodeExplorer, AReparseThatAddsAVariableKeepsExpansionAndSelection) {
  TfrmCodeEditor &page = NewPage(Program);
  Page->show();
  Reparse();
  QTreeWidgetItem *count = Find("count");
  Find("main")->setExpanded(true);
  count->parent()->setExpanded(true);
  Find("Step")->setExpanded(true);
  Tree().setCurrentItem(count);
  // A second variable and a new routine.
  std::string text = Program;
  text.replace(text.find("var count: byte;"), 16, "var count: byte; total: word;");
  text.replace(text.find("begin\r\n  Step"), 5, "procedure Late; begin end;\r\nbegin");
  page.SetBytes(text);
  Reparse();
  EXPECT_EQ(Find("count"), count) << "the node is reused";
  EXPECT_TRUE(count->isSelected());
  EXPECT_EQ(Tree().currentItem(), count);
  EXPECT_TRUE(Find("main")->isExpanded());
  EXPECT_TRUE(count->parent()->isExpanded());
  EXPECT_TRUE(Find("Step")->isExpanded());
  ASSERT_NE(Find("total"), nullptr);
  EXPECT_EQ(Find("total")->parent(), count->parent());
  EXPECT_NE(Find("Late"), nullptr);
  // A routine that loses its variables loses the group; the group comes
  // back at its place in front of the others when a variable returns.
  text.replace(text.find("var t: word;"), 12, "const c = 1;");
  page.SetBytes(text);
  Reparse();
  EXPECT_EQ(Find("Step")->child(0)->text(0), "variables") << "its parameters stay";
  text.replace(text.find("procedure Step(var n: byte; k: byte);"), 37, "procedure Step;");
  page.SetBytes(text);
  Reparse();
  ASSERT_EQ(Find("Step")->childCount(), 1);
  EXPECT_EQ(Find("Step")->child(0)->text(0), "constants");
  text.replace(text.find("const c = 1;"), 12, "const c = 1; var u: byte;");
  page.SetBytes(text);
  Reparse();
  ASSERT_EQ(Find("Step")->childCount(), 2);
  EXPECT_EQ(Find("Step")->child(0)->text(0), "variables");
}

// The refill after a parse tells the tree's view only what changed: after
// a statement typed into a routine body nothing (the nodes are pointed at
// the new model's elements without a notice), after a new variable one
// inserted row, after a new routine one inserted row (its node filled
// before it joins the tree), after that routine's removal one removed row.
// Before, every node was told of its new element and every routine's
// missing groups were made and dropped again, each with its own notice,
// which made the refill of a large unit take minutes. The old model is
// freed once nothing points into it.
TEST_F(CodeExplorer, ARefillTellsTheViewOnlyWhatChanged) {
  const std::string unit = GeneratedUnit(4000);
  TfrmCodeEditor &page = NewPage(unit);
  page.show();
  Reparse();
  Tree().expandAll();
  QAbstractItemModel &model = *Tree().model();
  int changed = 0, inserted = 0, removed = 0, reset = 0;
  const QMetaObject::Connection connections[] = {
      QObject::connect(&model, &QAbstractItemModel::dataChanged, [&changed] { ++changed; }),
      QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&inserted] { ++inserted; }),
      QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&removed] { ++removed; }),
      QObject::connect(&model, &QAbstractItemModel::modelReset, [&reset] { ++reset; })};
  auto counts = [&] { return std::vector<int>{changed, inserted, removed, reset}; };
  auto edit = [&](const std::string &text) {
    changed = inserted = removed = reset = 0;
    page.SetBytes(text);
    Reparse();
  };
  const std::string before = TreeText(Tree());
  const std::weak_ptr<TPascalParser30> old = page.SharedParser();
  const size_t middle = unit.find("  // note", unit.size() / 2);
  std::string text = unit;
  text.replace(middle, 9, "  total := total + 1;");
  edit(text);
  EXPECT_EQ(counts(), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(TreeText(Tree()), before);
  TBackgroundParse::Worker().waitForDone();
  EXPECT_TRUE(old.expired()) << "the model before is freed";
  const QTreeWidgetItem *step = Find("Step100");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(NodeElement(step), page.GetRoutineList()[101]);
  EXPECT_EQ(NodeElement(step->child(0)->child(0)), page.GetRoutineList()[101]->Children[0]);

  text.replace(text.find("var k, j: byte; r: TRec100;"), 27, "var k, j: byte; r: TRec100; extra: word;");
  edit(text);
  EXPECT_EQ(counts(), std::vector<int>({0, 1, 0, 0}));
  ASSERT_NE(Find("extra"), nullptr);
  EXPECT_EQ(Find("extra")->parent()->parent(), Find("Step100"));

  const size_t at = text.find("const LIMIT120 ");
  text.insert(at, "procedure Added(n: byte);\r\nvar t: word;\r\nbegin\r\nend;\r\n");
  edit(text);
  EXPECT_EQ(counts(), std::vector<int>({0, 1, 0, 0}));
  const QTreeWidgetItem *added = Find("Added");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Tree().indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(added)), 1 + 1 + 120);
  EXPECT_EQ(added->child(0)->text(0), "variables");
  EXPECT_EQ(added->child(0)->childCount(), 2);
  EXPECT_TRUE(Find("Step121")->isExpanded()) << "the routines after it keep their expansion";

  text.erase(at, text.find("const LIMIT120 ") - at);
  edit(text);
  EXPECT_EQ(counts(), std::vector<int>({0, 0, 1, 0}));
  EXPECT_EQ(Find("Added"), nullptr);
  // The counters go with this frame; the tree goes with the page later.
  for (const auto &c : connections) QObject::disconnect(c);
}

TEST_F(CodeExplorer, LocateCopyAndFullCollapseExpand) {
  TfrmCodeEditor &page = NewPage(Program);
  page.show();
  Reparse();
  QTreeWidgetItem *t = Find("t");
  Tree().setCurrentItem(t);
  page.LocateSelectedElement();
  EXPECT_EQ(page.CaretLine(), 6);
  EXPECT_EQ(page.CaretColumn(), 5);
  Tree().setCurrentItem(Find("Idle"));
  emit Tree().itemDoubleClicked(Find("Idle"), 0);
  EXPECT_EQ(page.CaretLine(), 10);
  EXPECT_EQ(page.CaretColumn(), 11);
  Tree().setCurrentItem(Find("uses"));
  page.LocateSelectedElement();
  EXPECT_EQ(page.CaretLine(), 10) << "a group node goes nowhere";

  page.Copytoclipboard1Click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), TreeText(Tree()));

  EXPECT_EQ(TreeTag(Tree()), -1);
  ToggleFullExpansion(Tree());
  EXPECT_EQ(TreeTag(Tree()), 1);
  EXPECT_TRUE(Find("TPair")->isExpanded());
  ToggleFullExpansion(Tree());
  EXPECT_EQ(TreeTag(Tree()), 0);
  EXPECT_FALSE(Find("main")->isExpanded());
  Find("main")->setExpanded(true);
  ToggleFullExpansion(Tree());
  EXPECT_EQ(TreeTag(Tree()), 1) << "only a root open: expand all";
}

TEST_F(CodeExplorer, DeclaredNamesAreCorrectedToTheirCaseButNotInCommentsOrStrings) {
  TfrmCodeEditor &page = NewPage(Program);
  page.AutoCorrectCase = true;
  Reparse();
  EXPECT_TRUE(page.DeclaredNames.Enabled);
  page.SynEdit1->SendScintilla(SB::SCI_DOCUMENTEND);
  page.SynEdit1->setFocus();
  QTest::keyClick(page.SynEdit1, Qt::Key_Return);
  QTest::keyClicks(page.SynEdit1, "COUNT := limit; { COUNT } s := 'step '; tpair ");
  page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  const std::string bytes = page.Bytes();
  EXPECT_NE(bytes.find("count := LIMIT; { COUNT } s := 'step '; TPair "), std::string::npos) << bytes;
  // Off with the Preferences' "Auto Correct Case".
  page.AutoCorrectCase = false;
  Reparse();
  QTest::keyClicks(page.SynEdit1, "COUNT ");
  EXPECT_NE(page.Bytes().find("COUNT "), std::string::npos);
}

TEST_F(CodeExplorer, ExplorerWindowHelpTrees) {
  TTempDir data;
  data.Write("built_in.txt", "Procedures\r\n\tDelay_ms\r\n\t\tprocedure Delay_ms(Time_In_ms: word);\r\n\tdelay_us\r\nFunctions\r\n\tLo\r\n");
  data.Write("shortcuts.txt", "File\n\tNew: Ctrl+N\n");
  TCeForm form(data.Path());
  form.resize(300, 400);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Code Explorer");
  ASSERT_EQ(form.PageControl3->count(), 3);
  EXPECT_EQ(form.PageControl3->tabText(1), "QHelp");
  EXPECT_EQ(form.SpeedButton1->toolTip(), "Full Collapse/Expand");
  EXPECT_EQ(TreeText(*form.TreeView1), "File\r\n\tNew: Ctrl+N\r\n");
  EXPECT_TRUE(form.TreeView2->topLevelItem(0)->isExpanded());
  EXPECT_TRUE(form.TreeView2->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(form.TreeView2->topLevelItem(0)->child(0)->foreground(0).color(), QColor(0, 0, 0x80));
  EXPECT_EQ(form.TreeView2->topLevelItem(0)->child(0)->child(0)->foreground(0).color(), QColor(0x80, 0, 0));
  EXPECT_FALSE(form.TreeView2->itemsExpandable()) << "the help trees do not collapse";

  struct {
    const char *Find, *Selected;
  } finds[] = {{"DEL", "Delay_ms"}, {"delay_u", "delay_us"}, {"proc", "Procedures"}, {"lo", "Lo"}, {"xyz", ""}, {"", ""}};
  std::vector<std::string> keywords;
  form.OnHelpKeyword = [&](const std::string &k) { keywords.push_back(k); };
  for (const auto &f : finds) {
    form.Edit1->setText(QString::fromLatin1(f.Find));
    const auto selected = form.TreeView2->selectedItems();
    EXPECT_EQ(selected.isEmpty() ? std::string() : selected.first()->text(0).toStdString(), f.Selected) << f.Find;
  }
  form.Edit1->setText("lo");
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  EXPECT_EQ(keywords, std::vector<std::string>({"Lo"}));

  // Missing files leave the trees empty; a tree is shown in the panel.
  TTempDir empty;
  TCeForm bare(empty.Path());
  EXPECT_EQ(bare.TreeView1->topLevelItemCount(), 0);
  EXPECT_EQ(bare.TreeView2->topLevelItemCount(), 0);
  NewPage(Program);
  Reparse();
  bare.ShowTree(Page->TreeView1);
  EXPECT_EQ(Page->TreeView1->parentWidget(), bare.Panel1);
  int located = 0;
  bare.OnLocateDeclaration = [&] { ++located; };
  bare.SpeedButton2->click();
  bare.SpeedButton1->click();
  EXPECT_EQ(located, 1);
  EXPECT_EQ(TreeTag(*Page->TreeView1), 1);
  // The page frees its tree although the window holds it.
  Page.reset();
  EXPECT_EQ(bare.ShownTree(), nullptr);
}

using RoutineList = CodeModelPage;

TEST_F(RoutineList, FilterTableAndKeys) {
  NewPage(
      "program p;\r\nprocedure SendByte; begin end;\r\nprocedure ReadByte; begin end;\r\n"
      "procedure Send_Word; begin end;\r\nfunction SensorOK: byte; begin end;\r\nbegin end.");
  Reparse();
  TIniFile settings = TIniFile::FromText("");
  TfrmProcsList list;
  list.Settings = &settings;
  std::vector<int> gone;
  list.GotoLine = [&](int line) { gone.push_back(line); };
  list.SetRoutines(Page->SharedParser());
  list.show();
  auto rows = [&] {
    std::string s;
    for (int i = 0; i < list.ProcLists->topLevelItemCount(); ++i)
      s += list.ProcLists->topLevelItem(i)->text(0).toStdString() + ":" +
           list.ProcLists->topLevelItem(i)->text(2).toStdString() + " ";
    return s;
  };
  EXPECT_EQ(rows(), "main:6 SendByte:2 ReadByte:3 Send_Word:4 SensorOK:5 ");
  EXPECT_EQ(list.ProcLists->topLevelItem(0)->text(1), " ");
  struct {
    const char *Filter, *Rows;
  } filters[] = {{"en", "SendByte:2 Send_Word:4 SensorOK:5 "}, {"DB", "SendByte:2 ReadByte:3 "}, {"dw", ""},
                 {"sb", ""},   {"_w", "Send_Word:4 "}, {"ok", "SensorOK:5 "}};
  for (const auto &f : filters) {
    list.Fill(f.Filter);
    EXPECT_EQ(rows(), f.Rows) << f.Filter;
  }
  // Typing narrows, Backspace widens, Up and Down move, Enter goes there.
  list.Fill("");
  QTest::keyClicks(list.ProcLists, "se");
  EXPECT_EQ(list.Edit1->text(), "se");
  EXPECT_EQ(rows(), "SendByte:2 Send_Word:4 SensorOK:5 ");
  QTest::keyClick(list.ProcLists, Qt::Key_Down);
  QTest::keyClick(list.ProcLists, Qt::Key_Down);
  QTest::keyClick(list.ProcLists, Qt::Key_Down);
  EXPECT_EQ(list.SelectedLine(), 5) << "the last row stays";
  QTest::keyClick(list.ProcLists, Qt::Key_Up);
  EXPECT_EQ(list.SelectedLine(), 4);
  QTest::keyClick(list.ProcLists, Qt::Key_Backspace);
  EXPECT_EQ(list.Edit1->text(), "s");
  EXPECT_EQ(list.SelectedLine(), 2) << "the first row after a refill";
  QTest::keyClick(list.ProcLists, Qt::Key_Up);
  EXPECT_EQ(list.SelectedLine(), 2);
  QTest::keyClick(list.ProcLists, Qt::Key_Down);
  QTest::keyClick(list.ProcLists, Qt::Key_Return);
  EXPECT_EQ(gone, std::vector<int>({4}));
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(settings.ReadInteger("frmMain", "FuncList_Columns_C0", -1), 150);

  // Shown again: the filter is empty; Esc closes without going anywhere. A
  // parse that replaced the page's model meanwhile does not disturb it.
  list.show();
  EXPECT_EQ(list.Filter(), "");
  Page->SetBytes("program q; begin end.");
  Reparse();
  QTest::keyClicks(list.ProcLists, "r");
  EXPECT_EQ(rows(), "ReadByte:3 Send_Word:4 SensorOK:5 ");
  QTest::keyClick(list.ProcLists, Qt::Key_Escape);
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(gone.size(), 1u);
}

TEST_F(RoutineList, PlacementAndColumnsLiveInTheSettings) {
  TIniFile settings = TIniFile::FromText("");
  settings.WriteInteger("frmMain", "FuncList_Left", 40);
  settings.WriteInteger("frmMain", "FuncList_Width", 333);
  settings.WriteInteger("frmMain", "FuncList_Columns_C2", 77);
  TfrmProcsList list;
  list.Settings = &settings;
  list.show();
  EXPECT_EQ(list.geometry().width(), 333);
  EXPECT_EQ(list.ProcLists->columnWidth(2), 77);
  EXPECT_EQ(list.ProcLists->columnWidth(1), 100);
  EXPECT_EQ(list.ProcLists->topLevelItemCount(), 0) << "no routines set";
  list.ProcLists->setColumnWidth(1, 55);
  list.close();
  EXPECT_EQ(settings.ReadInteger("frmMain", "FuncList_Columns_C1", -1), 55);
  EXPECT_EQ(settings.ReadInteger("frmMain", "FuncList_Width", -1), 333);
}
