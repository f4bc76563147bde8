// The PIC18F and PIC18FJ advanced-breakpoint pages offscreen, driven by
// clicks and keys: the layout for a device's breakpoint count, the enable
// rules, what OK, Apply and Cancel write, the list texts and the stopwatch
// rule. Screenshots go to <build>/screenshots/.
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "QtTestSupport.h"
#include "debugger/ui/Unit_AdvBrk_18F.h"
#include "debugger/ui/Unit_AdvBrk_18FJ.h"

namespace {

// Looks a control up by class and object name anywhere below the page. A wrong name records a
// failure that does not stop the test, and the null pointer still goes back to the caller, so the
// next use of it crashes after the name has been printed.
template <class W>
W *Child(QWidget &Page, const QString &Name) {
  W *w = Page.findChild<W *>(Name);
  EXPECT_NE(w, nullptr) << Name.toStdString();
  return w;
}
// The controls of one breakpoint share a number at the end of their names, counted from 1: the
// base "CheckBox_BrkProgMem" with 2 finds "CheckBox_BrkProgMem2".
QCheckBox *Box(QWidget &P, const char *Base, int n) { return Child<QCheckBox>(P, Base + QString::number(n)); }
QLineEdit *Edit(QWidget &P, const char *Base, int n) { return Child<QLineEdit>(P, Base + QString::number(n)); }
QRadioButton *Radio(QWidget &P, const char *Base, int n) { return Child<QRadioButton>(P, Base + QString::number(n)); }

// Clicks 6 pixels in from the left edge at half height, where a check box or radio button has its
// indicator. The default spot, the middle of the widget, can lie beyond a short caption, and Qt
// then ignores the click.
void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// Sends real key events instead of calling setText, so that the edit's own filtering and length
// limit take part. An empty text leaves the edit cleared.
void Type(QLineEdit *e, const QString &text) {
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

void Shot(QWidget &W, const char *Name) {
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  // The condition never becomes true, so the time limit ends the wait; meanwhile the page can lay
  // itself out and paint before it is grabbed.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(W.grab().save(dir + "/" + Name + ".png")) << Name;
}

// The array slots in the record are used from 1 to match the control names. The page writes into
// the record it was built on, so the tests declare the record first and it outlives the page.
TAdvBreakSettings18F Empty18() {
  TAdvBreakSettings18F s;
  s.Reset(TForm_Dbg::EmptyAddress18F);
  return s;
}
TAdvBreakSettings18FJ Empty18FJ() {
  TAdvBreakSettings18FJ s;
  s.Reset(TForm_Dbg::EmptyAddress18F);
  return s;
}

TEST(AdvBreakPage18F, TwoBreakpointsMakeANarrowPageWithSmallButtons) {
  TAdvBreakSettings18F record = Empty18();
  TForm_AdvBrk_18F page(record);
  EXPECT_EQ(page.windowTitle(), "Enhanced Breakpoints Page");
  // A new page is laid out for three groups: 5 pixels and 201 for each group make 608.
  EXPECT_EQ(page.width(), 5 + 201 * 3);
  // As the dispatcher shows the page for a device of two breakpoints.
  page.SetBreakpointCount(2);
  // The layout is worked out from the page's count, so the count has to be set first.
  page.ApplyLayout(AdvPageLayout18(page.BreakpointCount()));
  // Two groups give 5 + 201 * 2 = 407.
  EXPECT_EQ(page.FormWidthForBreakpoints(), 407);
  EXPECT_EQ(page.width(), 407);
  for (QPushButton *b : {page.OkButton, page.CancelButton, page.ApplyButton}) EXPECT_EQ(b->width(), 50);
  // Cancel, 50 wide, is centred: 407 / 2 is 203 in whole numbers, less 25 gives 178. OK lies to
  // its left, and Apply starts beyond its right edge at 228.
  EXPECT_EQ(page.CancelButton->x(), 407 / 2 - 25);
  EXPECT_LT(page.OkButton->x(), page.CancelButton->x());
  EXPECT_GT(page.ApplyButton->x(), page.CancelButton->x() + 50);
  // The second group ends inside the page, the third lies beyond it.
  const QGroupBox *second = Child<QGroupBox>(page, "GroupBox_Brk2");
  EXPECT_LE(second->geometry().right(), 407);
  // The third group still exists as a child; the narrower page merely cuts it off.
  EXPECT_GE(Child<QGroupBox>(page, "GroupBox_Brk3")->x(), 407);
  page.show();
  Shot(page, "adv-breakpoints-18f");
}

// Within one breakpoint the program memory and file register kinds exclude each other. Choosing a
// kind enables its own edits, and the pass count is open for either.
TEST(AdvBreakPage18F, ChoosingABreakKindFollowsTheRules) {
  TAdvBreakSettings18F record = Empty18();
  TForm_AdvBrk_18F page(record);
  page.show();
  QCheckBox *pm = Box(page, "CheckBox_BrkProgMem", 2), *fr = Box(page, "CheckBox_BrkFileReg", 2);
  QCheckBox *eq = Box(page, "CheckBox_FileRegEQ", 2);
  QLineEdit *pass = Edit(page, "Edit_BrkPassCnt", 2);
  EXPECT_FALSE(pass->isEnabled());
  Click(pm);
  EXPECT_TRUE(pm->isChecked());
  EXPECT_TRUE(Edit(page, "Edit_BrkProgMem", 2)->isEnabled());
  EXPECT_TRUE(pass->isEnabled());
  // No second click on the program memory box is needed: choosing the other kind unticks it and
  // closes its address edit.
  Click(fr);
  EXPECT_FALSE(pm->isChecked());
  EXPECT_FALSE(Edit(page, "Edit_BrkProgMem", 2)->isEnabled());
  EXPECT_TRUE(Edit(page, "Edit_BrkFileReg", 2)->isEnabled());
  EXPECT_TRUE(Radio(page, "RadioButton_BrkFileRegRD", 2)->isEnabled());
  EXPECT_TRUE(Radio(page, "RadioButton_BrkFileRegWR", 2)->isEnabled());
  EXPECT_TRUE(eq->isEnabled());
  EXPECT_TRUE(pass->isEnabled());
  Click(eq);
  EXPECT_TRUE(Edit(page, "Edit_FileRegEQ", 2)->isEnabled());
  // The comparison is ticked at this point, and choosing write access still closes its box.
  Click(Radio(page, "RadioButton_BrkFileRegWR", 2));
  EXPECT_FALSE(eq->isEnabled());
  // Breakpoint 1 is untouched.
  EXPECT_FALSE(Box(page, "CheckBox_BrkProgMem", 1)->isChecked());
  EXPECT_FALSE(Edit(page, "Edit_BrkPassCnt", 1)->isEnabled());
}

TEST(AdvBreakPage18F, HexEditsTakeOnlyHexadecimalDigitsInCapitals) {
  TAdvBreakSettings18F record = Empty18();
  TForm_AdvBrk_18F page(record);
  page.show();
  Click(Box(page, "CheckBox_BrkProgMem", 1));
  QLineEdit *address = Edit(page, "Edit_BrkProgMem", 1);
  // The g and the dash are dropped, 1, 2, a and b fill the four places, and 7 and c no longer fit.
  Type(address, "1g2a-b7c");
  EXPECT_EQ(address->text(), "12AB") << "four digits at most";
  // Switching the kind opens the register edit, which takes no keys while it is disabled.
  Click(Box(page, "CheckBox_BrkFileReg", 1));
  // The z is dropped and the other three characters stay, in capitals.
  Type(Edit(page, "Edit_BrkFileReg", 1), "fzf0");
  EXPECT_EQ(Edit(page, "Edit_BrkFileReg", 1)->text(), "FF0");
}

TEST(AdvBreakPage18F, OkCollectsThePageAndShowingTheRecordRestoresIt) {
  TAdvBreakSettings18F record = Empty18();
  TForm_AdvBrk_18F page(record);
  int refreshed = 0;
  page.OnSettingsChanged = [&] { ++refreshed; };
  page.show();
  Click(Box(page, "CheckBox_BrkProgMem", 1));
  Type(Edit(page, "Edit_BrkProgMem", 1), "");
  // The record holds one less than the number typed: 3 is stored as 2, and 0 wraps round to 255.
  Type(Edit(page, "Edit_BrkPassCnt", 1), "3");
  Click(Box(page, "CheckBox_BrkFileReg", 3));
  Type(Edit(page, "Edit_BrkFileReg", 3), "123");
  Click(Radio(page, "RadioButton_BrkFileRegWR", 3));
  Type(Edit(page, "Edit_BrkPassCnt", 3), "0");
  EXPECT_FALSE(page.StackEvent->isEnabled()) << "the PIC18F page does not offer the stack event";
  Click(page.OkButton);
  // OK hides the page without destroying it, so the same object can be shown again further down.
  EXPECT_FALSE(page.isVisible());
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(record.Enabled[1]);
  EXPECT_EQ(record.Address[1], 0x1FFFFEu) << "an empty address";
  EXPECT_EQ(record.PassCount[1], 2);
  EXPECT_FALSE(record.Enabled[2]);
  EXPECT_TRUE(record.FileRegisterBreak[3]);
  EXPECT_EQ(record.RegisterAddress[3], 0x123);
  EXPECT_TRUE(record.WriteAccess[3]);
  EXPECT_FALSE(record.ValueEqual[3]);
  EXPECT_EQ(record.PassCount[3], 255) << "a pass count of 0, kept in one byte";
  EXPECT_FALSE(record.StackEvent);
  EXPECT_TRUE(record.FreezePeripherals);

  // Reopened, the page shows the record; the controls changed meanwhile
  // do not count.
  Click(Box(page, "CheckBox_BrkProgMem", 2));
  page.show();
  EXPECT_FALSE(Box(page, "CheckBox_BrkProgMem", 2)->isChecked());
  EXPECT_TRUE(Box(page, "CheckBox_BrkProgMem", 1)->isChecked());
  EXPECT_EQ(Edit(page, "Edit_BrkPassCnt", 1)->text(), "3");
  EXPECT_TRUE(Box(page, "CheckBox_BrkFileReg", 3)->isChecked());
  EXPECT_EQ(Edit(page, "Edit_BrkFileReg", 3)->text(), "123");
  EXPECT_TRUE(Radio(page, "RadioButton_BrkFileRegWR", 3)->isChecked());
  EXPECT_FALSE(Box(page, "CheckBox_FileRegEQ", 3)->isEnabled());
  EXPECT_EQ(Edit(page, "Edit_BrkPassCnt", 1)->toolTipDuration(), 10000) << "long hints while open";

  // Cancel refreshes the list and keeps the record.
  Click(Box(page, "CheckBox_BrkProgMem", 2));
  Click(page.CancelButton);
  // One refresh came from OK and one from Cancel; showing the page again adds none.
  EXPECT_EQ(refreshed, 2);
  EXPECT_FALSE(record.Enabled[2]);
  // Leaving the page puts back -1, with which Qt works out the duration from the length of the
  // hint.
  EXPECT_EQ(Edit(page, "Edit_BrkPassCnt", 1)->toolTipDuration(), -1);
}

TEST(AdvBreakPage18F, ApplyKeepsThePageOpenAndSlotsBeyondTheCountAlone) {
  TAdvBreakSettings18F record = Empty18();
  // Breakpoint 3 is filled in before the count drops to 2, so any write beyond the count would
  // show up as a lost address.
  record.Enabled[3] = true;
  record.Address[3] = 0x400;
  TForm_AdvBrk_18F page(record);
  page.SetBreakpointCount(2);
  page.show();
  Click(Box(page, "CheckBox_BrkProgMem", 2));
  Type(Edit(page, "Edit_BrkProgMem", 2), "0200");
  Click(page.ApplyButton);
  EXPECT_TRUE(page.isVisible());
  EXPECT_TRUE(record.Enabled[2]);
  EXPECT_EQ(record.Address[2], 0x200u);
  EXPECT_TRUE(record.Enabled[3]);
  EXPECT_EQ(record.Address[3], 0x400u);
}

TEST(AdvBreakPages, TheListNamesTheEnabledBreakpoints) {
  TAdvBreakSettings18F r18 = Empty18();
  r18.Enabled[1] = r18.Enabled[3] = true;
  TForm_AdvBrk_18F p18(r18);
  TStringList l18;
  p18.ListEnabledBreakpoints(r18, l18);
  EXPECT_EQ(l18.Text(), "advanced breakpoint 1\r\nadvanced breakpoint 3\r\n");
  // The PIC18F list stops at the page's count: the record still has breakpoint 3 enabled, but it
  // is no longer named.
  p18.SetBreakpointCount(2);
  TStringList two;
  p18.ListEnabledBreakpoints(r18, two);
  EXPECT_EQ(two.Text(), "advanced breakpoint 1\r\n");

  TAdvBreakSettings18FJ rFJ = Empty18FJ();
  rFJ.Enabled[2] = rFJ.Enabled[5] = true;
  rFJ.SleepEvent = true;
  TForm_AdvBrk_18FJ pFJ(rFJ);
  // Unlike the PIC18F page, the FJ page lists breakpoint 5 although the count is 3. The line for
  // the event follows those for the breakpoints.
  pFJ.SetBreakpointCount(3);
  TStringList lFJ;
  pFJ.ListEnabledBreakpoints(rFJ, lFJ);
  EXPECT_EQ(lFJ.Text(), "advanced breakpoint 2\r\nadvanced breakpoint 5\r\nadvanced breakpoint on SLEEP\r\n");
}

TEST(AdvBreakPage18FJ, TheStopwatchNeedsBreakpointsTwoAndThree) {
  TAdvBreakSettings18FJ record = Empty18FJ();
  TForm_AdvBrk_18FJ page(record);
  EXPECT_EQ(page.windowTitle(), "Advanced Breakpoints");
  page.show();
  EXPECT_TRUE(page.SleepEvent->isChecked() == record.SleepEvent);
  EXPECT_FALSE(page.Stopwatch->isEnabled());
  Click(Box(page, "CheckBox_BrkProgMem", 2));
  EXPECT_FALSE(page.Stopwatch->isEnabled());
  EXPECT_FALSE(page.StopwatchEnabled());
  // The two breakpoints may be of different kinds: here one watches program memory and the other a
  // file register.
  Click(Box(page, "CheckBox_BrkFileReg", 3));
  EXPECT_TRUE(page.Stopwatch->isEnabled());
  EXPECT_FALSE(page.StopwatchEnabled()) << "the engine sees the stopwatch once the page is applied";
  Click(page.ApplyButton);
  // Accepting the two breakpoints is enough; the Stopwatch box has not been clicked yet.
  EXPECT_TRUE(page.StopwatchEnabled());
  Click(page.Stopwatch);
  Click(page.HaltStart);
  Click(page.OkButton);
  EXPECT_TRUE(record.StopwatchEnabled);
  EXPECT_TRUE(record.HaltOnStart);
  EXPECT_FALSE(record.HaltOnStop);
  EXPECT_FALSE(record.ResetStopwatchOnRun) << "the box shows the record's stopwatch, which was off";
  page.ShowStopwatchCount(12345);
  EXPECT_EQ(page.StopwatchEdit->text(), "12345");
  page.show();
  Click(Box(page, "CheckBox_BrkProgMem", 2));  // unchecks breakpoint 2
  // Losing one of the two breakpoints closes the stopwatch box and the halt box with it, before
  // anything is applied.
  EXPECT_FALSE(page.Stopwatch->isEnabled());
  EXPECT_FALSE(page.HaltStart->isEnabled());
}

TEST(AdvBreakPage18FJ, AllFiveGroupsAndTheEventsRoundTrip) {
  TAdvBreakSettings18FJ record = Empty18FJ();
  record.Enabled[4] = true;
  record.FileRegisterBreak[4] = true;
  record.RegisterAddress[4] = 0x2A;
  record.Value[4] = 0x7;
  record.ValueEqual[4] = true;
  // Stored as one less than shown, so the page must display 10.
  record.PassCount[4] = 9;
  record.Enabled[5] = true;
  record.Address[5] = 0x1234;
  record.WdtEvent = true;
  record.SleepEvent = false;
  TForm_AdvBrk_18FJ page(record);
  int refreshed = 0;
  page.OnSettingsChanged = [&] { ++refreshed; };
  page.SetBreakpointCount(3);  // the FJ page still works on all five groups
  page.show();
  // Numbers are padded to the width of their field: three hexadecimal digits for a register
  // address, two for a value.
  EXPECT_EQ(Edit(page, "Edit_BrkFileReg", 4)->text(), "02A");
  EXPECT_EQ(Edit(page, "Edit_FileRegEQ", 4)->text(), "07");
  EXPECT_EQ(Edit(page, "Edit_BrkPassCnt", 4)->text(), "10");
  EXPECT_TRUE(Edit(page, "Edit_FileRegEQ", 4)->isEnabled());
  EXPECT_EQ(Edit(page, "Edit_BrkProgMem", 5)->text(), "1234");
  // What the page showed as it opened is what the engine collects.
  TAdvBreakSettings18FJ back = Empty18FJ();
  // The target starts out empty, so a setting that matches the record must have come from the
  // page.
  page.CollectSettings(back);
  for (int n = 1; n <= 5; ++n) {
    const size_t k = size_t(n);
    EXPECT_EQ(back.Enabled[k], record.Enabled[k]) << n;
    EXPECT_EQ(back.FileRegisterBreak[k], record.FileRegisterBreak[k]) << n;
    // The pass count is compared just for enabled breakpoints; for the others the test demands
    // nothing of it.
    if (record.Enabled[k]) {
      EXPECT_EQ(back.PassCount[k], record.PassCount[k]) << n;
    }
  }
  EXPECT_EQ(back.RegisterAddress[4], 0x2A);
  EXPECT_EQ(back.Value[4], 7);
  EXPECT_TRUE(back.ValueEqual[4]);
  EXPECT_EQ(back.Address[5], 0x1234u);
  EXPECT_TRUE(back.WdtEvent);
  EXPECT_FALSE(back.SleepEvent);
  Shot(page, "adv-breakpoints-18fj");
  page.close();
  EXPECT_EQ(refreshed, 1) << "closing the FJ page refreshes the list";
}

// A page left without OK or Apply (Cancel, Esc, its close button) changes
// nothing: the engine collects before a run what was last accepted, the
// record keeps it, and the page shows it again when it opens. A breakpoint
// set and left, and one accepted, unticked and left, on both pages.
TEST(AdvBreakPages, LeftWithoutOkTheEngineSeesWhatWasAccepted) {
  const struct {
    const char *How;
    // Takes the base class of both pages, so one table of exits serves the two.
    std::function<void(TAdvBreakPageWindow &)> Leave;
  } ways[] = {
      {"Cancel", [](TAdvBreakPageWindow &p) { Click(p.CancelButton); }},
      {"Esc", [](TAdvBreakPageWindow &p) { QTest::keyClick(Edit(p, "Edit_BrkProgMem", 1), Qt::Key_Escape); }},
      {"close button", [](TAdvBreakPageWindow &p) { p.close(); }},
  };
  // A generic lambda, because the two pages and their records are different types. The page is
  // kept from one exit to the next, so a round has to end with breakpoint 1 cleared, as the last
  // OK does.
  auto check = [&](auto &page, auto &record, auto collect) {
    for (const auto &way : ways) {
      SCOPED_TRACE(way.How);
      // Breakpoint 1 at 0x92 set, then left: nothing is set.
      page.show();
      Click(Box(page, "CheckBox_BrkProgMem", 1));
      Type(Edit(page, "Edit_BrkProgMem", 1), "0092");
      way.Leave(page);
      EXPECT_FALSE(page.isVisible());
      // Collected while the page is hidden, when its controls may still hold what was typed and
      // left.
      auto before = collect();
      EXPECT_FALSE(before.Enabled[1]);
      EXPECT_FALSE(record.Enabled[1]);
      page.show();
      EXPECT_FALSE(Box(page, "CheckBox_BrkProgMem", 1)->isChecked()) << "shown again on opening";
      // Set and accepted with OK; unticked and left: it stays set.
      Click(Box(page, "CheckBox_BrkProgMem", 1));
      Type(Edit(page, "Edit_BrkProgMem", 1), "0092");
      Click(page.OkButton);
      EXPECT_TRUE(record.Enabled[1]);
      page.show();
      Click(Box(page, "CheckBox_BrkProgMem", 1));
      EXPECT_FALSE(Box(page, "CheckBox_BrkProgMem", 1)->isChecked());
      way.Leave(page);
      auto after = collect();
      EXPECT_TRUE(after.Enabled[1]);
      EXPECT_EQ(after.Address[1], 0x92u);
      TStringList listed;
      page.ListEnabledBreakpoints(after, listed);
      // An empty list is compared as an empty string, which fails the check instead of reading
      // past the end.
      EXPECT_EQ(listed.Count() > 0 ? listed[0] : std::string(), "advanced breakpoint 1");
      page.show();
      EXPECT_TRUE(Box(page, "CheckBox_BrkProgMem", 1)->isChecked()) << "shown again on opening";
      // Unticked and accepted with OK: gone.
      Click(Box(page, "CheckBox_BrkProgMem", 1));
      Click(page.OkButton);
      EXPECT_FALSE(collect().Enabled[1]);
    }
  };
  {
    TAdvBreakSettings18F record = Empty18();
    TForm_AdvBrk_18F page(record);
    // Each call collects into a new empty record, so nothing from an earlier call can make a later
    // check pass.
    check(page, record, [&] {
      TAdvBreakSettings18F s = Empty18();
      page.CollectSettings(s);
      return s;
    });
  }
  {
    TAdvBreakSettings18FJ record = Empty18FJ();
    TForm_AdvBrk_18FJ page(record);
    check(page, record, [&] {
      TAdvBreakSettings18FJ s = Empty18FJ();
      page.CollectSettings(s);
      return s;
    });
  }
}

}  // namespace
