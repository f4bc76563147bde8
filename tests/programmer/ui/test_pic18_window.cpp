// The PIC18 device form windows of TERVANTO offscreen, on the simulated
// programmer and a virtual clock: every device's form of both templates,
// the PIC18F6410 list name, hidden protection boxes and captions of the
// smaller members, the dependent captions through the widgets, writes and
// reads through the main window, screenshots, and the program itself
// writing a PIC18 program built from the examples.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <map>
#include <memory>

#include "QtTestSupport.h"
#include "programmer/ui/TervantoWindows.h"
#include "TreePaths.h"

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
    const QString dir = QString::fromStdString(TreeBinaryDir() + "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(W->grab().save(dir + "/" + file));
  }
};

}  // namespace

namespace {

// Every control of the form's model has its widget, in its state.
void ExpectFormShown(TPic18WindowRig &rig, const Pic18::TDeviceData &d) {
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

}  // namespace

TEST(Pic18NewWindow, EveryDeviceOpensItsForm) {
  TPic18WindowRig rig;
  for (const Pic18::TDeviceData &d : Pic18::Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    rig.Select(d.DeviceName);
    ExpectFormShown(rig, d);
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

// ------------------------------------------------------------ older template

TEST(Pic18OldWindow, EveryDeviceOpensItsForm) {
  TPic18WindowRig rig;
  for (const Pic18::TDeviceData &d : Pic18::OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    rig.Select(d.DeviceName);
    ExpectFormShown(rig, d);
  }
}

// The forms' own layouts: the ID box below the configuration or inside it,
// the 18F8621 group's "Code Protect" frame, the hidden boxes of the 4 KB
// members of the 18F4320 form, the window comparison of the 18F4431.
TEST(Pic18OldWindow, LayoutsOfTheGroups) {
  TPic18WindowRig rig;
  rig.W->show();
  rig.Select("PIC18F452");
  auto *config = rig.Widget<QGroupBox>("GroupBox_ConfigBits");
  auto *ids = rig.Widget<QGroupBox>("GroupBox_ID");
  EXPECT_FALSE(config->isAncestorOf(ids));
  EXPECT_EQ(rig.Text("CheckBox_CP3"), "Code 06000-07FFF");
  EXPECT_EQ(rig.Widget<QComboBox>("ComboBox_FOSC")->currentText(), "RC-OSC2 as RA6");
  rig.Save("tervanto_18F452.png");

  rig.Select("PIC18F8621");
  EXPECT_TRUE(rig.Widget<QGroupBox>("GroupBox_ConfigBits")->isAncestorOf(rig.Widget<QGroupBox>("GroupBox_ID")));
  EXPECT_EQ(rig.Widget<QGroupBox>("GroupBox_CP")->title(), "Code Protect");
  EXPECT_EQ(rig.Text("CheckBox_WRTC"), "Configuration Bits");
  EXPECT_EQ(rig.Widget<QComboBox>("ComboBox_ECCPMUX")->currentText(), "ECCP1,3 on RE<6..3>");
  rig.Save("tervanto_18F8621.png");

  rig.Select("PIC18F4431");
  EXPECT_TRUE(rig.Widget<QGroupBox>("GroupBox_ConfigBits")->isAncestorOf(rig.Widget<QGroupBox>("GroupBox_ID")));
  EXPECT_EQ(rig.Widget<QComboBox>("ComboBox_WINEN")->currentText(), "Disable window comparison");
  EXPECT_EQ(rig.Widget<QLabel>("Label_ProgMemSize")->text(), "16 KB");
  rig.Save("tervanto_18F4431.png");
  // The pin multiplexers of CONFIG3H, at the end of the settings.
  for (const char *mux : {"ComboBox_FLTAMX", "ComboBox_SSPMX", "ComboBox_PWM4MX", "ComboBox_EXCLKMX",
                          "Label_FLTAMX", "Label_EXCLKMX"})
    EXPECT_TRUE(rig.Shown(mux)) << mux;
  EXPECT_EQ(rig.Widget<QComboBox>("ComboBox_SSPMX")->currentText(), "SCK, SDA, SDO on RC5, RC4, RC7");
  auto *combo = rig.Widget<QComboBox>("ComboBox_EXCLKMX");
  for (QWidget *w = combo->parentWidget(); w; w = w->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
      area->ensureWidgetVisible(combo);
      break;
    }
  rig.Save("tervanto_18F4431_multiplexers.png");
  rig.Select("PIC18F2431");
  for (const char *mux : {"ComboBox_FLTAMX", "ComboBox_SSPMX", "ComboBox_PWM4MX", "ComboBox_EXCLKMX",
                          "Label_FLTAMX", "Label_EXCLKMX"})
    EXPECT_FALSE(rig.Shown(mux)) << mux;
  EXPECT_TRUE(rig.Shown("ComboBox_MCLRE"));

  rig.Select("PIC18F4220");
  for (const char *box : {"CheckBox_CP2", "CheckBox_CP3", "CheckBox_WRT2", "CheckBox_WRT3", "CheckBox_EBTR2",
                          "CheckBox_EBTR3"})
    EXPECT_FALSE(rig.Shown(box)) << box;
  EXPECT_TRUE(rig.Shown("CheckBox_CP1"));
  EXPECT_EQ(rig.Text("CheckBox_CP1"), "Code 00800-00FFF");
  EXPECT_EQ(rig.Widget<QLabel>("Label_ProgMemSize")->text(), "4 KB");

  rig.Select("PIC18F8720");
  EXPECT_EQ(rig.Widget<QLabel>("Label_ProgMemSize")->text(), "128 KB");
  EXPECT_TRUE(rig.Shown("CheckBox_EBTR7"));
  rig.Save("tervanto_18F8720.png");
}

// A write and a read of a PIC18F452 from the main window on the simulated
// chip: the panel stream, the EEPROM stream, the IDs and the configuration
// the form shows; a read brings them back and names the device.
TEST(Pic18OldWindow, WriteAndReadThroughTheMainWindow) {
  TPic18WindowRig rig;
  rig.W->show();
  rig.Select("PIC18F452");
  rig.W->CurrentForm()->RandomizeBuffer();
  rig.Form()->Controls.SetText("Edit_ID1", "5A");
  auto *wdt = rig.Widget<QComboBox>("ComboBox_WDTEN");
  wdt->setCurrentIndex(0);
  emit wdt->activated(0);
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_TRUE(rig.Presenter.Shown.empty());
  const std::vector<uint8_t> written(rig.W->State.ProgramImage.begin(), rig.W->State.ProgramImage.begin() + 0x8000);
  const std::vector<uint8_t> eeprom(rig.W->State.EepromImage.begin(), rig.W->State.EepromImage.begin() + 256);
  rig.W->CurrentForm()->EraseBuffer();
  rig.Form()->ClearClick();
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::Completed);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), rig.W->State.ProgramImage.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), rig.W->State.EepromImage.begin()));
  EXPECT_EQ(rig.Widget<QLabel>("Label_DevType")->text(), "PIC18F452");
  EXPECT_EQ(rig.Widget<QLineEdit>("Edit_ID1")->text(), "5A");
  EXPECT_EQ(rig.Widget<QComboBox>("ComboBox_WDTEN")->currentText(), "Disabled");
  EXPECT_EQ(rig.Widget<QLabel>("Label_DevStatus")->text(), "Idle");
  EXPECT_EQ(rig.Widget<QLabel>("Label_Addr")->text(), "0h");
}

// The program itself, unattended on the simulated programmer, writes and
// verifies a PIC18F452 program built from the examples; the chip then
// holds the built program memory.
TEST(Pic18OldWindow, TheProgramWritesABuiltPic18Program) {
  TUserFoldersScope folders;
  TTempDir work;
  namespace fs = std::filesystem;
  fs::copy(TreeSourceDir() + "/examples/blink18", work.File("blink18"), fs::copy_options::recursive);
  // A data root of the test's own, of sources only: the build writes its
  // unit objects there, never into the shared one.
  const fs::path data = work.File("data"), shared = TreeDataDir();
  for (const char *folder : {"Defs", "Uses/p18"}) {
    fs::create_directories(data / folder);
    for (const auto &e : fs::directory_iterator(shared / folder)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".qob" || (std::string(folder) == "Defs" && name.rfind("P18F452", 0) != 0)) continue;
      fs::copy_file(e.path(), data / folder / name);
    }
  }
  std::string out;
  ASSERT_EQ(RunProgram({TreeBuildTool(), "--data", data.string(), work.File("blink18/blink18.zuv")}, &out), 0) << out;
  const std::string hex = work.File("blink18/blink18.hex"), chips = work.File("chips");
  ASSERT_TRUE(std::filesystem::exists(hex)) << out;
  auto run = [&](const QStringList &ops) {
    QProcess p;
    p.start(QString::fromStdString(TreeTervanto()), QStringList{"--batch", QString::fromStdString("--simulate=" + chips)} +
                                                ops + QStringList{"-f", QString::fromStdString(hex), "-p",
                                                                  "PIC18F452"});
    EXPECT_TRUE(p.waitForFinished(120000));
    return std::pair{p.exitCode(), p.readAllStandardOutput().toStdString()};
  };
  const auto [written, writeOut] = run({"-w"});
  EXPECT_EQ(written, 0) << writeOut;
  EXPECT_EQ(writeOut, "");
  const auto [verified, verifyOut] = run({"-v"});
  EXPECT_EQ(verified, 0) << verifyOut;
  EXPECT_EQ(verifyOut, "Information: There is no differences. Verification SUCCESS!\n");
  // Program memory as both files hold it.
  auto programOf = [](const std::string &path) {
    std::map<uint32_t, uint8_t> bytes;
    EXPECT_TRUE(::ParseHexText(ReadFileBytes(path), [&](uint32_t a, std::span<const uint8_t> b) {
                  for (size_t i = 0; i < b.size(); ++i)
                    if (a + i < 0x8000) bytes[uint32_t(a + i)] = b[i];
                }).Good());
    return bytes;
  };
  const auto built = programOf(hex), chip = programOf(chips + "/PIC18F452.hex");
  ASSERT_GT(built.size(), 16u);
  for (const auto &[address, byte] : built) EXPECT_EQ(chip.at(address), byte) << std::hex << address;
}
