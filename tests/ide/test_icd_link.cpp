// kolvaIDE's in-circuit-debugger link on the simulated debugger: which chip
// image a session gets, the debugger made for each family, and the clear
// refusals when the simulated debugger cannot run the chip.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "debugger/UnPic16ICDebugger.h"
#include "debugger/unPic18ICDebugger.h"
#include "icd/Unit_Dbg.h"
#include "icd/sim/unSimIcdFirmware.h"
#include "ide/unIcdLink.h"

namespace {

// PIC16 words 0x3055 (MOVLW 0x55) and 0x2801 (GOTO 1) from address 0.
const char *const Hex16 = ":04000000553001284E\n:00000001FF\n";
// The same words, the chip's own copy: MOVLW 0xAA.
const char *const Chip16 = ":04000000AA300128F9\n:00000001FF\n";

// Link is declared after Dir, Clock and Presenter because it is built from them and has to be
// destroyed before them. The chip file callback captures this, so a rig must stay where it was
// built.
struct TLinkRig {
  TTempDir Dir;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  std::unique_ptr<TIdeIcdLink> Link;
  std::string ChipFolder = Dir.File("chips");

  TLinkRig() {
    TIcdLinkOptions options;
    options.Simulate = true;
    options.DataRoot = KOLVA_DATA_DIR;
    options.CacheFolder = Dir.File("cache");
    // Only names the path, whether or not the file exists. The device arrives under its database
    // name: P16F877A leads to PIC16F877A.hex.
    options.ChipFile = [this](const std::string &device) { return ChipFolder + "/" + device + ".hex"; };
    Link = std::make_unique<TIdeIcdLink>(Clock, Presenter, options);
    Clock.Pump();  // the device database's posted load
  }
  std::unique_ptr<TAbstractDebuger> Create(const std::string &device, bool pic18, const std::string &hex) {
    return Link->CreateDebugger(nullptr, pic18, device, hex);
  }
  // Code holds the low byte of a word first, so MOVLW 0x55 (0x3055) gives 0x55. 0 also stands for
  // no firmware, which is why the tests load images whose first byte is not 0.
  uint8_t FirstByte() { return Link->Firmware() ? Link->Firmware()->Code[0] : 0; }
};

TEST(IcdLink, TheChipFileWinsOverTheProjectsHex) {
  TLinkRig r;
  r.Dir.Write("first.hex", Hex16);
  const std::string hex = r.Dir.File("first.hex");
  EXPECT_EQ(r.Link->ChipImageFile("P16F877A", hex), hex) << "no chip file yet";
  r.Dir.Write("chips/PIC16F877A.hex", Chip16);
  EXPECT_EQ(r.Link->ChipImageFile("P16F877A", hex), r.ChipFolder + "/PIC16F877A.hex");
  EXPECT_EQ(r.Link->ChipImageFile("P16F877A", ""), r.ChipFolder + "/PIC16F877A.hex");
  // This device has no chip file and its HEX file is missing, so no image is left to name.
  EXPECT_EQ(r.Link->ChipImageFile("P16F84A", r.Dir.File("missing.hex")), "");

  auto d = r.Create("P16F877A", false, hex);
  ASSERT_NE(dynamic_cast<TPic16ICDDebugger *>(d.get()), nullptr);
  EXPECT_EQ(static_cast<TIcdDebugger &>(*d).Dbg, &r.Link->Dbg());
  // Both images exist here and differ in this byte: 0x55 would mean that the project's HEX file
  // was loaded.
  EXPECT_EQ(r.FirstByte(), 0xAA) << "the chip as the programmer left it";
  EXPECT_TRUE(r.Presenter.Shown.empty());
}

TEST(IcdLink, APic18DeviceGetsThePic18Adapter) {
  TLinkRig r;
  r.Dir.Write("p.hex", ":02000000550E9B\n:00000001FF\n");  // MOVLW 0x55
  auto d = r.Create("P18F4520", true, r.Dir.File("p.hex"));
  EXPECT_NE(dynamic_cast<TPic18ICDDebugger *>(d.get()), nullptr);
  // With no chip file in the folder, the image comes from the project's HEX file.
  EXPECT_EQ(r.FirstByte(), 0x55);
  EXPECT_EQ(r.Link->Dbg().FamilyName, "18F");
}

TEST(IcdLink, ChipsTheSimulatedDebuggerCannotRunAreRefusedClearly) {
  struct TCase {
    const char *Device;
    const char *Chip;  // nullptr: none
    const char *Says;
  };
  // The damaged record announces four data bytes and ends right after them, without its checksum.
  // The message must then name the chip file.
  const TCase cases[] = {
      {"P16F877A", nullptr, "no chip file and no HEX file"},
      {"P16F877A", ":0400000055300128\n", "PIC16F877A.hex"},  // a damaged record
  };
  for (const TCase &c : cases) {
    TLinkRig r;
    if (c.Chip) r.Dir.Write("chips/PIC16F877A.hex", c.Chip);
    auto d = r.Create(c.Device, false, "");
    // A refusal still returns a debugger, so a caller cannot tell it by a null pointer; it shows
    // in the missing firmware and the one message.
    EXPECT_NE(d, nullptr) << "the start then finds no hardware";
    EXPECT_EQ(r.Link->Firmware(), nullptr);
    ASSERT_EQ(r.Presenter.Shown.size(), 1u) << c.Device;
    EXPECT_NE(r.Presenter.Shown[0].Text.find(c.Says), std::string::npos) << r.Presenter.Shown[0].Text;
  }
}

// A leading P becomes PIC, and an empty name stays empty instead of turning into a bare prefix.
TEST(IcdLink, ProjectDeviceNamesBecomeDatabaseNames) {
  EXPECT_EQ(IcdDeviceName("P16F877A"), "PIC16F877A");
  EXPECT_EQ(IcdDeviceName("P18F4520"), "PIC18F4520");
  EXPECT_EQ(IcdDeviceName(""), "");
}

}  // namespace
