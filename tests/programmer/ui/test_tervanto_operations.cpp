// How TERVANTO's window ends an operation that does not run its course,
// offscreen on the simulated programmer: an abort says so, Write asks only
// about the areas the device has, and a "Read OSCCAL" without a session
// leaves the form idle.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "TervantoRig.h"
#include "TreePaths.h"

namespace {

int Count(const TScriptedPresenter &p, const std::string &text) {
  int n = 0;
  for (const auto &s : p.Shown) n += s.Text == text;
  return n;
}

}  // namespace

// Esc or the abort panel during an operation: the status bar and a
// message say "Operation aborted" (a write or erase it ended leaves the
// chip half done); the next operation starts from a plain status bar.
TEST(TervantoOperations, AnAbortSaysSo) {
  struct TCase {
    const char *Name;
    TDeviceOp Op;
    int AtPacket;
    bool Esc;  // else a click on the abort panel
    const char *Message;
  } cases[] = {
      {"Esc during a write", TDeviceOp::Write, 60, true, "Operation aborted"},
      {"abort panel during a write", TDeviceOp::Write, 60, false, "Operation aborted"},
      {"Esc during a read", TDeviceOp::Read, 20, true, "Operation aborted"},
      {"Esc during an erase", TDeviceOp::Erase, 2, true, "Operation aborted"},
      {"Esc during a verify", TDeviceOp::Verify, 20, true, "Operation aborted - no result."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTervantoRig rig;
    rig.W->show();
    rig.Select("PIC16F877A");
    rig.W->CurrentForm()->RandomizeBuffer();
    // Packets of the operation itself, after the programmer check.
    int packets = 0;
    rig.W->Sim()->OnTrace = [&](const std::string &line) {
      if (line.rfind("WriteCommand", 0) != 0 || rig.W->LMDStatusBar->Panel(1) == " Operation: None") return;
      if (++packets != c.AtPacket) return;
      if (c.Esc) QTest::keyClick(rig.W.get(), Qt::Key_Escape);
      else QTest::mouseClick(rig.W->LMDStatusBar->PanelLabel(2), Qt::LeftButton);
    };
    const TOpResult r = rig.W->RunOperation(c.Op);
    rig.W->Sim()->OnTrace = nullptr;
    EXPECT_EQ(r, TOpResult::Aborted) << OpResultName(r);
    EXPECT_EQ(Count(rig.Presenter, c.Message), 1) << rig.LastText();
    EXPECT_EQ(rig.LastText(), c.Message);
    EXPECT_EQ(rig.W->LMDStatusBar->Panel(1), " Operation aborted");
    EXPECT_EQ(rig.W->LMDStatusBar->Panel(2), "");
    EXPECT_TRUE(rig.ControlsEnabled());
    if (&c == &cases[0]) {
      rig.Pump();
      const QString dir = QString::fromStdString(TreeBinaryDir() + "/screenshots");
      QDir().mkpath(dir);
      EXPECT_TRUE(rig.W->grab().save(dir + "/tervanto_write_aborted.png"));
    }

    // The next operation runs to its end: the status bar is idle again.
    rig.Presenter.Shown.clear();
    EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::Completed);
    EXPECT_EQ(rig.W->LMDStatusBar->Panel(1), " Operation: None");
    EXPECT_EQ(Count(rig.Presenter, "Operation aborted"), 0);
  }
}

// An operation that ends as it should says nothing of an abort.
TEST(TervantoOperations, ACompletedWriteSaysNothing) {
  TTervantoRig rig;
  rig.Select("PIC16F877A");
  rig.W->CurrentForm()->RandomizeBuffer();
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(1), " Operation: None");
}

// "Some areas are not selected in Setup..." names what the erase clears:
// an unchecked EEPROM box on a device without EEPROM clears nothing, so
// the write asks nothing.
TEST(TervantoOperations, WriteAsksOnlyAboutAreasTheDeviceHas) {
  struct TCase {
    const char *Device;
    bool Code, Data, Ids, Config;
    bool Asks;
  } cases[] = {
      {"PIC16F72", true, false, true, true, false},   // no EEPROM
      {"PIC10F200", true, false, true, true, false},  // no EEPROM
      {"PIC16F877A", true, false, true, true, true},
      {"PIC18F4620", true, false, true, true, true},
      {"PIC16F72", true, false, false, true, true},  // the IDs it has
      {"PIC16F72", true, true, true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + (c.Ids ? "" : " without IDs"));
    TTervantoRig rig;
    rig.Select(c.Device);
    ASSERT_NE(rig.W->CurrentForm(), nullptr);
    rig.W->Frame().Setup.Code = c.Code;
    rig.W->Frame().Setup.Data = c.Data;
    rig.W->Frame().Setup.Ids = c.Ids;
    rig.W->Frame().Setup.Config = c.Config;
    rig.Presenter.Answers.push_back(TModalResult::No);  // to the question, if it comes
    const TOpResult r = rig.W->RunOperation(TDeviceOp::Write);
    EXPECT_EQ(rig.Said(WriteUncheckedQuestion), c.Asks);
    EXPECT_EQ(r, c.Asks ? TOpResult::NotStarted : TOpResult::Completed) << OpResultName(r);
  }
}

// "Read OSCCAL" whose session does not open: the link says why, and the
// form's status goes back to "Idle".
TEST(TervantoOperations, ReadOscCalWithoutASessionIsIdleAgain) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC12F508");
  auto *button = qobject_cast<QPushButton *>(rig.W->CurrentFormWidget()->ControlWidget("SpeedButton_OSCCALrd"));
  auto *status = qobject_cast<QLabel *>(rig.W->CurrentFormWidget()->ControlWidget("Label_DevStatus"));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(status, nullptr);
  // The programmer check goes through; then the programmer leaves the bus,
  // and the session cannot open.
  bool reading = false;
  rig.W->Sim()->OnTrace = [&](const std::string &line) {
    reading |= status->text() == "Reading OSCCAL Values";
    if (line.rfind("Close handle", 0) == 0) rig.W->Sim()->Unplug(0);
  };
  QTest::mouseClick(button, Qt::LeftButton);
  rig.W->Sim()->OnTrace = nullptr;
  EXPECT_TRUE(reading);
  EXPECT_FALSE(rig.Presenter.Shown.empty());  // the link's error
  EXPECT_EQ(status->text(), "Idle");
  EXPECT_EQ(rig.W->CurrentForm()->Controls["Label_DevStatus"].Text, "Idle");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(rig.ControlsEnabled());
  EXPECT_FALSE(rig.W->Busy());
}
