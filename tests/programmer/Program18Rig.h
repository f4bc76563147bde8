// A PIC18 device form with its programming engine, over the simulated
// programmer with a simulated PIC18 in the socket (by default the form's
// own device), connected and checked as the main window leaves it before an
// operation. The chip's packets are tapped, so the tests read what a form
// sent.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program1214Rig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "programmer/devices/unDeviceData18.h"
#include "programmer/devices/unProgram18.h"
#include "programmer/sim/unSimPic18.h"

struct TProgram18Rig : TLinkRig {
  std::unique_ptr<TSimPic18> Chip;
  std::unique_ptr<TTappedChip> Tap;
  std::unique_ptr<TDeviceForm18> Form;

  explicit TProgram18Rig(const std::string &device, const std::string &chipDevice = "") {
    const Pic18::TDeviceData *d = Pic18::FindDevice18(device);
    const Pic18::TDeviceData *c = Pic18::FindDevice18(chipDevice.empty() ? device : chipDevice);
    if (!d || !c) throw std::invalid_argument("no device " + device + " " + chipDevice);
    Chip = std::make_unique<TSimPic18>(*c);
    Tap = std::make_unique<TTappedChip>(*Chip);
    Sim.Unit(0).Target = Tap.get();
    if (!Usb.ConnectProgrammer() || !Usb.CheckProgrammer()) throw std::runtime_error("no programmer");
    Open(*d);
  }
  ~TProgram18Rig() { Sim.Unit(0).Target = nullptr; }

  // A new form of `d`, shown as the device selector shows it.
  void Open(const Pic18::TDeviceData &d) {
    if (Form) Form->Close();
    State.CurrentDeviceForm = nullptr;
    Form.reset();
    State.DeviceFamily = "18F";
    Form = std::make_unique<TDeviceForm18>(State, Usb, Clock, Presenter, d);
    State.CurrentDeviceForm = Form.get();
    Form->Show();
    Forget();
  }

  // Forgets the transcript and the packets so far.
  void Forget() {
    Lines.clear();
    Tap->Packets.clear();
    Tap->Count = 0;
  }
  const Pic18::TDeviceData &Device() const { return Form->Device(); }
  uint8_t &B(uint32_t address) { return State.ProgramImage[address]; }
  TControl &C(const std::string &name) { return Form->Controls[name]; }
  std::vector<std::string> PacketTexts() const { return Tap->Texts(); }
  bool Sent(const std::vector<std::string> &run) const { return Tap->Sent(run); }
  size_t CountOf(const std::string &packet) const {
    const auto all = Tap->Texts();
    return size_t(std::count(all.begin(), all.end(), packet));
  }
  // The configuration bytes the controls give (CollectConfigWords).
  Pic18::TConfigBytes Collected() {
    Form->CollectConfigWords();
    return Form->ImageConfig();
  }
};

// The 24-byte table-pointer packet for `address`, as text.
inline std::string TablePointerText(uint32_t address) {
  auto b = [](uint32_t v) { return IntToHex(v & 0xFF, 2); };
  return "[08 00 " + b(address >> 16) + " 0E 08 00 F8 6E 08 00 " + b(address >> 8) + " 0E 08 00 F7 6E 08 00 " +
         b(address) + " 0E 08 00 F6 6E]";
}

// The configuration bytes as text: "00 07 1F ...".
inline std::string BytesText(const Pic18::TConfigBytes &bytes) {
  std::string s;
  for (uint8_t v : bytes) s += (s.empty() ? "" : " ") + IntToHex(v, 2);
  return s;
}

// Random program memory, EEPROM and ID bytes (the IDs shown in the edits).
inline void RandomMemories(TProgram18Rig &r, uint32_t seed) {
  std::mt19937 rng(seed);
  const Pic18::TDeviceData &d = r.Device();
  for (uint32_t a = 0; a < d.ProgramSize; ++a) r.B(a) = uint8_t(rng());
  for (uint32_t i = 0; i < d.EepromSize; ++i) r.State.EepromImage[i] = uint8_t(rng());
  for (int i = 0; i < Pic18::IdBytes; ++i) r.B(Pic18::IdAddress + uint32_t(i)) = uint8_t(rng());
  r.Form->ShowIdLocations();
}

// "" when the chip holds the image, else the first difference;
// configuration bytes in the bits a verify compares.
inline std::string ChipDiffers(TProgram18Rig &r) {
  using namespace Pic18;
  const Pic18::TDeviceData &d = r.Device();
  auto at = [](const char *what, uint32_t a, uint8_t chip, uint8_t image) {
    return std::string(what) + " " + IntToHex(a, 6) + ": chip " + IntToHex(chip, 2) + ", image " + IntToHex(image, 2);
  };
  for (uint32_t a = 0; a < d.ProgramSize; ++a)
    if (r.Chip->ReadByte(a) != r.B(a)) return at("program byte", a, r.Chip->ReadByte(a), r.B(a));
  for (uint32_t a = IdAddress; a < IdAddress + IdBytes; ++a)
    if (r.Chip->ReadByte(a) != r.B(a)) return at("ID", a, r.Chip->ReadByte(a), r.B(a));
  for (uint32_t i = 0; i < d.EepromSize; ++i)
    if (r.Chip->Eeprom(i) != r.State.EepromImage[i]) return at("EEPROM cell", i, r.Chip->Eeprom(i), r.State.EepromImage[i]);
  for (int k = 0; k < ConfigByteCount; ++k) {
    const uint32_t a = ConfigAddress + uint32_t(k);
    const uint8_t m = d.CompareMask(k);
    if ((r.Chip->ReadByte(a) & m) != (r.B(a) & m)) return at("configuration byte", a, r.Chip->ReadByte(a), r.B(a));
  }
  return "";
}

// An operation left no trace: no violation, no message, the session closed.
inline void ExpectClean(TProgram18Rig &r) {
  EXPECT_EQ(r.Chip->Violations, 0) << r.Chip->FirstViolation;
  EXPECT_TRUE(r.MessageTexts().empty()) << (r.MessageTexts().empty() ? "" : r.MessageTexts()[0]);
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_FALSE(r.Form->InSession());
  EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
}

// The image's configuration set to `bytes` and shown.
inline void ShowBytes(TProgram18Rig &r, const Pic18::TConfigBytes &bytes) {
  std::copy(bytes.begin(), bytes.end(), r.State.ProgramImage.begin() + Pic18::ConfigAddress);
  r.Form->ShowConfigWords();
}

// A HEX text read plainly into address -> byte.
inline std::map<uint32_t, uint8_t> HexBytes(const std::string &text) {
  std::map<uint32_t, uint8_t> m;
  const THexFileResult r = ::ParseHexText(text, [&](uint32_t a, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m[a + uint32_t(i)] = bytes[i];
  });
  EXPECT_TRUE(r.Good()) << r.Message;
  return m;
}

// The lines of a HEX text, each of which must end in CR LF.
inline std::vector<std::string> HexLines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A protection box that keeps nothing from being read, for the round
// trips: block 0's write protection, or the table-read protection of the
// forms without write boxes; "" for the PIC18F8490 family, which has
// neither (a code-protected block reads as 0).
inline std::string UnhidingBox(TProgram18Rig &r) {
  for (const char *box : {"CheckBox_WRT0", "CheckBox_EBTR"})
    if (r.Form->Controls.Find(box)) return box;
  return "";
}

// The image written with both verifications, verified, read back into blank
// images, blank-checked, erased and blank-checked again.
inline void RoundTrip(TProgram18Rig &r) {
  using namespace Pic18;
  const std::vector<uint8_t> image(r.State.ProgramImage.begin(), r.State.ProgramImage.end());
  const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  ExpectClean(r);
  EXPECT_EQ(ChipDiffers(r), "");
  EXPECT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
  EXPECT_FALSE(r.State.AnyErrors());
  // Read into blank images: the chip's contents come back.
  std::fill(r.State.ProgramImage.begin(), r.State.ProgramImage.end(), uint8_t(0xFF));
  std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0xFF));
  ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(ChipDiffers(r), "");
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + r.Device().ProgramSize, r.State.ProgramImage.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + r.Device().EepromSize, r.State.EepromImage.begin()));
  EXPECT_EQ(r.C("Label_DevType").Text, r.Device().DeviceName);
  EXPECT_EQ(r.C("ComboBox_WDTPS").ItemIndex, 5);
  if (!UnhidingBox(r).empty()) EXPECT_TRUE(r.C(UnhidingBox(r)).Checked);
  // The blank check finds the data; after an erase it finds none.
  EXPECT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
  EXPECT_GT(r.State.CodeErrors, 0);
  EXPECT_EQ(r.State.IdErrors, 8 - int(std::count(image.begin() + IdAddress, image.begin() + IdAddress + 8, 0xFF)));
  EXPECT_GT(r.State.ConfigErrors, 0);
  EXPECT_EQ(r.State.DataErrors > 0, r.Device().HasEeprom());
  EXPECT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  EXPECT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
  EXPECT_FALSE(r.State.AnyErrors());
  ExpectClean(r);
}

// Our file `ours` holds every byte of the assembler's file `theirs`
// (configuration bytes in the bits the chip implements), and loads and saves
// again to the same text.
inline void ExpectOurFileHoldsTheirs(const std::string &device, const std::string &theirsPath,
                                     const std::string &oursPath, TTempDir &dir) {
  using namespace Pic18;
  const Pic18::TDeviceData &d = *FindDevice18(device);
  const auto theirs = HexBytes(ReadFileBytes(theirsPath)), mine = HexBytes(ReadFileBytes(oursPath));
  for (auto [address, byte] : theirs) {
    ASSERT_TRUE(mine.count(address)) << std::hex << address;
    uint8_t mask = 0xFF;
    if (address >= ConfigAddress && address < ConfigAddress + ConfigByteCount)
      mask = d.Implemented[address - ConfigAddress];
    EXPECT_EQ(mine.at(address) & mask, byte & mask) << std::hex << address;
  }
  TProgram18Rig again(device);
  ASSERT_TRUE(again.Form->LoadHexFile(oursPath, THexOutside::Refuse).Good());  // all of it fits
  ASSERT_TRUE(again.Form->SaveHexFile(dir.File("again.hex")).Good());
  EXPECT_EQ(ReadFileBytes(dir.File("again.hex")), ReadFileBytes(oursPath));
}
