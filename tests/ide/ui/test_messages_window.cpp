// The messages window and the history window on their own: row texts and
// colours, "&Copy as text", the double click, the history's line limit and
// its trace line read through a fake debugger.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "compiler/unQobFile.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/unHistorySource.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"

namespace {

// Builds a message the way the window takes it, as a unique_ptr whose ownership passes on with
// AddMessage.
std::unique_ptr<TErrorStructure> Message(uint8_t kind, int32_t number, const std::string &text,
                                         const std::string &file = "", int32_t position = 0) {
  auto m = std::make_unique<TErrorStructure>();
  m->Kind = kind;
  m->Number = number;
  m->Text = text;
  m->FileName = file;
  m->Position = position;
  return m;
}

// Returns the values a test has set. With HasRecord off the record is null, the case of a program
// counter without code at it. The record stays owned by this object, so a history window must not
// use it after the source is gone.
class TFakeHistorySource : public THistorySource {
public:
  int32_t Pc = 0;
  TQOBStructure Record;
  bool HasRecord = true;
  int32_t HistoryPC() const override { return Pc; }
  const TQOBStructure *HistoryRecord() const override { return HasRecord ? &Record : nullptr; }
};

}  // namespace

// Zero and negative positions both give "0:0", while a column of 0 on a real line is shown as it
// is, "12:0". A kind outside the four known ones, here 9, gets the letter E. Each tab becomes four
// blanks, so the two in a row give eight.
TEST(MessagesWindow, PositionNumberAndTextColumns) {
  const struct {
    int32_t Position;
    const char *Text;
  } positions[] = {{0, "0:0"}, {-5, "0:0"}, {PackPosition(1, 1), "1:1"}, {PackPosition(1234, 7), "1234:7"},
                   {PackPosition(12, 0), "12:0"}};
  for (const auto &p : positions) EXPECT_EQ(MessagePositionText(p.Position), p.Text) << p.Position;
  const struct {
    uint8_t Kind;
    int32_t Number;
    const char *Text;
  } numbers[] = {{mkError, 3, "E-3"}, {mkHint, 10, "H-10"}, {mkWarning, 101, "W-101"}, {mkSuccess, 100, "S-100"},
                 {9, 5, "E-5"}};
  for (const auto &n : numbers) EXPECT_EQ(MessageNumberText(*Message(n.Kind, n.Number, "")), n.Text);
  EXPECT_EQ(MessageDisplayText("a\tb\t\tc"), "a    b        c");
}

// Errors red, hints navy except the recompiled-unit hint 10 in teal,
// warnings purple, success green; another kind keeps the window text.
TEST(MessagesWindow, RowsAreColouredByKind) {
  TfrmMessage window;
  // Taken from the window's palette, since the normal text colour depends on the desktop's theme.
  const QColor other = window.palette().color(QPalette::WindowText);
  const struct {
    uint8_t Kind;
    int32_t Number;
    QColor Colour;
  } cases[] = {{mkError, 3, QColor(255, 0, 0)},   {mkHint, 3, QColor(0, 0, 128)},   {mkHint, 10, QColor(0, 128, 128)},
               {mkWarning, 6, QColor(128, 0, 128)}, {mkSuccess, 100, QColor(0, 128, 0)}, {7, 1, other}};
  for (const auto &c : cases) window.AddMessage(Message(c.Kind, c.Number, "text"), "0:0");
  ASSERT_EQ(window.RowCount(), int(std::size(cases)));
  // Row numbers double as indexes into cases, which holds because messages are appended in the
  // order they are added.
  for (int row = 0; row < window.RowCount(); ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(window.RowColor(row, column), cases[row].Colour)
          << "row " << row << " column " << column;
  window.ClearMessages();
  EXPECT_EQ(window.RowCount(), 0);
  EXPECT_EQ(window.Message(0), nullptr);
}

TEST(MessagesWindow, CopyAsTextJoinsTheSelectedRowsColumns) {
  TfrmMessage window;
  window.AddMessage(Message(mkWarning, 6, "Warning: baud rate", "main.zeul", PackPosition(4, 3)), "4:3");
  window.AddMessage(Message(mkError, 3, "Identifier 'x' was not declared", "main.zeul", PackPosition(12, 5)), "12:5");
  ASSERT_EQ(window.Copyastext1->text(), "&Copy as text");
  QApplication::clipboard()->setText("unchanged");
  // Calls the handler directly and later triggers the action, so both the empty selection and the
  // connection of the menu entry are covered.
  window.Copyastext1Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "unchanged") << "nothing is selected";
  window.SelectRow(1);
  window.Copyastext1->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "12:5 E-3 Identifier 'x' was not declared main.zeul");
}

// A double click opens a message's file when it is on the search path and
// puts the caret on its position; a success row (no file), a file that is
// not on the path and a message without position move no caret.
TEST(MessagesWindow, DoubleClickOpensTheFileAtThePositionAndASuccessRowDoesNothing) {
  TTempDir dir;
  const std::string unit = dir.Write("main.zeul", "program main;\nvar\n  a: byte;\nbegin\n  a := b;\nend.\n");
  TfrmCodeEditor page;
  page.LoadFromFile(unit);
  page.SetFileName(unit);
  TfrmMessage window;
  // The two lists record the names asked for and the paths opened. They tell a row that was
  // skipped at once from one whose file was looked up and not found.
  std::vector<std::string> looked, opened;
  window.FindOnSearchPath = [&](const std::string &name) {
    looked.push_back(name);
    return name == "main.zeul" ? unit : std::string();
  };
  window.OpenFile = [&](const std::string &path) {
    opened.push_back(path);
    return &page;
  };
  window.AddMessage(Message(mkSuccess, 100, "Success (Release build) - Timestamp: 10:00:00"), "0:0");
  // The blanks around the name must be trimmed before the lookup, because FindOnSearchPath knows
  // just "main.zeul". The row is also added with "0:0" although the message has a position; the
  // double click puts the real one, "5:8", into the column.
  window.AddMessage(Message(mkError, 3, "Identifier 'b' was not declared", " main.zeul ", PackPosition(5, 8)), "0:0");
  window.AddMessage(Message(mkError, 7, "File 'gone' not found", "gone.zeul", PackPosition(2, 2)), "2:2");
  window.AddMessage(Message(mkHint, 10, "Hint: Unit 'x' has been recompiled", "main.zeul"), "0:0");

  window.SelectRow(0);
  window.MessagesListDblClick();
  window.SelectRow(2);
  window.MessagesListDblClick();
  EXPECT_TRUE(opened.empty());
  // The success row has no file name and is not even looked up, so "gone.zeul" is the single name
  // here.
  EXPECT_EQ(looked, std::vector<std::string>{"gone.zeul"});

  window.SelectRow(1);
  window.MessagesListDblClick();
  ASSERT_EQ(opened, std::vector<std::string>{unit});
  EXPECT_EQ(window.RowText(1, 0), "5:8");
  EXPECT_EQ(page.CaretLine(), 5);
  EXPECT_EQ(page.CaretColumn(), 8);
  EXPECT_EQ(page.MessageLine, 5);

  // Moves the caret away from 5:8 first, so that a jump made by the next double click would be
  // noticed.
  page.SetCaret(1, 1);
  window.SelectRow(3);
  window.MessagesListDblClick();
  EXPECT_EQ(opened.size(), 2u) << "a message without position only opens the file";
  EXPECT_EQ(page.CaretLine(), 1);
}

TEST(HistoryWindow, ALimitOf100Keeps99LinesAndClearEmpties) {
  TfrmHistory history;
  EXPECT_EQ(history.SpinEdit1->minimum(), 100);
  EXPECT_EQ(history.SpinEdit1->maximum(), 1000);
  EXPECT_EQ(history.SpinEdit1->value(), 500);
  EXPECT_TRUE(history.mHistory->isReadOnly());
  history.SpinEdit1->setValue(100);
  for (int i = 1; i <= 99; ++i) history.AddHistoryLine("step " + std::to_string(i));
  EXPECT_EQ(history.LineCount(), 99);
  history.AddHistoryLine("step 100");
  ASSERT_EQ(history.LineCount(), 99);
  // The text is searched for, not compared, since the program counter and the opcode stand before
  // it in the line.
  EXPECT_NE(history.Line(0).find("\tstep 2"), std::string::npos) << history.Line(0);
  EXPECT_NE(history.Line(98).find("\tstep 100"), std::string::npos) << history.Line(98);
  history.AddHistoryLine("step 101");
  EXPECT_EQ(history.LineCount(), 99);
  history.BitBtn1->click();
  EXPECT_EQ(history.LineCount(), 0);
}

// A line reads the debugger's program counter and the opcode text of the
// code record at it.
TEST(HistoryWindow, TheLineShowsTheProgramCounterAndTheOpcode) {
  TFakeHistorySource source;
  // The counter is padded to four hex digits, 0x1A giving "0x001A", but a longer one such as
  // 0x12345 is not cut.
  source.Pc = 0x1A;
  source.Record.Strs[5] = "MOVLW 0x05";
  TfrmHistory history;
  history.Debugger = &source;
  history.AddHistoryLine("W = 0x05");
  EXPECT_EQ(history.Line(0), "PC = 0x001A\tOpcode = MOVLW 0x05\tW = 0x05");
  source.Pc = 0x12345;
  source.HasRecord = false;
  history.AddHistoryLine("");
  // Without a record the opcode is empty, yet both tabs stay, so the line keeps its three columns.
  EXPECT_EQ(history.Line(1), "PC = 0x12345\tOpcode = \t");
  EXPECT_EQ(HistoryLineText(0, nullptr, "x"), "PC = 0x0000\tOpcode = \tx");
}

// The RAM window's History tab clears the editor it was handed.
TEST(HistoryWindow, TheRamWindowsClearActsOnTheHistoryWindowOnceHandedOver) {
  // The clear button acts on whichever editor is set at the time of the click. Until one is handed
  // over, and again after a null, that is the RAM window's own History. The history window is
  // declared first, so it outlives the RAM window that points to its editor.
  TfrmHistory history;
  history.AddHistoryLine("one");
  TfrmWatchRAMPIC ram;
  EXPECT_EQ(ram.HistoryEditor(), ram.History);
  ram.SetHistoryEditor(history.mHistory);
  ram.HistoryPanel->ClearButton->click();
  EXPECT_EQ(history.LineCount(), 0);
  ram.SetHistoryEditor(nullptr);
  EXPECT_EQ(ram.HistoryEditor(), ram.History);
}
