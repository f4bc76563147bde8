// The device table of the PIC18 forms against the assembler's processor
// data (gpasm -p<device> -s, kept as a golden table that
// scripts/gputils-devices-pic18.sh regenerates on request), and the device
// list's names against the forms they open.
#include <gtest/gtest.h>

#include <set>

#include "Pic18Gputils.h"
#include "Program18Rig.h"
#include "programmer/unTervanto.h"

using Pic18::ConfigByteCount, Pic18::Devices18, Pic18::FindDevice18, Pic18::IdAddress, Pic18::IdBytes,
    Pic18::OlderDevices18, Pic18::TProgrammingGroup;

namespace {

const std::map<std::string, TGpDevice> &Gputils18() { return GputilsTable("gputils_pic18.txt"); }

// Rows that disagree with the assembler's data on purpose, each with its
// reason; `Who` is a device or a shape.
struct TException18 {
  const char *Who, *Control;
  const char *Reason;
};
const TException18 Exceptions18[] = {
    {"PIC18F2550", "ComboBox_ICPRT",
     "the 28-pin members keep the shape's dedicated ICD port setting, which only the 44-pin chips implement; "
     "verify compares byte 6 in the implemented bits"},
    {"PIC18F2455", "ComboBox_ICPRT", "as PIC18F2550"},
};

const TException18 *ExceptionFor18(const Pic18::TDeviceData &d, const Pic18::TConfigControl &row) {
  for (const TException18 &e : Exceptions18)
    if ((std::string(d.DeviceName) == e.Who || std::string(d.Config().Name) == e.Who) &&
        std::string(row.ControlName) == e.Control)
      return &e;
  return nullptr;
}

}  // namespace

TEST(Pic18NewDeviceTable, EveryDeviceHasTheAssemblersMemoriesAndConfiguration) {
  ASSERT_EQ(Gputils18().size(), 44u);
  ASSERT_EQ(Devices18().size(), 43u);
  for (const Pic18::TDeviceData &d : Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    auto it = Gputils18().find(d.DeviceName);
    ASSERT_NE(it, Gputils18().end());
    const TGpDevice &g = it->second;
    EXPECT_EQ(d.ProgramSize, g.ProgramWords);  // bytes on PIC18
    EXPECT_EQ(g.IdFirst, IdAddress);
    EXPECT_EQ(g.IdLast, IdAddress + IdBytes - 1);
    EXPECT_EQ(d.EepromSize, g.HasEeprom ? g.EepromLast - g.EepromFirst + 1 : 0u);
    if (g.HasEeprom) {
      EXPECT_EQ(g.EepromFirst, d.EepromHexAddress);
    }
    for (int k = 0; k < ConfigByteCount; ++k) {
      SCOPED_TRACE("byte " + std::to_string(k));
      const TGpWord *w = GpByte(g, k);
      const uint8_t mask = w ? uint8_t(w->Mask) : 0, dflt = w ? uint8_t(w->Default) : 0;
      EXPECT_EQ(d.Implemented[size_t(k)], mask);
      EXPECT_EQ(d.DefaultConfig[size_t(k)] & mask, dflt & mask);
      // The form shows every bit the chip implements.
      EXPECT_EQ(mask & ~d.ConfigMask[size_t(k)], 0);
    }
  }
}

TEST(Pic18NewDeviceTable, EveryControlIsAnAssemblerSettingOrAListedException) {
  std::set<std::string> used;
  for (const Pic18::TDeviceData &d : Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    const TGpDevice &g = Gputils18().at(d.DeviceName);
    for (const Pic18::TConfigControl &row : d.Config().Controls) {
      const std::string why = RowAgainstGputils(d, row, GpByte(g, row.ConfigByte));
      const TException18 *e = ExceptionFor18(d, row);
      if (e) {
        used.insert(std::string(e->Who) + " " + e->Control);
        EXPECT_NE(why, "") << row.ControlName << ": an exception that is no longer needed";
      } else {
        EXPECT_EQ(why, "") << row.ControlName;
      }
    }
  }
  EXPECT_EQ(used.size(), std::size(Exceptions18));
}

// PIC18F6410 opens the PIC18F6490 form: the chip matches that form's
// memories and configuration.
TEST(Pic18NewDeviceTable, PIC18F6410MatchesThe6490Form) {
  const Pic18::TDeviceData *d = FindDevice18("PIC18F6410");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->DeviceName), "PIC18F6490");
  EXPECT_EQ(FindDevice18("18f6410"), d);
  const TGpDevice &g = Gputils18().at("PIC18F6410");
  EXPECT_EQ(d->ProgramSize, g.ProgramWords);
  EXPECT_FALSE(g.HasEeprom);
  EXPECT_EQ(d->EepromSize, 0);
  for (int k = 0; k < ConfigByteCount; ++k) {
    const TGpWord *w = GpByte(g, k);
    EXPECT_EQ(d->Implemented[size_t(k)], w ? w->Mask : 0) << k;
  }
  const TDeviceFormKind kind = DeviceFormKind("PIC18F6410");
  EXPECT_EQ(kind.Device18, d);
  EXPECT_EQ(kind.ClassName, "TForm_18F6490");
}

// The rows keep what the programming relies on; the device list opens a
// form for every device of the table, of the older template's table and for
// no other PIC18 name.
TEST(Pic18NewDeviceTable, RowsFitTheProgrammingAndTheList) {
  std::set<std::string> names;
  for (const Pic18::TDeviceData &d : Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    names.insert(d.DeviceName);
    EXPECT_EQ(std::string(d.ClassName), "TForm_" + d.ShortName());
    EXPECT_EQ(d.ProgramSize % 512, 0u);
    EXPECT_EQ(d.ProgramSize % d.WriteBlock, 0u);
    EXPECT_EQ(d.WriteBlock % (2u * d.TableWritesPerPacket), 0u);
    EXPECT_TRUE(d.EepromSize == 0 || d.EepromSize == 256 || d.EepromSize == 1024);
    const bool eepromGroup = d.Group == TProgrammingGroup::F8722 || d.Group == TProgrammingGroup::F4680;
    EXPECT_EQ(d.HasEeprom(), eepromGroup);
    EXPECT_EQ(&ShapeConfig(d.Shape), &d.Config());
    const TDeviceFormKind kind = DeviceFormKind(d.DeviceName);
    EXPECT_EQ(kind.Device18, &d);
    EXPECT_EQ(kind.Family, "18F");
  }
  EXPECT_EQ(names.size(), 43u);
  for (const Pic18::TDeviceData &d : OlderDevices18()) names.insert(d.DeviceName);
  int withForm = 0;
  for (const std::string &n : TervantoDeviceNames()) {
    if (n.rfind("PIC18", 0) != 0) continue;
    const TDeviceFormKind kind = DeviceFormKind(n);
    EXPECT_EQ(kind.HasForm(), names.count(n) || n == "PIC18F6410") << n;
    withForm += kind.HasForm();
  }
  EXPECT_EQ(withForm, 80);
}
