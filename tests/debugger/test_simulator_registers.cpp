// GpsimRegisterTable: every special register of six devices as a program
// reads it through each address the memory map gives it: after power-on,
// after 0xFF written through each of its addresses and after 0x00. The
// simulator reads what the device map's register table gives (power-on
// value, the configuration's lines of it, implemented and read-only bits);
// gpsim runs the same HEX file, and each of its readings that differs from
// the table is one of GpsimRegisterFaults (gpsim's fault, named with the
// data sheet's value). gpsim models no PIC18F8722, and the PIC16F84 stands
// in for the PIC16F84A.
//
// Registers the program leaves out, each for its reason: the indirect
// registers (a read or write reaches the register FSR names) and PCL (a
// write jumps); STATUS, whose flags the program's own instructions change
// and whose bank bits its reads select; INTCON is not written (0xFF would
// take an interrupt in gpsim; the instruction tests cover GIE); STKPTR is
// not written (a written stack pointer is not modelled); W is not read at
// power-on (it holds what the reads before left). TOSU, TOSH and TOSL read
// 0 whatever is written: with an empty stack there is no level for them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "GpsimRegisterFaults.h"
#include "GpsimSession.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unCodeDecoder.h"
#include "debugger/unPic18Simulator.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

struct TRegisterTableCase {
  const char *Device;
  // The program's configuration (PIC18 CONFIG directive): the lines of the
  // registers it decides.
  const char *Config;
};
void PrintTo(const TRegisterTableCase &Case, std::ostream *Out) { *Out << Case.Device; }

const TRegisterTableCase RegisterTableCases[] = {
    {"P16F877A", ""},
    {"P16F628A", ""},
    {"P16F84A", ""},
    {"P18F452", "OSC=HS, WDT=OFF, LVP=OFF"},
    // RA6 and RA7 on the crystal, PORTB digital: TRISA 0011 1111, ADCON1
    // --00 0111; no two-speed start-up: OSCCON 0100 1000.
    {"P18F4520", "OSC=HS, PBADEN=OFF, WDT=OFF, LVP=OFF"},
    // Both pins to port A, two-speed start-up, brown-out under software
    // control: TRISA 1111 1111, OSCCON 0100 0000, RCON 0101 1100 with SBOREN.
    {"P18F8722", "OSC=INTIO67, IESO=ON, BOREN=ON, WDT=OFF, LVP=OFF"},
};

bool IsIndirectRegister(const std::string &Name) {
  for (const char *prefix : {"INDF", "POSTINC", "POSTDEC", "PREINC", "PLUSW"})
    if (Name.rfind(prefix, 0) == 0) return true;
  return false;
}

// One read of the program: a MOVF of a register through one of its
// addresses, and what the register table gives.
struct TSfrRead {
  std::string Register;
  int32_t Address = 0;
  std::string When;
  uint32_t Expected = 0;
  int32_t Pc = 0;  // PIC16 words, PIC18 bytes
};

// The program of a device: its source and its reads.
class TSfrProgram {
public:
  explicit TSfrProgram(bool Pic18) : FPic18(Pic18) {}

  std::string Source(const std::string &Device, const std::string &Config) {
    std::string s = "\tprocessor p" + LowerCase(Device.substr(1)) + "\n";
    if (FPic18) {
      s += "\tconfig " + Config + "\n\torg 0\n\tgoto start\n\torg 0x20\nstart:\n";
      FWords = 0x10;
    } else {
      s += "\terrorlevel -302, -306\n\torg 0\n\tgoto start\n\torg 4\n\tretfie\nstart:\n";
      FWords = 5;
    }
    return s + FBody + (FPic18 ? "done:\tbra done\n\tend\n" : "\tclrf 3\ndone:\tgoto done\n\tend\n");
  }

  void Read(const std::string &Register, int32_t Address, const std::string &When, uint32_t Expected) {
    SelectBank(Address);
    FReads.push_back({Register, Address, When, Expected, int32_t(FBodyWords)});
    Emit("movf " + Operand(Address) + (FPic18 ? ", 0, 0" : ", w"));
  }
  void Write(int32_t Address, uint32_t Value) {
    SelectBank(Address);
    Emit("movlw 0x" + IntToHex(Value, 2));
    Emit("movwf " + Operand(Address) + (FPic18 ? ", 0" : ""));
  }
  // The reads with their instructions' addresses.
  std::vector<TSfrRead> Reads() const {
    std::vector<TSfrRead> out = FReads;
    for (TSfrRead &r : out) r.Pc = (FWords + r.Pc) * (FPic18 ? 2 : 1);
    return out;
  }
  int32_t EndPc() const { return (FWords + int32_t(FBodyWords) + (FPic18 ? 0 : 1)) * (FPic18 ? 2 : 1); }

private:
  void Emit(const std::string &Line) {
    FBody += "\t" + Line + "\n";
    ++FBodyWords;
  }
  // PIC16: RP1:RP0 by a write of STATUS; PIC18: every register lies in the
  // access bank.
  void SelectBank(int32_t Address) {
    if (FPic18) return;
    Emit("movlw 0x" + IntToHex(uint32_t((Address >> 7) << 5), 2));
    Emit("movwf 0x03");
  }
  std::string Operand(int32_t Address) const { return "0x" + IntToHex(uint32_t(Address & (FPic18 ? 0xFF : 0x7F)), 2); }

  bool FPic18;
  std::string FBody;
  size_t FBodyWords = 0;
  int32_t FWords = 0;
  std::vector<TSfrRead> FReads;
};

// A register's power-on value and bits as the table gives them, the
// configuration's line of it applied.
struct TSfrBits {
  uint32_t Value = 0, Mask = 0xFF, ReadOnly = 0;
};
TSfrBits TableBits(const TMcuInfo &Mcu, const TMcuInfo::TSpecialRegister &R,
                   const std::map<uint32_t, uint8_t> &Image) {
  TSfrBits b{uint32_t(R.Value), uint32_t(R.Mask), uint32_t(R.ReadOnly)};
  for (const TMcuInfo::TConfigReset &c : Mcu.ConfigResets) {
    if (c.Address != R.Address) continue;
    const auto given = Image.find(uint32_t(c.ConfigAddress));
    const int32_t config = given != Image.end() ? given->second : Mcu.ConfigDefault(c.ConfigAddress);
    if ((config & c.ConfigMask) != c.ConfigValue) continue;
    b.Value = uint32_t(c.Value);
    b.Mask = uint32_t(c.Mask);
    b.ReadOnly &= b.Mask;
    break;
  }
  return b;
}

class GpsimRegisterTable : public ::testing::TestWithParam<TRegisterTableCase> {};

TEST_P(GpsimRegisterTable, EveryRegisterReadsAsTheTableGivesThroughEachOfItsAddresses) {
  if (FindProgram("gpasm").empty()) GTEST_SKIP() << "gpasm is not installed";
  const std::string device = GetParam().Device;
  const bool pic18 = device.find("P18") != std::string::npos;
  auto mcu = LoadDevice(device);
  TTempDir dir;

  // The configuration bytes first, for the lines they select.
  std::map<uint32_t, uint8_t> image;
  TAssembledProgram probe;
  TSfrProgram empty(pic18);
  ASSERT_TRUE(AssembleProgram(dir, device, empty.Source(device, GetParam().Config), probe, "probe")) << probe.Error;
  std::string error;
  ASSERT_TRUE(ReadHexBytes(ReadFileBytes(probe.HexFile), image, error)) << error;

  TSfrProgram program(pic18);
  std::map<std::string, std::vector<int32_t>> addresses;
  for (const TMcuInfo::TSpecialRegister &r : mcu->SpecialRegisters) addresses[r.Name].push_back(r.Address);
  for (const TMcuInfo::TRegisterMirror &m : mcu->RegisterMirrors)
    if (const TMcuInfo::TSpecialRegister *r = mcu->SpecialRegisterAt(m.Home)) addresses[r->Name].push_back(m.Address);
  int registers = 0;
  for (const TMcuInfo::TSpecialRegister &r : mcu->SpecialRegisters) {
    const std::string &name = r.Name;
    if (IsIndirectRegister(name) || name == "PCL" || name == "STATUS") continue;
    ++registers;
    const TSfrBits bits = TableBits(*mcu, r, image);
    const bool tos = pic18 && name.rfind("TOS", 0) == 0;
    const bool w = pic18 && name == "WREG";
    if (!w)
      for (int32_t a : addresses[name]) program.Read(name, a, "at power-on", tos ? 0 : bits.Value);
    if (name == "INTCON" || name == "STKPTR") continue;
    for (int32_t through : addresses[name])
      for (uint32_t v : {0xFFu, 0x00u}) {
        program.Write(through, v);
        const uint32_t read = tos ? 0 : (v & bits.Mask & ~bits.ReadOnly) | (bits.Value & bits.ReadOnly);
        for (int32_t a : addresses[name])
          program.Read(name, a, "after 0x" + IntToHex(v, 2) + " through 0x" + IntToHex(uint32_t(through), 3), read);
      }
  }
  TAssembledProgram assembled;
  ASSERT_TRUE(AssembleProgram(dir, device, program.Source(device, GetParam().Config), assembled)) << assembled.Error;
  const std::vector<TSfrRead> reads = program.Reads();
  std::map<int32_t, const TSfrRead *> byPc;
  for (const TSfrRead &r : reads) byPc[r.Pc] = &r;
  EXPECT_GE(registers, pic18 ? 80 : 12);

  // The simulator.
  std::unique_ptr<TAbstractDebuger> sim;
  if (pic18)
    sim = std::make_unique<TPic18Simulator>(mcu.get());
  else
    sim = std::make_unique<TPic16Simulator>(mcu.get());
  sim->LoadDebugInfo(assembled.DbgFile);
  sim->Start();
  const int32_t wCell = pic18 ? 0xFE8 : 32767;
  int checked = 0;
  for (int n = 0; sim->PC != program.EndPc() && n < 100000; ++n) {
    const int32_t pc = sim->PC;
    ASSERT_EQ(sim->ExecuteInstruction(), 0) << "at 0x" << IntToHex(uint32_t(pc), 4);
    const auto read = byPc.find(pc);
    if (read == byPc.end()) continue;
    const TSfrRead &r = *read->second;
    EXPECT_EQ(sim->Registers[size_t(wCell)] & 0xFF, r.Expected)
        << r.Register << " through 0x" << IntToHex(uint32_t(r.Address), 3) << " " << r.When;
    ++checked;
  }
  EXPECT_EQ(checked, int(reads.size())) << "the simulator did not reach every read";

  // gpsim, where it models the device.
  const std::string processor = GpsimProcessor(device);
  if (device == "P18F8722") return;
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  TGpsimSession gpsim(processor, assembled.HexFile, GpsimWatchdogOff(device), long(reads.size()) * 6 + 100);
  TGpsimDump first;
  ASSERT_TRUE(gpsim.FirstDump(first)) << gpsim.Error;
  std::set<const TGpsimRegisterFault *> used;
  int compared = 0;
  TGpsimStep step;
  while (compared < int(reads.size()) && gpsim.NextStep(step)) {
    const auto read = byPc.find(step.PC);
    if (read == byPc.end()) continue;
    const TSfrRead &r = *read->second;
    int32_t value = -1;
    for (const TGpsimAccess &a : step.Writes)
      if (a.Address == (pic18 ? 0xFE8 : -1)) value = int32_t(a.Value);
    ASSERT_GE(value, 0) << "gpsim's MOVF of " << r.Register << " wrote no W: " << step.Text;
    ++compared;
    const uint32_t difference = uint32_t(value) ^ r.Expected;
    if (difference == 0) continue;
    const std::vector<const TGpsimRegisterFault *> rows = GpsimRegisterFaultsOf(device, r.Register, difference);
    used.insert(rows.begin(), rows.end());
    if (rows.empty())
      ADD_FAILURE() << r.Register << " through 0x" << IntToHex(uint32_t(r.Address), 3) << " " << r.When
                    << ": gpsim reads 0x" << IntToHex(uint32_t(value), 2) << ", the table gives 0x"
                    << IntToHex(r.Expected, 2) << "; no row of GpsimRegisterFaults names it";
  }
  EXPECT_EQ(compared, int(reads.size())) << "gpsim: " << gpsim.Error;
  for (int i = 0; i < GpsimRegisterFaultCount; ++i)
    if (device == GpsimRegisterFaults[i].Device)
      EXPECT_TRUE(used.count(&GpsimRegisterFaults[i]))
          << "gpsim agrees with the table now: " << GpsimRegisterFaults[i].Register << ": "
          << GpsimRegisterFaults[i].Reason;
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimRegisterTable, ::testing::ValuesIn(RegisterTableCases),
                         [](const ::testing::TestParamInfo<TRegisterTableCase> &Info) { return std::string(Info.param.Device); });

// Every row says why.
TEST(GpsimRegisterFaultRows, EveryRowNamesItsRegisterBitsAndReason) {
  for (int i = 0; i < GpsimRegisterFaultCount; ++i) {
    const TGpsimRegisterFault &f = GpsimRegisterFaults[i];
    SCOPED_TRACE(std::string(f.Device) + " " + f.Register);
    auto mcu = LoadDevice(f.Device);
    bool found = false;
    for (const TMcuInfo::TSpecialRegister &r : mcu->SpecialRegisters) found = found || r.Name == f.Register;
    EXPECT_TRUE(found) << "no such register in the map";
    EXPECT_NE(f.Bits, 0);
    EXPECT_GT(std::string(f.Reason).size(), 20u);
  }
}

}  // namespace
