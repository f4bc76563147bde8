// The PIC18 device form windows of TERVANTO offscreen, on the simulated
// programmer and a virtual clock: every device's form, the PIC18F6410 list
// name, hidden protection boxes and captions of the smaller members, the
// dependent captions through the widgets, a write and a read through the
// main window, and screenshots.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "QtTestSupport.h"
#include "programmer/ui/TervantoWindows.h"

namespace {

struct TPic18WindowRig {
  TUserFoldersScope Folders;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  std::unique_ptr<TForm_MAIN> W;

  TPic18WindowRig() {
    TTervantoOptions o;
    o.Simulate = true;
    o.SimulateDir = Folders.Root() + "/chips";
    o.Clock = &Clock;
    o.Presenter = &Presenter;
    W = std::make_unique<TForm_MAIN>(o);
    W->Startup();
  }
  void Select(const std::string &name) { W->SelectDevice(W->ComboBox_MPU->findText(QString::fromStdString(name))); }
  TForm18 *Form() const { return dynamic_cast<TForm18 *>(W->CurrentForm()); }
  template <typename T>
  T *Widget(const char *name) const {
    return W->CurrentFormWidget()->findChild<T *>(QString::fromLatin1(name));
  }
  bool Shown(const char *name) const { return Widget<QWidget>(name)->isVisibleTo(W->CurrentFormWidget()); }
  QString Text(const char *name) const { return Widget<QCheckBox>(name)->text(); }
  void Save(const QString &file) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(W->grab().save(dir + "/" + file));
  }
};

}  // namespace

TEST(Pic18NewWindow, EveryDeviceOpensItsForm) {
  TPic18WindowRig rig;
  for (const Pic18::TDeviceData &d : Pic18::Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    rig.Select(d.DeviceName);
    TDeviceFormWidget *w = rig.W->CurrentFormWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(rig.Form(), nullptr);
    EXPECT_EQ(w->objectName().toStdString(), "Form_" + d.ShortName());
    EXPECT_EQ(w->windowTitle().toStdString(), "PIC " + d.ShortName());
    EXPECT_EQ(rig.W->State.DeviceFamily, "18F");
    EXPECT_FALSE(rig.W->Label_FutureProduct->isVisibleTo(rig.W.get()));
    EXPECT_EQ(rig.W->LMDStatusBar->Panel(0).toStdString(), std::string(" Device: ") + d.DeviceName);
    for (const auto &c : rig.Form()->Controls.Controls()) {
      QWidget *cw = w->findChild<QWidget *>(QString::fromStdString(c->Name));
      ASSERT_NE(cw, nullptr) << c->Name;
      EXPECT_EQ(cw->isEnabled(), rig.Form()->Controls.EffectivelyEnabled(c->Name)) << c->Name;
      EXPECT_EQ(cw->isVisibleTo(w), c->Visible) << c->Name;
      if (c->Kind == TControlKind::Label) {
        EXPECT_EQ(static_cast<QLabel *>(cw)->text().toStdString(), c->Text);
      } else if (c->Kind == TControlKind::CheckBox) {
        EXPECT_EQ(static_cast<QCheckBox *>(cw)->text().toStdString(), c->Text);
      } else if (c->Kind == TControlKind::ComboBox) {
        EXPECT_EQ(static_cast<QComboBox *>(cw)->currentIndex(), c->ItemIndex) << c->Name;
      }
    }
    EXPECT_EQ(rig.Widget<QLabel>("Label_ProgMemSize")->text().toStdString(), ProgramSizeText(d));
    EXPECT_EQ(rig.Widget<QLabel>("Label_EEPROMSize")->text().toStdString(), EepromSizeText(d));
    EXPECT_NE(rig.Widget<QScrollArea>("ScrollBox_Configs"), nullptr);
  }
}

// The list name PIC18F6410 opens the PIC18F6490 form; the status bar names
// the list entry.
TEST(Pic18NewWindow, PIC18F6410OpensThe6490Form) {
  TPic18WindowRig rig;
  rig.Select("PIC18F6410");
  ASSERT_NE(rig.Form(), nullptr);
  EXPECT_EQ(rig.W->CurrentFormWidget()->windowTitle(), "PIC 18F6490");
  EXPECT_EQ(rig.W->CurrentFormWidget()->objectName(), "Form_18F6490");
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(0), " Device: PIC18F6410");
  EXPECT_EQ(rig.Widget<QLabel>("Label_ProgMemSize")->text(), "16 KB");
  EXPECT_EQ(rig.Widget<QLabel>("Label_EEPROMSize")->text(), "0 Bytes");
  EXPECT_EQ(rig.W->CurrentForm()->EepromSize(), 0);
  rig.Save("tervanto_18F6410.png");
  rig.Select("PIC18F6490");
  EXPECT_EQ(rig.W->CurrentFormWidget()->windowTitle(), "PIC 18F6490");
  EXPECT_EQ(rig.W->LMDStatusBar->Panel(0), " Device: PIC18F6490");
}

// Smaller members hide the boxes of the blocks they lack and name their
// own blocks.
TEST(Pic18NewWindow, HiddenBoxesAndCaptionsOfTheSmallerMembers) {
  TPic18WindowRig rig;
  rig.Select("PIC18F8627");
  for (const char *box : {"CheckBox_CP6", "CheckBox_CP7", "CheckBox_WRT6", "CheckBox_WRT7", "CheckBox_EBTR6",
                          "CheckBox_EBTR7"})
    EXPECT_FALSE(rig.Shown(box)) << box;
  for (const char *box : {"CheckBox_CP0", "CheckBox_CP5", "CheckBox_WRT5", "CheckBox_EBTR5", "CheckBox_WRTC"})
    EXPECT_TRUE(rig.Shown(box)) << box;
  rig.Select("PIC18F2610");
  EXPECT_EQ(rig.Text("CheckBox_CP0"), "Code 00800-03FFF");
  EXPECT_EQ(rig.Text("CheckBox_WRT3"), "Code 0C000-0FFFF");
  EXPECT_EQ(rig.Text("CheckBox_EBTR2"), "Code 08000-0BFFF");
  rig.Select("PIC18F4510");
  EXPECT_EQ(rig.Text("CheckBox_CP0"), "Code 00800-01FFF");
  EXPECT_EQ(rig.Text("CheckBox_WRT3"), "Code 06000-07FFF");
  rig.Select("PIC18F2550");
  EXPECT_TRUE(rig.Shown("CheckBox_CP3"));
  rig.Select("PIC18F4455");
  EXPECT_FALSE(rig.Shown("CheckBox_CP3"));
  rig.Select("PIC18F8310");
  EXPECT_EQ(rig.Text("CheckBox_CP0"), "Code 00000-01FFF");
  EXPECT_EQ(rig.Text("CheckBox_EBTR"), "Code 00000-01FFF");
  EXPECT_EQ(rig.Widget<QGroupBox>("GroupBox_CP")->title(), "Code Protect (External Read protect)");
}

// Picks in the combo boxes run the forms' handlers: the boot-block size
// renames the boot-block and block-0 boxes, the USB devices' oscillator
// renames the postscaler items and keeps the pick.
TEST(Pic18NewWindow, PicksRunTheCaptionHandlers) {
  TPic18WindowRig rig;
  rig.Select("PIC18F8722");
  auto *bbsiz = rig.Widget<QComboBox>("ComboBox_BBSIZ");
  bbsiz->setCurrentIndex(2);
  emit bbsiz->activated(2);
  EXPECT_EQ(rig.Text("CheckBox_CPB"), "Code 00000-01FFF");
  EXPECT_EQ(rig.Text("CheckBox_EBTR0"), "Code 02000-03FFF");
  EXPECT_EQ(rig.Widget<QGroupBox>("GroupBox_CP")->title(), "Code Protect");

  rig.Select("PIC18F4550");
  auto *cpudiv = rig.Widget<QComboBox>("ComboBox_CPUDIV");
  cpudiv->setCurrentIndex(3);
  emit cpudiv->activated(3);
  auto *fosc = rig.Widget<QComboBox>("ComboBox_FOSC");
  fosc->setCurrentIndex(14);
  emit fosc->activated(14);
  EXPECT_EQ(cpudiv->itemText(0), "96 MHz PLL /2");
  EXPECT_EQ(cpudiv->itemText(3), "96 MHz PLL /6");
  EXPECT_EQ(cpudiv->currentIndex(), 3);
  rig.Save("tervanto_18F4550.png");
  rig.Form()->CollectConfigWords();
  EXPECT_EQ(rig.W->State.ProgramImage[0x300000] & 0x18, 0x18);
  EXPECT_EQ(rig.W->State.ProgramImage[0x300001] & 0x0F, 14);
}

// The ID edits take two hexadecimal digits typed in any case.
TEST(Pic18NewWindow, IdEditsTakeTwoHexDigits) {
  TPic18WindowRig rig;
  rig.Select("PIC18F4520");
  auto *edit = rig.Widget<QLineEdit>("Edit_ID3");
  rig.Form()->Controls.SetText("Edit_ID3", "");
  QTest::keyClicks(edit, "a-g 5c");
  EXPECT_EQ(rig.Form()->Controls["Edit_ID3"].Text, "A5");
  EXPECT_EQ(edit->text(), "A5");
}

// A write and a read of a PIC18F4520 from the main window on the simulated
// chip: the chip keeps the image, a read brings it back and names the
// device.
TEST(Pic18NewWindow, WriteAndReadThroughTheMainWindow) {
  TPic18WindowRig rig;
  rig.W->show();
  rig.Select("PIC18F4520");
  rig.W->CurrentForm()->RandomizeBuffer();
  rig.Form()->Controls.SetText("Edit_ID1", "5A");
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_TRUE(rig.Presenter.Shown.empty());
  const std::vector<uint8_t> written(rig.W->State.ProgramImage.begin(), rig.W->State.ProgramImage.begin() + 0x8000);
  EXPECT_TRUE(std::filesystem::exists(rig.W->ChipFile()));
  rig.W->CurrentForm()->EraseBuffer();
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::Completed);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), rig.W->State.ProgramImage.begin()));
  EXPECT_EQ(rig.Widget<QLabel>("Label_DevType")->text(), "PIC18F4520");
  EXPECT_EQ(rig.Widget<QLabel>("Label_DevRev")->text(), "2");
  EXPECT_EQ(rig.Widget<QLineEdit>("Edit_ID1")->text(), "5A");
  EXPECT_EQ(rig.Widget<QLabel>("Label_DevStatus")->text(), "Idle");
  rig.Save("tervanto_18F4520.png");
  rig.Select("PIC18F8722");
  rig.Save("tervanto_18F8722.png");
  rig.Select("PIC18F8490");
  rig.Save("tervanto_18F8490.png");
}
