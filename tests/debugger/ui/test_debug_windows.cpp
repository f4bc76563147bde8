// The debug windows offscreen on a PIC16 simulator session of a program
// built by kolva-build: the RAM grid after a step, in-place edits, the
// watch tree's texts, sorting and edit dialog, the status bar, the code and
// EEPROM grids, the stopwatch and the breakpoint list. Each window saves a
// screenshot under <build>/screenshots/.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "QtTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "debugger/ui/EditWatchDialog.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"

namespace {

const QString ShotDir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");

void WindowShot(QWidget &W, const char *Name) {
  QDir().mkpath(ShotDir);
  W.show();
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(W.grab().save(ShotDir + "/" + Name + ".png")) << Name;
}

const char *const Program = R"(program main;
type
  TPoint = record
    x: byte;
    y: byte;
  end;
var
  a: byte;
  w16: word;
  l32: longint;
  arr: array[0..3] of byte;
  pt: TPoint;
  big: longint;
begin
  a := 5;
  w16 := 1234;
  l32 := -100000;
  arr[1] := 7;
  pt.y := 3;
  big := 1;
  while a <> 0 do
    a := a + 1;
end.
)";

// One build for the whole suite; each test gets a fresh simulator on it.
struct TBuilt {
  TTempDir Dir;
  TE2eBuild Build;
  TBuilt(const char *Device, const char *Source) { Build = BuildProgram(Dir, Device, 4, Source); }
};
TBuilt &Built() {
  static TBuilt b("P16F877A", Program);
  return b;
}

class DebugWindowSession : public ::testing::Test {
protected:
  void SetUp() override {
    if (const std::string why = NotAvailableYet(Built().Build); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(Built().Build.Status, 0) << Built().Build.Output;
    Sim.LoadDebugInfo(Built().Build.DbgFile);
    Sim.EightBitAlu = true;
    Sim.Start();
  }
  TWatchClass *Var(const std::string &Name) {
    for (int i = 0; i < Sim.Variables.Count(); ++i)
      if (Sim.Variables.Watch(i)->Name == Name) return Sim.Variables.Watch(i);
    return nullptr;
  }
  // Executes instructions until the address is written.
  bool StepUntilWritten(int32_t Address) {
    for (int i = 0; i < 2000; ++i) {
      Sim.ClearChangeMarks();
      Sim.ExecuteInstruction();
      if (Sim.ChangedMap[size_t(Address)]) return true;
    }
    return false;
  }
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P16F877A");
  TPic16Simulator Sim{Mcu.get()};
  TScriptedPresenter Presenter;
};

using DebugWindowRam = DebugWindowSession;

TEST_F(DebugWindowRam, AStepThatWroteTheFirstByteMarksOnlyItsCell) {
  TWatchClass *a = Var("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Address, 0x20) << "the first global of the 16F877A";
  TfrmWatchRAMPIC ram;
  ram.SetDebugger(&Sim);
  ram.SetRunning();
  ASSERT_TRUE(StepUntilWritten(0x20));
  ram.SetIdle();
  ram.Repaint();
  const QAbstractItemModel &m = *ram.Grid->model();
  // Qt's headers carry the titles: row "0020" is the third row.
  EXPECT_EQ(m.headerData(2, Qt::Vertical).toString(), "0020");
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "00");
  EXPECT_EQ(m.headerData(16, Qt::Horizontal).toString(), "ASCII");
  EXPECT_EQ(m.index(2, 0).data().toString(), "05");
  std::vector<std::pair<int, int>> red;
  for (int r = 0; r < m.rowCount(); ++r)
    for (int c = 0; c < 16; ++c)
      if (m.index(r, c).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red)) red.push_back({r, c});
  EXPECT_EQ(red, (std::vector<std::pair<int, int>>{{2, 0}}));
  WindowShot(ram, "debug-ram");
}

TEST_F(DebugWindowRam, TypingInACellWritesTheLowByteAndReportsIt) {
  TfrmWatchRAMPIC ram;
  ram.SetDebugger(&Sim);
  std::vector<std::pair<int32_t, int32_t>> edited;
  ram.Model->OnRamEdited = [&](int32_t a, int32_t v) { edited.push_back({a, v}); };
  ram.show();
  ram.Grid->setCurrentIndex(ram.Model->index(1, 0));
  ram.Grid->edit(ram.Model->index(1, 0));
  auto *cellEdit = ram.Grid->viewport()->findChild<QLineEdit *>();
  ASSERT_NE(cellEdit, nullptr);
  cellEdit->selectAll();
  QTest::keyClicks(cellEdit, "1F");
  EXPECT_EQ(cellEdit->text(), "1F");
  // The edit ends (offscreen windows are never active, so the end of the
  // edit is signalled as the view does on Return).
  ram.Grid->itemDelegate()->setModelData(cellEdit, ram.Model, ram.Model->index(1, 0));
  EXPECT_EQ(Sim.ReadRegister(0x10), 31);
  EXPECT_EQ(edited, (std::vector<std::pair<int32_t, int32_t>>{{16, 31}}));
  EXPECT_TRUE(ram.Model->setData(ram.Model->index(1, 1), "1FF", Qt::EditRole));
  EXPECT_EQ(Sim.Registers[0x11], 0xFF) << "only the low 8 bits are stored";
  EXPECT_FALSE(ram.Model->setData(ram.Model->index(1, 1), "ff", Qt::EditRole)) << "the shown value";
  EXPECT_FALSE(ram.Model->setData(ram.Model->index(1, 2), "XYZ", Qt::EditRole));
  EXPECT_EQ(edited.size(), 2u);
  // A row beginning with 0, 7, 32 and 65 names its bytes in the ASCII column.
  Sim.Registers[0x70] = 0;
  Sim.Registers[0x71] = 7;
  Sim.Registers[0x72] = 32;
  Sim.Registers[0x73] = 65;
  EXPECT_TRUE(ram.Model->index(7, 16).data().toString().startsWith(" . <BELL> <SPC> A"));
  // While running nothing is read.
  ram.SetRunning();
  EXPECT_FALSE(ram.Model->index(7, 0).data().isValid());
  ram.SetIdle();
  EXPECT_TRUE(ram.Model->index(7, 0).data().isValid());
  // The History tab's editor: "Clear" empties it.
  ram.History->setReadOnly(false);
  ram.History->setText("\tmovlw 5\n\tmovwf 0x20\n");
  ram.History->setReadOnly(true);
  ASSERT_FALSE(ram.History->text().isEmpty());
  ram.findChild<QTabWidget *>()->setCurrentIndex(1);
  WindowShot(ram, "debug-ram-history");
  for (QPushButton *b : ram.findChildren<QPushButton *>())
    if (b->text() == "Clear") b->click();
  EXPECT_TRUE(ram.History->text().isEmpty());
}

using DebugWindowWatch = DebugWindowSession;

TEST_F(DebugWindowWatch, TreeShowsValuesChildrenAndStatus) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.ClockMHz = 4.0;
  watch.SetVariables();
  watch.AddAll();
  for (int i = 0; i < 5000; ++i) Sim.ExecuteInstruction();
  Sim.PC = 0x12;
  Sim.Registers[3] = 0x04;
  watch.SetIdle();
  watch.UpdateStatusBar();
  EXPECT_EQ(watch.Panels[0]->text(), "PC= 0x000012");
  EXPECT_TRUE(watch.Panels[1]->text().startsWith("Time= "));
  EXPECT_EQ(watch.Panels[2]->text(), "Z=1 C=0 DC=0");
  EXPECT_EQ(watch.Panels[0]->palette().color(QPalette::Window), watch.palette().color(QPalette::Button));
  watch.SetRunning();
  EXPECT_EQ(watch.Panels[0]->palette().color(QPalette::Window), QColor(Qt::yellow));
  EXPECT_EQ(watch.Panels[1]->palette().color(QPalette::Window), QColor(Qt::yellow));
  watch.SetIdle();

  TWatchTreeModel &m = *watch.Model;
  auto row = [&](const char *name) -> QModelIndex {
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.index(r, 0).data().toString() == name) return m.index(r, 0);
    return {};
  };
  ASSERT_TRUE(row("w16").isValid());
  EXPECT_EQ(row("w16").siblingAtColumn(1).data().toString(), "1234");
  EXPECT_EQ(row("l32").siblingAtColumn(1).data().toString(), "4294867296");
  const QModelIndex arr = row("arr");
  ASSERT_TRUE(arr.isValid());
  EXPECT_EQ(arr.siblingAtColumn(1).data().toString(), "{...}");
  ASSERT_EQ(m.rowCount(arr), 4);
  EXPECT_EQ(m.index(1, 0, arr).data().toString(), "[1]");
  EXPECT_EQ(m.index(1, 1, arr).data().toString(), "7");
  const QModelIndex pt = row("pt");
  ASSERT_TRUE(pt.isValid());
  ASSERT_EQ(m.rowCount(pt), 2);
  EXPECT_EQ(m.index(1, 0, pt).data().toString(), "y");
  EXPECT_EQ(m.index(1, 1, pt).data().toString(), "0x03");
  EXPECT_EQ(arr.siblingAtColumn(1).data(Qt::ToolTipRole).toString(), "{ 0, 7, 0, 0 }");
  watch.Tree->expandAll();
  watch.resize(360, 420);
  WindowShot(watch, "debug-watch");
}

// The keys the buttons' tips promise: Insert adds, Delete removes; Enter in
// the variable list adds; Insert in the search box looks its text up.
TEST_F(DebugWindowWatch, InsertAddsDeleteRemovesEnterAddsFromTheList) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  watch.show();
  watch.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&watch));
  EXPECT_EQ(watch.AddButton->toolTip(), "Add (Insert)");
  EXPECT_EQ(watch.RemoveButton->toolTip(), "Remove (Delete)");
  auto names = [&] {
    QStringList s;
    for (int r = 0; r < watch.Model->rowCount(); ++r) s << watch.Model->index(r, 0).data().toString();
    return s;
  };
  auto focus = [](QWidget *w) {
    w->setFocus();
    return QTest::qWaitFor([w] { return w->hasFocus(); }, 1000);
  };

  ASSERT_TRUE(watch.SelectVariable(Var("w16")));
  ASSERT_TRUE(focus(watch.Variables));
  QTest::keyClick(watch.Variables, Qt::Key_Insert);
  EXPECT_EQ(names(), QStringList{"w16"});
  ASSERT_TRUE(watch.SelectVariable(Var("a")));
  QTest::keyClick(watch.Variables, Qt::Key_Return);
  EXPECT_EQ(names(), (QStringList{"w16", "a"}));

  // Delete removes the selected node while the tree has the focus.
  ASSERT_TRUE(focus(watch.Tree));
  watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
  QTest::keyClick(watch.Tree, Qt::Key_Delete);
  EXPECT_EQ(names(), QStringList{"a"});

  // In the search box Delete edits the text and Insert adds the variable
  // of the assembly name typed (or empties the box when there is none).
  watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
  ASSERT_TRUE(focus(watch.Search));
  const QString key = QString::fromStdString(Var("l32")->Key);
  watch.Search->setText(key);
  watch.Search->setCursorPosition(0);
  QTest::keyClick(watch.Search, Qt::Key_Delete);
  EXPECT_EQ(watch.Search->text(), key.mid(1));
  EXPECT_EQ(names(), QStringList{"a"}) << "Delete in the search box removes no watch";
  watch.Search->setText(key.toUpper());
  QTest::keyClick(watch.Search, Qt::Key_Insert);
  EXPECT_EQ(names(), (QStringList{"a", "l32"}));
  watch.Search->setText(QStringLiteral("_no_such_variable"));
  QTest::keyClick(watch.Search, Qt::Key_Insert);
  EXPECT_TRUE(watch.Search->text().isEmpty());
  EXPECT_EQ(names(), (QStringList{"a", "l32"}));
}

// The variable list drops down 16 rows, whatever the height of the screen
// (the style's menu-like list of a box without typed text took every
// entry up to the screen's height).
TEST_F(DebugWindowWatch, TheVariableListDropsDownSixteenRows) {
  TfrmWatchValues watch(Presenter);
  for (int i = 0; i < 80; ++i) watch.Variables->addItem(QString("v%1").arg(i));
  watch.resize(360, 420);
  watch.show();
  EXPECT_EQ(DropDownRowsShown(*watch.Variables), 16);
  watch.hide();
}

// The variable list: the closed box shows the name alone; the dropped-down
// rows read "[0x0020]  a" and, when the assembly name differs, that name in
// brackets 120 pixels in; a variable whose byte changed is red, one whose
// two names are the same purple, a selected row white.
TEST_F(DebugWindowWatch, TheVariableListIsDrawnByItsRules) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  TWatchClass *a = Var("a"), *w16 = Var("w16");
  ASSERT_TRUE(a && w16);
  w16->Key = "W16";  // the same name in capitals
  watch.SetVariables();
  watch.resize(360, 420);
  watch.show();
  ASSERT_TRUE(watch.SelectVariable(a));
  EXPECT_EQ(watch.Variables->currentText(), "a");
  const int ia = watch.Variables->currentIndex();
  ASSERT_NE(a->Key, "a");
  const QString row = watch.DropDownText(ia);
  EXPECT_TRUE(row.startsWith("[0x0020]  a ")) << row.toStdString();
  EXPECT_TRUE(row.endsWith("(" + QString::fromStdString(a->Key) + ")")) << row.toStdString();
  const QFontMetrics metrics(watch.Variables->view()->font());
  EXPECT_GE(metrics.horizontalAdvance(row.left(row.lastIndexOf('('))), 120);
  ASSERT_TRUE(watch.SelectVariable(w16));
  const int iw = watch.Variables->currentIndex();
  const QString address = QString("%1").arg(w16->Address, 4, 16, QChar('0')).toUpper();
  EXPECT_EQ(watch.DropDownText(iw), "[0x" + address + "]  w16") << "no assembly name after the same name";
  EXPECT_EQ(watch.VariableColor(iw, true), QColor(128, 0, 128));
  const QColor text = watch.palette().color(QPalette::WindowText);
  EXPECT_EQ(watch.VariableColor(ia, true), text);
  Sim.ClearChangeMarks();
  Sim.ChangedMap[size_t(a->Address)] = 1;
  EXPECT_EQ(watch.VariableColor(ia, true), QColor(Qt::red));
  EXPECT_EQ(watch.VariableColor(ia, false), QColor(Qt::red));

  // The closed box draws the name in red while it is marked.
  auto redPixels = [&] {
    const QImage image = watch.Variables->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
      }
    return n;
  };
  ASSERT_TRUE(watch.SelectVariable(a));
  EXPECT_GT(redPixels(), 0);
  Sim.ClearChangeMarks();
  EXPECT_EQ(redPixels(), 0);
  Sim.ChangedMap[size_t(a->Address)] = 1;
  watch.Variables->showPopup();
  ProcessEventsUntil([] { return false; }, 50);
  if (QWidget *popup = watch.Variables->view()->window()) {
    QDir().mkpath(ShotDir);
    EXPECT_TRUE(popup->grab().save(ShotDir + "/debug-watch-variables.png"));
  }
  watch.Variables->hidePopup();
}

TEST_F(DebugWindowWatch, InPlaceEditWritesLittleEndian) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  ASSERT_TRUE(watch.SelectVariable(Var("l32")));
  watch.AddSelectedWatch(1, false);
  watch.show();
  const QModelIndex cell = watch.Model->index(0, 1);
  watch.Tree->setCurrentIndex(cell.siblingAtColumn(0));
  ASSERT_TRUE(watch.Tree->isPersistentEditorOpen(cell));
  auto *edit = watch.Tree->findChild<QLineEdit *>("VTTxtEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "0x12345678");
  QTest::keyClick(edit, Qt::Key_Return);
  const int32_t a = Var("l32")->Address;
  EXPECT_EQ(Sim.Registers[size_t(a)], 0x78);
  EXPECT_EQ(Sim.Registers[size_t(a) + 1], 0x56);
  EXPECT_EQ(Sim.Registers[size_t(a) + 2], 0x34);
  EXPECT_EQ(Sim.Registers[size_t(a) + 3], 0x12);
  EXPECT_EQ(cell.data().toString(), "0x12 0x34 0x56 0x78");
  EXPECT_TRUE(Presenter.Shown.empty());
}

namespace {

// A PIC18F452 program whose byte "far2" lies at 0x2A0 (bank 2) and whose
// word "w2" follows it.
const char *const BanksProgram = R"(program banks;
var
  pad: array[0..655] of byte;
  far2: byte;
  w2: word;
begin
  pad[0] := 1;
  far2 := 3;
  w2 := 4;
  while far2 <> 0 do
    far2 := far2 + 1;
end.
)";

TBuilt &BuiltBanks() {
  static TBuilt b("P18F452", BanksProgram);
  return b;
}

// Qt's warnings about item editors while a test runs (a view told of an
// editor it does not own, say).
struct TQtWarnings {
  static std::vector<std::string> &List() {
    static std::vector<std::string> list;
    return list;
  }
  QtMessageHandler Old;
  TQtWarnings() {
    List().clear();
    Old = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
      if ((type == QtWarningMsg || type == QtCriticalMsg) && text.contains(QStringLiteral("editor"), Qt::CaseInsensitive))
        List().push_back(text.toStdString());
    });
  }
  ~TQtWarnings() { qInstallMessageHandler(Old); }
};

class DebugWindowWatch18 : public ::testing::Test {
protected:
  void SetUp() override {
    if (const std::string why = NotAvailableYet(BuiltBanks().Build); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(BuiltBanks().Build.Status, 0) << BuiltBanks().Build.Output;
    Sim.LoadDebugInfo(BuiltBanks().Build.DbgFile);
    Sim.Start();
    Watch.Debugger = &Sim;
    Watch.SetVariables();
    for (const char *name : {"far2", "w2"}) {
      ASSERT_TRUE(Watch.SelectVariable(Var(name))) << name;
      Watch.AddSelectedWatch(0, false);
    }
    Watch.show();
    Watch.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Watch));
  }
  TWatchClass *Var(const std::string &Name) {
    for (int i = 0; i < Sim.Variables.Count(); ++i)
      if (Sim.Variables.Watch(i)->Name == Name) return Sim.Variables.Watch(i);
    return nullptr;
  }
  // The value cell of row `Row` gets the in-place editor; `Text` typed in it.
  QLineEdit *TypeInRow(int Row, const char *Text) {
    Watch.Tree->setCurrentIndex(Watch.Model->index(Row, 0));
    QLineEdit *edit = Watch.ValueEdit();
    EXPECT_NE(edit, nullptr);
    if (!edit) return nullptr;
    edit->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 1000));
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    return edit;
  }
  int32_t Byte(int32_t Address) { return Sim.ReadRegister(Address) & 0xFF; }
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P18F452");
  TPic18Simulator Sim{Mcu.get()};
  TScriptedPresenter Presenter;
  TfrmWatchValues Watch{Presenter};
  TQtWarnings Warnings;
};

}  // namespace

// Return writes the typed value in every bank (0x2A0 here) and ends the
// edit: the editor goes, the row is deselected, and no other row takes the
// editor.
TEST_F(DebugWindowWatch18, ReturnWritesARowOfBankTwoAndEndsTheEdit) {
  ASSERT_EQ(Var("far2")->Address, 0x2A0);
  ASSERT_NE(TypeInRow(0, "7"), nullptr);
  QTest::keyClick(Watch.ValueEdit(), Qt::Key_Return);
  EXPECT_EQ(Byte(0x2A0), 7);
  EXPECT_EQ(Watch.Model->index(0, 1).data().toString(), "7");
  EXPECT_EQ(Watch.ValueEdit(), nullptr) << "the editor stays after Return";
  EXPECT_FALSE(Watch.Tree->selectionModel()->hasSelection());
  EXPECT_FALSE(Watch.Tree->isPersistentEditorOpen(Watch.Model->index(1, 1))) << "the editor moved to the next row";
  EXPECT_TRUE(Watch.Tree->hasFocus());
  EXPECT_EQ(Byte(0x2A1) | (Byte(0x2A2) << 8), 0) << "w2 is left alone";
  EXPECT_TRUE(Warnings.List().empty()) << Warnings.List().front();
  EXPECT_TRUE(Presenter.Shown.empty());
}

// Losing the focus ends the edit and writes the value: the focus going to
// another control, Tab, Shift+Tab, and a debugger command (the main window
// sets the window running first). Esc gives the value shown back and
// writes nothing.
TEST_F(DebugWindowWatch18, LosingTheFocusWritesWhatWasTyped) {
  const int32_t w2 = Var("w2")->Address;
  ASSERT_NE(TypeInRow(1, "300"), nullptr);
  Watch.Variables->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Watch.Variables->hasFocus(); }, 1000));
  EXPECT_EQ(Byte(w2) | (Byte(w2 + 1) << 8), 300) << "a click elsewhere threw the value away";
  EXPECT_EQ(Watch.ValueEdit(), nullptr);
  EXPECT_TRUE(Watch.Variables->hasFocus()) << "the focus stays where it went";

  ASSERT_NE(TypeInRow(0, "9"), nullptr);
  QTest::keyClick(Watch.ValueEdit(), Qt::Key_Tab);
  EXPECT_EQ(Byte(0x2A0), 9) << "Tab";
  ASSERT_NE(TypeInRow(0, "10"), nullptr);
  QTest::keyClick(Watch.ValueEdit(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Byte(0x2A0), 10) << "Shift+Tab";

  ASSERT_NE(TypeInRow(0, "11"), nullptr);
  Watch.SetRunning();
  EXPECT_EQ(Byte(0x2A0), 11) << "a debugger command ran before the typed value was written";
  Watch.SetIdle();

  QLineEdit *edit = TypeInRow(0, "12");
  ASSERT_NE(edit, nullptr);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "11");
  EXPECT_EQ(Watch.ValueEdit(), edit) << "Esc keeps the editor";
  Watch.Variables->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Watch.Variables->hasFocus(); }, 1000));
  EXPECT_EQ(Byte(0x2A0), 11) << "Esc wrote";
  EXPECT_TRUE(Warnings.List().empty()) << Warnings.List().front();
  EXPECT_TRUE(Presenter.Shown.empty());
}

// A var parameter's watch shows the variable it refers to, in that
// variable's own type (a byte, a word), on PIC16 (one-byte address) and
// PIC18 (two bytes); the value editor starts from the same value, and what
// is typed goes to the variable, not to the parameter's cell.
TEST(DebugWindowVarParameter, ShowsAndWritesTheVariableItRefersTo) {
  const char *const source = R"(program vparams;
var
  g: byte;
  ww: word;
procedure Bump(var x: byte);
begin
  x := x + 1;
end;
procedure BumpW(var y: word);
begin
  y := y + 1;
end;
begin
  g := 5;
  ww := 300;
  Bump(g);
  BumpW(ww);
  while g <> 0 do
    g := g + 1;
end.
)";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    const TE2eBuild build = BuildProgram(dir, device, 4, source);
    if (const std::string why = NotAvailableYet(build); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(build.Status, 0) << build.Output;
    auto mcu = LoadDevice(device);
    const bool pic18 = std::string(device) == "P18F452";
    std::unique_ptr<TAbstractDebuger> sim;
    if (pic18)
      sim = std::make_unique<TPic18Simulator>(mcu.get());
    else
      sim = std::make_unique<TPic16Simulator>(mcu.get());
    sim->LoadDebugInfo(build.DbgFile);
    sim->EightBitAlu = true;
    sim->Start();
    auto var = [&](const std::string &name) -> TWatchClass * {
      for (int i = 0; i < sim->Variables.Count(); ++i)
        if (sim->Variables.Watch(i)->Name == name) return sim->Variables.Watch(i);
      return nullptr;
    };
    TWatchClass *x = var("x"), *y = var("y"), *g = var("g"), *ww = var("ww");
    ASSERT_TRUE(x && y && g && ww);
    ASSERT_TRUE(x->Indirect && y->Indirect);
    auto pointer = [&](const TWatchClass &w) {
      int32_t p = sim->ReadRegister(w.Address) & 0xFF;
      if (pic18) p |= (sim->ReadRegister(w.Address + 1) & 0xFF) << 8;
      return p;
    };
    // The two calls' parameters may share their cells: each is looked at
    // while its call has set it.
    auto runUntil = [&](const TWatchClass &parameter, const TWatchClass &variable) {
      for (int i = 0; i < 20000 && pointer(parameter) != variable.Address; ++i) sim->ExecuteInstruction();
      return pointer(parameter) == variable.Address;
    };
    ASSERT_TRUE(runUntil(*x, *g));

    TScriptedPresenter presenter;
    TfrmWatchValues watch(presenter);
    watch.Debugger = sim.get();
    watch.SetVariables();
    ASSERT_TRUE(watch.SelectVariable(x));
    watch.AddSelectedWatch(0, false);
    ASSERT_TRUE(watch.SelectVariable(y));
    watch.AddSelectedWatch(1, false);
    watch.show();
    EXPECT_EQ(watch.Model->index(0, 1).data().toString(), "5");
    // The value editor starts from what the list shows.
    EXPECT_EQ(WatchEditValue(*sim, *x), 5);
    watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
    int64_t offered = -1;
    watch.ExecEditDialog = [&](TfrmEditWatch &d) {
      offered = d.Model.Value;
      return int(QDialog::Rejected);
    };
    watch.EditSelectedWatch();
    EXPECT_EQ(offered, 5);
    // Typed in place, the value goes to g; the parameter keeps pointing at it.
    watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
    QLineEdit *edit = watch.ValueEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "42");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sim->ReadRegister(g->Address) & 0xFF, 42);
    EXPECT_EQ(pointer(*x), g->Address);
    EXPECT_EQ(watch.Model->index(0, 1).data().toString(), "42");

    // The word: BumpW's y shows ww, 300, in hexadecimal as a word.
    ASSERT_TRUE(runUntil(*y, *ww));
    watch.Model->Repaint();
    EXPECT_EQ(watch.Model->index(1, 1).data().toString(), "0x01 2C");
    EXPECT_EQ(WatchEditValue(*sim, *y), 300);
    EXPECT_TRUE(presenter.Shown.empty());
  }
}

TEST_F(DebugWindowWatch, HeaderClicksSortDescendingThenAscending) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  watch.AddAll();
  watch.show();
  auto names = [&] {
    QStringList s;
    for (int r = 0; r < watch.Model->rowCount(); ++r) s << watch.Model->index(r, 0).data().toString();
    return s;
  };
  const QStringList before = names();
  QStringList ascending = before;
  std::sort(ascending.begin(), ascending.end(),
            [](const QString &x, const QString &y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
  QStringList descending(ascending.rbegin(), ascending.rend());
  QHeaderView *h = watch.Tree->header();
  auto click = [&](int col) { QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col) + 10, h->height() / 2)); };
  click(1);
  EXPECT_EQ(names(), before) << "Value does not sort";
  click(0);
  EXPECT_EQ(names(), descending);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
  click(0);
  EXPECT_EQ(names(), ascending);
  click(0);
  EXPECT_EQ(names(), descending);
  click(2);  // by address, descending
  const QString first = watch.Model->index(0, 2).data().toString();
  const QString last = watch.Model->index(watch.Model->rowCount() - 1, 2).data().toString();
  EXPECT_GT(first.mid(2).toInt(nullptr, 16), last.mid(2).toInt(nullptr, 16));
}

TEST_F(DebugWindowWatch, EditDialogFloatChecksSignedAndCancelChangesNothing) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  ASSERT_TRUE(watch.SelectVariable(Var("a")));
  watch.AddSelectedWatch(1, false);
  const int32_t a = Var("a")->Address;
  Sim.Registers[size_t(a)] = 9;
  watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
  bool floatChecked = false;
  watch.ExecEditDialog = [&](TfrmEditWatch &d) {
    d.show();
    d.Representation->button(stFloat)->click();
    floatChecked = d.SignedBox->isChecked();
    d.Edit->setText("1.0");
    for (QPushButton *b : d.findChildren<QPushButton *>())
      if (b->text().contains("Cancel")) b->click();
    return d.result();
  };
  watch.EditSelectedWatch();
  EXPECT_TRUE(floatChecked);
  EXPECT_FALSE(watch.EditDialog->Model.Signed) << "the box was checked without its handler";
  EXPECT_EQ(Sim.Registers[size_t(a)], 9);
  EXPECT_EQ(Var("a")->ShowType, 1);

  // OK in "Dec" writes the value and takes the format.
  watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
  watch.ExecEditDialog = [&](TfrmEditWatch &d) {
    d.show();
    d.Representation->button(stDecimal)->click();
    d.Edit->setText("200");
    WindowShot(d, "debug-edit-value");
    for (QPushButton *b : d.findChildren<QPushButton *>())
      if (b->text() == "OK" || b->text() == "&OK") b->click();
    return d.result();
  };
  watch.EditSelectedWatch();
  EXPECT_EQ(Sim.Registers[size_t(a)], 200);
  EXPECT_EQ(Var("a")->ShowType, 0);
  EXPECT_EQ(watch.EditDialog->windowTitle(), "Edit Value: a");
}

// "Properties" opens the dialog in the format the watch is shown in: a
// watch added with "Add" (Ctrl+F5 in the editor) is shown in decimal and
// opens in "Dec", whatever the dialog showed last; and so for each format.
TEST_F(DebugWindowWatch, PropertiesOpenInTheFormatTheWatchIsShownIn) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  ASSERT_TRUE(watch.SelectVariable(Var("a")));
  watch.AddSelectedWatch(0, false);
  Sim.Registers[size_t(Var("a")->Address)] = 65;
  int opened = -1;
  std::string shown;
  watch.ExecEditDialog = [&](TfrmEditWatch &d) {
    opened = d.Representation->checkedId();
    shown = d.Edit->text().toStdString();
    return int(QDialog::Rejected);
  };
  const std::pair<int, const char *> formats[] = {
      {stDecimal, "65"}, {stBinary, "0000 0000 0000 0000 0000 0000 0100 0001"}, {stChar, "A"}, {stHex, "0000 0041"}};
  for (const auto &[format, text] : formats) {
    SCOPED_TRACE(format);
    if (format != stDecimal) Var("a")->ShowType = format;
    watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
    watch.EditSelectedWatch();
    EXPECT_EQ(opened, format);
    EXPECT_EQ(shown, text);
  }
}

// Cancel, Esc and the window's close box end the dialog with nothing
// written and the watch's format as it was, also after the value box was
// left (which parses what it holds) and another representation chosen; the
// dialog's own representation is back as it was shown.
TEST_F(DebugWindowWatch, EscTheCloseBoxAndCancelWriteNothingAfterTheBoxWasLeft) {
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  ASSERT_TRUE(watch.SelectVariable(Var("a")));
  watch.AddSelectedWatch(1, false);
  const int32_t a = Var("a")->Address;
  Sim.Registers[size_t(a)] = 9;
  for (const char *way : {"Esc", "close box", "Cancel"}) {
    watch.Tree->setCurrentIndex(watch.Model->index(0, 0));
    bool parsed = false;
    watch.ExecEditDialog = [&](TfrmEditWatch &d) {
      d.show();
      d.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
      d.Representation->button(stDecimal)->click();
      d.Edit->setFocus();
      EXPECT_TRUE(QTest::qWaitFor([&] { return d.Edit->hasFocus(); }, 1000));
      d.Edit->selectAll();
      QTest::keyClicks(d.Edit, "12");
      QTest::keyClick(d.Edit, Qt::Key_Tab);
      parsed = d.Model.ChosenType == stDecimal;
      d.Representation->button(stBinary)->click();
      if (std::string(way) == "Esc") {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Escape);
      } else if (std::string(way) == "close box") {
        d.close();
      } else {
        for (QPushButton *b : d.findChildren<QPushButton *>())
          if (b->text().contains("Cancel")) b->click();
      }
      EXPECT_FALSE(d.isVisible()) << way;
      return d.result();
    };
    watch.EditSelectedWatch();
    EXPECT_TRUE(parsed) << way << ": leaving the box parsed it";
    EXPECT_EQ(Sim.Registers[size_t(a)], 9) << way;
    EXPECT_EQ(Var("a")->ShowType, 1) << way;
    EXPECT_EQ(watch.EditDialog->Model.ChosenType, -1) << way;
    EXPECT_EQ(watch.EditDialog->Representation->checkedId(), stHex) << way;
  }
  EXPECT_TRUE(Presenter.Shown.empty());
}

// The value box parses when the focus leaves it, not only on OK: a value
// typed and then left is taken; a text that does not parse is reported and
// the box gets the focus back.
TEST_F(DebugWindowWatch, TheValueEditorParsesWhenTheBoxLosesTheFocus) {
  TfrmEditWatch d(Presenter);
  d.Prepare(Var("a"), 9, false);
  d.show();
  d.Representation->button(stDecimal)->click();
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  d.Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Edit->hasFocus(); }, 1000));
  d.Edit->selectAll();
  QTest::keyClicks(d.Edit, "12");
  QTest::keyClick(d.Edit, Qt::Key_Tab);
  EXPECT_FALSE(d.Edit->hasFocus());
  EXPECT_EQ(d.Model.Value, 12);
  EXPECT_EQ(d.Model.ChosenType, stDecimal);
  EXPECT_TRUE(Presenter.Shown.empty());

  d.Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Edit->hasFocus(); }, 1000));
  d.Edit->selectAll();
  QTest::keyClicks(d.Edit, "xyz");
  QTest::keyClick(d.Edit, Qt::Key_Tab);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "XYZ is not a valid decimal number.");
  EXPECT_EQ(d.Model.ChosenType, -1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.Edit->hasFocus(); }, 1000)) << "the box has the focus back";
  d.reject();
}

TEST_F(DebugWindowWatch, WatchListFileRestoresTheList) {
  TTempDir dir;
  const std::string file = dir.File("main.wch");
  {
    TfrmWatchValues watch(Presenter);
    watch.Debugger = &Sim;
    watch.SetVariables();
    watch.StorageFile = file;
    watch.SelectVariable(Var("w16"));
    watch.AddSelectedWatch(0, true);
    watch.SelectVariable(Var("a"));
    watch.AddSelectedWatch(2, false);
    ASSERT_TRUE(watch.SaveWatchList());
  }
  TfrmWatchValues again(Presenter);
  again.Debugger = &Sim;
  again.SetVariables();
  again.LoadWatchList(file);
  ASSERT_EQ(again.Model->rowCount(), 2);
  EXPECT_EQ(again.Model->index(0, 0).data().toString(), "w16");
  EXPECT_EQ(again.Model->index(1, 0).data().toString(), "a");
  EXPECT_EQ(Var("a")->ShowType, 2);
  EXPECT_TRUE(Var("w16")->Signed);
  // The variable list as the last watch added leaves it.
  EXPECT_EQ(again.VariableEntry(again.Variables->currentIndex()), Var("a"));
}

// A stored list of hundreds of watches is loaded, and a step ends, telling
// the tree of the rows it shows (and the current one) only: a row out of
// view is asked for its value when it comes into view.
TEST_F(DebugWindowWatch, LoadAndStepTellTheTreeOfTheRowsItShowsOnly) {
  TTempDir dir;
  const std::string file = dir.File("main.wch");
  constexpr int Watches = 200;
  {
    TfrmWatchValues watch(Presenter);
    watch.Debugger = &Sim;
    watch.SetVariables();
    watch.StorageFile = file;
    for (int i = 0; i < Watches; ++i) {
      ASSERT_TRUE(watch.SelectVariable(Var(i % 2 ? "a" : "w16")));
      watch.AddSelectedWatch(0, false);
    }
    ASSERT_TRUE(watch.SaveWatchList());
  }
  TfrmWatchValues watch(Presenter);
  watch.Debugger = &Sim;
  watch.SetVariables();
  watch.resize(400, 300);
  watch.show();
  ProcessEventsUntil([] { return false; }, 20);
  int told = 0;  // rows the tree was told changed
  QObject::connect(watch.Model, &QAbstractItemModel::dataChanged, watch.Model,
                   [&](const QModelIndex &from, const QModelIndex &to) { told += to.row() - from.row() + 1; });
  watch.LoadWatchList(file);
  ASSERT_EQ(watch.Model->rowCount(), Watches);
  ProcessEventsUntil([] { return false; }, 20);
  int shown = 0;
  for (QModelIndex row = watch.Tree->indexAt(QPoint(0, 0)); row.isValid(); row = watch.Tree->indexBelow(row)) {
    ++shown;
    if (watch.Tree->visualRect(row).bottom() >= watch.Tree->viewport()->height()) break;
  }
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, Watches / 4);
  EXPECT_LE(told, shown + 1);
  told = 0;
  watch.SetRunning();
  ASSERT_TRUE(StepUntilWritten(Var("a")->Address));
  watch.SetIdle();
  EXPECT_LE(told, shown + 1);
  // The last row, scrolled into view, shows the value the step wrote.
  const QModelIndex last = watch.Model->index(Watches - 1, 1);
  watch.Tree->scrollTo(last);
  EXPECT_EQ(last.data().toString().toStdString(), std::to_string(Sim.ReadRegister(Var("a")->Address)));
}

TEST_F(DebugWindowSession, CodeAndEepromGrids) {
  TfrmWatchCode code(Presenter);
  code.Debugger = &Sim;
  code.SetupForDevice();
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_GE(code.Model->rowCount() * 8, Mcu->RomSize() + 1);
  code.SetCodeWord(1, 0x2A3F);
  code.Repaint();
  EXPECT_EQ(code.Model->index(0, 1).data().toString(), "2A3F");
  EXPECT_EQ(code.Model->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(code.Model->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "0008");
  EXPECT_EQ(code.AddressFrom->text(), "000000");
  code.AddressFrom->setText("");
  QTest::keyClicks(code.AddressFrom, "12zz3456789");
  EXPECT_EQ(code.AddressFrom->text(), "123456");
  WindowShot(code, "debug-code");

  TfrmEEPROM eeprom;
  auto map = LoadDevice("P16F877A");
  map->EepromSize = 256;
  eeprom.McuInfo = map.get();
  eeprom.show();
  ASSERT_EQ(eeprom.Model->rowCount(), 16);
  EXPECT_EQ(eeprom.Model->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "7FFF00");
  EXPECT_EQ(eeprom.Model->headerData(15, Qt::Vertical, Qt::DisplayRole).toString(), "7FFFF0");
  EXPECT_TRUE(eeprom.Model->setData(eeprom.Model->index(0, 3), "1FF", Qt::EditRole));
  EXPECT_EQ(eeprom.EepromByte(3), 0xFF);
  EXPECT_EQ(eeprom.Model->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  WindowShot(eeprom, "debug-eeprom");
}

TEST(DebugWindowStopwatch, TimesResetAndBadClock) {
  TScriptedPresenter presenter;
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TfrmWatchClock clock(presenter);
  clock.Clock.Debugger = &sim;
  clock.ResetCounters();
  clock.Clock.ClockMHz = 4.0;
  sim.CycleCount = 1000;
  clock.UpdateDisplay();
  EXPECT_EQ(clock.CurrentTime->text(), "1000.00 us");
  sim.CycleCount = 1001;
  clock.UpdateDisplay();
  EXPECT_EQ(clock.CurrentTime->text(), "1.00 ms");
  clock.ResetButton->click();
  EXPECT_EQ(clock.StopwatchCount->text(), "0");
  EXPECT_EQ(clock.CurrentCount->text(), "1,001");
  clock.ClockEdit->setText("fast");
  clock.ClockEditDone();
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text, "fast is not a valid floating point value.");
  EXPECT_EQ(clock.Clock.ClockMHz, 4.0);
  sim.CycleCount = 1234567;
  clock.Clock.ActionFlag = true;
  clock.UpdateDisplay();
  WindowShot(clock, "debug-stopwatch");
}

// Enter presses Close, the default button, from the clock edit (whose text
// is read first) or any other control but the Reset button, which Enter
// presses instead.
TEST(DebugWindowStopwatch, EnterPressesClose) {
  TScriptedPresenter presenter;
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TfrmWatchClock clock(presenter);
  clock.Clock.Debugger = &sim;
  clock.ResetCounters();
  sim.CycleCount = 500;
  clock.show();
  clock.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&clock));
  clock.ResetButton->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.ResetButton->hasFocus(); }, 1000));
  QTest::keyClick(clock.ResetButton, Qt::Key_Return);
  EXPECT_TRUE(clock.isVisible()) << "Enter on Reset To Zero resets, and the window stays";
  EXPECT_EQ(clock.StopwatchCount->text(), "0");
  clock.ClockEdit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.ClockEdit->hasFocus(); }, 1000));
  clock.ClockEdit->selectAll();
  QTest::keyClicks(clock.ClockEdit, "4");
  QTest::keyClick(clock.ClockEdit, Qt::Key_Return);
  EXPECT_EQ(clock.Clock.ClockMHz, 4.0);
  EXPECT_FALSE(clock.isVisible()) << "Enter did not press Close";
  clock.show();
  clock.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&clock));
  clock.CurrentCount->setFocus();
  QTest::keyClick(clock.CurrentCount, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(clock.isVisible());
  EXPECT_TRUE(presenter.Shown.empty());
}

TEST(DebugWindowBreakpoints, DoubleClicksAndColours) {
  TBreakpointList list;
  TfrmViewBreakPoints view(&list);
  std::vector<std::pair<std::string, int32_t>> gone;
  int advancedOpened = 0;
  bool active = false;
  view.OnGotoBreakpoint = [&](const std::string &f, int32_t l) { gone.push_back({f, l}); };
  view.OnAdvancedBreakpoints = [&] { ++advancedOpened; };
  view.AdvancedBreakpointsActive = [&] { return active; };
  view.AddBreakpoint(12, "MAIN.ZEUL", 12);
  view.AddBreakpoint(30, "lib.zeul", 30);
  const std::vector<std::string> adv = {"advanced breakpoint 1"};
  view.SetAdvancedBreakpoints(&adv);
  ASSERT_EQ(view.View->topLevelItemCount(), 3);
  EXPECT_EQ(view.View->headerItem()->text(0), "Unit");
  EXPECT_EQ(view.View->columnWidth(0), 150);
  EXPECT_EQ(view.View->columnWidth(1), 100);
  EXPECT_EQ(view.View->topLevelItem(2)->background(0).color(), QColor(223, 216, 210));
  active = true;
  view.RefreshList();
  EXPECT_EQ(view.View->topLevelItem(2)->background(0).color(), QColor(175, 238, 130));
  EXPECT_EQ(view.View->topLevelItem(0)->foreground(0).color(), QColor(192, 192, 192));
  WindowShot(view, "debug-breakpoints");

  auto doubleClick = [&](int row) {
    // The view's signal for a double click on the item.
    emit view.View->itemDoubleClicked(view.View->topLevelItem(row), 0);
  };
  doubleClick(2);
  EXPECT_EQ(advancedOpened, 1);
  EXPECT_TRUE(gone.empty());
  doubleClick(0);
  EXPECT_EQ(gone, (std::vector<std::pair<std::string, int32_t>>{{"MAIN.ZEUL", 12}}));
  view.RemoveBreakpoint(12, "main.zeul");
  EXPECT_EQ(view.View->topLevelItemCount(), 2);
  view.SetAdvancedBreakpoints(nullptr);
  EXPECT_EQ(view.View->topLevelItemCount(), 1);
}

// A unit's file name is shown as the file system names it: "é" is one
// letter, not the two its UTF-8 bytes make in Latin-1.
TEST(DebugWindowBreakpoints, AFileNameShowsAsTheFileSystemNamesIt) {
  TBreakpointList list;
  TfrmViewBreakPoints view(&list);
  view.AddBreakpoint(7, "d\xC3\xA9j\xC3\xA0 vu's.zeul", 7);
  ASSERT_EQ(view.View->topLevelItemCount(), 1);
  EXPECT_EQ(view.View->topLevelItem(0)->text(0).toStdString(), "d\xC3\xA9j\xC3\xA0 vu's.zeul");
}

}  // namespace
