// TERVANTO's windows offscreen, on the simulated programmer and a virtual
// clock: device list, settings, device form windows, operations, the USB
// menu and the single-instance rule with real processes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TervantoRig.h"
#include "programmer/ui/TervantoSingleInstance.h"
#include "programmer/unTervanto.h"
#include "TreePaths.h"


// Drives the programmer's main window the way a user would and checks what the widgets, the stored
// settings, the simulated chip and the recorded messages show afterwards. A typical test builds a
// rig, selects a device, then acts by click, key, menu action or RunOperation; answers to expected
// questions are queued in Presenter.Answers first, and the texts shown are read back from
// Presenter.Shown. Modal windows block their caller, so a zero-delay timer queued before the call
// acts inside them. Events in mid-operation are set off from the simulated device's packet trace.
// The last two tests use real processes and a real message box instead of the rig.
TEST(TervantoWindow, FreshSettingsShowTheListSetupAndUsbDefaults) {
  TTervantoRig rig;
  const auto &names = TervantoDeviceNames();
  // The count has to hold before the loop below, which indexes names up to 142 and would read past
  // the end of a shorter list.
  ASSERT_EQ(names.size(), 143u);
  ASSERT_EQ(rig.W->ComboBox_MPU->count(), 143);
  for (int i = 0; i < 143; ++i) EXPECT_EQ(rig.W->ComboBox_MPU->itemText(i).toStdString(), names[size_t(i)]);
  EXPECT_EQ(names.front(), "PIC10F200");
  EXPECT_EQ(names[62], "PIC16F946");
  EXPECT_EQ(names.back(), "PIC18F8722");
  EXPECT_EQ(rig.W->ComboBox_MPU->currentIndex(), 0);
  EXPECT_EQ(rig.W->CurrentFormWidget()->objectName(), "Form_10F200");
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(0), " Device: PIC10F200");
  const TSetupOptions o = rig.W->Form_Settings->Options();
  EXPECT_TRUE(o.Code && o.Data && o.Ids && o.Config && o.VerifyWR);
  EXPECT_EQ(rig.W->Form_USBcfg->TrackBar_USBspeed->value(), 6);
  EXPECT_EQ(rig.W->State.USBcfg.TransferSize, 0);
  EXPECT_EQ(rig.W->State.USBcfg.SubDelay, 0);
  EXPECT_EQ(rig.W->State.USBcfg.BurstDelay, 0.2);
  EXPECT_EQ(rig.W->windowTitle(), "Quillmark - TERVANTO Programmer    [ v5.15.10.2005 ]");
}

// The device list drops down 20 entries, whatever the height of the screen.
TEST(TervantoWindow, TheDeviceListDropsDownTwentyEntries) {
  TTervantoRig rig;
  rig.W->show();
  EXPECT_EQ(DropDownRowsShown(*rig.W->ComboBox_MPU), 20);
}

TEST(TervantoWindow, StoredValuesSelectDeviceAndSlider) {
  {
    // 200 lies beyond the last valid index, 142, so the window falls back to the first entry
    // instead of leaving the list without a selection.
    TTervantoRig rig([](TRegistry &r) { r.WriteInteger("PIC Index", 200); });
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC10F200");
    EXPECT_EQ(rig.W->CurrentFormWidget()->objectName(), "Form_10F200");
  }
  // Pairs the three stored texts with the slider position and the settings in effect after
  // loading. The two can differ, because the matched slider row decides: "8", "0.01", "0.2" lands
  // on position 4 and gives a burst delay of 0, not 0.2, while "5", "0.01", "0.2" lands on
  // position 6 and keeps all three values.
  struct TCase {
    const char *Size, *Sub, *Burst;
    int Slider;
    TUsbTransferSettings Expect;
  } cases[] = {
      {"8", "0.01", "0.2", 4, {8, 0.01, 0}},
      {"5", "0.01", "0.2", 6, {5, 0.01, 0.2}},
      {"4", "0.1", "0", 0, {4, 0.1, 0}},
      {"0", "0.1", "0", 7, {0, 0, 0}},
      {"x", "zz", "0.2", 6, {0, 0, 0.2}},  // unreadable values keep the defaults
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Size) + " " + c.Sub + " " + c.Burst);
    // The callback fills the registry before the window loads its settings, so each case needs a
    // rig of its own.
    TTervantoRig rig([&](TRegistry &r) {
      r.WriteString("USB Transfer Size", c.Size);
      r.WriteString("USB Transfer Subdelay", c.Sub);
      r.WriteString("USB Transfer Burst delay", c.Burst);
    });
    EXPECT_EQ(rig.W->Form_USBcfg->TrackBar_USBspeed->value(), c.Slider);
    EXPECT_EQ(rig.W->State.USBcfg.TransferSize, c.Expect.TransferSize);
    EXPECT_DOUBLE_EQ(rig.W->State.USBcfg.SubDelay, c.Expect.SubDelay);
    EXPECT_DOUBLE_EQ(rig.W->State.USBcfg.BurstDelay, c.Expect.BurstDelay);
  }
}

TEST(TervantoWindow, UsbConfigurationOkStoresTheSliderRow) {
  TTervantoRig rig;
  // ShowUsbConfig returns only when the dialog closes. The timer is queued first and fires in the
  // dialog's own event loop; queued after the call it would come too late, and the test would
  // hang.
  QTimer::singleShot(0, [&] {
    rig.W->Form_USBcfg->TrackBar_USBspeed->setValue(3);
    QTest::mouseClick(rig.W->Form_USBcfg->findChild<QPushButton *>("BitBtn_Ok"), Qt::LeftButton);
  });
  rig.W->ShowUsbConfig();
  EXPECT_EQ(rig.W->State.USBcfg.TransferSize, 8);
  EXPECT_DOUBLE_EQ(rig.W->State.USBcfg.SubDelay, 0.1);
  // Loading the settings afresh shows that Ok reached the store and not just the window's State.
  // Slider position 3 stands for 8, 0.1 and 0.
  TTervantoSettings s = LoadTervantoSettings();
  EXPECT_EQ(s.Usb.TransferSize, 8);
  EXPECT_DOUBLE_EQ(s.Usb.SubDelay, 0.1);
  EXPECT_DOUBLE_EQ(s.Usb.BurstDelay, 0);
}

// Both buttons leave the changed box in force for the running program; they differ in whether the
// settings are stored. Button2 closes without storing, Button1 stores.
TEST(TervantoWindow, SetupCancelKeepsChangesForTheRunOnly) {
  TTervantoRig rig;
  QTimer::singleShot(0, [&] {
    rig.W->Form_Settings->CheckBox_DATA->click();
    rig.W->Form_Settings->Button2->click();
  });
  rig.W->ShowOptions();
  EXPECT_FALSE(rig.W->Frame().Setup.Data);
  EXPECT_TRUE(rig.W->Frame().Setup.Code);
  EXPECT_TRUE(LoadTervantoSettings().Setup.Data);  // nothing stored
  // No box is clicked this time. DATA is still unchecked from the first round, so Button1 alone is
  // enough to store false.
  QTimer::singleShot(0, [&] { rig.W->Form_Settings->Button1->click(); });
  rig.W->ShowOptions();
  EXPECT_FALSE(LoadTervantoSettings().Setup.Data);  // "Ok" stores the boxes
}

// Walks the whole device table and compares the form's widgets with the control model behind them,
// then tries a name that has no form.
TEST(TervantoWindow, EveryDeviceOpensItsForm) {
  TTervantoRig rig;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    const int index = rig.IndexOf(d.DeviceName);
    ASSERT_GE(index, 0);
    rig.W->SelectDevice(index);
    TDeviceFormWidget *w = rig.W->CurrentFormWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName().toStdString(), FormObjectName(d));
    EXPECT_EQ(w->windowTitle().toStdString(), FormCaption(d));
    EXPECT_EQ(w->geometry(), QRect(8, 8, 604, 424));
    // The window is never shown in this test, so isVisible would be false for the label in any
    // case. isVisibleTo tells whether it would appear once the window is shown.
    EXPECT_FALSE(rig.W->Label_FutureProduct->isVisibleTo(rig.W.get()));
    EXPECT_EQ(rig.W->LMDStatusBar->Panel(0).toStdString(), std::string(" Device: ") + d.DeviceName);
    for (const auto &c : rig.W->CurrentForm()->Controls.Controls()) {
      QWidget *cw = w->findChild<QWidget *>(QString::fromStdString(c->Name));
      ASSERT_NE(cw, nullptr) << c->Name;
      // Qt reports a widget as disabled when one of its parents is, so the model has to be asked
      // for the effective state rather than the control's own flag.
      EXPECT_EQ(cw->isEnabled(), rig.W->CurrentForm()->Controls.EffectivelyEnabled(c->Name)) << c->Name;
      if (c->Kind == TControlKind::Label) {
        // The model keeps CR LF line ends and the label holds plain LF, hence the replacement
        // before comparing. The cast relies on the Kind test above it.
        EXPECT_EQ(static_cast<QLabel *>(cw)->text(), QString::fromStdString(c->Text).replace("\r\n", "\n"))
            << c->Name;
      }
    }
    EXPECT_NE(w->findChild<QLabel *>("Label_ProgMemSize")->text(), "0 K");
  }
  // A name without a form of this program shows the future-product text
  // (every name of the device list has a form: one is added).
  rig.W->ComboBox_MPU->addItem(QStringLiteral("PIC18F9999"));
  rig.Select("PIC18F9999");
  EXPECT_EQ(rig.W->CurrentFormWidget(), nullptr);
  EXPECT_TRUE(rig.W->Label_FutureProduct->isVisibleTo(rig.W.get()));
  // Several devices can share a form class, so the class name need not contain the name of the
  // selected device.
  EXPECT_EQ(DeviceFormKind("PIC18F6410").ClassName, "TForm_18F6490");
}

// Choosing the current name again must not rebuild the form, or edits in the buffer would be lost.
// 0x1234 serves as the mark: it survives the second selection of the same name and gives way to
// 0x3FFF, a 14-bit word with all bits set, once another name is chosen.
TEST(TervantoWindow, ReselectingKeepsBuffersAnotherNameResetsThem) {
  TTervantoRig rig;
  rig.Select("PIC16F877A");
  TDeviceFormWidget *first = rig.W->CurrentFormWidget();
  rig.W->State.WordImage[0] = 0x1234;
  rig.Select("PIC16F877A");
  EXPECT_EQ(rig.W->CurrentFormWidget(), first);
  EXPECT_EQ(rig.W->State.WordImage[0], 0x1234);
  rig.Select("PIC16F876A");
  EXPECT_EQ(rig.W->State.WordImage[0], 0x3FFF);
}

TEST(TervantoWindow, HexEditsFilterKeysAndProtectBoxGuardsCalibration) {
  TTervantoRig rig;
  rig.Select("PIC16F877A");
  auto *edit = rig.W->CurrentFormWidget()->findChild<QLineEdit *>("Edit_ID1");
  ASSERT_NE(edit, nullptr);
  // The edit is emptied through the control model, so that the typed keys start from nothing and
  // the limit of four characters is reached by them alone.
  rig.W->CurrentForm()->Controls.SetText("Edit_ID1", "");
  // Key by key: 1, a and 9 give "1A9", g and - are refused, F fills the fourth place, and e and 7
  // no longer fit.
  QTest::keyClicks(edit, "1a9g-Fe7");
  EXPECT_EQ(edit->text(), "1A9F");  // upper case, hex digits only, at most 4
  // Backspace has to pass the key filter, and the model's text has to follow the widget, since the
  // check reads the model.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(rig.W->CurrentForm()->Controls["Edit_ID1"].Text, "1A9");

  // A form with the protect box: unchecking it enables the calibration edits.
  const TDeviceData *guarded = nullptr;
  // Takes the first device that has both a protect caption and calibration data, so the test does
  // not depend on one device name.
  for (const TDeviceData &d : Devices1214())
    if (d.Traits().ProtectCaption && d.Traits().Calibration != TCalibration1214::None) {
      guarded = &d;
      break;
    }
  ASSERT_NE(guarded, nullptr);
  rig.Select(guarded->DeviceName);
  auto *box = rig.W->CurrentFormWidget()->findChild<QCheckBox *>("CheckBox_Protect");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());
  std::vector<QLineEdit *> calibration;
  // Whatever is not an ID edit counts as a calibration edit, going by the object name. A new edit
  // of another purpose on this form would be caught here too.
  for (QLineEdit *e : rig.W->CurrentFormWidget()->findChildren<QLineEdit *>())
    if (!e->objectName().startsWith("Edit_ID")) calibration.push_back(e);
  ASSERT_FALSE(calibration.empty());
  for (QLineEdit *e : calibration) EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
  rig.W->show();
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_FALSE(rig.W->CurrentForm()->Controls["CheckBox_Protect"].Checked);
  // One enabled edit is enough; the test does not demand that unchecking the box frees them all.
  bool any = false;
  for (QLineEdit *e : calibration) any |= e->isEnabled();
  EXPECT_TRUE(any);
}

// The key is sent to a control of the main window, to a separate window and to the device form, as
// Escape must work wherever the focus is. The flag is cleared in each round, so that a success in
// one window cannot hide a failure in the next.
TEST(TervantoWindow, EscInAnyWindowSetsTheAbortFlag) {
  TTervantoRig rig;
  rig.W->show();
  for (QWidget *w : std::initializer_list<QWidget *>{rig.W->ComboBox_MPU, rig.W->Form_Changes,
                                                     rig.W->CurrentFormWidget()}) {
    rig.W->State.AbortRequested = false;
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(rig.W->State.AbortRequested) << w->objectName().toStdString();
  }
}

TEST(TervantoWindow, WriteThenVerifyAndEraseThenBlankOnTheSimulatedChip) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  ASSERT_TRUE(rig.W->Usb().Indicator.IconConnected);
  // Random contents make the later verification mean something: a chip that was never written
  // would not match them.
  rig.W->CurrentForm()->RandomizeBuffer();
  QTest::mouseClick(rig.Button("SpeedButton_WR"), Qt::LeftButton);
  // A write that succeeds shows no message, so an empty list is the sign of success here. If it
  // fails, the last message is printed.
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
  EXPECT_TRUE(std::filesystem::exists(rig.W->ChipFile()));
  QTest::mouseClick(rig.Button("SpeedButton_VERIFY"), Qt::LeftButton);
  EXPECT_EQ(rig.LastText(), "There is no differences.\r\nVerification SUCCESS!");
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(1), " Operation: None");
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(3), " HW:  TERVANTO   v05.01.00.00");

  // The same by the Alt keys, posted to the window.
  rig.Presenter.Shown.clear();
  // The Alt keys only post their command, so Pump has to run after each one. Without it the next
  // key could arrive before the operation of the previous one has taken place.
  QTest::keyClick(rig.W->ComboBox_MPU, Qt::Key_W, Qt::AltModifier);
  rig.Pump();
  QTest::keyClick(rig.W->ComboBox_MPU, Qt::Key_V, Qt::AltModifier);
  rig.Pump();
  EXPECT_EQ(rig.LastText(), "There is no differences.\r\nVerification SUCCESS!");

  QTest::keyClick(rig.W->ComboBox_MPU, Qt::Key_E, Qt::AltModifier);
  rig.Pump();
  QTest::keyClick(rig.W->ComboBox_MPU, Qt::Key_B, Qt::AltModifier);
  rig.Pump();
  // The blank check proves the erase as well, because the chip held random data until then.
  EXPECT_EQ(rig.LastText(), "Device is Blank !");
  EXPECT_TRUE(rig.ControlsEnabled());
}

// Builds the windows directly instead of through the rig, because two of them have to run one
// after the other on the same chip folder, clock and presenter.
TEST(TervantoWindow, ChipStateSurvivesARestart) {
  TUserFoldersScope folders;
  const std::string dir = folders.Root() + "/chips";
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TTervantoOptions o;
  o.Simulate = true;
  o.SimulateDir = dir;
  o.Clock = &clock;
  o.Presenter = &presenter;
  std::vector<uint16_t> written;
  {
    // The inner block destroys the first window before the second one is built, as a restart
    // would.
    TForm_MAIN w(o);
    w.Startup();
    w.SelectDevice(w.ComboBox_MPU->findText("PIC16F84A"));
    w.CurrentForm()->RandomizeBuffer();
    ASSERT_EQ(w.RunOperation(TDeviceOp::Write), TOpResult::Completed);
    // Keeps a copy of the 1024 program words of the PIC16F84A, since the buffer goes away with its
    // window.
    written.assign(w.State.WordImage.begin(), w.State.WordImage.begin() + 1024);
  }
  TForm_MAIN w(o);
  w.Startup();
  w.SelectDevice(w.ComboBox_MPU->findText("PIC16F84A"));
  // The second window starts with buffers of its own, so the words can come back only from the
  // state kept in the chip folder.
  ASSERT_EQ(w.RunOperation(TDeviceOp::Read), TOpResult::Completed);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), w.State.WordImage.begin()));
}

TEST(TervantoWindow, TimeOutShowsNoVerdictAndEnablesControls) {
  TTervantoRig rig;
  rig.Select("PIC16F877A");
  // No reply from a run of packets in the middle of the verify: the first
  // that expects one times out.
  const int at = rig.W->Sim()->PacketsWritten();
  for (int k = 30; k < 60; ++k) rig.W->Sim()->InjectFault({TSimFaultKind::NoReply, at + k});
  EXPECT_NE(rig.W->RunOperation(TDeviceOp::Verify), TOpResult::Completed);
  EXPECT_TRUE(rig.Said("Device's response is timeout !") ||
              std::any_of(rig.Presenter.Shown.begin(), rig.Presenter.Shown.end(),
                          [](const auto &s) { return s.Text.find("timeout") != std::string::npos; }));
  // After a timeout neither a success text nor a leftover Escape hint may remain, and the controls
  // have to be usable again.
  EXPECT_FALSE(rig.Said("There is no differences.\r\nVerification SUCCESS!"));
  EXPECT_EQ(rig.LastText(), "Operation aborted - no result.");
  EXPECT_TRUE(rig.ControlsEnabled());
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(2), "");
}

// Clicks one status bar panel per round in the middle of a write. Only panel 2, which carries the
// hint while the operation runs, may abort it; with the other three the write has to complete.
TEST(TervantoWindow, OnlyTheEscHintPanelAborts) {
  for (int panel : {0, 1, 2, 3}) {
    SCOPED_TRACE(panel);
    TTervantoRig rig;
    rig.W->show();
    rig.Select("PIC16F877A");
    int packets = 0;
    bool hintShown = false;
    rig.W->Sim()->OnTrace = [&](const std::string &) {
      // The counter equals 60 just once, so there is a single click, made from inside RunOperation
      // while packets are still flowing.
      if (++packets == 60) {
        hintShown = rig.W->LMDStatusBar->Panel(2) == " Press <ESC> to Abort Operation...";
        QTest::mouseClick(rig.W->LMDStatusBar->PanelLabel(panel), Qt::LeftButton);
      }
    };
    const TOpResult r = rig.W->RunOperation(TDeviceOp::Write);
    // The callback refers to packets and hintShown, which are destroyed before the rig. It is
    // removed first, so that a packet traced during the rig's teardown cannot touch them.
    rig.W->Sim()->OnTrace = nullptr;
    EXPECT_TRUE(hintShown);
    EXPECT_EQ(r, panel == 2 ? TOpResult::Aborted : TOpResult::Completed) << OpResultName(r);
    EXPECT_TRUE(rig.ControlsEnabled());
  }
}

TEST(TervantoWindow, ClosingDuringAnOperationAsksFirst) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    TTervantoRig rig;
    rig.W->show();
    rig.Select("PIC16F877A");
    // The answer is queued before the write starts, because the question comes up in the middle of
    // it, with no chance to add one later.
    rig.Presenter.Answers.push_back(yes ? TModalResult::Yes : TModalResult::No);
    int packets = 0;
    rig.W->Sim()->OnTrace = [&](const std::string &) {
      if (++packets == 60) rig.W->close();
    };
    const TOpResult r = rig.W->RunOperation(TDeviceOp::Write);
    rig.W->Sim()->OnTrace = nullptr;
    // Stops the test when nothing was shown, since front() on an empty list is undefined.
    ASSERT_FALSE(rig.Presenter.Shown.empty());
    EXPECT_EQ(rig.Presenter.Shown.front().Text, "Program have open handles to Device!\r\nTerminate anyway?");
    EXPECT_EQ(rig.Presenter.Shown.front().Caption, "Attention!");
    EXPECT_EQ(r, yes ? TOpResult::Aborted : TOpResult::Completed);
    // Lets pending events run before the visibility is checked. With Yes the write is aborted and
    // the window goes away; with No the write completes and the window stays.
    rig.Pump();
    EXPECT_EQ(rig.W->isVisible(), !yes);
  }
}

TEST(TervantoWindow, WriteWithAnAreaUncheckedAsksFirst) {
  TTervantoRig rig;
  rig.Select("PIC16F877A");
  rig.W->Frame().Setup.Data = false;
  rig.Presenter.Answers.push_back(TModalResult::No);
  // The packet count is compared after the refusal, to show that No keeps the operation from
  // sending anything to the device.
  const int before = rig.W->Sim()->PacketsWritten();
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::NotStarted);
  EXPECT_EQ(rig.W->Sim()->PacketsWritten(), before);
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_TRUE(rig.ControlsEnabled());
  rig.Presenter.Answers.push_back(TModalResult::Yes);
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  // Yes writes without the unchecked area; it does not turn the area back on.
  EXPECT_FALSE(rig.W->State.WriteData);
}

TEST(TervantoWindow, UsbMenuStatesAndNoProgrammer) {
  {
    // Connect and Disconnect exclude each other, and Reconnect has to end in the connected state.
    // The block closes this rig before the one without a programmer is built.
    TTervantoRig rig;
    EXPECT_FALSE(rig.W->ActConnect->isEnabled());
    EXPECT_TRUE(rig.W->ActDisconnect->isEnabled());
    rig.W->ActDisconnect->trigger();
    EXPECT_TRUE(rig.W->ActConnect->isEnabled());
    EXPECT_FALSE(rig.W->ActDisconnect->isEnabled());
    rig.W->ActConnect->trigger();
    EXPECT_TRUE(rig.W->Usb().Indicator.IconConnected);
    rig.W->ActReconnect->trigger();
    EXPECT_TRUE(rig.W->Usb().Indicator.IconConnected);
    EXPECT_TRUE(rig.W->ActDisconnect->isEnabled());
  }
  // The second argument false leaves the programmer out. Device forms still open, but an operation
  // returns NotStarted and leaves the controls enabled.
  TTervantoRig rig({}, false);
  EXPECT_FALSE(rig.W->Usb().Indicator.IconConnected);
  EXPECT_TRUE(rig.W->ActConnect->isEnabled());
  EXPECT_FALSE(rig.W->ActDisconnect->isEnabled());
  EXPECT_NE(rig.W->CurrentFormWidget(), nullptr);
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::NotStarted);
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(3), " ");
  EXPECT_TRUE(rig.ControlsEnabled());
}

TEST(TervantoWindow, ScreenshotOf16F877A) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  rig.W->CurrentForm()->RandomizeBuffer();
  rig.W->RunOperation(TDeviceOp::Write);
  rig.Presenter.Shown.clear();
  rig.Pump();
  const QString dir = QString::fromStdString(TreeBinaryDir() + "/screenshots");
  // Creates missing parent folders too; save would fail without the folder. The pictures are only
  // written, not compared with earlier ones.
  QDir().mkpath(dir);
  EXPECT_TRUE(rig.W->grab().save(dir + "/tervanto_16F877A.png"));
  rig.W->Form_Settings->show();
  EXPECT_TRUE(rig.W->Form_Settings->grab().save(dir + "/tervanto_setup.png"));
  rig.W->Form_Settings->hide();
  rig.W->Form_USBcfg->show();
  EXPECT_TRUE(rig.W->Form_USBcfg->grab().save(dir + "/tervanto_usbcfg.png"));
  rig.W->Form_USBcfg->hide();
  EXPECT_TRUE(rig.W->Form_About->grab().save(dir + "/tervanto_about.png"));
  rig.Select("PIC12F508");
  EXPECT_TRUE(rig.W->grab().save(dir + "/tervanto_12F508.png"));
  rig.Select("PIC16F690");
  EXPECT_TRUE(rig.W->grab().save(dir + "/tervanto_16F690.png"));
}

// ------------------------------------------------------ single instance

namespace {
// Tries to connect for up to 200 ms and drops the connection on return, so it can be called
// repeatedly while waiting.
bool InstanceListening() {
  QLocalSocket s;
  s.connectToServer(TSingleInstance::SocketName());
  return s.waitForConnected(200);
}
// Starts the real program without a display, on a copy of this process's environment, with its
// error output passed through to the test's. It returns before the process is known to run, so
// callers use waitForStarted. The returned pointer owns the process, and destroying a QProcess
// that still runs kills it.
std::unique_ptr<QProcess> StartTervanto(const std::string &chips) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start(QString::fromStdString(TreeTervanto()), {QString::fromStdString("--SIMULATE=" + chips)});
  return p;
}
}  // namespace

TEST(TervantoSingleInstance, NewestWins) {
  TUserFoldersScope folders;
  const std::string chips = folders.Root() + "/Chips";
  auto first = StartTervanto(chips);
  ASSERT_TRUE(first->waitForStarted(10000));
  // The first instance has to be listening before the second starts, or the second would find
  // nobody to replace.
  ASSERT_TRUE(ProcessEventsUntil([] { return InstanceListening(); }, 30000));
  auto second = StartTervanto(chips);
  ASSERT_TRUE(second->waitForStarted(10000));
  // The first closes (its close query has nothing to ask), the second stays.
  EXPECT_TRUE(first->waitForFinished(30000));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0);
  ASSERT_TRUE(ProcessEventsUntil([] { return InstanceListening(); }, 30000));
  // A false result is the success here: the wait runs out after 1.5 seconds with the second
  // process still alive.
  EXPECT_FALSE(second->waitForFinished(1500));
  EXPECT_EQ(second->state(), QProcess::Running);
  EXPECT_TRUE(InstanceListening());
  second->kill();
  second->waitForFinished(10000);
}

// TERVANTO's questions about edits not saved in a HEX file answer Escape
// and the box's close button with the answer that keeps the edits, as
// every box about unsaved text does (its default button stays No).
TEST(TervantoWindow, EscapeOnAQuestionAboutUnsavedEditsKeepsThem) {
  // The real presenter is used, because the subject is the behaviour of an actual message box,
  // which the scripted one does not open.
  TTervantoPresenter presenter;
  for (const TModalResult keeps : {TModalResult::No, TModalResult::Yes})
    for (const bool closeButton : {false, true}) {
      SCOPED_TRACE(std::string(keeps == TModalResult::No ? "No" : "Yes") + " keeps" +
                   (closeButton ? ", the close button" : ", Escape"));
      // Filled in from the timer. An ASSERT inside the lambda only leaves the lambda, so the later
      // test for null shows that the box was really found.
      QAbstractButton *defaultButton = nullptr;
      QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        defaultButton = box->defaultButton();
        // The default button stays No even in the rounds where Escape has to answer Yes, so the
        // two roles must be set separately.
        EXPECT_EQ(defaultButton, box->button(QMessageBox::No));
        if (closeButton)
          box->close();
        else
          QTest::keyClick(box, Qt::Key_Escape);
      });
      EXPECT_EQ(presenter.AskAboutText(UnsavedEditsQuestion, TMsgKind::Warning, mbYes | mbNo, keeps, "Attention!"),
                keeps);
      EXPECT_NE(defaultButton, nullptr);
    }
}
