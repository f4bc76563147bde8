// Configuration bytes of a HEX file reach the chip as the file holds them,
// on every PIC18 device of both templates: a file that sets every
// configuration bit the chip implements to the other value than its
// default is loaded, written to the simulated chip and verified, and the
// chip holds the file's bytes in every implemented bit; and so does a file
// of the defaults. (The PIC18F4431 and PIC18F4331 forms wrote their four
// pin multiplexers of CONFIG3H as 1 whatever the file held, and the
// verification passed, since it compared what the form had written.)
#include <gtest/gtest.h>

#include "Program18Rig.h"
#include "programmer/devices/unIntelHex.h"

using Pic18::ConfigAddress, Pic18::ConfigByteCount, Pic18::Devices18, Pic18::OlderDevices18, Pic18::TConfigBytes;

namespace {

std::string Line(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  return HexRecordLine(type, address, data) + "\r\n";
}

// A file of a short program, the IDs and the configuration bytes `config`.
std::string ConfigFile(const TConfigBytes &config) {
  return Line(4, 0, {0x00, 0x00}) + Line(0, 0, {0x12, 0xEF, 0x00, 0xF0, 0x34, 0x0E, 0x56, 0x6E}) +
         Line(4, 0, {0x00, 0x20}) + Line(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + Line(4, 0, {0x00, 0x30}) +
         Line(0, 0, std::vector<uint8_t>(config.begin(), config.end())) + ":00000001FF\r\n";
}

// "" when the chip holds `config` in every bit it implements, else the
// bytes that differ.
std::string ChipConfigDiffers(TProgram18Rig &r, const TConfigBytes &config) {
  std::string diff;
  for (int k = 0; k < ConfigByteCount; ++k) {
    const uint8_t m = r.Device().Implemented[size_t(k)];
    const uint8_t chip = r.Chip->ReadByte(ConfigAddress + uint32_t(k));
    if ((chip & m) != (config[size_t(k)] & m))
      diff += " 0x" + IntToHex(ConfigAddress + uint32_t(k), 6) + ": file " + IntToHex(config[size_t(k)] & m, 2) +
              ", chip " + IntToHex(chip & m, 2) + ";";
  }
  return diff;
}

std::vector<const Pic18::TDeviceData *> AllDevices() {
  std::vector<const Pic18::TDeviceData *> all;
  for (const Pic18::TDeviceData &d : Devices18()) all.push_back(&d);
  for (const Pic18::TDeviceData &d : OlderDevices18()) all.push_back(&d);
  return all;
}

}  // namespace

TEST(Pic18ConfigFiles, EveryImplementedBitOfAFileReachesTheChip) {
  TTempDir dir;
  for (const Pic18::TDeviceData *d : AllDevices()) {
    SCOPED_TRACE(d->DeviceName);
    TConfigBytes flipped = d->DefaultConfig;
    for (int k = 0; k < ConfigByteCount; ++k) flipped[size_t(k)] ^= d->Implemented[size_t(k)];
    TProgram18Rig r(d->DeviceName);
    const std::string path = dir.Write("config.hex", ConfigFile(flipped));
    ASSERT_TRUE(r.Form->LoadHexFile(path, THexOutside::Refuse).Good());
    // The IDs and the configuration only (as with Setup's "Program Memory"
    // and "EEPROM" unchecked): the program memory's stream is tested
    // elsewhere and would take most of the time here.
    r.State.WriteCode = r.State.WriteData = false;
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    ExpectClean(r);
    EXPECT_EQ(ChipConfigDiffers(r, flipped), "") << BytesText(flipped);
    EXPECT_EQ(r.Chip->ReadByte(0x200007), 8);
    // The verification compares what the file asked for.
    r.State.VerifyCode = r.State.VerifyData = false;
    EXPECT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
    EXPECT_FALSE(r.State.AnyErrors());
    // A file of the defaults comes back as it is (a bit that no control
    // keeps would come back 0 from the flipped file where its default is 1).
    const std::string defaults = dir.Write("defaults.hex", ConfigFile(d->DefaultConfig));
    ASSERT_TRUE(r.Form->LoadHexFile(defaults, THexOutside::Refuse).Good());
    const TConfigBytes collected = r.Collected();
    for (int k = 0; k < ConfigByteCount; ++k)
      EXPECT_EQ(collected[size_t(k)] & d->Implemented[size_t(k)], d->DefaultConfig[size_t(k)] & d->Implemented[size_t(k)])
          << "byte " << k;
  }
}

// The PIC18F4431 form offers the pin multiplexers of CONFIG3H; its 28-pin
// members, which have no PORTD and no such bits, do not show them.
TEST(Pic18ConfigFiles, ThePic18F4431MultiplexersAreControls) {
  const char *mux[] = {"ComboBox_FLTAMX", "ComboBox_SSPMX", "ComboBox_PWM4MX", "ComboBox_EXCLKMX"};
  for (const char *device : {"PIC18F4431", "PIC18F4331", "PIC18F2431", "PIC18F2331"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    const bool shown = device[6] == '4';
    for (const char *name : mux) {
      EXPECT_EQ(r.C(name).Visible, shown) << name;
      EXPECT_EQ(r.C("Label_" + std::string(name).substr(9)).Visible, shown) << name;
    }
    // The defaults put every function on its PORTC/PORTB pin.
    EXPECT_EQ(r.C("ComboBox_FLTAMX").ItemIndex, 1);
    EXPECT_EQ(r.C("ComboBox_SSPMX").ItemIndex, 1);
    EXPECT_EQ(r.C("ComboBox_PWM4MX").ItemIndex, 1);
    EXPECT_EQ(r.C("ComboBox_EXCLKMX").ItemIndex, 1);
  }
  TProgram18Rig r("PIC18F4431");
  EXPECT_EQ(r.C("Label_FLTAMX").Text, "FLTA Mux Bit");
  EXPECT_EQ(r.C("Label_EXCLKMX").Text, "TMR0/T5CKI Mux Bit");
  ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FLTAMX", 0));
  ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_PWM4MX", 0));
  EXPECT_EQ(r.Collected()[5], 0x94);  // MCLRE, SSPMX and EXCLKMX as they were
}
