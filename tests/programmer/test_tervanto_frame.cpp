// The main window's logic of TERVANTO without a window: status and result
// texts, the USB speed table, settings in the registry and the operation
// frame's promises (controls back and the next operation posted on every
// path; verdicts only for completed operations).
#include <gtest/gtest.h>

#include "Program1214Rig.h"
#include "TestSupport.h"
#include "platform/TRegistry.h"
#include "programmer/devices/unIntelHex.h"
#include "programmer/unTervanto.h"

TEST(TervantoTexts, HardwareTextPadsVersionBytes) {
  TLinkRig rig;
  rig.Usb.FirmwareIdText = "TERVANTO";
  rig.Usb.FirmwareVersionBytes = {5, 123, 0, 10};
  EXPECT_EQ(HardwareText(rig.Usb), " HW:  TERVANTO   v05.123.00.10");
  EXPECT_EQ(ZeroPad(7, 3), "007");
  EXPECT_EQ(ZeroPad(1234, 2), "1234");
}

TEST(TervantoTexts, VerifyAndBlankVerdicts) {
  TProgrammerState s;
  TMsgKind kind;
  EXPECT_EQ(VerifyResultText(s, kind), "There is no differences.\r\nVerification SUCCESS!");
  EXPECT_EQ(kind, TMsgKind::Information);
  EXPECT_EQ(BlankResultText(s, kind), "Device is Blank !");
  s.CodeErrors = 3;
  s.ConfigErrors = 1;
  EXPECT_EQ(VerifyResultText(s, kind),
            "\tDifferences found !\t\r\n\r\n- Program: 3 Error(s)\r\n- EEPROM: 0 Error(s)\r\n- IDs        : 0 "
            "Error(s)\r\n- Config. Word(s): 1 Error(s)");
  EXPECT_EQ(kind, TMsgKind::Error);
  s.CodeErrors = 0;
  EXPECT_EQ(BlankResultText(s, kind), "\tDevice is NOT Blank !\t\t\r\n\r\n- Configuration Word(s)");
}

TEST(TervantoTexts, UsbSliderRowsRoundTrip) {
  for (int pos = 0; pos < 8; ++pos) {
    TUsbTransferSettings s = UsbSettingsOfSlider(pos);
    EXPECT_EQ(UsbSliderOfSettings(s), pos);
  }
  TUsbTransferSettings odd{5, 0.01, 0.2};
  EXPECT_EQ(UsbSliderOfSettings(odd), -1);
  EXPECT_EQ(odd.TransferSize, 5);
}

TEST(TervantoSettings, LocaleFreeDoublesAndDefaultsForUnreadableValues) {
  TTempDir dir;
  const std::string file = dir.File("registry.ini");
  SaveUsbSettings({8, 0.01, 0}, file);
  TTervantoSettings s = LoadTervantoSettings(file);
  EXPECT_EQ(s.Usb.TransferSize, 8);
  EXPECT_DOUBLE_EQ(s.Usb.SubDelay, 0.01);
  TRegistry r(file);
  r.OpenKey(SettingsKey, true);
  EXPECT_EQ(r.ReadString("USB Transfer Subdelay"), "0.01");
  r.WriteString("USB Transfer Burst delay", "0,2");
  r.WriteString("Program DATA", "no");
  r.WriteString("Program IDs", "0");
  s = LoadTervantoSettings(file);
  EXPECT_DOUBLE_EQ(s.Usb.BurstDelay, 0.2);  // the default
  EXPECT_TRUE(s.Setup.Data);
  EXPECT_FALSE(s.Setup.Ids);
}

namespace {
struct TFrameRig : TProgram1214Rig {
  TOperationFrame Frame{State, Usb, Presenter};
  int Disabled = 0, Enabled = 0, Posted = 0;
  std::vector<std::string> Panels = std::vector<std::string>(4);
  explicit TFrameRig(const std::string &device) : TProgram1214Rig(device) {
    Frame.DisableControls = [this] { ++Disabled; };
    Frame.EnableControls = [this] { ++Enabled; };
    Frame.PostNextOperation = [this] { ++Posted; };
    Frame.SetPanel = [this](int i, const std::string &t) { Panels.at(size_t(i)) = t; };
  }
};
}  // namespace

TEST(TervantoFrame, ControlsComeBackOnEveryPath) {
  TFrameRig rig("PIC16F877A");
  // A bad ID edit stops the write before its session.
  rig.Form->Controls.SetText("Edit_ID1", "XYZ");
  EXPECT_NE(rig.Frame.Run(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_EQ(rig.Disabled, 1);
  EXPECT_EQ(rig.Enabled, 1);
  EXPECT_EQ(rig.Posted, 1);
  EXPECT_EQ(rig.Panels[1], " Operation: None");
  // An exception inside the frame.
  rig.Form->Controls.SetText("Edit_ID1", "0");
  rig.Frame.SetPanel = [&](int i, const std::string &t) {
    if (t == " Operation: Reading...") throw std::runtime_error("broken");
    rig.Panels.at(size_t(i)) = t;
  };
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Read), TOpResult::NotStarted);
  EXPECT_EQ(rig.Enabled, 2);
  EXPECT_EQ(rig.Posted, 2);
  EXPECT_FALSE(rig.Frame.Running());
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "broken");
  // The next operation runs.
  rig.Frame.SetPanel = nullptr;
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Blank), TOpResult::Completed);
}

TEST(TervantoFrame, VerdictOnlyAfterACompletedOperation) {
  TFrameRig rig("PIC16F84A");
  rig.State.CodeErrors = 0;
  // Esc at the first packet of the blank check.
  rig.Tap->OnPacket = [&](int n) {
    if (n == 3) rig.State.AbortRequested = true;
  };
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Blank), TOpResult::Aborted);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "Operation aborted - no result.");
  rig.Tap->OnPacket = nullptr;
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Erase), TOpResult::Completed);
  EXPECT_EQ(rig.Panels[2], "");  // Erase never shows the hint
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Blank), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "Device is Blank !");
}

TEST(TervantoFrame, AbortOnlyFromPanelThree) {
  TLinkRig link;
  TOperationFrame f(link.State, link.Usb, link.Presenter);
  for (int n : {1, 2, 4, 5}) {
    f.PanelClick(n);
    EXPECT_FALSE(link.State.AbortRequested) << n;
  }
  f.PanelClick(3);
  EXPECT_TRUE(link.State.AbortRequested);
}

// A file that clears configuration bits the device's form forces (the
// PIC16F877A's unimplemented bits 5-4, written as 1) is loaded with a
// warning that names the word, the bits and both values, and the write and
// the verify say it again: the verify's success is a warning then. "Clear"
// puts the form's own configuration in the buffer, and the note goes.
// (The bits were written otherwise without a word and the verify said a
// plain SUCCESS.)
TEST(TervantoFrame, ConfigurationBitsWrittenOtherwiseAreSaid) {
  TFrameRig rig("PIC16F877A");
  TTempDir dir;
  const std::string path =
      dir.Write("forced.hex", ":06000000553086000028C7\r\n:02400E000A3F67\r\n:00000001FF\r\n");
  const std::string note =
      "The file sets configuration bits that this device's form writes otherwise (it forces them or has no control "
      "for them): address 2007h, bits 0030h: file 0000h, written 0030h.";
  ASSERT_TRUE(rig.Form->LoadHexFile(path).Good());
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Text, note);
  EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "The device is written.\r\n\r\n" + note);
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Chip->ReadWord(0x2007), 0x3F3A);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Verify), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "There is no differences.\r\nVerification SUCCESS!\r\n\r\n" + note);
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Warning);
  rig.Form->ClearClick();
  EXPECT_EQ(rig.Form->ConfigNote(), "");
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Verify), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "There is no differences.\r\nVerification SUCCESS!");
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Information);
}

// A PIC16 file (words 2804h, 3FFFh) loaded for a PIC10F200, whose words are
// 12 bits wide: the load says which words the buffer holds cut and how,
// and the write and the verify say it again, the verify's success a
// warning. Only the words the file holds are named; the ID locations count
// as program words do. A read puts the chip's program in the buffer, and
// the note goes. (The words were cut to 0804h and 0FFFh without a word and
// the verify said a plain SUCCESS.)
TEST(TervantoFrame, WordsWiderThanTheDevicesWordAreSaid) {
  TFrameRig rig("PIC10F200");
  TTempDir dir;
  const std::string path = dir.Write("pic16.hex", HexRecordLine(0, 0, std::vector<uint8_t>{0x04, 0x28, 0xFF, 0x3F, 0x25, 0x00}) +
                                                      "\r\n" + HexRecordLine(0, 0x200, std::vector<uint8_t>{0x01, 0x30}) +
                                                      "\r\n:00000001FF\r\n");
  const std::string note =
      "The file holds 3 words wider than the PIC10F200's 12-bit word, which are cut to 12 bits in the buffer and "
      "written so (word 0000h: file 2804h, written 0804h; word 0001h: file 3FFFh, written 0FFFh; word 0100h: file "
      "3001h, written 0001h). It may be a file for another device.";
  ASSERT_TRUE(rig.Form->LoadHexFile(path).Good());
  ASSERT_FALSE(rig.Presenter.Shown.empty());
  EXPECT_EQ(rig.Presenter.Shown.back().Text, note);
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Form->WordNote(), note);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "The device is written.\r\n\r\n" + note);
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Chip->ReadWord(0), 0x0804);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Verify), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "There is no differences.\r\nVerification SUCCESS!\r\n\r\n" + note);
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Read), TOpResult::Completed);
  EXPECT_EQ(rig.Form->WordNote(), "");
  EXPECT_EQ(rig.Frame.Run(TDeviceOp::Verify), TOpResult::Completed);
  EXPECT_EQ(rig.Presenter.Shown.back().Text, "There is no differences.\r\nVerification SUCCESS!");
  EXPECT_EQ(rig.Presenter.Shown.back().Kind, TMsgKind::Information);

  // A file of 12-bit words loads without a word about them.
  rig.Presenter.Shown.clear();
  dir.Write("pic10.hex", HexRecordLine(0, 0, std::vector<uint8_t>{0x04, 0x08, 0xFF, 0x0F}) + "\r\n:00000001FF\r\n");
  ASSERT_TRUE(rig.Form->LoadHexFile(dir.File("pic10.hex")).Good());
  EXPECT_EQ(rig.Form->WordNote(), "");
  for (const auto &box : rig.Presenter.Shown) EXPECT_EQ(box.Text.find("wider"), std::string::npos) << box.Text;
}
