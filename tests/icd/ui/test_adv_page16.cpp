// The PIC16 advanced-breakpoint page offscreen: its size, the enable rule,
// what Apply collects, and what it shows when it is opened again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Unit_AdvBrk_16F.h"

namespace {

TAdvBreakSettings16F EmptyRecord() {
  TAdvBreakSettings16F s;
  s.Reset(TForm_Dbg::EmptyAddress16F);
  return s;
}

void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

void Type(QLineEdit *e, const QString &text) {
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

TEST(AdvBreakPage16F, OneGroupOnAPage206PixelsWide) {
  TAdvBreakSettings16F record = EmptyRecord();
  TForm_AdvBrk_16F page(record);
  EXPECT_EQ(page.windowTitle(), "ICD 16F Breakpoint Page");
  EXPECT_EQ(page.FormWidthForBreakpoints(), 206);
  EXPECT_EQ(page.width(), 206);
  EXPECT_EQ(page.JvXPButton_Apply->x(), (206 - 101) / 2);
  page.SetBreakpointCount(2);
  EXPECT_EQ(page.FormWidthForBreakpoints(), 407) << "201 pixels per further group";
  page.SetBreakpointCount(1);
  page.show();
  EXPECT_FALSE(page.Edit_BrkProgMem1->isEnabled());
  Click(page.CheckBox_BrkProgMem1);
  EXPECT_TRUE(page.Edit_BrkProgMem1->isEnabled());
  EXPECT_TRUE(page.Label_BrkProgMem1->isEnabled());
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(page.grab().save(dir + "/adv-breakpoints-16f.png"));
}

TEST(AdvBreakPage16F, ApplyCollectsTheAddressOr1FFF) {
  struct TCase {
    bool Tick;
    const char *Typed;
    bool Enabled;
    uint32_t Address;
  };
  const TCase cases[] = {
      {true, "01a0", true, 0x1A0},
      {true, "", true, 0x1FFF},       // an empty edit is no number
      {false, "0123", false, 0x123},  // the address is collected all the same
  };
  for (const TCase &c : cases) {
    TAdvBreakSettings16F record = EmptyRecord();
    record.PassCount[1] = 7;
    record.StackEvent = true;
    TForm_AdvBrk_16F page(record);
    page.show();
    if (c.Tick) Click(page.CheckBox_BrkProgMem1);
    page.Edit_BrkProgMem1->setEnabled(true);  // typing needs an enabled edit
    Type(page.Edit_BrkProgMem1, c.Typed);
    Click(page.JvXPButton_Apply);
    EXPECT_EQ(record.Enabled[1], c.Enabled) << c.Typed;
    EXPECT_EQ(record.Address[1], c.Address) << c.Typed;
    EXPECT_EQ(record.PassCount[1], 0);
    EXPECT_FALSE(record.StackEvent);
    EXPECT_TRUE(record.FreezePeripherals);
  }
  // A text that is no hexadecimal number (set as a program would).
  TAdvBreakSettings16F record = EmptyRecord();
  TForm_AdvBrk_16F page(record);
  page.State.Address = "12G4";
  CollectSettings(page.State, record);
  EXPECT_EQ(record.Address[1], 0x1FFFu);
}

// A change not applied is dropped when the page closes (its close button,
// Esc): the engine collects what was last applied, and the page shows it
// again when it opens.
TEST(AdvBreakPage16F, AChangeNotAppliedCountsForNothing) {
  for (const bool escape : {false, true}) {
    TAdvBreakSettings16F record = EmptyRecord();
    TForm_AdvBrk_16F page(record);
    page.show();
    Click(page.CheckBox_BrkProgMem1);
    Type(page.Edit_BrkProgMem1, "0092");
    if (escape)
      QTest::keyClick(page.Edit_BrkProgMem1, Qt::Key_Escape);
    else
      page.close();
    EXPECT_FALSE(page.isVisible()) << escape;
    TAdvBreakSettings16F collected = EmptyRecord();
    page.CollectSettings(collected);
    EXPECT_FALSE(collected.Enabled[1]) << escape;
    page.show();
    EXPECT_FALSE(page.CheckBox_BrkProgMem1->isChecked()) << escape;
    // Applied, then unticked and left: it stays set.
    Click(page.CheckBox_BrkProgMem1);
    Type(page.Edit_BrkProgMem1, "0092");
    Click(page.JvXPButton_Apply);
    Click(page.CheckBox_BrkProgMem1);
    page.close();
    page.CollectSettings(collected);
    EXPECT_TRUE(collected.Enabled[1]) << escape;
    EXPECT_EQ(collected.Address[1], 0x92u) << escape;
    page.show();
    EXPECT_TRUE(page.CheckBox_BrkProgMem1->isChecked()) << escape;
  }
}

TEST(AdvBreakPage16F, ReopeningShowsTheRecordAsCollectedLast) {
  TAdvBreakSettings16F record = EmptyRecord();
  TForm_AdvBrk_16F page(record);
  page.show();
  Click(page.CheckBox_BrkProgMem1);
  Type(page.Edit_BrkProgMem1, "2f");
  Click(page.JvXPButton_Apply);
  Click(page.CheckBox_BrkProgMem1);  // changed after Apply, then closed
  page.close();
  page.show();
  EXPECT_TRUE(page.CheckBox_BrkProgMem1->isChecked());
  EXPECT_EQ(page.Edit_BrkProgMem1->text(), "002F");
  EXPECT_TRUE(page.PageActive());

  // With a count of 0 the controls stay as they are when the page fills.
  page.close();
  record.Enabled[1] = false;
  page.SetBreakpointCount(0);
  page.show();
  EXPECT_TRUE(page.CheckBox_BrkProgMem1->isChecked());
  TAdvBreakSettings16F collected = EmptyRecord();
  page.CollectSettings(collected);
  EXPECT_TRUE(collected.Enabled[1]) << "slot 1 is collected all the same";
}

}  // namespace
