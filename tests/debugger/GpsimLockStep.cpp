#include "GpsimLockStep.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "GpsimRegisterFaults.h"
#include "GpsimSession.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// The only places where the simulators and gpsim may differ, each with its
// reason. The harness counts every use; anything else fails the run.
const TExpectedDifference ExpectedDifferences[] = {
    {"gpsim's power-on values",
     "where gpsim starts a register other than the data sheet (GpsimRegisterFaults names each register and the "
     "data sheet's value), the simulator starts it at the data sheet's value; the register is not compared at "
     "power-on"},
    {"gpsim keeps unimplemented bits",
     "gpsim keeps bits that the chip does not implement in STATUS<7:5>, BSR<4> (<7:5> read 0 in gpsim), PCLATU<7:5> "
     "and TBLPTRU<7:6> of the PIC18 core; the simulator reads them 0, as the data sheet: such registers are "
     "compared in their implemented bits"},
    {"peripherals",
     "peripheral registers change and read as their hardware does, the simulator keeps plain cells: they are "
     "not compared, and a value the program reads from one is taken from gpsim"},
    {"interrupts",
     "gpsim raises interrupts from its peripherals; the simulator enters the vector where gpsim does "
     "(JumpToInterrupt) and the cycle count is taken anew (gpsim's printed cycles are off by one in the steps "
     "before an interrupt, and a skip right before the entry has no trace line of its own)"},
    {"WDT", "the watchdog is switched off in gpsim, as the simulator has none"},
    {"SLEEP", "SLEEP stops gpsim's clock and leaves the simulator on the instruction: the run ends there"},
    {"stack pushes not logged",
     "gpsim does not log what a call, a return or an interrupt does to STKPTR and the TOS cells: they are "
     "compared at the whole-RAM dumps, and what the program reads from them after every step"},
    {"fast return logged late",
     "gpsim logs the restore of W, STATUS and BSR by RETURN and RETFIE with s = 1 in the step after it: those "
     "three are compared after that step"},
    {"gpsim's PCL reads",
     "an instruction that reads PCL loads PCLATH and PCLATU from the upper bytes of the program counter (the "
     "PIC18 data sheets, \"PCL, PCLATH and PCLATU\"); gpsim leaves them: after such a read the simulator's "
     "PCLATH and PCLATU stand"},
    {"TBLWT", "table writes are not modelled: their effects and the next PC are taken from gpsim"},
    {"gpsim's table reads where the HEX gives nothing",
     "gpsim reads program memory the HEX file does not fill as words 0x3FFF (erased flash reads 0xFF), "
     "unimplemented program memory as 0xFF (the chip reads 0) and a configuration byte other than the HEX file "
     "gives it (0x300001 of a P18F452 with CONFIG1H 0x22 reads 0x0F): TABLAT is taken from gpsim there"},
    {"gpsim's overflow after additions",
     "gpsim sets OV after ADDWF, ADDWFC, ADDLW and INCF other than the datasheet's two's complement overflow "
     "(ADDLW 0x02 with W = 0xFE sets it; 0xFE + 0x02 is -2 + 2): OV is taken from gpsim after them"},
    {"gpsim's DAW beyond BCD",
     "for W of 0xFA and above with a low digit over 9 gpsim drops the tens adjustment that the datasheet's DAW "
     "makes (W = 0xFC gives 0x02 in gpsim, 0x62 by the datasheet): W is taken from gpsim there"},
    {"gpsim's TBLRD cycles",
     "gpsim counts one cycle for TBLRD, the datasheet (and the simulator) two: gpsim's cycle count falls one "
     "behind at each table read"},
    {"gpsim's cycles at missing memory",
     "gpsim halts at an access to data memory the chip does not have, and its cycle count does not advance for "
     "that instruction; both read 0 and drop the write, and the cycle count is taken anew"},
    {"jump to itself", "the simulator ends a run on a GOTO (BRA) to itself, gpsim loops on it: the comparison ends"},
    {"delay shortcut",
     "a DECFSZ/GOTO (BRA) delay loop is one step in the simulator with the loop's cycles; gpsim is stepped pass "
     "by pass until the PCs meet"},
    {"skip over a two-word instruction",
     "BTFSC/BTFSS skipping a two-word instruction is one step of 3 cycles in the simulator and two steps in "
     "gpsim (the skip, then the second word as NOP); gpsim is stepped until the PCs meet"},
};
const int ExpectedDifferenceCount = int(std::size(ExpectedDifferences));

namespace {

// What the harness does with a data address.
enum TCellKind : uint8_t {
  ckPeripheral = 0,  // not compared; reads of it are taken from gpsim
  ckCompared = 1,    // RAM and core registers
  ckVirtual = 2,     // INDF, PCL, mirrors: neither compared nor taken
  ckAtDumps = 3,     // STKPTR, TOS: compared at the whole-RAM dumps
};

constexpr int32_t Pic16W = 32767;

class TLockStep {
public:
  TLockStep(const TLockStepProgram &Program, TLockStepReport &Report)
      : FProgram(Program), FReport(Report), FPic18(Program.Device.find("P18") != std::string::npos) {}

  void Run();
  long GpsimSteps() const { return FGpsim ? long(FGpsim->StepsRead) : 0; }

private:
  bool Fail(const std::string &What);
  // Counts a difference the table explains; a name not in the table is a
  // fault of the harness.
  void Note(const char *Difference) {
    bool known = false;
    for (const TExpectedDifference &row : ExpectedDifferences) known = known || std::string(row.Name) == Difference;
    if (!known) Fail(std::string("a difference without a row: ") + Difference);
    ++FReport.Differences[Difference];
  }
  void BuildCellKinds();
  int32_t AddressCount() const { return FPic18 ? 0x1000 : 0x200; }
  int32_t WCell() const { return FPic18 ? 0xFE8 : Pic16W; }
  int32_t StatusCell() const { return FPic18 ? 0xFD8 : 3; }
  uint32_t Ours(int32_t Address) const { return FSim->Registers[size_t(Address)]; }
  int32_t Model(int32_t Address) const { return Address == Pic16W ? FModelW : FModel[size_t(Address)]; }
  void SetModel(int32_t Address, uint32_t Value) {
    if (Address < 0 || Address == Pic16W)
      FModelW = int32_t(Value);
    else if (Address < AddressCount())
      FModel[size_t(Address)] = int32_t(Value);
  }
  void ApplyWrites(const TGpsimStep &Step) {
    for (const TGpsimAccess &w : Step.Writes) SetModel(w.Address < 0 ? Pic16W : w.Address, w.Value);
  }
  bool Compared(int32_t Address) const {
    if (Address == Pic16W) return !FPic18;
    if (Address < 0 || Address >= AddressCount()) return false;
    return FKinds[size_t(Address)] == ckCompared || (FDumping && FKinds[size_t(Address)] == ckAtDumps);
  }
  bool SameCell(int32_t Address);
  bool CompareCells(const std::vector<int32_t> &Addresses, const char *When);
  // Except: a register the compared state may hold differently (the counter
  // of a delay loop gpsim is still running).
  bool CompareDump(const TGpsimDump &Dump, const char *When, int32_t Except = -2);
  // The simulator's own start beside gpsim's power-on state with its reset
  // code's writes: every compared register and every register the device
  // map gives a power-on value.
  bool ComparePowerOn();
  int32_t OperandAddress(const TCodeWord &Word) const;
  // The instruction reaches data memory the chip does not have (directly,
  // through an indirect register, either operand of MOVFF).
  bool ReachesMissingMemory(const TCodeWord &Word) const;
  // PIC18: the data address an indirect register reaches now; the address
  // itself for any other.
  int32_t Reached(int32_t Address) const;
  void TakePeripheralReads(const TGpsimStep &Step, const TCodeWord &Word);
  void Trace(const TGpsimStep &Step);
  bool ReadStep(TGpsimStep &Step);
  bool Finish(const std::string &End);
  // gpsim's script has ended (the step bound) or gpsim failed.
  void EndOfScript() {
    if (!FGpsim->Error.empty()) {
      Fail("gpsim: " + FGpsim->Error);
      return;
    }
    FReport.End = "step bound";
    FReport.Passed = true;
  }
  bool CheckCycles(const TGpsimStep &Step, uint64_t OurStart, int32_t OurCycles);

  const TLockStepProgram &FProgram;
  TLockStepReport &FReport;
  static constexpr int FBatch = 2000;
  bool FPic18;
  std::unique_ptr<TMcuInfo> FMcu;
  // The simulator through its own class, for the return stack.
  struct TSimRef {
    TAbstractDebuger *Base = nullptr;
    TPic16Simulator *P16 = nullptr;
    TPic18Simulator *P18 = nullptr;
    std::vector<int32_t> &ReturnStack() const { return P16 ? P16->ReturnStack : P18->ReturnStack; }
    TAbstractDebuger *operator->() const { return Base; }
  };
  std::unique_ptr<TAbstractDebuger> FOwned;
  TSimRef FSim;
  std::unique_ptr<TGpsimSession> FGpsim;
  std::vector<uint8_t> FKinds;
  std::vector<int32_t> FModel;
  int32_t FModelW = -1;
  bool FCalibrated = false;
  // A cycle difference seen within a few steps before an interrupt is
  // gpsim's printing (its cycle counts are off by one around the entry).
  std::string FCycleSuspect;
  int FSuspectSteps = 0;
  int64_t FCycleOffset = 0;
  std::deque<std::string> FRecent;
  // A step read ahead, to be read again.
  std::optional<TGpsimStep> FPushedBack;
  // A whole-RAM dump compares the cells of ckAtDumps too.
  bool FDumping = false;
};

bool TLockStep::Fail(const std::string &What) {
  std::ostringstream text;
  text << FProgram.Name << " on " << FProgram.Device << ", after " << (FGpsim ? FGpsim->StepsRead : 0)
       << " gpsim steps: " << What
       << "\nlast steps (gpsim | simulator):\n";
  for (const std::string &line : FRecent) text << "  " << line << "\n";
  FReport.Failure = text.str();
  FReport.Passed = false;
  return false;
}

void TLockStep::Trace(const TGpsimStep &Step) {
  const int32_t index = FSim->RecordIndex();
  std::string ours = "PC " + IntToHex(uint32_t(FSim->PC), 4);
  if (index >= 0) {
    const TQOBStructure *r = FSim->CodeRecords[index];
    ours += " " + std::string(InstrMnemonic(FPic18, r->Ints[1])) + " " + r->Strs[5];
  }
  FRecent.push_back(Step.Text + " | " + ours + " W=" + IntToHex(Ours(WCell()), 2) +
                    " STATUS=" + IntToHex(Ours(StatusCell()), 2) + " cycles=" + std::to_string(FSim->CycleCount));
  if (FRecent.size() > 16) FRecent.pop_front();
}

void TLockStep::BuildCellKinds() {
  FKinds.assign(size_t(AddressCount()), ckPeripheral);
  auto mark = [&](int64_t lo, int64_t hi, TCellKind kind) {
    for (int64_t a = std::max<int64_t>(lo, 0); a <= hi && a < AddressCount(); ++a) FKinds[size_t(a)] = kind;
  };
  for (const TRamRange &r : FMcu->RamRanges) mark(r.Lo, r.Hi, ckCompared);
  if (FMcu->StackRange.Hi > FMcu->StackRange.Lo) mark(FMcu->StackRange.Lo, FMcu->StackRange.Hi, ckCompared);
  if (!FPic18) {
    for (const TMappedMemory &m : FMcu->MappedMemory)
      for (int64_t b = m.Range.Lo; b <= m.Range.Hi; ++b) mark((b & 0x7F) | (m.Bank << 7), (b & 0x7F) | (m.Bank << 7), ckVirtual);
    // A register's other addresses show its cell.
    for (const TMcuInfo::TRegisterMirror &m : FMcu->RegisterMirrors) mark(m.Address, m.Address, ckVirtual);
    for (int32_t a : {0, 2}) mark(a, a, ckVirtual);
    for (int32_t a : {3, 4, 10}) mark(a, a, ckCompared);
    return;
  }
  for (int32_t a : {0xFD8, 0xFD9, 0xFDA, 0xFE0, 0xFE1, 0xFE2, 0xFE8, 0xFE9, 0xFEA, 0xFF3, 0xFF4, 0xFF5, 0xFF6, 0xFF7,
                    0xFF8, 0xFFA, 0xFFB})
    mark(a, a, ckCompared);
  for (int32_t a : {0xFDB, 0xFDC, 0xFDD, 0xFDE, 0xFDF, 0xFE3, 0xFE4, 0xFE5, 0xFE6, 0xFE7, 0xFEB, 0xFEC, 0xFED, 0xFEE,
                    0xFEF, 0xFF9})
    mark(a, a, ckVirtual);
  for (int32_t a : {0xFFC, 0xFFD, 0xFFE, 0xFFF}) mark(a, a, ckAtDumps);
}

bool TLockStep::SameCell(int32_t Address) {
  const int32_t model = Model(Address);
  if (model < 0) return true;  // gpsim never showed it
  const uint32_t mask = Address == Pic16W ? 0xFFu : uint32_t(FMcu->ImplementedMask(Address));
  const uint32_t ours = Ours(Address);
  if (FPic18 && mask != 0xFF && (ours & 0xFF) != uint32_t(model) && (ours & mask) == (uint32_t(model) & mask))
    Note("gpsim keeps unimplemented bits");
  return (ours & mask) == (uint32_t(model) & mask);
}

bool TLockStep::CompareCells(const std::vector<int32_t> &Addresses, const char *When) {
  for (int32_t a : Addresses) {
    if (!Compared(a) || SameCell(a)) continue;
    return Fail(std::string(When) + ": register " + IntToHex(uint32_t(a), 3) + " is " + IntToHex(Ours(a), 2) +
                " here, " + IntToHex(uint32_t(Model(a)), 2) + " in gpsim");
  }
  return true;
}

bool TLockStep::CompareDump(const TGpsimDump &Dump, const char *When, int32_t Except) {
  ++FReport.Dumps;
  for (const auto &[address, value] : Dump.Cells) SetModel(address, value);
  if (!FPic18 && Dump.W >= 0) FModelW = Dump.W;
  std::vector<int32_t> all;
  for (int32_t a = 0; a < AddressCount(); ++a)
    if (a != Except) all.push_back(a);
  all.push_back(Pic16W);
  FDumping = true;
  const bool same = CompareCells(all, When);
  FDumping = false;
  return same;
}

// The registers that are not compared start at the device map's values;
// where gpsim starts one otherwise, a row of GpsimRegisterFaults names it.
// A map that no data sheet's register table gives (scripts/
// device_registers.py) says nothing of a register it starts at 0.
bool TLockStep::ComparePowerOn() {
  static const std::set<std::string> sheets = {"P16F877A", "P16F628A", "P16F84A",
                                               "P18F452",  "P18F4520", "P18F8722"};
  const bool sheet = sheets.count(FProgram.Device) > 0;
  for (const TMcuInfo::TSpecialRegister &r : FMcu->SpecialRegisters) {
    const int32_t a = r.Address;
    if (Compared(a) || a < 0 || a >= AddressCount() || Model(a) < 0 || FKinds[size_t(a)] == ckVirtual) continue;
    if (!sheet && r.Value == 0) continue;
    const uint32_t difference = (Ours(a) ^ uint32_t(Model(a))) & 0xFF;
    if (difference == 0) continue;
    if (!GpsimRegisterFaultsOf(FProgram.Device, r.Name, difference).empty()) {
      Note("gpsim's power-on values");
      continue;
    }
    return Fail("at power-on: register " + r.Name + " (" + IntToHex(uint32_t(a), 3) + ") is " + IntToHex(Ours(a), 2) +
                " here (the device map's value), " + IntToHex(uint32_t(Model(a)), 2) + " in gpsim");
  }
  std::vector<int32_t> all;
  for (int32_t a = 0; a < AddressCount(); ++a) all.push_back(a);
  all.push_back(Pic16W);
  return CompareCells(all, "at power-on");
}

// The data address a file-register instruction names, -1 for other kinds.
int32_t TLockStep::OperandAddress(const TCodeWord &Word) const {
  if (!FPic18) {
    if (Word.Kind < p16ADDWF || Word.Kind > p16BTFSS || Word.Kind == p16CLRW || Word.Kind == p16NOP) return -1;
    const int32_t bank = ((Ours(3) >> 5) & 3) << 7;
    int32_t a = (Word.Word & 0x7F) | bank;
    if ((a & 0x7F) == 0) a = int32_t(((Ours(3) & 0x80) << 1) | (Ours(4) & 0xFF));
    return a;
  }
  if (Word.Kind == p18MOVFF) return Word.Word & 0xFFF;
  if (Word.Kind < p18ADDWF || Word.Kind > p18BTG) return -1;
  const uint32_t f = Word.Word & 0xFF;
  if (Word.Word & 0x100) return int32_t(f | ((Ours(0xFE0) & 0x0F) << 8));
  return int32_t(f >= uint32_t(FSim.P18->AccessSplit) ? f | 0xF00 : f);
}

int32_t TLockStep::Reached(int32_t Address) const {
  if (!FPic18 || Address < 0xFDB || Address > 0xFEF || (Address & 7) < 3) return Address;
  // An indirect register of channel n: FSRn, PREINC one more, PLUSW + W.
  const int channel = Address >= 0xFEB ? 0 : Address >= 0xFE3 ? 1 : 2;
  const int32_t low[3] = {0xFE9, 0xFE1, 0xFD9};
  int32_t target = int32_t((Ours(low[channel] + 1) & 0x0F) << 8 | Ours(low[channel]));
  if ((Address & 7) == 4) target += 1;
  if ((Address & 7) == 3) target += int8_t(Ours(0xFE8));
  return target & 0xFFF;
}

bool TLockStep::ReachesMissingMemory(const TCodeWord &Word) const {
  std::vector<int32_t> addresses = {Reached(OperandAddress(Word))};
  if (FPic18 && Word.Kind == p18MOVFF) addresses.push_back(Reached(Word.Word2 & 0xFFF));
  for (int32_t a : addresses)
    if (a >= 0 && FMcu->IsUnimplemented(a)) return true;
  return false;
}

// A peripheral register the program reads has gpsim's value.
void TLockStep::TakePeripheralReads(const TGpsimStep &Step, const TCodeWord &Word) {
  // MOVFF from a timer: gpsim logs the register's value before the
  // instruction's read and writes the value it read; that one is taken.
  if (FPic18 && Word.Kind == p18MOVFF) {
    const int32_t from = Word.Word & 0xFFF, to = Reached(Word.Word2 & 0xFFF);
    if (FKinds[size_t(from)] != ckPeripheral) return;
    for (const TGpsimAccess &w : Step.Writes)
      if (w.Address == to && Ours(from) != w.Value) {
        FSim->Registers[size_t(from)] = uint16_t(w.Value);
        SetModel(from, w.Value);
        Note("peripherals");
      }
    return;
  }
  for (const TGpsimAccess &r : Step.Reads) {
    const int32_t read = int32_t(FMcu->RegisterHome(r.Address));
    if (read < 0 || read >= AddressCount() || FKinds[size_t(read)] != ckPeripheral) continue;
    // A register's other addresses show its own cell.
    const int32_t a = int32_t(FMcu->RegisterHome(OperandAddress(Word)));
    if (a < 0 || a >= AddressCount() || FKinds[size_t(a)] != ckPeripheral) continue;
    if (Ours(a) == r.Value) continue;
    FSim->Registers[size_t(a)] = uint16_t(r.Value);
    SetModel(a, r.Value);
    Note("peripherals");
  }
}

bool TLockStep::ReadStep(TGpsimStep &Step) {
  if (FPushedBack) {
    Step = std::move(*FPushedBack);
    FPushedBack.reset();
    return true;
  }
  return FGpsim->NextStep(Step);
}

// gpsim prints an instruction's cycle count at its start or one later (the
// second cycle of some two-cycle instructions): a one-cycle instruction of
// ours must show the same start, any other may show one more.
bool TLockStep::CheckCycles(const TGpsimStep &Step, uint64_t OurStart, int32_t OurCycles) {
  const int64_t d = int64_t(Step.Cycle) - int64_t(OurStart);
  if (!FCalibrated) {
    if (OurCycles == 1) {
      FCycleOffset = d;
      FCalibrated = true;
    }
    return true;
  }
  const int64_t late = d - FCycleOffset;
  if (late == 0 || (late == 1 && OurCycles > 1) || FSuspectSteps > 0) return true;
  FCycleSuspect = "gpsim is at cycle " + std::to_string(Step.Cycle) + ", the simulator at " +
                  std::to_string(int64_t(OurStart) + FCycleOffset) + " (" + std::to_string(OurCycles) +
                  "-cycle instruction)";
  FSuspectSteps = 3;
  return true;
}

bool TLockStep::Finish(const std::string &End) {
  FReport.End = End;
  // gpsim goes on to the end of its batch: on a jump to itself or SLEEP that
  // changes nothing, and the batch's dump is the final state.
  TGpsimStep step;
  for (int n = 0; n < FBatch + 16 && FGpsim->NextStep(step); ++n) {
    if (step.PC != FSim->PC) break;
    ApplyWrites(step);
    if (step.Dump) {
      if (!CompareDump(*step.Dump, "final dump")) return false;
      break;
    }
  }
  return FReport.Passed = true;
}

void TLockStep::Run() {
  FMcu = LoadDevice(FProgram.Device);
  if (FPic18) {
    auto sim = TPic18Simulator::Create(FMcu.get());
    FSim.P18 = sim.get();
    FOwned = std::move(sim);
  } else {
    auto sim = TPic16Simulator::Create(FMcu.get());
    FSim.P16 = sim.get();
    FOwned = std::move(sim);
  }
  FSim.Base = FOwned.get();
  try {
    FSim->LoadDebugInfo(FProgram.DbgFile);
  } catch (const EDebugInfoError &e) {
    Fail(e.what());
    return;
  }
  if (FSim->CodeRecords.Count() == 0) {
    Fail("no code in " + FProgram.DbgFile);
    return;
  }
  BuildCellKinds();
  FModel.assign(size_t(AddressCount()), -1);
  std::map<long, std::string> commands;
  for (long k : FProgram.RaiseTimer0At) commands[k] = "intcon = intcon | 4";
  FGpsim = std::make_unique<TGpsimSession>(GpsimProcessor(FProgram.Device), FProgram.HexFile,
                                           GpsimWatchdogOff(FProgram.Device), FProgram.MaxSteps + 8000, FBatch,
                                           commands);
  TGpsimDump dump;
  if (!FGpsim->Error.empty() || !FGpsim->FirstDump(dump)) {
    Fail("gpsim: " + FGpsim->Error);
    return;
  }
  Note("WDT");
  // The simulator starts on its own: power-on values, then the reset code.
  FSim->Start();
  FSim->EightBitAlu = true;
  for (const auto &[address, value] : dump.Cells) SetModel(address, value);
  if (!FPic18 && dump.W >= 0) FModelW = dump.W;

  // gpsim runs the reset code that Start ran.
  TGpsimStep cur;
  for (int i = 0;; ++i) {
    if (!ReadStep(cur)) {
      Fail("gpsim: " + FGpsim->Error);
      return;
    }
    if (cur.PC == FSim->PC) break;
    if (i > 16) {
      Fail("gpsim never reaches the simulator's first instruction " + IntToHex(uint32_t(FSim->PC), 4));
      return;
    }
    ApplyWrites(cur);
  }
  if (!ComparePowerOn()) return;
  FSim->ClearChangeMarks();

  const int32_t scanEnd = AddressCount();
  while (FReport.Instructions < 2 * FProgram.MaxSteps + 10000) {
    Trace(cur);
    if (cur.AfterCommand) {
      // gpsim's INTCON got the flag without a trace line: the simulator's
      // and the compared cell take it too.
      cur.AfterCommand = false;
      const int32_t intcon = FPic18 ? 0xFF2 : 0x0B;
      FSim->Registers[size_t(intcon)] = uint16_t(Ours(intcon) | 4);
      if (Model(intcon) >= 0) SetModel(intcon, uint32_t(Model(intcon)) | 4);
      ++FReport.Raised;
    }
    FSim->Running = true;
    if (FSuspectSteps > 0 && !cur.Interrupt && --FSuspectSteps == 0) {
      Fail(FCycleSuspect);
      return;
    }
    if (cur.Interrupt) {
      // gpsim marks the interrupt after the step that raised it. When the
      // next line is no vector, gpsim executed this step and shows the next
      // instruction (its cycle unchanged) as the one it did not execute.
      TGpsimStep after;
      if (!ReadStep(after)) return EndOfScript();
      const bool vectorNext = FPic18 ? (after.PC == 8 || after.PC == 0x18) : after.PC == 4;
      if (!vectorNext && after.Cycle == cur.Cycle && !after.Interrupt) {
        cur.Interrupt = false;
        after.Interrupt = true;
      }
      FPushedBack = std::move(after);
    }
    if (cur.Interrupt) {
      FSuspectSteps = 0;
      // gpsim enters the vector instead of executing cur's instruction. An
      // instruction it ran just before (a skip) may have had no trace line
      // of its own: the simulator runs up to cur's instruction first.
      for (int n = 0; FSim->PC != cur.PC && n < 2; ++n)
        if (FSim->ExecuteInstruction() != 0) break;
      // Its writes show nowhere in gpsim's trace: the simulator's stand
      // until the next dump.
      for (int32_t a = 0; a < AddressCount(); ++a)
        if (FSim->ChangedMap[size_t(a)]) {
          SetModel(a, Ours(a));
          FSim->ChangedMap[size_t(a)] = 0;
        }
      if (!FPic18 && FSim->ChangedMap[Pic16W]) {
        SetModel(Pic16W, Ours(Pic16W));
        FSim->ChangedMap[Pic16W] = 0;
      }
      if (FSim->PC != cur.PC) {
        Fail("gpsim takes an interrupt at " + IntToHex(uint32_t(cur.PC), 4) + ", the simulator is at " +
             IntToHex(uint32_t(FSim->PC), 4));
        return;
      }
      ApplyWrites(cur);
      TGpsimStep vector;
      if (!ReadStep(vector)) return EndOfScript();
      if (FPic18 ? (vector.PC != 8 && vector.PC != 0x18) : vector.PC != 4) {
        Fail("gpsim takes an interrupt to " + IntToHex(uint32_t(vector.PC), 4));
        return;
      }
      FSim->JumpToInterrupt(vector.PC);
      FCalibrated = false;
      Note("interrupts");
      cur = std::move(vector);
      continue;
    }
    const bool pcShown = cur.PC == FSim->PC;
    const int32_t index = FSim->RecordIndex();
    if (index < 0) {
      Fail("the simulator's PC " + IntToHex(uint32_t(FSim->PC), 4) + " lies beyond the program");
      return;
    }
    const TCodeWord word = FSim->CodeWords()[size_t(index)];
    TakePeripheralReads(cur, word);
    uint32_t tablePointer = 0;
    if (FPic18) tablePointer = Ours(0xFF6) | Ours(0xFF7) << 8 | Ours(0xFF8) << 16;
    const uint64_t start = FSim->CycleCount;
    const int32_t pcBefore = FSim->PC;
    const uint32_t wBefore = Ours(WCell());
    const int32_t operand = OperandAddress(word);
    if (ReachesMissingMemory(word)) {
      FCalibrated = false;
      FSuspectSteps = 0;
      Note("gpsim's cycles at missing memory");
    }
    const int32_t result = FSim->ExecuteInstruction();
    const bool wrotePcl = !FSim->PcWritable;
    const int32_t cycles = int32_t(FSim->CycleCount - start);
    ++FReport.Instructions;
    if (!pcShown && !wrotePcl) {
      Fail("gpsim executes " + IntToHex(uint32_t(cur.PC), 4) + ", the simulator " + IntToHex(uint32_t(pcBefore), 4));
      return;
    }
    if (pcShown && !CheckCycles(cur, start, cycles)) return;
    ApplyWrites(cur);
    std::vector<int32_t> written;
    for (const TGpsimAccess &w : cur.Writes) written.push_back(w.Address < 0 ? Pic16W : w.Address);

    if ((!FPic18 && word.Kind == p16SLEEP) || (FPic18 && result == p18SLEEP)) {
      Note("SLEEP");
      Finish("SLEEP");
      return;
    }
    bool takeNextPc = false;
    if (FPic18 && result >= p18TBLRDPREINC && result <= p18TBLWTPREINC) {
      for (const TGpsimAccess &w : cur.Writes)
        if (w.Address >= 0 && Compared(w.Address)) FSim->Registers[size_t(w.Address)] = uint16_t(w.Value);
      takeNextPc = true;
      FCalibrated = false;
      // The simulator stopped its run there; the comparison goes on with
      // gpsim's effects.
      FSim->Running = true;
      Note("TBLWT");
    } else if (result != 0) {
      Fail("ExecuteInstruction returned " + std::to_string(result));
      return;
    }
    if (FPic18 && word.Kind >= p18TBLRD && word.Kind <= p18TBLRDPREINC) {
      FCycleOffset -= 1;
      Note("gpsim's TBLRD cycles");
    }
    if (word.Kind == p18TBLRDPREINC) tablePointer = (tablePointer + 1) & 0x3FFFFF;
    if (FPic18 && word.Kind >= p18TBLRD && word.Kind <= p18TBLRDPREINC &&
        (!FSim->ProgramImage().count(tablePointer) || (tablePointer >= 0x300000 && tablePointer < 0x300010))) {
      if (Model(0xFF5) >= 0 && Ours(0xFF5) != uint32_t(Model(0xFF5))) {
        FSim->Registers[0xFF5] = uint16_t(Model(0xFF5));
        Note("gpsim's table reads where the HEX gives nothing");
      }
    }
    const bool fastReturn = FPic18 && (word.Kind == p18RETFIE || word.Kind == p18RETURN) && (word.Word & 1);
    if (fastReturn) Note("fast return logged late");
    if (FPic18 && (word.Kind == p18ADDWF || word.Kind == p18ADDWFC || word.Kind == p18ADDLW || word.Kind == p18INCF)) {
      const int32_t status = Model(0xFD8);
      if (status >= 0 && ((Ours(0xFD8) ^ uint32_t(status)) & 0x08)) {
        FSim->WriteRegister(0xFD8, int32_t((Ours(0xFD8) & ~0x08u) | (uint32_t(status) & 0x08)));
        Note("gpsim's overflow after additions");
      }
    }
    if (FPic18 && word.Kind == p18DAW && wBefore >= 0xFA && Model(0xFE8) >= 0 && Ours(0xFE8) != uint32_t(Model(0xFE8))) {
      FSim->WriteRegister(0xFE8, Model(0xFE8));
      Note("gpsim's DAW beyond BCD");
    }
    if (FPic18 && operand == 0xFF9)
      for (int32_t a : {0xFFA, 0xFFB})
        if (Model(a) >= 0 && Ours(a) != uint32_t(Model(a))) {
          SetModel(a, Ours(a));
          Note("gpsim's PCL reads");
        }
    // The step of a PCL write shows neither its PC nor its writes: the
    // simulator's writes stand until the next dump.
    const uint8_t *marks = FSim->ChangedMap.data();
    for (int32_t a = 0; a < scanEnd; a += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, marks + a, 8);
      if (eight == 0) continue;
      for (int32_t k = a; k < a + 8; ++k)
        if (marks[k]) {
          written.push_back(k);
          if (wrotePcl) SetModel(k, Ours(k));
        }
    }
    if (!FPic18 && FSim->ChangedMap[Pic16W]) {
      written.push_back(Pic16W);
      if (wrotePcl) SetModel(Pic16W, Ours(Pic16W));
    }
    for (int32_t a : written)
      if (a >= 0 && a < AddressCount() && FKinds[size_t(a)] == ckAtDumps) {
        Note("stack pushes not logged");
        break;
      }
    for (int32_t a : written) FSim->ChangedMap[size_t(a)] = 0;

    // gpsim steps through what the simulator did in one step.
    const bool delayLoop = (word.Kind == (FPic18 ? int(p18DECFSZ) : int(p16DECFSZ))) && cycles > 2;
    const bool skipTwo = FPic18 && (word.Kind == p18BTFSC || word.Kind == p18BTFSS) && FSim->PC == pcBefore + 6;
    // A dump taken while gpsim still runs a delay loop differs from the
    // simulator's state in the loop's counter only.
    const int32_t except = delayLoop ? int32_t(FMcu->MirroredAddress(operand)) : -2;
    TGpsimStep next;
    const bool peeked = takeNextPc || delayLoop || skipTwo;
    if (peeked) {
      if ((delayLoop || skipTwo) && cur.Dump && !CompareDump(*cur.Dump, "dump inside the step", except)) return;
      if (!ReadStep(next)) return EndOfScript();
      if (takeNextPc) FSim->PC = next.PC;
      if (next.PC != FSim->PC) Note(delayLoop ? "delay shortcut" : "skip over a two-word instruction");
      for (int n = 0; next.PC != FSim->PC; ++n) {
        if (n > 4000) {
          Fail("gpsim never reaches " + IntToHex(uint32_t(FSim->PC), 4) + " after the simulator's step");
          return;
        }
        ApplyWrites(next);
        for (const TGpsimAccess &w : next.Writes) written.push_back(w.Address < 0 ? Pic16W : w.Address);
        if (next.Dump && !CompareDump(*next.Dump, "dump inside the step", except)) return;
        if (!ReadStep(next)) return EndOfScript();
      }
    }
    // A fast return's restore of W, STATUS and BSR shows in gpsim's next step.
    if (fastReturn) {
      std::erase_if(written, [](int32_t a) { return a == 0xFE8 || a == 0xFD8 || a == 0xFE0; });
    } else {
      written.push_back(WCell());
      written.push_back(StatusCell());
    }
    if (!CompareCells(written, "after the step")) return;
    if (!FSim->Running) {
      Note("jump to itself");
      Finish("jump to itself");
      return;
    }
    if (!peeked && cur.Dump && !fastReturn) {
      // gpsim has executed exactly what the simulator has: the whole RAM.
      if (!CompareDump(*cur.Dump, "dump")) return;
      if (FGpsim->StepsRead >= FProgram.MaxSteps) {
        FReport.End = "step bound";
        FReport.Passed = true;
        return;
      }
    }
    if (!peeked && !ReadStep(next)) return EndOfScript();
    cur = std::move(next);
  }
  Fail("no batch boundary to compare at within " + std::to_string(FReport.Instructions) + " instructions");
}


}  // namespace

TLockStepReport RunLockStep(const TLockStepProgram &Program) {
  TLockStepReport report;
  TLockStep run(Program, report);
  run.Run();
  report.Steps = run.GpsimSteps();
  return report;
}
