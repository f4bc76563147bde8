// The PIC16F676 group with "OSCCAL and BANDGAP Protect" ticked keeps the
// chip's band-gap bits whatever the file sets there: once an operation has
// read the chip's, the band-gap box shows them (what a write writes), and
// where the file's differ, the configuration note names them after the
// write and the verify, which is then a warning. (The box kept showing the
// file's value while the write kept the chip's, and the verify said plain
// success.) Offscreen on the simulated programmer, whose PIC12F675 left the
// factory with band-gap 2.
#include <gtest/gtest.h>

#include "TervantoRig.h"
#include "programmer/sim/unSimIcsp1214.h"

namespace {

// MOVLW 0x55, GOTO 0, and the configuration word `config`.
std::string File675(TTempDir &dir, const std::string &name, uint16_t config) {
  return dir.Write(name, hexfixture::Words(0, {0x3055, 0x2800}) + hexfixture::Words(0x2007, {config}) +
                             hexfixture::EndRecord);
}

int BandGapBox(TTervantoRig &rig) { return rig.W->CurrentForm()->Controls["ComboBox_BG"].ItemIndex; }

uint16_t ChipBandGap(TTervantoRig &rig) {
  auto *chip = dynamic_cast<TSimIcsp1214 *>(rig.W->SimChip());
  return chip ? uint16_t(chip->ReadWord(0x2007) & 0x3000) : 0xFFFF;
}

const std::string KeptText =
    "The file's band-gap calibration bits are not written: \"OSCCAL and BANDGAP Protect\" keeps the chip's "
    "(address 2007h, bits 3000h: file 3000h, written 2000h).";

}  // namespace

TEST(TervantoBandGap, TheKeptBitsAreShownAndNamed) {
  TTempDir dir;
  TTervantoRig rig;
  rig.Select("PIC12F675");
  ASSERT_TRUE(rig.W->CurrentForm()->Controls["CheckBox_Protect"].Checked);
  // The file's band-gap bits are 11 (as an assembler leaves them), the
  // chip's 10.
  ASSERT_TRUE(rig.W->OpenHexFile(File675(dir, "bg3.hex", 0x31FF)));
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();  // the chip's bits are not known yet

  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  EXPECT_EQ(ChipBandGap(rig), 0x2000);  // kept
  EXPECT_EQ(BandGapBox(rig), 2);        // what was written
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Presenter.Shown[0].Text, "The device is written.\r\n\r\n" + KeptText);

  rig.Presenter.Shown.clear();
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Verify), TOpResult::Completed);
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(rig.Presenter.Shown[0].Text, "There is no differences.\r\nVerification SUCCESS!\r\n\r\n" + KeptText);

  // Loaded again, the box shows the chip's bits, and the load names the
  // file's.
  rig.Presenter.Shown.clear();
  ASSERT_TRUE(rig.W->OpenHexFile(File675(dir, "bg3.hex", 0x31FF)));
  EXPECT_EQ(BandGapBox(rig), 2);
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Text, KeptText);

  // Loaded with the box unticked, the file's bits show (they would be
  // written); ticked, the chip's show, and the note names the file's.
  TControl &box = rig.W->CurrentForm()->Controls["CheckBox_Protect"];
  auto tick = [&](bool on) {
    box.Checked = on;
    if (box.OnChange) box.OnChange();
  };
  tick(false);
  rig.Presenter.Shown.clear();
  ASSERT_TRUE(rig.W->OpenHexFile(File675(dir, "bg1.hex", 0x11FF)));
  EXPECT_EQ(BandGapBox(rig), 1);
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
  tick(true);
  EXPECT_EQ(BandGapBox(rig), 2);
  EXPECT_NE(rig.W->CurrentForm()->ConfigNote().find("file 1000h, written 2000h"), std::string::npos)
      << rig.W->CurrentForm()->ConfigNote();

  // A file that sets the chip's own bits: nothing to say.
  rig.Presenter.Shown.clear();
  ASSERT_TRUE(rig.W->OpenHexFile(File675(dir, "bg2.hex", 0x21FF)));
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Verify), TOpResult::Completed);
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Presenter.Shown[0].Text, "There is no differences.\r\nVerification SUCCESS!");
  EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Information);
}
