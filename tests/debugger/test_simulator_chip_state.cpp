// The simulators hold the chip's state from power-on to the end of a run:
// - every register starts at its power-on value from the device map, and a
//   Start again gives them again;
// - a register reads back only its implemented bits, and data memory the
//   device does not have reads 0, through instructions and through the
//   debug windows' writes;
// - a run ends at a jump to itself, whole address compared (a PIC16 GOTO
//   to the same low bits in another page goes on);
// - a run stops at an instruction the simulator does not model and says
//   which and where;
// - a compiled program that ends in a loop without statements ends a Run on
//   both families, and what it reads before writing is what gpsim reads.
// The commands are called as the main window calls them: again while they
// return 1.
#include <gtest/gtest.h>

#include <memory>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

std::unique_ptr<TAbstractDebuger> ChipStateSimulator(const std::string &Device, TMcuInfo *Mcu) {
  if (Device.find("P18") != std::string::npos) return std::make_unique<TPic18Simulator>(Mcu);
  return std::make_unique<TPic16Simulator>(Mcu);
}

// The main window's loop: the command is called while it returns 1 (at most
// Calls times); the number of calls, or -1 when it never finished.
template <class F>
int WindowCommand(TAbstractDebuger &Sim, F Operation, int Calls = 2000) {
  Sim.Running = true;
  for (int n = 1; n <= Calls; ++n)
    if (Operation() != 1) {
      Sim.Running = false;
      return n;
    }
  Sim.Running = false;
  return -1;
}
int WindowRun(TAbstractDebuger &Sim) { return WindowCommand(Sim, [&] { return Sim.Run(); }); }

// A program that jumps to itself at its first word.
std::string ChipStateSelfLoop(const TTempDir &Dir, bool Pic18) {
  TImageBuilder image(Pic18);
  image.Code(0, Pic18 ? uint16_t(0xD7FF) : Word16(p16GOTO, 0), 1);
  return image.Save(Dir);
}

struct TPowerOnCase {
  const char *Device;
  int32_t Address;
  int32_t Value;
  const char *Register;
};
// Data sheets, "Special function register summary" (value on power-on
// reset; "x" bits read 0 here as in gpsim).
const TPowerOnCase ChipStatePowerOnCases[] = {
    {"P16F877A", 0x003, 0x18, "STATUS: TO, PD set"},
    {"P16F877A", 0x081, 0xFF, "OPTION_REG"},
    {"P16F877A", 0x085, 0x3F, "TRISA: six pins"},
    {"P16F877A", 0x086, 0xFF, "TRISB"},
    {"P16F877A", 0x089, 0x07, "TRISE: pins only, PSPMODE clear"},
    {"P16F877A", 0x092, 0xFF, "PR2"},
    {"P16F877A", 0x098, 0x02, "TXSTA: TRMT"},
    {"P16F877A", 0x00A, 0x00, "PCLATH"},
    {"P16F628A", 0x003, 0x18, "STATUS"},
    {"P16F628A", 0x086, 0xFF, "TRISB"},
    {"P16F628A", 0x081, 0xFF, "OPTION_REG"},
    {"P18F452", 0xF93, 0xFF, "TRISB"},
    {"P18F452", 0xF92, 0x7F, "TRISA: seven pins"},
    {"P18F452", 0xFD0, 0x1C, "RCON: RI, TO, PD"},
    {"P18F452", 0xFD5, 0xFF, "T0CON"},
    {"P18F452", 0xFF1, 0xF5, "INTCON2"},
    {"P18F452", 0xFF0, 0xC0, "INTCON3"},
    {"P18F452", 0xFD8, 0x00, "STATUS"},
    {"P18F4520", 0xF93, 0xFF, "TRISB"},
    {"P18F4520", 0xFD0, 0x1C, "RCON"},
    {"P18F4520", 0xFAC, 0x02, "TXSTA"},
    {"P16F877A", 0x09C, 0x07, "CMCON: comparators off"},
    {"P16F877A", 0x181, 0xFF, "OPTION_REG through bank 3"},
    {"P16F877A", 0x186, 0xFF, "TRISB through bank 3"},
    {"P16F628A", 0x08E, 0x08, "PCON: OSCF"},
    {"P16F84A", 0x085, 0x1F, "TRISA: five pins"},
    {"P18F452", 0xF9F, 0xFF, "IPR1"},
    {"P18F452", 0xFA2, 0x1F, "IPR2: ---1 1111"},
    {"P18F452", 0xFD2, 0x05, "LVDCON: --00 0101"},
    {"P18F4520", 0xFB4, 0x07, "CMCON"},
    {"P18F4520", 0xFB8, 0x40, "BAUDCON: RCIDL"},
    {"P18F4520", 0xFD3, 0x48, "OSCCON: 0100 q000, no two-speed start-up on the erased chip"},
    {"P18F4520", 0xF9F, 0xFF, "IPR1"},
    {"P18F4520", 0xFA2, 0xDF, "IPR2: 11-1 1111"},
    {"P18F4520", 0xFD2, 0x05, "HLVDCON: 0-00 0101"},
    {"P18F4520", 0xFC1, 0x00, "ADCON1: PBADEN on the erased chip, PORTB analog"},
    {"P18F4520", 0xF92, 0x7F, "TRISA: the erased chip's RC oscillator takes RA7"},
    {"P18F8722", 0xFB4, 0x07, "CMCON"},
    {"P18F8722", 0xF77, 0xFF, "PR4"},
    {"P18F8722", 0xF7E, 0x40, "BAUDCON1"},
    {"P18F8722", 0xFD3, 0x48, "OSCCON"},
    {"P18F8722", 0xFA5, 0xFF, "IPR3"},
};

TEST(SimulatorPowerOn, EveryRegisterStartsAtItsPowerOnValueAndAStartGivesThemAgain) {
  for (const TPowerOnCase &c : ChipStatePowerOnCases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Register);
    TTempDir dir;
    auto mcu = LoadDevice(c.Device);
    auto sim = ChipStateSimulator(c.Device, mcu.get());
    sim->LoadDebugInfo(ChipStateSelfLoop(dir, c.Device[1] == '1' && c.Device[2] == '8'));
    sim->Start();
    EXPECT_EQ(sim->ReadRegister(c.Address), c.Value);
    // What the program or the RAM window changed, the next Start resets.
    sim->Registers[size_t(c.Address)] = uint16_t(c.Value ^ 0x5A);
    sim->Start();
    EXPECT_EQ(sim->ReadRegister(c.Address), c.Value);
  }
}

TEST(SimulatorPowerOn, TheStatusFlagsFollowThePowerOnStatus) {
  TTempDir dir;
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  sim.LoadDebugInfo(ChipStateSelfLoop(dir, false));
  sim.Status.C = 1;
  sim.Status.Z = 1;
  sim.Start();
  EXPECT_EQ(sim.Status.C, 0);
  EXPECT_EQ(sim.Status.Z, 0);
  // An instruction that folds the flags keeps TO and PD.
  sim.UpdateStatusFlags(1, 1, aluAdd);
  EXPECT_EQ(sim.ReadRegister(3) & 0x18, 0x18);
}

// The configuration bytes of the HEX file decide what they decide on the
// chip: RA6 and RA7 with their TRISA bits belong to the oscillator unless
// its mode leaves them to port A (also on a device of no data sheet
// table, by the modes' names), PBADEN gives ADCON1's PCFG, IESO OSTS,
// BOREN SBOREN. A written TRISA keeps the port's bits only.
TEST(SimulatorPowerOn, TheConfigurationOfTheHexFileDecidesWhatItDecidesOnTheChip) {
  if (FindProgram("gpasm").empty()) GTEST_SKIP() << "gpasm is not installed";
  struct TCase {
    const char *Device, *Config;
    int32_t Address, Value, AfterFF;
    const char *Register;
  };
  const TCase cases[] = {
      {"P18F4520", "OSC=HS, PBADEN=OFF", 0xFC1, 0x07, 0x3F, "ADCON1: PORTB digital"},
      {"P18F4520", "OSC=HS", 0xFC1, 0x00, 0x3F, "ADCON1: PORTB analog"},
      {"P18F4520", "OSC=HS", 0xF92, 0x3F, 0x3F, "TRISA: RA6 and RA7 the crystal's"},
      {"P18F4520", "OSC=HS", 0xF89, 0x00, 0x3F, "LATA"},
      {"P18F4520", "OSC=INTIO67", 0xF92, 0xFF, 0xFF, "TRISA: both pins port A's"},
      {"P18F4520", "OSC=INTIO7", 0xF92, 0xBF, 0xBF, "TRISA: RA7 port A's"},
      {"P18F4520", "OSC=ECIO6", 0xF92, 0x7F, 0x7F, "TRISA: RA6 port A's"},
      {"P18F4520", "OSC=HS, IESO=ON", 0xFD3, 0x40, 0xF3, "OSCCON: two-speed start-up, OSTS 0"},
      {"P18F4520", "BOREN=ON", 0xFD0, 0x5C, 0xDF, "RCON: SBOREN"},
      {"P18F4520", "BOREN=SBORDIS", 0xFD0, 0x1C, 0x9F, "RCON: no SBOREN"},
      {"P18F8722", "OSC=HS", 0xF92, 0x3F, 0x3F, "TRISA"},
      {"P18F26K22", "FOSC=HSHP", 0xF92, 0x3F, 0x3F, "TRISA of a device of no table"},
      {"P18F26K22", "FOSC=INTIO67", 0xF92, 0xFF, 0xFF, "TRISA of a device of no table"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Config + ": " + c.Register);
    TTempDir dir;
    const std::string source = std::string("\tprocessor p") + LowerCase(std::string(c.Device).substr(1)) +
                               "\n\tconfig " + c.Config + "\n\torg 0\n\tmovlw 0xFF\n\tmovwf 0x" +
                               IntToHex(uint32_t(c.Address & 0xFF), 2) + ", 0\nl:\tbra l\n\tend\n";
    TAssembledProgram program;
    ASSERT_TRUE(AssembleProgram(dir, c.Device, source, program)) << program.Error;
    auto mcu = LoadDevice(c.Device);
    TPic18Simulator sim(mcu.get());
    sim.LoadDebugInfo(program.DbgFile);
    sim.Start();
    sim.PC = 0;
    EXPECT_EQ(sim.ReadRegister(c.Address), c.Value);
    ASSERT_EQ(sim.ExecuteInstruction(), 0);
    ASSERT_EQ(sim.ExecuteInstruction(), 0);
    EXPECT_EQ(sim.ReadRegister(c.Address), c.AfterFF) << "after 0xFF written";
  }
}

// A compiled program's interrupt routine, entered by Jump To Interrupt
// between the load of a constant into W and its store: the PIC18 routine
// ends in RETFIE FAST and saves no W of its own, the PIC16 one saves W, so
// the store writes the constant on both, and a Run goes on to the end.
class InterruptedCompiledProgram : public ::testing::TestWithParam<const char *> {};

TEST_P(InterruptedCompiledProgram, TheStoreAfterTheInterruptWritesTheMainLinesW) {
  const std::string device = GetParam();
  const bool pic18 = device.find("P18") != std::string::npos;
  TTempDir dir;
  const TE2eBuild build = BuildProgram(dir, device, 8, R"(program main;
var
  vc, vi, vk: byte;
procedure interrupt;
begin
  vi := vi + 77;
  vk := vi xor $5A;
end;
begin
  vc := 9;
  vc := vc + 1;
  while true do ;
end.
)");
  ASSERT_EQ(build.Status, 0) << build.Output;
  auto mcu = LoadDevice(device);
  auto sim = ChipStateSimulator(device, mcu.get());
  sim->LoadDebugInfo(build.DbgFile);
  sim->Start();
  const int32_t vc = VariableAddress(build.DbgFile, "vc");
  // Step to the store of 9 into vc: the instruction after MOVLW 9.
  int steps = 0;
  for (;; ++steps) {
    ASSERT_LT(steps, 200) << "no MOVLW 9 before a store to vc";
    const int32_t index = sim->RecordIndex();
    ASSERT_GE(index, 0);
    const TCodeWord &w = sim->CodeWords()[size_t(index)];
    const bool movlw9 = pic18 ? (w.Word == 0x0E09) : (w.Word == 0x3009);
    ASSERT_EQ(sim->ExecuteInstruction(), 0);
    if (movlw9) break;
  }
  const int32_t storeAt = sim->PC;
  sim->JumpToInterrupt(pic18 ? 8 : 4);
  sim->Running = true;
  for (int n = 0; sim->PC != storeAt && n < 2000; ++n) ASSERT_EQ(sim->ExecuteInstruction(), 0);
  ASSERT_EQ(sim->PC, storeAt);
  EXPECT_EQ(sim->ReadRegister(VariableAddress(build.DbgFile, "vi")), 77) << "the routine ran";
  EXPECT_GT(WindowRun(*sim), 0);
  EXPECT_EQ(sim->ReadRegister(vc), 10);
}

INSTANTIATE_TEST_SUITE_P(Devices, InterruptedCompiledProgram, ::testing::Values("P16F877A", "P18F452"));

// Writes through an instruction (PIC16: MOVWF with the bank selected by
// hand; PIC18: MOVWF to the access bank or with BSR) and through the RAM
// window's WriteRegister; both read back the implemented bits only.
struct TBitsCase {
  const char *Device;
  int32_t Address;
  int32_t Written;
  int32_t Read;
  const char *Why;
};
const TBitsCase ChipStateBitsCases[] = {
    {"P18F452", 0xFEA, 0xF3, 0x03, "FSR0H: four bits"},
    {"P18F452", 0xFE2, 0xFF, 0x0F, "FSR1H"},
    {"P18F452", 0xFDA, 0xFF, 0x0F, "FSR2H"},
    {"P18F452", 0xFE0, 0xFF, 0x0F, "BSR"},
    {"P18F452", 0xFD8, 0xFF, 0x1F, "STATUS: five flags"},
    {"P18F452", 0xFFB, 0xFF, 0x1F, "PCLATU"},
    {"P18F452", 0xFF8, 0xFF, 0x3F, "TBLPTRU"},
    {"P18F452", 0xF92, 0xFF, 0x7F, "TRISA"},
    {"P18F452", 0x700, 0x55, 0x00, "no RAM at 0x700"},
    {"P18F452", 0xF85, 0x55, 0x00, "no register at 0xF85"},
    {"P18F452", 0x5FF, 0x55, 0x55, "the last RAM byte"},
    {"P18F4520", 0xFEA, 0xFF, 0x0F, "FSR0H"},
    {"P18F4520", 0x600, 0x55, 0x00, "no RAM at 0x600"},
    {"P16F628A", 0x110, 0x55, 0x00, "no RAM at 0x110"},
    {"P16F628A", 0x160, 0x55, 0x00, "no RAM at 0x160"},
    {"P16F628A", 0x105, 0x55, 0x00, "no register at 0x105"},
    {"P16F628A", 0x120, 0x55, 0x55, "RAM of bank 2"},
    {"P16F628A", 0x0A0, 0x55, 0x55, "RAM of bank 1"},
    {"P16F877A", 0x00A, 0xFF, 0x1F, "PCLATH"},
    {"P16F877A", 0x085, 0xFF, 0x3F, "TRISA"},
    {"P16F877A", 0x089, 0xFF, 0x37, "TRISE: IBF and OBF read-only"},
    {"P16F877A", 0x08F, 0x55, 0x00, "no register at 0x8F"},
    {"P16F877A", 0x110, 0x55, 0x55, "RAM of bank 2"},
    {"P16F877A", 0x08E, 0xFF, 0x03, "PCON: POR and BOR"},
    {"P16F877A", 0x017, 0xFF, 0x3F, "CCP1CON"},
    {"P16F877A", 0x01D, 0xFF, 0x3F, "CCP2CON"},
    {"P16F877A", 0x098, 0xFF, 0xF7, "TXSTA: TRMT read-only"},
    {"P16F877A", 0x098, 0x00, 0x02, "TXSTA: TRMT stays set"},
    {"P16F877A", 0x094, 0xFF, 0xC0, "SSPSTAT: six bits read-only"},
    {"P16F877A", 0x09C, 0xFF, 0x3F, "CMCON: C2OUT, C1OUT read-only"},
    {"P16F877A", 0x18D, 0xFF, 0x00, "EECON2: not a physical register"},
    {"P18F452", 0xF89, 0xFF, 0x7F, "LATA"},
    {"P18F452", 0xF8D, 0xFF, 0x07, "LATE"},
    {"P18F452", 0xFD0, 0x00, 0x0C, "RCON: TO and PD read-only"},
    {"P18F452", 0xFD2, 0xFF, 0x1F, "LVDCON: IRVST read-only"},
    {"P18F4520", 0xFB8, 0x00, 0x40, "BAUDCON: RCIDL read-only"},
    {"P18F4520", 0xFCD, 0xFF, 0xBF, "T1CON: T1RUN read-only"},
};

// The instructions that write W (0xFF or the case's value) to Address.
std::vector<uint16_t> ChipStateWriteProgram(bool Pic18, int32_t Address, int32_t Value) {
  if (Pic18) {
    const bool sfr = Address >= 0xF80;
    std::vector<uint16_t> w;
    if (!sfr) w.push_back(Word18(p18MOVLB, Address >> 8));
    w.push_back(Word18(p18MOVLW, Value));
    w.push_back(Word18(p18MOVWF, Address & 0xFF, sfr ? 0 : 1));
    w.push_back(Word18(p18MOVF, Address & 0xFF, 0, sfr ? 0 : 1));  // read back into W
    return w;
  }
  const int32_t bank = Address >> 7;
  return {Word16(p16MOVLW, bank << 5), Word16(p16MOVWF, 3), Word16(p16MOVLW, Value), Word16(p16MOVWF, Address & 0x7F),
          Word16(p16MOVF, Address & 0x7F, 0)};
}

TEST(SimulatorImplementedBits, ARegisterKeepsOnlyItsImplementedBitsAndMissingMemoryReadsZero) {
  for (const TBitsCase &c : ChipStateBitsCases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Why);
    const bool pic18 = std::string(c.Device).find("P18") != std::string::npos;
    TTempDir dir;
    auto mcu = LoadDevice(c.Device);
    auto sim = ChipStateSimulator(c.Device, mcu.get());
    TImageBuilder image(pic18);
    const std::vector<uint16_t> words = ChipStateWriteProgram(pic18, c.Address, c.Written);
    image.Program(0, words);
    sim->LoadDebugInfo(image.Save(dir));
    sim->Start();
    sim->PC = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) ASSERT_EQ(sim->ExecuteInstruction(), 0) << i;
    EXPECT_EQ(sim->ReadRegister(c.Address), c.Read) << "after the write";
    ASSERT_EQ(sim->ExecuteInstruction(), 0);
    EXPECT_EQ(sim->ReadRegister(pic18 ? 0xFE8 : 32767), c.Read) << "what an instruction reads";
    // The RAM window writes through the same rule.
    sim->WriteRegister(c.Address, 0);
    sim->WriteRegister(c.Address, c.Written);
    EXPECT_EQ(sim->ReadRegister(c.Address), c.Read) << "after the window's write";
  }
}

// An indirect channel counts through its twelve bits: FSR2 0xFFF and one
// more is 0x000 (FSR2H keeps four bits).
TEST(SimulatorImplementedBits, AnFsrWrapsAtTwelveBits) {
  TTempDir dir;
  auto mcu = LoadDevice("P18F452");
  TPic18Simulator sim(mcu.get());
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18LFSR, 2, 0xFFF)).Code(4, Word18(p18MOVF, 0xDE, 0, 0)).Code(6, Word18(p18MOVF, 0xDD, 0, 0));
  sim.LoadDebugInfo(image.Save(dir));
  sim.Start();
  sim.PC = 0;
  ASSERT_EQ(sim.ExecuteInstruction(), 0);
  ASSERT_EQ(sim.ExecuteInstruction(), 0);  // MOVF POSTINC2, W
  EXPECT_EQ(sim.Registers[0xFDA], 0x00);
  EXPECT_EQ(sim.Registers[0xFD9], 0x00);
  ASSERT_EQ(sim.ExecuteInstruction(), 0);  // MOVF POSTDEC2, W
  EXPECT_EQ(sim.Registers[0xFDA], 0x0F);
  EXPECT_EQ(sim.Registers[0xFD9], 0xFF);
}

// PIC16: a GOTO whose low eleven bits are its own address ends a run only
// when its page (PCLATH<4:3>) is its own too.
TEST(SimulatorRunEnd, APic16GotoEndsARunOnlyAtItsOwnWholeAddress) {
  TTempDir dir;
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TImageBuilder image(false);
  image.Code(0, Word16(p16MOVLW, 0x08), 1)
      .Code(1, Word16(p16MOVWF, 0x0A), 1)
      .Code(2, Word16(p16GOTO, 0x004), 1)  // to 0x804
      .Code(5, Word16(p16NOP), 3)
      .Code(6, Word16(p16GOTO, 6), 4)  // the end
      .Code(0x804, Word16(p16CLRF, 0x0A), 2)
      .Code(0x805, Word16(p16GOTO, 0x005), 2);  // to 0x005 in page 0
  sim.LoadDebugInfo(image.Save(dir));
  sim.Start();
  sim.PC = 0;
  sim.CycleCount = 0;
  EXPECT_GT(WindowRun(sim), 0);
  EXPECT_EQ(sim.PC, 6) << "the GOTO at 0x805 goes to page 0 and the run goes on";
  EXPECT_EQ(sim.CycleCount, 2u + 2 + 1 + 2 + 1 + 2);
  EXPECT_TRUE(sim.StopMessage.empty()) << sim.StopMessage;
}

// The same for the delay loop run in one step (DECFSZ f,F and a GOTO back
// to it): with PCLATH on page 0 the GOTO after a DECFSZ in page 1 goes to
// page 0, after one pass. And a PIC18 GOTO to its own address ends a run
// as BRA $ does.
TEST(SimulatorRunEnd, AJumpBackOrToItselfIsOneByItsWholeAddressOnBothFamilies) {
  {
    TTempDir dir;
    auto mcu = LoadDevice("P16F877A");
    TPic16Simulator sim(mcu.get());
    TImageBuilder image(false);
    image.Code(0, Word16(p16MOVLW, 0x08), 1)
        .Code(1, Word16(p16MOVWF, 0x0A), 1)
        .Code(2, Word16(p16MOVLW, 5), 1)
        .Code(3, Word16(p16MOVWF, 0x20), 1)
        .Code(4, Word16(p16GOTO, 0x005), 1)  // to 0x805
        .Code(6, Word16(p16GOTO, 6), 3)      // the end
        .Code(0x805, Word16(p16CLRF, 0x0A), 2)
        .Code(0x806, Word16(p16DECFSZ, 0x20, 1), 2)
        .Code(0x807, Word16(p16GOTO, 0x006), 2);  // to 0x006 in page 0
    sim.LoadDebugInfo(image.Save(dir));
    sim.Start();
    sim.PC = 0;
    EXPECT_GT(WindowRun(sim), 0);
    EXPECT_EQ(sim.PC, 6);
    EXPECT_EQ(sim.Registers[0x20], 4) << "one pass of the loop";
  }
  {
    TTempDir dir;
    auto mcu = LoadDevice("P18F452");
    TPic18Simulator sim(mcu.get());
    TImageBuilder image(true);
    image.Code(0, Word18(p18NOP), 1).Code2(2, TwoWords18(p18GOTO, 2), 2).Code(6, Word18(p18NOP), 3);
    sim.LoadDebugInfo(image.Save(dir));
    sim.Start();
    sim.PC = 0;
    EXPECT_EQ(WindowRun(sim), 1) << "the run did not end at GOTO $";
    EXPECT_EQ(sim.PC, 2);
    EXPECT_TRUE(sim.StopMessage.empty()) << sim.StopMessage;
  }
}

struct TStopCase {
  const char *Name;
  std::vector<uint16_t> Words;  // from 0; the end is BRA $ behind them
  int32_t StopPc;               // -1: the run ends at the BRA $
  const char *Message;          // part of StopMessage
};

TEST(SimulatorRunEnd, ARunStopsAtAnInstructionItDoesNotModelAndSaysWhichAndWhere) {
  const TStopCase cases[] = {
      {"TBLWT*", {Word18(p18TBLWT)}, 0, "TBLWT* at 0x000000: the simulator does not model"},
      {"TBLWT+*", {Word18(p18NOP), Word18(p18NOP), Word18(p18TBLWTPREINC)}, 4, "TBLWT+* at 0x000004"},
      {"TBLRD*+ (modelled)", {Word18(p18NOP), Word18(p18TBLRDPOSTINC)}, -1, ""},
      {"TBLRD+* (modelled)", {Word18(p18NOP), Word18(p18TBLRDPREINC)}, -1, ""},
  };
  for (const TStopCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    auto mcu = LoadDevice("P18F452");
    TPic18Simulator sim(mcu.get());
    std::vector<uint16_t> words = c.Words;
    words.push_back(0xD7FF);
    TImageBuilder image(true);
    image.Program(0, words);
    sim.LoadDebugInfo(image.Save(dir));
    sim.Start();
    sim.PC = 0;
    const int calls = WindowRun(sim);
    ASSERT_GT(calls, 0) << "Run never ended";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sim.PC, c.StopPc >= 0 ? c.StopPc : int32_t(2 * (words.size() - 1)));
    if (*c.Message)
      EXPECT_NE(sim.StopMessage.find(c.Message), std::string::npos) << sim.StopMessage;
    else
      EXPECT_TRUE(sim.StopMessage.empty()) << sim.StopMessage;
    // Each step command stops there too.
    if (c.StopPc >= 0) {
      for (auto step : {&TAbstractDebuger::StepInto, &TAbstractDebuger::StepOver, &TAbstractDebuger::StepOut}) {
        sim.StopMessage.clear();
        EXPECT_GT(WindowCommand(sim, [&] { return (sim.*step)(); }), 0);
        EXPECT_EQ(sim.PC, c.StopPc);
        EXPECT_FALSE(sim.StopMessage.empty());
      }
    }
  }
}

// PIC16: a word the simulator cannot execute (a data word, a PC beyond the
// program) stops a run where it stands; SLEEP waits, as the chip without a
// wake-up source does, until paused.
TEST(SimulatorRunEnd, APic16RunStopsAtADataWordAndBeyondTheProgramButWaitsOnSleep) {
  TTempDir dir;
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TImageBuilder image(false);
  image.Program(0, {Word16(p16NOP), Word16(p16SLEEP)});
  sim.LoadDebugInfo(image.Save(dir));
  sim.Start();
  sim.PC = 0;
  EXPECT_EQ(WindowCommand(sim, [&] { return sim.Run(); }, 50), -1) << "SLEEP ended the run";
  EXPECT_EQ(sim.PC, 1);
  EXPECT_TRUE(sim.StopMessage.empty());
  sim.PC = 40;
  EXPECT_EQ(WindowRun(sim), 1);
  EXPECT_EQ(sim.PC, 40);
  EXPECT_NE(sim.StopMessage.find("PC 0x0028 lies beyond the program"), std::string::npos) << sim.StopMessage;
}

// A compiled program that ends in "while true do ;" after it worked with a
// variable of bank 1 (PIC18) or bank 2 (PIC16): a Run ends at the loop, which
// is one instruction that jumps to itself; what the program read before
// writing (STATUS, TRISB) is what gpsim reads at power-on.
const char *const ChipStateEndProgram = R"(program main;
var
  zv: byte; absolute $140;
  zk, za, zb, r: byte;
begin
  za := STATUS;
  zb := TRISB;
  if STATUS.4 = 1 then
    r := 1
  else
    r := 2;
  for zk := 1 to 3 do
    zv := zv + zk;
  while true do ;
end.
)";

class GpsimBuiltProgramEnd : public ::testing::TestWithParam<const char *> {};

TEST_P(GpsimBuiltProgramEnd, ARunEndsAtALoopWithoutStatementsAndReadsWhatGpsimReads) {
  const std::string device = GetParam();
  const bool pic18 = device.find("P18") != std::string::npos;
  TTempDir dir;
  const TE2eBuild build = BuildProgram(dir, device, 8, ChipStateEndProgram);
  ASSERT_EQ(build.Status, 0) << build.Output;
  auto mcu = LoadDevice(device);
  auto sim = ChipStateSimulator(device, mcu.get());
  sim->LoadDebugInfo(build.DbgFile);
  sim->Start();
  const int calls = WindowRun(*sim);
  ASSERT_GT(calls, 0) << "the run never ended; PC " << sim->PC;
  EXPECT_TRUE(sim->StopMessage.empty()) << sim->StopMessage;
  // The end is one instruction that jumps to itself.
  const int32_t index = sim->RecordIndex();
  ASSERT_GE(index, 0);
  const TCodeWord &end = sim->CodeWords()[size_t(index)];
  if (pic18)
    EXPECT_EQ(end.Word, 0xD7FF);
  else
    EXPECT_EQ(end.Word, 0x2800 | (uint32_t(sim->PC) & 0x7FF));
  auto value = [&](const char *name) { return sim->ReadRegister(VariableAddress(build.DbgFile, name)); };
  EXPECT_EQ(value("zv"), 6);
  EXPECT_EQ(value("zb"), 0xFF);
  if (!pic18) {
    EXPECT_EQ(value("za") & 0x18, 0x18);
    EXPECT_EQ(value("r"), 1);
  }
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  const TE2eRun run = RunHex(device, build.HexFile, 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  for (const char *name : {"zv", "za", "zb", "r"})
    EXPECT_EQ(ReadVariable(run, build.DbgFile, name, 1), value(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimBuiltProgramEnd, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
