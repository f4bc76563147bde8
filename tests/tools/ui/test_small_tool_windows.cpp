// The ASCII chart, the number converter, the seven-segment decoder and the
// about box, driven through their widgets.
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "ToolsUiSupport.h"
#include "tools/ui/aboutfrm.h"
#include "tools/ui/seg7display.h"
#include "tools/ui/unAscii.h"
#include "tools/ui/unConvertor.h"

// Works four small windows through their widgets and compares the texts they show, copy or report.
// The ASCII chart turns a grid cell into a character code, the converter rewrites its other fields
// after keys in one of them, and the segment decoder sums the lit shapes into a number and its
// complement. The about box sends link clicks to a replaceable opener and its failures to the
// scripted presenter. Real mouse and key events are used where the handler hangs on them, since
// setting a text from code sends no key event.
TEST(AsciiChartWindow, HintCopyMenuAndRightClick) {
  TfrmAscii w;
  w.resize(17 * 38 + 8, 17 * 35 + 8);
  w.show();
  Settle();
  EXPECT_EQ(w.windowTitle(), "ASCII Chart");
  EXPECT_EQ(w.JvStringGrid1->rowCount(), 17);
  // Row 0 and column 0 are headers, so the code is (row - 1) * 16 + (col - 1): 4 * 16 + 1 = 65.
  EXPECT_EQ(w.CellHint(5, 2), "CHR: A\nDEC: 65\nHEX: 0x41\nBIN: 0100 0001");
  EXPECT_EQ(w.CellHint(0, 2), "") << "no hint over a header cell";
  EXPECT_EQ(w.JvStringGrid1->currentRow(), 1);
  EXPECT_EQ(w.JvStringGrid1->currentColumn(), 1);
  // Kind follows the menu order: 0 character, 1 decimal, 2 hex, 3 binary. Row 3, column 1 is 32
  // (SPC), row 8, column 16 is 127 (DEL), and row 13, column 9 is 200, whose character is C3 88 in
  // UTF-8.
  struct {
    int Kind, Row, Col;
    const char *Text;
  } copies[] = {{0, 3, 1, "SPC"}, {0, 8, 16, "DEL"}, {3, 1, 1, "0000 0000"}, {2, 1, 11, "0x0A"},
                {1, 13, 9, "200"}, {0, 13, 9, "\xC3\x88"}};
  for (const auto &c : copies) {
    w.CopyCellAs(c.Kind, c.Row, c.Col);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.Text);
  }
  // A right click on a data cell makes it current; the menu copies it.
  const QRect cell = w.JvStringGrid1->visualRect(w.JvStringGrid1->model()->index(5, 2));
  // visualRect gives viewport coordinates, so the click must go to the viewport and not to the
  // table itself.
  QTest::mouseClick(w.JvStringGrid1->viewport(), Qt::RightButton, {}, cell.center());
  EXPECT_EQ(w.JvStringGrid1->currentRow(), 5);
  EXPECT_EQ(w.JvStringGrid1->currentColumn(), 2);
  ASSERT_EQ(w.PopupMenu1->actions().size(), 4);
  EXPECT_EQ(w.PopupMenu1->actions()[1]->text(), "Copy DEC");
  w.PopupMenu1->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "65");
  EXPECT_TRUE(SaveShot(w, "tools-ascii-chart"));
}

TEST(ConverterWindow, TypedCases) {
  TfrmConvertor w;
  w.show();
  Settle();
  EXPECT_EQ(w.windowTitle(), "Convertor");
  // Each case types Keys into Field and reads Check. The PIC float keeps its exponent in the first
  // byte and the sign at the top of the second, so -0.5 is 7E80 0000 where 1 is 7F00 0000. Q15
  // scales by 32768: -0.5 gives -16384 = 0xC000, 1 stops at 0x7FFF, and 2.5 gives 81920 = 0x14000,
  // of which the low 16 bits remain. Decimal is a signed 32-bit value, so ffffffff is -1 and
  // 2147483648, one past the top, becomes 0.
  struct {
    TConvField Field;
    const char *Keys;
    TConvField Check;
    const char *Expected;
  } cases[] = {
      {cfFloat, "1", cfIeeeHex, "3F80 0000"},
      {cfFloat, "1", cfPicHex, "7F00 0000"},
      {cfFloat, "1", cfQ15, "0111 1111 1111 1111"},
      {cfFloat, "1", cfDecimal, "1"},
      {cfFloat, "-0.5", cfQ15, "1100 0000 0000 0000"},
      {cfFloat, "-0.5", cfPicHex, "7E80 0000"},
      {cfFloat, "-0.5", cfDecimal, "0"},
      {cfFloat, "2.5", cfDecimal, "2"},
      {cfFloat, "2.5", cfQ15, "0100 0000 0000 0000"},
      {cfPicHex, "7F000000", cfFloat, "1"},
      {cfPicHex, "7F000000", cfIeeeHex, "3F80 0000"},
      {cfPicHex, "7F000000", cfDecimal, "2130706432"},
      {cfPicHex, "01400000", cfFloat, "1.76324152623343E-38"},
      {cfPicHex, "FF000000", cfPicHex, ""},
      {cfPicHex, "FF000000", cfDecimal, "0"},
      {cfQ15, "1000000000000000", cfFloat, "-1"},
      {cfQ15, "1000000000000000", cfPicHex, "7F80 0000"},
      {cfHex, "ffffffff", cfDecimal, "-1"},
      {cfHex, "ffffffff", cfHex, "FFFFFFFF"},
      {cfDecimal, "2147483648", cfDecimal, "0"},
      {cfDecimal, "12a3", cfDecimal, "123"},
  };
  for (const auto &c : cases) {
    // Names the failing case, as all of them share the same EXPECT line.
    SCOPED_TRACE(std::string(c.Keys) + " -> field " + std::to_string(c.Check));
    QLineEdit *edit = w.Field(c.Field);
    edit->setFocus();
    // Every case starts from an empty field; otherwise the keys would be added to the result of
    // the case before.
    edit->clear();
    QTest::keyClicks(edit, c.Keys);
    EXPECT_EQ(w.Field(c.Check)->text().trimmed().toStdString(), c.Expected);
  }
  // A cleared DECIMAL field shows 0 after the key release; an empty FLOAT
  // field takes the failure path.
  w.JvEdit1->setFocus();
  QTest::keyClick(w.JvEdit1, Qt::Key_Backspace);
  QTest::keyClick(w.JvEdit1, Qt::Key_Backspace);
  w.JvEdit1->clear();
  QTest::keyClick(w.JvEdit1, Qt::Key_Backspace);
  EXPECT_EQ(w.JvEdit1->text(), "0");
  w.JvEdit5->setText("1");
  w.JvEdit5->setFocus();
  // Puts the cursor behind the "1" without selecting, so that Backspace deletes it and leaves the
  // field empty.
  w.JvEdit5->end(false);
  QTest::keyClick(w.JvEdit5, Qt::Key_Backspace);
  EXPECT_EQ(w.JvEdit5->text(), "");
  EXPECT_EQ(w.JvEdit8->text(), "");
  w.JvEdit5->setText("3.5");
  // End changes no text, but it brings the key event that setText does not, so the picture shows
  // 3.5 converted.
  QTest::keyClick(w.JvEdit5, Qt::Key_End);
  Settle();
  EXPECT_TRUE(SaveShot(w, "tools-convertor"));
}

TEST(SevenSegmentWindow, SegmentsAndBothDisplays) {
  TOK7seg w;
  w.show();
  Settle();
  EXPECT_EQ(w.windowTitle(), "7 segment display decoder");
  EXPECT_EQ(w.Edit1->text(), "0");
  EXPECT_EQ(w.Edit2->text(), "255");
  // Shape s stands for bit s - 1, so shapes 1 to 6 give 1 + 2 + 4 + 8 + 16 + 32 = 63, and Edit2
  // shows 255 - 63 = 192.
  for (int s = 1; s <= 6; ++s) QTest::mouseClick(w.Shape(s), Qt::LeftButton);
  EXPECT_EQ(w.Edit1->text(), "63");
  EXPECT_EQ(w.Edit2->text(), "192");
  EXPECT_TRUE(w.Shape(1)->Lit);
  w.RadioGroup1->button(1)->click();
  EXPECT_EQ(w.Edit1->text(), "$3F");
  EXPECT_EQ(w.Edit2->text(), "$C0");
  EXPECT_TRUE(SaveShot(w, "tools-seven-segment"));
  w.RadioGroup1->button(0)->click();
  // Shape 8 is bit 7: 63 + 128 = 191. Either mouse button toggles a shape, so the left click takes
  // it out again.
  QTest::mouseClick(w.Shape(8), Qt::RightButton);
  EXPECT_EQ(w.Edit1->text(), "191");
  QTest::mouseClick(w.Shape(8), Qt::LeftButton);
  EXPECT_EQ(w.Edit1->text(), "63");
  w.Button1->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Seg.Pattern, 63) << "the decoder keeps its pattern when closed";
}

TEST(AboutBoxWindow, LinksEmptyAddressInactiveLabelAndFailingOpener) {
  TScriptedPresenter presenter;
  QPixmap picture(360, 120);
  picture.fill(QColor(0x20, 0x40, 0x80));
  TAboutF w(presenter, picture);
  std::vector<std::string> opened;
  w.SetOpener([&](const std::string &a) {
    opened.push_back(a);
    // The opener's result decides the outcome: 33 passes without a message, while 2 further down
    // is reported as an error.
    return 33;
  });
  w.show();
  Settle();
  QTest::mouseClick(w.WebLinkLabel, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{AboutWebAddress});
  EXPECT_TRUE(presenter.Shown.empty());
  // The label shows the address without its first seven characters.
  EXPECT_EQ(w.MailLinkLabel->text().toStdString(), std::string(AboutMailAddress).substr(7));

  // Inactive: only the label's own click event runs.
  int ownClicks = 0;
  w.ForumLinkLabel->OnClick = [&] { ++ownClicks; };
  w.ForumLinkLabel->Active = false;
  QTest::mouseClick(w.ForumLinkLabel, Qt::LeftButton);
  // The handler ran once and the opener's list did not grow, so an inactive label still reports
  // clicks but opens nothing.
  EXPECT_EQ(ownClicks, 1);
  EXPECT_EQ(opened.size(), 1u);
  // An empty address.
  w.ForumLinkLabel->Active = true;
  w.ForumLinkLabel->SetAddress("");
  w.ForumLinkLabel->Click();
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text, "Field  \"Address\" is not set!");
  EXPECT_EQ(presenter.Shown[0].Kind, TMsgKind::Information);
  // An opener that fails with code 2.
  w.SetOpener([](const std::string &) { return 2; });
  w.MailLinkLabel->Click();
  ASSERT_EQ(presenter.Shown.size(), 2u);
  EXPECT_EQ(presenter.Shown[1].Text, std::string("Command ") + AboutMailAddress + " is not known. Error code: 2");
  EXPECT_EQ(presenter.Shown[1].Kind, TMsgKind::Error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back";
  // "Copy link to clipboard".
  w.CopyLinkToClipboard(w.WebLinkLabel);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), AboutWebAddress);
  EXPECT_TRUE(SaveShot(w, "tools-about"));
  // Any key closes the box with OK.
  QTest::keyClick(&w, Qt::Key_Space);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
}
