// The device table of the 12-bit and 14-bit forms against the assembler's
// processor data (gpasm -p<device> -s, kept as a golden table that
// scripts/gputils-devices-1214.sh regenerates on request), and against the
// device ID words the forms accept.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Form1214Rig.h"
#include "GputilsData.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

const std::map<std::string, TGpDevice> &Gputils() {
  static const std::map<std::string, TGpDevice> devices =
      ParseGputils(ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/gputils_1214.txt"));
  return devices;
}

// The values one row gives word w (1 or 2) over all its items, or its Set.
std::vector<uint16_t> RowValues(const TConfigControl &row, int w) {
  std::vector<uint16_t> values;
  switch (row.Kind) {
    case TConfigKind::Field:
      for (size_t i = 0; i < row.Items.size(); ++i) values.push_back(uint16_t(i << row.Low));
      break;
    case TConfigKind::SplitOsc:
      for (size_t i = 0; i < row.Items.size(); ++i) values.push_back(uint16_t((i & 3) | ((i & 4) << 2)));
      break;
    case TConfigKind::TwoWords:
      for (size_t i = 0; i < row.Items.size(); ++i)
        values.push_back(uint16_t(w == 1 ? ((i >> 1) & 1) << row.High : (i & 1) << row.Low));
      break;
    case TConfigKind::Radio:
      values.push_back(row.Set);
      break;
  }
  return values;
}

// Rows that the assembler has no directive or option for, each with its
// reason; `Who` is a device or a group.
struct TException {
  const char *Who, *Control;
  const char *Reason;
};
const TException Exceptions[] = {
    {"PIC16F676 group", "ComboBox_BG",
     "bits 13-12 hold the factory band-gap calibration; the assembler's mask (0x01FF) leaves them out and names no "
     "option for them"},
};

const TException *ExceptionFor(const TDeviceData &d, const TConfigControl &row) {
  for (const TException &e : Exceptions)
    if ((std::string(d.Traits().Name) == e.Who || std::string(d.DeviceName) == e.Who) &&
        std::string(row.Control) == e.Control)
      return &e;
  return nullptr;
}

// What the assembler's data says against a row on one word: "" when the
// row's bits lie in one directive and each of its values is an option.
std::string RowAgainstGputils(const TConfigControl &row, int w, const TGpWord &gw) {
  const uint16_t bits = row.Bits(w);
  const TGpDirective *found = nullptr;
  for (const TGpDirective &dir : gw.Directives)
    if ((bits & ~dir.Bits()) == 0) found = &dir;
  std::ostringstream why;
  if (!found) {
    why << "no directive covers the bits " << std::hex << bits;
    return why.str();
  }
  for (uint16_t v : RowValues(row, w))
    if (!found->HasOption(v)) why << found->Name << " has no option " << std::hex << v << "; ";
  return why.str();
}

}  // namespace

TEST(DeviceTable1214, EveryDeviceIsInTheAssemblersDataWithTheSameMemories) {
  ASSERT_EQ(Gputils().size(), 63u);
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    auto it = Gputils().find(d.DeviceName);
    ASSERT_NE(it, Gputils().end());
    const TGpDevice &g = it->second;
    EXPECT_EQ(d.ProgramWords, g.ProgramWords);
    EXPECT_EQ(d.IdAddress, g.IdFirst);
    EXPECT_EQ(d.IdAddress + 3u, g.IdLast);
    ASSERT_GE(g.Words.size(), 1u);
    EXPECT_EQ(d.HexConfigAddress, g.Words[0].Address);
    EXPECT_EQ(d.Config().Words, g.Words.size());
    if (g.Words.size() > 1) { EXPECT_EQ(d.Config2Address, g.Words[1].Address); }
    EXPECT_EQ(d.HasEeprom(), g.HasEeprom);
    if (g.HasEeprom) {
      EXPECT_EQ(d.EepromHexAddress, g.EepromFirst);
      EXPECT_EQ(d.EepromHexAddress + d.EepromBytes - 1u, g.EepromLast);
    }
    // The word map of the 12-bit forms follows from the program size.
    if (d.Is12Bit()) {
      EXPECT_EQ(d.ConfigAddress, 2 * d.ProgramWords - 1);
      if (d.OscCalAddress != NoAddress) {
        EXPECT_EQ(d.OscCalAddress, d.ProgramWords - 1);
        EXPECT_EQ(d.OscCalBackupAddress, d.ProgramWords + 4);
      }
    } else {
      EXPECT_EQ(d.ConfigAddress, 0x2007);
    }
  }
}

TEST(DeviceTable1214, ConfigurationRowsAreTheAssemblersDirectivesAndOptions) {
  std::set<std::string> excepted;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    const TGpDevice &g = Gputils().at(d.DeviceName);
    const TConfigTable &table = d.Config();
    // The implemented bits and the default within them.
    for (size_t w = 0; w < g.Words.size(); ++w) {
      const TGpWord &gw = g.Words[w];
      EXPECT_EQ(d.Traits().ImplementedConfig[w], gw.Mask) << "word " << w + 1;
      const uint16_t ours = w == 0 ? d.DefaultConfig : d.DefaultConfig2;
      EXPECT_EQ(ours & gw.Mask, gw.Default & gw.Mask) << "word " << w + 1;
    }
    for (const TConfigControl &row : table.Rows) {
      if (!row.TakesPart) continue;
      std::string why;
      for (int w = 1; w <= table.Words; ++w)
        if (row.Bits(w)) why += RowAgainstGputils(row, w, g.Words.at(size_t(w - 1)));
      if (const TException *e = ExceptionFor(d, row)) {
        EXPECT_NE(why, "") << row.Control << " is listed as an exception, but the assembler agrees: " << e->Reason;
        excepted.insert(std::string(e->Who) + " " + e->Control);
      } else {
        EXPECT_EQ(why, "") << row.Control;
      }
    }
  }
  EXPECT_EQ(excepted.size(), std::size(Exceptions));  // every exception is still needed
}

TEST(DeviceTable1214, ForcedOnesAndControlsCoverTheImplementedBits) {
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    const TConfigWords covered = ConfigCoveredBits(d.Config());
    for (int w = 0; w < d.Config().Words; ++w) {
      const uint16_t implemented = d.Traits().ImplementedConfig[size_t(w)];
      // Every implemented bit has a control or is forced to its erased 1.
      EXPECT_EQ(implemented & ~covered[size_t(w)], 0) << "word " << w + 1 << std::hex << " " << implemented;
      // No forced one is a bit that some row sets.
      uint16_t rows = 0;
      for (const TConfigControl &row : d.Config().Rows) rows |= row.Bits(w + 1);
      EXPECT_EQ(d.Config().ForcedOnes[size_t(w)] & rows, 0) << "word " << w + 1;
    }
  }
}

TEST(DeviceTable1214, DeviceIdsMatchTheIdWordsTheFormsAccept) {
  // The first device ID word each form accepts (revision 0).
  const std::map<std::string, uint16_t> firstIdWord = {
      {"PIC16F946", 0x1460}, {"PIC16F917", 0x1380}, {"PIC16F916", 0x13A0}, {"PIC16F914", 0x13C0},
      {"PIC16F913", 0x13E0}, {"PIC16F877A", 0x0E20}, {"PIC16F876A", 0x0E00}, {"PIC16F874A", 0x0E60},
      {"PIC16F873A", 0x0E40}, {"PIC16F877", 0x09A0}, {"PIC16F876", 0x09E0}, {"PIC16F874", 0x0920},
      {"PIC16F873", 0x0960}, {"PIC16F872", 0x08E0}, {"PIC16F871", 0x0D20}, {"PIC16F870", 0x0D00},
      {"PIC16F819", 0x04E0}, {"PIC16F818", 0x04C0}, {"PIC16F785", 0x1200}, {"PIC16F777", 0x0DE0},
      {"PIC16F767", 0x0EA0}, {"PIC16F747", 0x0BE0}, {"PIC16F737", 0x0BA0}, {"PIC16F716", 0x1140},
      {"PIC16F690", 0x1400}, {"PIC16F689", 0x1340}, {"PIC16F688", 0x1180}, {"PIC16F687", 0x1320},
      {"PIC16F685", 0x04A0}, {"PIC16F684", 0x1080}, {"PIC12F683", 0x0460}, {"PIC16F639", 0x10A0},
      {"PIC16F636", 0x10A0}, {"PIC12F635", 0x0FA0}, {"PIC16F676", 0x10E0}, {"PIC16F630", 0x10C0},
      {"PIC12F675", 0x0FC0}, {"PIC12F629", 0x0F80}, {"PIC16F648A", 0x1100}, {"PIC16F628A", 0x1060},
      {"PIC16F627A", 0x1040}, {"PIC16F628", 0x07C0}, {"PIC16F627", 0x07A0}, {"PIC16F88", 0x0760},
      {"PIC16F87", 0x0720},   {"PIC16F84A", 0x0560}, {"PIC16F77", 0x0660},  {"PIC16F76", 0x0640},
      {"PIC16F74", 0x0620},   {"PIC16F73", 0x0600},  {"PIC16F72", 0x00A0},
  };
  size_t withId = 0;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    auto it = firstIdWord.find(d.DeviceName);
    EXPECT_EQ(d.HasDeviceId(), it != firstIdWord.end());
    if (it == firstIdWord.end()) continue;
    ++withId;
    const TGroupTraits1214 &t = d.Traits();
    EXPECT_EQ(uint16_t(d.DeviceId << t.IdShift), it->second);
    // Every word of the range matches, the next one does not.
    const uint16_t last = uint16_t(it->second + (1u << t.IdShift) - 1);
    EXPECT_EQ(last >> t.IdShift, d.DeviceId);
    EXPECT_NE((last + 1) >> t.IdShift, d.DeviceId);
    EXPECT_EQ(d.DeviceIdAddress, 0x2006);
  }
  EXPECT_EQ(withId, firstIdWord.size());
  // Two devices share one ID: the open form names what it reads.
  EXPECT_EQ(FindDevice1214("PIC16F636")->DeviceId, FindDevice1214("PIC16F639")->DeviceId);
}

TEST(DeviceTable1214, RowsNamesAndLookUp) {
  std::set<std::string> names, classes;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    names.insert(d.DeviceName);
    classes.insert(d.ClassName);
    EXPECT_EQ(std::string(d.ClassName), "TForm_" + d.ShortName());
    EXPECT_EQ(FindDevice1214(d.DeviceName), &d);
    EXPECT_EQ(FindDevice1214(LowerCase(d.ShortName())), &d);
    // 12-bit devices carry no EEPROM and the EEPROM fields of their shape.
    if (d.Is12Bit()) { EXPECT_EQ(d.EepromBytes, 0); }
    EXPECT_EQ(d.BlankWord(), d.Is12Bit() ? 0x0FFF : 0x3FFF);
    // The show mask of the table is the row's ConfigMask where the device has one.
    EXPECT_EQ(d.Config().ShowMask[0] & d.CoreMask(), d.ConfigMask);
  }
  EXPECT_EQ(names.size(), 63u);
  EXPECT_EQ(classes.size(), 63u);
  EXPECT_EQ(FindDevice1214("PIC16F999"), nullptr);
  EXPECT_EQ(FindDevice1214(""), nullptr);
  // Launchers: the larger set's eight groups and the 12-bit forms with PIC16F72.
  for (const char *n : {"PIC16F946", "PIC16F785", "PIC16F777", "PIC16F716", "PIC16F690", "PIC16F639", "PIC16F676",
                        "PIC16F505", "PIC16F72", "PIC16F54", "PIC10F200"})
    EXPECT_TRUE(FindDevice1214(n)->Launcher) << n;
  for (const char *n : {"PIC16F877A", "PIC16F648A", "PIC16F88", "PIC16F84A", "PIC16F77", "PIC16F73"})
    EXPECT_FALSE(FindDevice1214(n)->Launcher) << n;
}

TEST(DeviceTable1214, VariablesStartFromTheRows) {
  TDeviceVariableStore store;
  struct Case {
    const char *Device;
    uint16_t Cal0, Cal1, OscCal, Backup, BandGap;
  } cases[] = {{"PIC16F946", 0x3FFF, 0x3FFF, 0, 0, 0},   {"PIC16F785", 0x3FFF, 0x3FFF, 0, 0, 0},
               {"PIC16F676", 0, 0, 0x3FFF, 0, 3},        {"PIC16F505", 0, 0, 0x0FFF, 0x0FFF, 0},
               {"PIC10F200", 0, 0, 0x0FFF, 0x0FFF, 0},   {"PIC16F877A", 0, 0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Device);
    const TDeviceVariables &v = store.Of(*FindDevice1214(c.Device));
    EXPECT_EQ(v.CalibrationWords[0], c.Cal0);
    EXPECT_EQ(v.CalibrationWords[1], c.Cal1);
    EXPECT_EQ(v.OscCal, c.OscCal);
    EXPECT_EQ(v.OscCalBackup, c.Backup);
    EXPECT_EQ(v.BandGap, c.BandGap);
    EXPECT_FALSE(v.FormShown);
  }
  TDeviceData copy = *FindDevice1214("PIC16F84A");
  EXPECT_THROW(store.Of(copy), std::invalid_argument);  // only rows of the table have variables
  EXPECT_EQ(FindDevice1214("PIC16F946")->CalibrationMasks[0], 0x1FDF);
  EXPECT_EQ(FindDevice1214("PIC16F946")->CalibrationMasks[1], 0x0003);
}

// The golden table is the assembler's own output: regenerating it changes
// nothing (KOLVA_UPDATE_GOLDEN=1 rewrites it).
TEST(DeviceTable1214, TheGoldenTableIsTheAssemblersOutput) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  std::string out;
  ASSERT_EQ(RunProgram({std::string(KOLVA_TEST_DIR) + "/../../scripts/gputils-devices-1214.sh"}, &out), 0) << out;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "gputils_1214.txt", out));
}

// The configuration bits that the assembler's masks implement and that a
// collect does not carry from the file to the chip: bits forced to 1 or
// left 0 without a control, and bits that showing masks away. Every device
// row is compared with the assembler's data; the rows listed here are the
// known ones, whose files are reported at load, write and verify when they
// set such a bit otherwise. (The PIC16F737 family forced DEBUG, bit 11, to
// 1: a file with _DEBUG_ON was written with the debugger off.)
TEST(DeviceTable1214, ImplementedBitsThatACollectDropsAreKnown) {
  const std::map<std::string, std::string> known = {};
  std::map<std::string, std::string> found;
  for (const TDeviceData &d : Devices1214()) {
    const TGpDevice &g = Gputils().at(d.DeviceName);
    std::string what;
    for (int w = 0; w < d.Config().Words && size_t(w) < g.Words.size(); ++w) {
      const TGpWord &gw = g.Words[size_t(w)];
      uint16_t dropped = d.ConfigDroppedBits(w);
      EXPECT_EQ(dropped & ~gw.Mask, 0) << d.DeviceName;  // only implemented bits count
      // A bit that every option of the assembler gives the value the
      // collect gives it is no choice (the PIC10F200's one oscillator).
      const uint16_t forced = d.Config().ForcedOnes[size_t(w)];
      for (uint16_t bit = 1; bit; bit = uint16_t(bit << 1)) {
        if (!(dropped & bit)) continue;
        bool choice = false;
        for (const TGpDirective &dir : gw.Directives)
          for (const TGpOption &o : dir.Options)
            if ((dir.Bits() & bit) && (o.Value & bit) != (forced & bit)) choice = true;
        if (!choice) dropped = uint16_t(dropped & ~bit);
      }
      if (dropped) what += (what.empty() ? "" : ", ") + std::string("word ") + std::to_string(w + 1) + ": " + IntToHex(dropped, 4);
    }
    if (!what.empty()) found[d.DeviceName] = what;
  }
  std::string list;
  for (const auto &[name, what] : found) list += name + " (" + what + ")\n";
  EXPECT_EQ(found, known) << list;
}
