// The simulated in-circuit debugger starts a chip as its reset leaves it:
// the port direction (TRIS) registers make every pin an input, on every
// device the simulated debugger serves. gpsim is the oracle where it models
// the device; where gpsim's port models differ from the chips' data sheets,
// one row below says why. (Every chip started with its TRIS registers at
// 0x00, every pin an output.)
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "IcdDbgRig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

// A program that jumps to itself: GOTO 0 (PIC16), BRA $ (PIC18).
std::string SelfLoop(bool pic18) {
  return HexOf(pic18 ? std::vector<uint8_t>{0xFF, 0xD7} : std::vector<uint8_t>{0x00, 0x28}) + HexEnd();
}

// The devices the simulated debugger serves: those of the ICD database's
// 16F, 18F and 18FJ families that have a device map, with their family's
// database record.
struct TServed {
  std::string Name;  // "PIC16F877A"
  std::string Map;   // "P16F877A"
  int32_t Family;
  std::vector<TSfrEntry> Sfrs;
};
std::vector<TServed> ServedDevices(TDbgRig &rig) {
  std::vector<TServed> out;
  for (int32_t family : {int32_t(Family16F), int32_t(Family18F), int32_t(Family18FJ)})
    for (const TDEVchipData &d : rig.Files.FamilySlots[size_t(family)]) {
      const std::string map = "P" + d.Name.substr(3);
      if (fs::exists(std::string(KOLVA_DATA_DIR) + "/Defs/" + map + ".qdx")) out.push_back({d.Name, map, family, d.SFRRegs});
    }
  return out;
}

// The port direction registers of a device's register list.
std::vector<TSfrEntry> TrisRegisters(const TServed &d) {
  std::vector<TSfrEntry> tris;
  for (const TSfrEntry &s : d.Sfrs)
    if (s.Name.rfind("TRIS", 0) == 0) tris.push_back(s);
  return tris;
}

// gpsim's registers at reset: address -> value ("--" cells left out).
std::map<uint32_t, int> GpsimAtReset(const std::string &processor, const std::string &hex, bool &ok) {
  TTempDir dir;
  const std::string script = dir.Write("reset.stc", "dump r\nquit\n");
  std::string out;
  TRunOptions options;
  options.TimeoutSeconds = 60;
  ok = RunProgram({"gpsim", "-i", "-p", processor, "-c", script, hex}, &out, options) == 0;
  std::map<uint32_t, int> cells;
  static const std::regex row("^([0-9a-f]{4}):((?:\\s+(?:[0-9a-f]{2}|--)){16})");
  std::istringstream lines(out);
  std::string l;
  std::smatch m;
  while (std::getline(lines, l)) {
    if (!std::regex_search(l, m, row)) continue;
    const uint32_t base = uint32_t(std::stoul(m[1], nullptr, 16));
    std::istringstream cellText(m[2]);
    std::string c;
    for (uint32_t i = 0; cellText >> c; ++i)
      if (c != "--") cells[base + i] = int(std::stoul(c, nullptr, 16));
  }
  ok = ok && !cells.empty();
  return cells;
}

// The processors gpsim models.
std::set<std::string> GpsimProcessors() {
  TTempDir dir;
  std::string out;
  RunProgram({"gpsim", "-i", "-c", dir.Write("list.stc", "processor list\nquit\n")}, &out);
  std::set<std::string> names;
  std::istringstream words(out);
  for (std::string w; words >> w;)
    if (w.rfind("pic", 0) == 0) names.insert(w.substr(3));
  return names;
}

// Where gpsim's port models differ from the chips: the data sheets' reset
// value of the register, and why.
struct TGpsimDifference {
  std::vector<std::string> Devices;
  const char *Register;
  int DataSheet;
  const char *Reason;
};
const TGpsimDifference GpsimDifferences[] = {
    {{"PIC16F630", "PIC16F676", "PIC16F684"}, "TRISC", 0x3F,
     "the chip has RC0-RC5 (--11 1111); gpsim's port C has 8 pins"},
    {{"PIC16F716", "PIC16F83", "PIC16F84"}, "TRISA", 0x1F, "the chip has RA0-RA4 (---1 1111); gpsim's port A has 6"},
    {{"PIC16F818", "PIC16F819", "PIC16F87", "PIC16F88", "PIC16F882", "PIC16F883", "PIC16F884", "PIC16F886",
      "PIC16F887"},
     "TRISA", 0xFF, "the chip has RA0-RA7, RA6 and RA7 on the oscillator pins (1111 1111); gpsim's port A has 6"},
    {{"PIC16F882", "PIC16F883", "PIC16F886", "PIC16F913", "PIC16F916"}, "TRISE", 0x08,
     "the chip's port E is RE3 alone (---- 1---); gpsim gives it 8 pins (PIC16F913/916: bit 2)"},
    {{"PIC16F884", "PIC16F887"}, "TRISE", 0x0F, "the chip has RE0-RE3 (---- 1111); gpsim's port E has 8 pins"},
    {{"PIC18F1220", "PIC18F1320"}, "TRISA", 0xDF,
     "RA5 is the MCLR input, without a direction bit (11-1 1111); gpsim has RA0-RA6"},
    {{"PIC18F2221", "PIC18F2321", "PIC18F4221", "PIC18F4321"}, "TRISA", 0xFF,
     "the chip has RA0-RA7, RA6 and RA7 on the oscillator pins (1111 1111); gpsim's port A has 7"},
    {{"PIC18F2455", "PIC18F2550", "PIC18F4455", "PIC18F4550"}, "TRISC", 0xC7,
     "the chip has no RC3, and RC4 and RC5 are the USB lines, inputs without direction bits (11-- -111); gpsim "
     "gives port C 8 pins"},
};

const TGpsimDifference *GpsimDifferenceOf(const std::string &device, const std::string &reg) {
  for (const TGpsimDifference &d : GpsimDifferences)
    if (reg == d.Register)
      for (const std::string &n : d.Devices)
        if (n == device) return &d;
  return nullptr;
}

}  // namespace

// Through the link, as kolvaIDE's debugger reads the chip halted at its
// entry: the TRIS registers hold what gpsim shows at reset, on every device
// both serve (except the rows above, where they hold the data sheet's).
TEST(IcdSimResetValues, TheTrisRegistersAtEntryAreGpsimsAtReset) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::set<std::string> modelled = GpsimProcessors();
  ASSERT_FALSE(modelled.empty());
  TTempDir dir;
  TDbgRig rig;
  std::set<const TGpsimDifference *> used;
  int devices = 0;
  for (const TServed &d : ServedDevices(rig)) {
    const std::string part = LowerCase(d.Name.substr(3));
    if (!modelled.count(part)) continue;
    SCOPED_TRACE(d.Name);
    const bool pic18 = d.Family != Family16F;
    const std::string hex = dir.Write(d.Map + ".hex", SelfLoop(pic18));
    bool ok = false;
    const std::map<uint32_t, int> gpsim = GpsimAtReset("p" + part, hex, ok);
    ASSERT_TRUE(ok) << "gpsim did not run " << d.Name;
    ASSERT_TRUE(rig.Attach(d.Name, d.Map, SelfLoop(pic18)));
    ASSERT_TRUE(rig.Open());
    rig.Dbg.ReadRange = {true, true, 0, 0};
    rig.Dbg.FetchRam();
    const std::vector<TSfrEntry> tris = TrisRegisters(d);
    ASSERT_FALSE(tris.empty());
    for (const TSfrEntry &t : tris) {
      SCOPED_TRACE(t.Name);
      const auto g = gpsim.find(t.Address);
      ASSERT_NE(g, gpsim.end()) << "gpsim has no register at 0x" << IntToHex(t.Address, 3);
      const int read = rig.Dbg.RamByte(int32_t(t.Address));
      if (const TGpsimDifference *diff = GpsimDifferenceOf(d.Name, t.Name)) {
        used.insert(diff);
        EXPECT_NE(g->second, diff->DataSheet) << "gpsim agrees now: " << diff->Reason;
        EXPECT_EQ(read, diff->DataSheet) << diff->Reason;
      } else {
        EXPECT_EQ(read, g->second);
      }
    }
    rig.Close();
    ++devices;
  }
  EXPECT_GE(devices, 60);
  EXPECT_EQ(used.size(), std::size(GpsimDifferences)) << "a row of the differences no longer applies";
}

// Every device the simulated debugger serves, gpsim's or not, starts with
// every TRIS register of its register list set (its pins inputs): the
// device maps give a reset value for each of them.
TEST(IcdSimResetValues, EveryServedDeviceStartsWithItsPinsAsInputs) {
  TDbgRig rig;
  const std::vector<TServed> served = ServedDevices(rig);
  ASSERT_GE(served.size(), 200u);
  for (const TServed &d : served) {
    SCOPED_TRACE(d.Name);
    TMcuInfo map;
    ASSERT_EQ(map.LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + d.Map + ".qdx"), TMcuInfo::lfOk);
    TSimIcdFirmware firmware(map, d.Map, d.Family);
    std::string error;
    ASSERT_TRUE(firmware.LoadHex(SelfLoop(d.Family != Family16F), error)) << error;
    const std::vector<TSfrEntry> tris = TrisRegisters(d);
    ASSERT_FALSE(tris.empty());
    for (const TSfrEntry &t : tris) EXPECT_NE(firmware.Target().ReadRegister(int32_t(t.Address)) & 0xFF, 0) << t.Name;
  }
}

// Where gpsim starts a register other than the data sheets (the device
// maps' value): on every device that has the register, or on the devices
// named; DataSheet -1: the map's value, whatever the device.
const TGpsimDifference GpsimPowerOnDifferences[] = {
    {{}, "IPR1", -1, "gpsim starts IPR1 at 0; the data sheets: 1 in every bit (every interrupt of high priority)"},
    {{}, "IPR2", -1, "gpsim starts IPR2 at 0; the data sheets: 1 in every bit"},
    {{}, "IPR3", -1, "gpsim starts IPR3 at 0; the data sheets: 1 in every bit"},
    {{}, "LVDCON", 0x05, "gpsim starts LVDCON at 0; the data sheets: --00 0101"},
    {{}, "HLVDCON", 0x05, "gpsim starts HLVDCON at 0; the data sheets: 0-00 0101"},
    {{"PIC18F2420", "PIC18F2520", "PIC18F4420", "PIC18F4520"}, "BAUDCON", 0x40,
     "gpsim starts BAUDCON at 0; the receiver is idle at power-on, RCIDL 1 (0100 0-00)"},
    {{"PIC16F627A", "PIC16F628A", "PIC16F648A"}, "PCON", 0x08,
     "gpsim has no OSCF (PCON<3>: 1 after a power-on reset, ---- 1-0x)"},
    {{"PIC18F6520"}, "INTCON2", 0xFF, "the chip's INTCON2 has INTEDG3 and INT3IP (1111 1111); gpsim's has not"},
    {{"PIC16F882", "PIC16F883", "PIC16F886"}, "ANSEL", 0x1F,
     "the chip has ANS0-ANS4 (ANS7-ANS5 not implemented: 0001 1111); gpsim keeps eight bits"},
    {{"PIC16F882", "PIC16F883", "PIC16F884", "PIC16F886", "PIC16F887"}, "ANSELH", 0x3F,
     "the chip has ANS8-ANS13 (--11 1111); gpsim keeps eight bits"},
    {{"PIC16F631"}, "ANSEL", 0xF3, "the chip has ANS7-ANS4, ANS1 and ANS0 (1111 --11); gpsim keeps eight bits"},
    {{"PIC16F913", "PIC16F916"}, "ANSEL", 0x1F,
     "the 28-pin chips have ANS0-ANS4 (---1 1111); gpsim keeps eight bits"},
    {{"PIC18F2420", "PIC18F2520", "PIC18F4420", "PIC18F4520"}, "OSCCON", 0x40,
     "without a two-speed start-up (IESO 0, as the erased chip has it) the chip leaves reset with the primary "
     "oscillator running, OSTS 1 (0100 1000); gpsim starts OSTS at 0 whatever the configuration"},
};
// Registers of a map that gpsim's model of the device does not have.
const TGpsimDifference GpsimMissingRegisters[] = {
    {{"PIC18F248", "PIC18F258", "PIC18F448", "PIC18F458"}, "IPR3", 0xFF,
     "gpsim's model of the CAN devices has no IPR3 (the CAN interrupts' priorities, 1111 1111)"},
};

const TGpsimDifference *GpsimRowOf(const TGpsimDifference *Rows, size_t Count, const std::string &Device,
                                   const std::string &Register) {
  for (size_t i = 0; i < Count; ++i) {
    if (Register != Rows[i].Register) continue;
    if (Rows[i].Devices.empty()) return &Rows[i];
    for (const std::string &n : Rows[i].Devices)
      if (n == Device) return &Rows[i];
  }
  return nullptr;
}

// The power-on values a device map gives beside the port direction
// registers are what gpsim shows at reset, on every device gpsim models,
// but where a row above names gpsim's difference, and the simulated chip
// (the instruction simulators' power-on) starts with them.
TEST(IcdSimResetValues, EveryOtherPowerOnValueOfAMapIsGpsimsAtReset) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::set<std::string> modelled = GpsimProcessors();
  ASSERT_FALSE(modelled.empty());
  // gpsim's register dump of these parts shows no STATUS and OPTION_REG.
  const std::set<std::string> noCoreInDump = {"P16CR83", "P16CR84"};
  TTempDir dir;
  int devices = 0, registers = 0;
  std::set<const TGpsimDifference *> used;
  for (const fs::directory_entry &e : fs::directory_iterator(std::string(KOLVA_DATA_DIR) + "/Defs")) {
    const std::string map = e.path().stem().string();
    if (e.path().extension() != ".qdx" || map.size() < 4 || map[0] != 'P') continue;
    const std::string part = LowerCase(map.substr(1));
    if (!modelled.count(part) || noCoreInDump.count(map)) continue;
    SCOPED_TRACE(map);
    TMcuInfo mcu;
    ASSERT_EQ(mcu.LoadFromFile(e.path().string()), TMcuInfo::lfOk);
    const bool pic18 = part.rfind("18", 0) == 0;
    const std::string hex = dir.Write(map + ".hex", SelfLoop(pic18));
    bool ok = false;
    const std::map<uint32_t, int> gpsim = GpsimAtReset("p" + part, hex, ok);
    ASSERT_TRUE(ok) << "gpsim did not run " << map;
    TSimIcdFirmware firmware(mcu, map, pic18 ? Family18F : Family16F);
    std::string error;
    ASSERT_TRUE(firmware.LoadHex(SelfLoop(pic18), error)) << error;
    const std::string chip = "PIC" + map.substr(1);
    for (const TMcuInfo::TResetValue &r : mcu.ResetValues) {
      // A register whose value the configuration decides: the line of the
      // erased chip's configuration.
      int32_t value = r.Value;
      for (auto c = mcu.ConfigResets.rbegin(); c != mcu.ConfigResets.rend(); ++c)
        if (c->Address == r.Address && (mcu.ConfigDefault(c->ConfigAddress) & c->ConfigMask) == c->ConfigValue)
          value = c->Value;
      EXPECT_EQ(firmware.Target().ReadRegister(r.Address) & 0xFF, value) << IntToHex(uint32_t(r.Address), 3);
      const TMcuInfo::TSpecialRegister *sfr = mcu.SpecialRegisterAt(r.Address);
      const std::string sfrName = sfr ? sfr->Name : std::string();
      const auto g = gpsim.find(uint32_t(r.Address));
      if (g == gpsim.end()) {
        const TGpsimDifference *row = GpsimRowOf(GpsimMissingRegisters, std::size(GpsimMissingRegisters), chip, sfrName);
        EXPECT_TRUE(row) << "gpsim has no register at 0x" << IntToHex(uint32_t(r.Address), 3);
        if (row) used.insert(row);
        continue;
      }
      if (value == g->second) continue;
      if (const TGpsimDifference *row =
              GpsimRowOf(GpsimPowerOnDifferences, std::size(GpsimPowerOnDifferences), chip, sfrName)) {
        used.insert(row);
        if (row->DataSheet >= 0) EXPECT_EQ(r.Value, row->DataSheet) << sfrName << ": " << row->Reason;
        continue;
      }
      // The port direction registers and their rows are the test above's.
      const std::string inc = ReadFileBytes("/usr/share/gputils/header/p" + part + ".inc");
      const std::regex name("\\n(\\w+)\\s+EQU\\s+H'0*" + IntToHex(uint32_t(r.Address), 1) + "'", std::regex::icase);
      std::smatch m;
      const bool portDirection = std::regex_search(inc, m, name) &&
                                 (m[1].str().rfind("TRIS", 0) == 0 || m[1].str().rfind("DDR", 0) == 0);
      EXPECT_TRUE(portDirection) << "0x" << IntToHex(uint32_t(r.Address), 3) << ": map " << r.Value << ", gpsim "
                                 << g->second;
    }
    registers += int(mcu.ResetValues.size());
    ++devices;
  }
  EXPECT_GE(devices, 85);
  EXPECT_GE(registers, 500);
  EXPECT_EQ(used.size(), std::size(GpsimPowerOnDifferences) + std::size(GpsimMissingRegisters))
      << "a row of the differences no longer applies";
}
