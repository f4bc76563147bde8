// The device table of the older PIC18 template: the 36 names at their
// places in the device list with their device IDs, the sister forms and
// their models, and every row against the assembler's processor data
// (gpasm -p<device> -s, kept as a golden table that
// scripts/gputils-devices-pic18.sh --older regenerates on request).
#include <gtest/gtest.h>

#include <set>

#include "Pic18Gputils.h"
#include "Program18Rig.h"
#include "programmer/unTervanto.h"

using Pic18::ConfigByteCount, Pic18::FindDevice18, Pic18::IdAddress, Pic18::IdBytes, Pic18::OlderDevices18,
    Pic18::TConfigBytes, Pic18::TLayout, Pic18::TProgrammingGroup;

namespace {

const std::map<std::string, TGpDevice> &GputilsOlder() { return GputilsTable("gputils_pic18_older.txt"); }

// Rows that disagree with the assembler's data on purpose, with the reason.
struct TOlderException {
  std::vector<const char *> Who;
  const char *Control;
  const char *Reason;
};
const TOlderException OlderExceptions[] = {
    {{"PIC18F8620", "PIC18F8520"}, "ComboBox_T1OSCMX",
     "the assembler names no bit 1 in CONFIG3H of these chips (its default 0x03 sets it); the forms keep the "
     "Timer1 multiplexer setting, and a verify compares only the implemented bits"},
    {{"PIC18F4539", "PIC18F4439", "PIC18F2539", "PIC18F2439"}, "ComboBox_FOSC",
     "the assembler's default oscillator is HS (0x22); the forms' defaults keep the erased 111 (0x27)"},
    {{"PIC18F4320", "PIC18F4220", "PIC18F2320", "PIC18F2220", "PIC18F1320", "PIC18F1220"}, "ComboBox_FOSC",
     "the assembler's RC option is 1100; the forms' item for 11xx writes 1111, the same external RC oscillator"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_CP2", "the PIC18F458 form shows the 32 KB members' boxes"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_CP3", "as CheckBox_CP2"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_WRT2", "as CheckBox_CP2"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_WRT3", "as CheckBox_CP2"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_EBTR2", "as CheckBox_CP2"},
    {{"PIC18F448", "PIC18F248"}, "CheckBox_EBTR3", "as CheckBox_CP2"},
};

const TOlderException *OlderExceptionFor(const Pic18::TDeviceData &d, const Pic18::TConfigControl &row) {
  for (const TOlderException &e : OlderExceptions)
    for (const char *who : e.Who)
      if (std::string(d.DeviceName) == who && std::string(row.ControlName) == e.Control) return &e;
  return nullptr;
}

}  // namespace

// The device list holds the 36 names at the places the programmer's users
// know, each opening its own form; the device IDs are the forms' constants.
TEST(Pic18OldDeviceTable, NamesPlacesAndDeviceIds) {
  struct TRow {
    int Index;
    const char *Name;
    uint16_t DeviceId;
    const char *Model;  // "" for a form of its own
  };
  const TRow rows[] = {
      {63, "PIC18F242", 0x0024, "TForm_18F442"},   {64, "PIC18F248", 0x0040, "TForm_18F458"},
      {65, "PIC18F252", 0x0020, "TForm_18F452"},   {66, "PIC18F258", 0x0042, "TForm_18F458"},
      {67, "PIC18F442", 0x0025, ""},               {68, "PIC18F448", 0x0041, "TForm_18F458"},
      {69, "PIC18F452", 0x0021, ""},               {70, "PIC18F458", 0x0043, ""},
      {71, "PIC18F1220", 0x003F, "TForm_18F1320"}, {72, "PIC18F1320", 0x003E, ""},
      {73, "PIC18F2220", 0x002C, "TForm_18F4320"}, {74, "PIC18F2320", 0x0028, "TForm_18F4320"},
      {75, "PIC18F2331", 0x0047, "TForm_18F4331"}, {78, "PIC18F2431", 0x0046, "TForm_18F4431"},
      {79, "PIC18F2439", 0x0024, "TForm_18F4439"}, {86, "PIC18F2539", 0x0020, "TForm_18F4539"},
      {93, "PIC18F4220", 0x002D, "TForm_18F4320"}, {94, "PIC18F4320", 0x0029, ""},
      {95, "PIC18F4331", 0x0045, ""},              {98, "PIC18F4431", 0x0044, ""},
      {99, "PIC18F4439", 0x0025, ""},              {106, "PIC18F4539", 0x0021, ""},
      {117, "PIC18F6520", 0x0059, ""},             {118, "PIC18F6525", 0x0057, ""},
      {120, "PIC18F6585", 0x0053, ""},             {121, "PIC18F6620", 0x0033, ""},
      {122, "PIC18F6621", 0x0055, ""},             {125, "PIC18F6680", 0x0051, ""},
      {126, "PIC18F6720", 0x0031, ""},             {132, "PIC18F8520", 0x0058, ""},
      {133, "PIC18F8525", 0x0056, ""},             {135, "PIC18F8585", 0x0052, ""},
      {136, "PIC18F8620", 0x0032, ""},             {137, "PIC18F8621", 0x0054, ""},
      {140, "PIC18F8680", 0x0050, ""},             {141, "PIC18F8720", 0x0030, ""},
  };
  ASSERT_EQ(OlderDevices18().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TRow &row = rows[i];
    SCOPED_TRACE(row.Name);
    const Pic18::TDeviceData &d = OlderDevices18()[i];
    EXPECT_EQ(std::string(d.DeviceName), row.Name);
    EXPECT_EQ(TervantoDeviceNames().at(size_t(row.Index)), row.Name);
    EXPECT_EQ(d.DeviceId, row.DeviceId);
    EXPECT_EQ(std::string(d.ClassName), "TForm_" + d.ShortName());
    const TDeviceFormKind kind = DeviceFormKind(row.Name);
    EXPECT_EQ(kind.Device18, &d);
    EXPECT_EQ(kind.ClassName, d.ClassName);
    EXPECT_EQ(kind.Family, "18F");
    EXPECT_EQ(std::string(d.Model ? d.Model : ""), row.Model);
    if (d.Model) {
      // A sister behaves as its model: the same table, group and layout.
      const Pic18::TDeviceData *model = FindDevice18(std::string(d.Model).substr(6));
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(&model->Config(), &d.Config());
      EXPECT_EQ(model->Group, d.Group);
      EXPECT_EQ(model->Layout, d.Layout);
      EXPECT_EQ(model->Model, nullptr);
    }
  }
}

// What the programming relies on: panels of 8 KB whose count gives the
// size (truncated), the stream's panels rounded up, 8-byte rows in layout D,
// whole 512-byte blocks, 8-byte EEPROM blocks, the EEPROM at 0xF00000.
TEST(Pic18OldDeviceTable, RowsFitTheProgramming) {
  for (const Pic18::TDeviceData &d : OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    EXPECT_TRUE(d.Older());
    EXPECT_EQ(d.ProgramSize % 512, 0u);
    EXPECT_TRUE(d.EepromSize == 256 || d.EepromSize == 1024);
    EXPECT_EQ(d.EepromHexAddress, 0xF00000u);
    EXPECT_EQ(d.WriteBlock, 8u);
    if (d.Layout == TLayout::D) {
      EXPECT_EQ(d.PanelSize, 0u);
      EXPECT_EQ(d.Group, TProgrammingGroup::F4431);
    } else {
      EXPECT_EQ(d.PanelSize, 0x2000u);
      EXPECT_EQ(d.ProgramSize, uint32_t(d.PanelCount * 0x2000));
      EXPECT_EQ(d.StreamPanels(), (d.ProgramSize + 0x1FFF) / 0x2000);
      EXPECT_EQ(d.Layout == TLayout::C, d.Group == TProgrammingGroup::F4539);
      EXPECT_EQ(d.Layout == TLayout::B, d.Group == TProgrammingGroup::F8621);
    }
  }
  EXPECT_EQ(FindDevice18("PIC18F4439")->ProgramSize, 12288u);
  EXPECT_EQ(FindDevice18("PIC18F4439")->StreamPanels(), 2u);
  EXPECT_EQ(FindDevice18("PIC18F1220")->StreamPanels(), 1u);
}

// Sizes, ID and EEPROM ranges, implemented configuration bits and defaults
// agree with the assembler's data.
TEST(Pic18OldDeviceTable, EveryDeviceHasTheAssemblersMemoriesAndConfiguration) {
  ASSERT_EQ(GputilsOlder().size(), 36u);
  for (const Pic18::TDeviceData &d : OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    auto it = GputilsOlder().find(d.DeviceName);
    ASSERT_NE(it, GputilsOlder().end());
    const TGpDevice &g = it->second;
    EXPECT_EQ(d.ProgramSize, g.ProgramWords);  // bytes on PIC18
    EXPECT_EQ(g.IdFirst, IdAddress);
    EXPECT_EQ(g.IdLast, IdAddress + IdBytes - 1);
    ASSERT_TRUE(g.HasEeprom);
    EXPECT_EQ(g.EepromFirst, d.EepromHexAddress);
    EXPECT_EQ(g.EepromLast - g.EepromFirst + 1, d.EepromSize);
    // The bits of rows listed as exceptions are left to that list.
    TConfigBytes excepted{};
    for (const Pic18::TConfigControl &row : d.Config().Controls)
      if (OlderExceptionFor(d, row)) excepted[row.ConfigByte] |= row.FieldMask;
    for (int k = 0; k < ConfigByteCount; ++k) {
      SCOPED_TRACE("byte " + std::to_string(k));
      const TGpWord *w = GpByte(g, k);
      const uint8_t mask = w ? uint8_t(w->Mask) : 0, dflt = w ? uint8_t(w->Default) : 0;
      EXPECT_EQ(d.Implemented[size_t(k)], mask);
      const uint8_t compared = uint8_t(mask & ~excepted[size_t(k)]);
      EXPECT_EQ(d.DefaultConfig[size_t(k)] & compared, dflt & compared);
    }
  }
}

TEST(Pic18OldDeviceTable, EveryControlIsAnAssemblerSettingOrAListedException) {
  std::set<std::string> used;
  for (const Pic18::TDeviceData &d : OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    const TGpDevice &g = GputilsOlder().at(d.DeviceName);
    for (const Pic18::TConfigControl &row : d.Config().Controls) {
      const std::string why = RowAgainstGputils(d, row, GpByte(g, row.ConfigByte));
      if (const TOlderException *e = OlderExceptionFor(d, row)) {
        used.insert(std::string(d.DeviceName) + " " + e->Control);
        EXPECT_NE(why, "") << row.ControlName << ": an exception that is no longer needed";
      } else {
        EXPECT_EQ(why, "") << row.ControlName;
      }
    }
  }
  size_t listed = 0;
  for (const TOlderException &e : OlderExceptions) listed += e.Who.size();
  EXPECT_EQ(used.size(), listed);
}
