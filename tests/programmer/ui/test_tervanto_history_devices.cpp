// The HEX history remembers the device each file was last loaded for, and a
// start loads a file of the history only into that device: nothing of
// another device's file (its configuration word means other settings on
// another chip) goes into the form, and the command line's -w or -v
// without a file runs only on the file loaded for the device, a write only
// once the user said yes to it by name. (A start loaded the last file of
// the shared history into whatever device it opened, and "-p PIC18F452 -w"
// wrote a PIC12F508's program onto the PIC18F452 without a question.)
// Offscreen on the simulated programmer.
#include <gtest/gtest.h>

#include <filesystem>

#include "TervantoRig.h"
#include "programmer/unTervantoCommandLine.h"

namespace fs = std::filesystem;

namespace {

using TOptionsFn = std::function<void(TTervantoOptions &)>;
TOptionsFn Switches(std::vector<std::string> tokens) {
  return [tokens](TTervantoOptions &o) { o.Switches = ParseTervantoArguments(tokens).Switches; };
}

// A program of the PIC12F508 (MOVLW 0x55, GOTO 0) and one of the PIC18F452
// (MOVLW 0x55, BRA $), written without the program's own writer.
struct TFiles {
  TTempDir Dir;
  std::string A12 = Dir.Write("a12.hex", hexfixture::Words(0, {0x0C55, 0x0A00}) + hexfixture::EndRecord);
  std::string B452 = Dir.Write("b452.hex", hexfixture::Words(0, {0x0E55, 0xD7FF}) + hexfixture::EndRecord);
};

std::string FilePanel(TTervantoRig &rig) { return rig.W->LMDStatusBar_Files->Panel(0).toStdString(); }

bool Pic18Erased(TTervantoRig &rig) { return rig.W->State.ProgramImage[0] == 0xFF && rig.W->State.ProgramImage[1] == 0xFF; }

}  // namespace

// At start the file of the history last loaded for the device is loaded,
// a file of another device or of an older history (no device) is not.
TEST(TervantoHistoryDevices, AStartLoadsOnlyTheFileLastLoadedForItsDevice) {
  TFiles f;
  struct TCase {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Stored;  // LastFileN, LastDeviceN from 1
    const char *Device;
    std::string Loaded;  // "" for none
  } cases[] = {
      {"another device's file", {{f.A12, "PIC12F508|" + f.A12}}, "PIC18F452", ""},
      {"its own file", {{f.A12, "PIC12F508|" + f.A12}}, "PIC12F508", f.A12},
      {"its own file behind another device's",
       {{f.A12, "PIC12F508|" + f.A12}, {f.B452, "PIC18F452|" + f.B452}},
       "PIC18F452",
       f.B452},
      {"an entry of an older history, without a device", {{f.B452, ""}}, "PIC18F452", ""},
      {"a device value that belongs to another file (an older program moved the entries)",
       {{f.B452, "PIC18F452|" + f.A12}},
       "PIC18F452",
       ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTervantoRig rig(
        [&](TRegistry &r) {
          for (size_t n = 0; n < c.Stored.size(); ++n) {
            r.WriteString("LastFile" + std::to_string(n + 1), c.Stored[n].first);
            if (!c.Stored[n].second.empty()) r.WriteString("LastDevice" + std::to_string(n + 1), c.Stored[n].second);
          }
        },
        true, Switches({"-p", c.Device}));
    rig.RunChain();
    EXPECT_EQ(rig.W->DeviceName(), c.Device);
    EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
    if (c.Loaded.empty()) {
      EXPECT_EQ(FilePanel(rig), " File: (no file loaded)");
      if (std::string(c.Device) == "PIC18F452") { EXPECT_TRUE(Pic18Erased(rig)); }
      // Reload HEX loads the history's first file when the user asks.
      EXPECT_EQ(rig.W->CurrentHexFile(), c.Stored[0].first);
    } else {
      EXPECT_EQ(FilePanel(rig), " File: " + c.Loaded);
      EXPECT_EQ(rig.W->CurrentHexFile(), c.Loaded);
    }
  }
}

// -w or -v without -f: refused, with a message that says why, when no file
// was loaded for the device (the run fails, nothing is written); a write
// of the file loaded for the device asks first, naming it.
TEST(TervantoHistoryDevices, AWriteWithoutAFileRefusesOrNamesTheFile) {
  TFiles f;
  auto stored = [&](TRegistry &r) {
    r.WriteString("LastFile1", f.A12);
    r.WriteString("LastDevice1", "PIC12F508|" + f.A12);
  };
  struct TCase {
    const char *Name;
    std::vector<std::string> Tokens;
    std::string Said;
    TModalResult Answer;
    std::vector<TDeviceOp> Ran;
    int Status;
  } cases[] = {
      {"a write, no file for the device", {"-p", "PIC18F452", "-w"}, NoFileForOperationText(TDeviceOp::Write, "PIC18F452"),
       TModalResult::Ok, {}, 1},
      {"a verify, no file for the device", {"-p", "PIC18F452", "-v"},
       NoFileForOperationText(TDeviceOp::Verify, "PIC18F452"), TModalResult::Ok, {}, 1},
      {"an erase and a write: the erase runs, the write is refused", {"-p", "PIC18F452", "-e", "-w"},
       NoFileForOperationText(TDeviceOp::Write, "PIC18F452"), TModalResult::Ok, {TDeviceOp::Erase}, 1},
      {"a write of the device's file, answered No", {"-p", "PIC12F508", "-w"}, WriteLastFileQuestion(f.A12, "PIC12F508"),
       TModalResult::No, {}, 1},
      {"a write of the device's file, answered Yes", {"-p", "PIC12F508", "-w"}, WriteLastFileQuestion(f.A12, "PIC12F508"),
       TModalResult::Yes, {TDeviceOp::Write}, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTervantoRig rig(stored, true, Switches(c.Tokens), false);
    rig.Presenter.Answers = {c.Answer};
    rig.Start();
    ASSERT_TRUE(rig.ChainStatus.has_value());
    EXPECT_EQ(*rig.ChainStatus, c.Status);
    EXPECT_EQ(rig.OperationsRun(), c.Ran);
    ASSERT_FALSE(rig.Presenter.Shown.empty());
    EXPECT_EQ(rig.Presenter.Shown[0].Text, c.Said);
    if (c.Answer == TModalResult::No) { EXPECT_TRUE(rig.Presenter.Shown[0].Buttons & mbNo); }
    // Nothing reached the chip but what the user said yes to.
    const bool written = c.Status == 0 || !c.Ran.empty();
    EXPECT_EQ(fs::exists(rig.W->ChipFile()), written) << rig.W->ChipFile();
  }
  // With the file on the command line nothing is asked.
  TTervantoRig named(stored, true, Switches({"-p", "PIC12F508", "-w", "-f", f.A12}), false);
  named.Start();
  EXPECT_EQ(named.ChainStatus, 0);
  EXPECT_TRUE(named.Presenter.Shown.empty()) << named.LastText();
  EXPECT_EQ(named.OperationsRun(), std::vector<TDeviceOp>{TDeviceOp::Write});
}

// Each entry keeps the device its file was last loaded for, through the
// load, a history item, another instance's changes and the registry; an
// older program that moves the files without their devices leaves them
// without one.
TEST(TervantoHistoryDevices, TheHistoryKeepsEachFilesDevice) {
  TFiles f;
  TTervantoRig rig({}, true, Switches({"-p", "PIC12F508"}));
  ASSERT_TRUE(rig.W->OpenHexFile(f.A12));
  rig.Select("PIC18F452");
  ASSERT_TRUE(rig.W->OpenHexFile(f.B452));
  EXPECT_EQ(rig.W->History.Device(1), "PIC18F452");
  EXPECT_EQ(rig.W->History.Device(2), "PIC12F508");
  // The PIC12F508's file chosen from the history while the PIC18F452 is
  // shown: loaded for it now.
  rig.W->ChooseHistoryItem(2);
  EXPECT_EQ(rig.W->History.Entry(1), f.A12);
  EXPECT_EQ(rig.W->History.Device(1), "PIC18F452");
  EXPECT_EQ(rig.W->History.Device(2), "PIC18F452");
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, false));
    EXPECT_EQ(r.ReadString("LastFile1"), f.A12);
    EXPECT_EQ(r.ReadString("LastDevice1"), "PIC18F452|" + f.A12);
    EXPECT_EQ(r.ReadString("LastDevice2"), "PIC18F452|" + f.B452);
  }
  // Another instance loads the PIC12F508's file for the PIC12F508 meanwhile;
  // this one's next load keeps that.
  {
    THexHistory other = LoadTervantoSettings().History;
    other.Add(f.A12, "PIC12F508");
    ASSERT_TRUE(SaveHexHistory(other));
  }
  const std::string c = f.Dir.Write("c.hex", hexfixture::Words(0, {0x0E01}) + hexfixture::EndRecord);
  ASSERT_TRUE(rig.W->OpenHexFile(c));
  const THexHistory stored = LoadTervantoSettings().History;
  EXPECT_EQ(stored.Entry(1), c);
  EXPECT_EQ(stored.Device(1), "PIC18F452");
  EXPECT_EQ(stored.Entry(2), f.A12);
  EXPECT_EQ(stored.Device(2), "PIC12F508");
  EXPECT_EQ(stored.LatestFor("PIC12F508"), 2);
  EXPECT_EQ(stored.LatestFor("PIC18F452"), 1);
  // An older program swaps the first two files and leaves the devices.
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, false));
    r.WriteString("LastFile1", f.A12);
    r.WriteString("LastFile2", c);
  }
  const THexHistory older = LoadTervantoSettings().History;
  EXPECT_EQ(older.Device(1), "");
  EXPECT_EQ(older.Device(2), "");
  EXPECT_EQ(older.LatestFor("PIC12F508"), 0);
}
