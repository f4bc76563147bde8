// Where an interrupt's code writes, in every bank it may run in. The
// interrupt arrives with whatever bank the main program selected, and its
// entry stores W before it can select one, so that store lands at the same
// offset of every bank: on a chip without RAM common to all banks each of
// those bytes must be the W-save cell or RAM that no variable holds (the
// data sheets' W_TEMP "at the same offset in every bank"). An in-circuit-
// debugger build must write nothing into the RAM the debugger keeps, on
// every device of the debugger's database, and place no variable there.
//
// The writes are found in gpdasm's disassembly of the HEX file (an oracle
// this project did not write), walked from each interrupt vector through
// every branch and every routine called, with the set of banks each
// instruction may run in (PIC16: RP1:RP0, PIC18: BSR): at the vector every
// bank, narrowed by the bank selects. The runs in gpsim then show that the
// main program's variables and its W, STATUS and PCLATH come back from
// interrupts taken in every bank, and that the debugger's RAM keeps what it
// held.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "E2eSupport.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unQobFile.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const std::string kDefs = std::string(KOLVA_DATA_DIR) + "/Defs/";

std::string Hex3(int64_t a) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << a;
  return s.str();
}

// The devices of one family of the debugger's database ("16F", "18F",
// "18FJ": the J devices are 18FJ): the maps that carry its reservations
// (the ICD tests hold the maps and the database equal).
std::vector<std::string> DebuggerDevices(const std::string &family) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(kDefs)) {
    const std::string name = e.path().stem().string();
    const bool j = name.find('J') != std::string::npos;
    if (e.path().extension() != ".qdx" || !StartsText("P" + family.substr(0, 3), name) || j != (family == "18FJ"))
      continue;
    TMcuInfo m;
    if (m.LoadFromFile(e.path().string()) == TMcuInfo::lfOk && m.IcdStart != -1) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ------------------------------------------------------------ the image

struct TDbgVariable {
  std::string Name;
  int64_t Address = -1, Size = 0;
};

// The variables of a ".dbg" that have an address.
std::vector<TDbgVariable> DbgVariables(const std::string &dbgFile) {
  std::vector<TDbgVariable> out;
  TQOBFile f;
  if (f.LoadFromBytes(ReadFileBytes(dbgFile)) != 0) return out;
  for (int i = 0; i < f.Count(); ++i)
    if (f[i]->Ints[0] == 10000 && f[i]->Ints[6] >= 0)
      out.push_back({f[i]->Strs[2].empty() ? f[i]->Strs[0] : f[i]->Strs[2], f[i]->Ints[6], f[i]->Ints[2]});
  return out;
}

// One instruction of gpdasm's listing.
struct TInstruction {
  std::string Mnemonic;
  std::vector<int64_t> Operands;  // -1 where gpdasm printed no number
  uint32_t Size = 0;              // words (PIC16) or bytes (PIC18)
};

std::map<uint32_t, TInstruction> Disassemble(const std::string &hexFile, const std::string &processor, bool pic18,
                                             std::string &log) {
  std::map<uint32_t, TInstruction> code;
  if (RunProgram({"gpdasm", "-p", processor, hexFile}, &log) != 0) return code;
  static const std::regex line("^\\s*([0-9a-fA-F]+):\\s+[0-9a-fA-F]{4}(?:\\s+(\\S+)(?:\\s+(.*))?)?\\s*$");
  TInstruction *last = nullptr;
  std::smatch m;
  for (const std::string &text : SplitLines(log)) {
    if (!std::regex_match(text, m, line)) continue;
    const uint32_t address = uint32_t(std::stoul(m[1], nullptr, 16));
    if (!m[2].matched) {  // the second word of the one before
      if (last) last->Size += pic18 ? 2 : 1;
      continue;
    }
    TInstruction &i = code[address];
    i.Mnemonic = LowerCase(m[2].str());
    i.Size = pic18 ? 2 : 1;
    std::istringstream operands(m[3].str());
    for (std::string o; std::getline(operands, o, ',');) {
      const auto n = TryTextToInt64(Trim(o));
      i.Operands.push_back(n ? *n : -1);
    }
    last = &i;
  }
  return code;
}

// ------------------------------------------------------------ the walk

// A direct write to data memory: the instruction and every address it may
// reach (one per bank it may run in, one for an absolute or access-bank
// address).
struct TWrite {
  uint32_t At = 0;
  std::vector<int64_t> Targets;
};

// How an instruction passes control on, by mnemonic (both families):
// anything not listed goes on to the next instruction.
enum class TFlow { Next, Jump, Call, Return, InterruptReturn, Skip, Branch, Data };
TFlow FlowOf(const std::string &Mnemonic) {
  static const std::map<std::string, TFlow> flows = {
      {"goto", TFlow::Jump},     {"bra", TFlow::Jump},      {"call", TFlow::Call},     {"rcall", TFlow::Call},
      {"return", TFlow::Return}, {"retlw", TFlow::Return},  {"retfie", TFlow::InterruptReturn},
      {"btfsc", TFlow::Skip},    {"btfss", TFlow::Skip},    {"decfsz", TFlow::Skip},   {"incfsz", TFlow::Skip},
      {"dcfsnz", TFlow::Skip},   {"infsnz", TFlow::Skip},   {"cpfseq", TFlow::Skip},   {"cpfsgt", TFlow::Skip},
      {"cpfslt", TFlow::Skip},   {"tstfsz", TFlow::Skip},   {"bc", TFlow::Branch},     {"bn", TFlow::Branch},
      {"bnc", TFlow::Branch},    {"bnn", TFlow::Branch},    {"bnov", TFlow::Branch},   {"bnz", TFlow::Branch},
      {"bov", TFlow::Branch},    {"bz", TFlow::Branch},     {"dw", TFlow::Data},       {"db", TFlow::Data}};
  const auto it = flows.find(Mnemonic);
  return it == flows.end() ? TFlow::Next : it->second;
}

// Walks the code from the interrupt vectors. The state of an instruction is
// the set of banks that may be selected when it runs (bits 0..15) and, on
// PIC16, the set of code pages PCLATH<4:3> may select (bits 16..19); states
// meeting at an instruction are joined.
class TWriteWalk {
public:
  TWriteWalk(const std::map<uint32_t, TInstruction> &Code, const TMcuInfo &Map, bool Pic18)
      : FCode(Code), FMap(Map), FPic18(Pic18), FBanks(uint32_t(Map.Banks.size())) {}

  static constexpr uint32_t PageShift = 16;
  uint32_t AnyState() const { return (FBanks >= 16 ? 0xFFFFu : (1u << FBanks) - 1) | (FPic18 ? 0 : 0xFu << PageShift); }

  // Walks a routine entered at Entry in State; the states at its returns.
  uint32_t Walk(uint32_t Entry, uint32_t State);

  std::vector<TWrite> Writes;
  std::vector<std::string> Problems;  // code the walk cannot follow
  int InterruptReturns = 0;

private:
  // What an instruction does to the state, and where a jump or call of it
  // goes; Stop when the walk cannot follow it.
  struct TEffect {
    uint32_t After = 0, Target = 0;
    bool Stop = false;
  };
  TEffect Pic16Step(uint32_t At, const TInstruction &I, uint32_t State);
  TEffect Pic18Step(uint32_t At, const TInstruction &I, uint32_t State);
  void NoteWrite(uint32_t At, uint32_t State, std::vector<int64_t> Targets) {
    if (FNoted.insert({At, State}).second) Writes.push_back({At, std::move(Targets)});
  }
  std::vector<int64_t> Banked(int64_t Offset, uint32_t State, int64_t BankSize) const {
    std::vector<int64_t> out;
    for (uint32_t b = 0; b < FBanks && b < 16; ++b)
      if (State & (1u << b)) out.push_back(b * BankSize + Offset);
    return out;
  }
  uint32_t NextAddress(uint32_t At) const {
    const auto it = FCode.find(At);
    return At + (it == FCode.end() ? (FPic18 ? 2 : 1) : it->second.Size);
  }

  const std::map<uint32_t, TInstruction> &FCode;
  const TMcuInfo &FMap;
  bool FPic18;
  uint32_t FBanks;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> FCalls;  // (entry, state) -> states at its returns
  std::set<uint32_t> FActive;                                 // routines being walked
  std::set<std::pair<uint32_t, uint32_t>> FNoted;             // writes noted: (address, state)
};

uint32_t TWriteWalk::Walk(uint32_t Entry, uint32_t State) {
  const auto key = std::make_pair(Entry, State);
  if (const auto it = FCalls.find(key); it != FCalls.end()) return it->second;
  if (!FActive.insert(Entry).second) {
    Problems.push_back("recursive call of " + Hex3(Entry));
    return AnyState();
  }
  std::map<uint32_t, uint32_t> in{{Entry, State}};
  std::vector<uint32_t> work{Entry};
  uint32_t exits = 0;
  auto reach = [&](uint32_t address, uint32_t state) {
    const auto [slot, fresh] = in.try_emplace(address, state);
    if (!fresh && (slot->second | state) == slot->second) return;
    slot->second |= state;
    work.push_back(address);
  };
  while (!work.empty()) {
    const uint32_t at = work.back();
    work.pop_back();
    const auto it = FCode.find(at);
    if (it == FCode.end()) {
      Problems.push_back("no instruction at " + Hex3(at));
      continue;
    }
    const TEffect e = FPic18 ? Pic18Step(at, it->second, in[at]) : Pic16Step(at, it->second, in[at]);
    if (e.Stop) continue;
    const uint32_t next = NextAddress(at);
    switch (FlowOf(it->second.Mnemonic)) {
      case TFlow::Next: reach(next, e.After); break;
      case TFlow::Jump: reach(e.Target, e.After); break;
      case TFlow::Call: reach(next, Walk(e.Target, e.After)); break;
      case TFlow::Return: exits |= e.After; break;
      case TFlow::InterruptReturn: ++InterruptReturns; break;
      case TFlow::Skip:
        reach(next, e.After);
        reach(NextAddress(next), e.After);
        break;
      case TFlow::Branch:
        reach(next, e.After);
        reach(e.Target, e.After);
        break;
      case TFlow::Data: Problems.push_back("data in the code at " + Hex3(at)); break;
    }
  }
  FActive.erase(Entry);
  FCalls[key] = exits;
  return exits;
}

// PIC16 file-register instructions name a 7-bit offset in the selected
// bank; STATUS (3) and PCLATH (0x0A) are the same register in every bank.
// GOTO and CALL carry 11 bits of the address, PCLATH<4:3> the page.
TWriteWalk::TEffect TWriteWalk::Pic16Step(uint32_t At, const TInstruction &I, uint32_t State) {
  static const std::set<std::string> fileOps = {"addwf", "andwf", "comf",  "decf",  "incf",   "iorwf",  "movf",
                                                "rlf",   "rrf",   "subwf", "swapf", "xorwf", "decfsz", "incfsz"};
  TEffect e;
  e.After = State;
  const std::string &m = I.Mnemonic;
  const int64_t f = I.Operands.empty() ? -1 : I.Operands[0];
  const int64_t second = I.Operands.size() > 1 ? I.Operands[1] : -1;
  const uint32_t banks = State & 0xFFFF, pages = State >> PageShift;
  const bool bitOp = m == "bcf" || m == "bsf";
  if (f >= 0 && (m == "movwf" || m == "clrf" || bitOp || (fileOps.count(m) && second == 1))) {
    if (f == 0x02) {
      Problems.push_back("computed jump at " + Hex3(At));
      e.Stop = true;
      return e;
    }
    NoteWrite(At, State, Banked(f, banks, 0x80));
    // A select bit set or cleared in every value the bits may hold.
    auto select = [&](uint32_t values, int bit) {
      uint32_t out = 0;
      for (uint32_t v = 0; v < 4; ++v)
        if (values & (1u << v)) out |= 1u << (m == "bsf" ? v | (1u << bit) : v & ~(1u << bit));
      return out;
    };
    if (f == 0x03) {
      uint32_t nb = 0xF;  // STATUS written with a value not known here
      if (m == "clrf") nb = 1;
      if (bitOp) nb = second == 5 || second == 6 ? select(banks, int(second - 5)) : banks;
      e.After = (e.After & ~0xFFFFu) | (nb & AnyState() & 0xFFFF);
    } else if (f == 0x0A) {
      uint32_t np = 0xF;
      if (m == "clrf") np = 1;
      if (bitOp) np = second == 3 || second == 4 ? select(pages, int(second - 3)) : pages;
      e.After = (e.After & 0xFFFF) | np << PageShift;
    }
  }
  const bool onePage = pages == 1 || pages == 2 || pages == 4 || pages == 8;
  e.Target = (onePage ? uint32_t(__builtin_ctz(pages)) : At >> 11) << 11 | uint32_t(f & 0x7FF);
  return e;
}

// PIC18: an operand's access bit (the last operand; 0 = access bank) picks
// the access bank or the bank BSR selects; MOVFF names both addresses in
// full.
TWriteWalk::TEffect TWriteWalk::Pic18Step(uint32_t At, const TInstruction &I, uint32_t State) {
  static const std::set<std::string> fileOps = {"addwf", "addwfc", "andwf",  "comf",   "decf",  "incf",   "iorwf",
                                                "movf",  "rlcf",   "rlncf",  "rrcf",   "rrncf", "subfwb", "subwf",
                                                "subwfb", "swapf", "xorwf",  "decfsz", "dcfsnz", "incfsz", "infsnz"};
  static const std::set<std::string> oneOps = {"movwf", "clrf", "setf", "negf"};
  static const std::set<std::string> bitOps = {"bcf", "bsf", "btg"};
  TEffect e;
  e.After = State;
  const std::string &m = I.Mnemonic;
  const auto op = [&](size_t k) { return I.Operands.size() > k ? I.Operands[k] : -1; };
  auto file = [&](int64_t f, int64_t access) {
    if (access == 0) return std::vector<int64_t>{f <= FMap.AccessBankLow.Hi ? f : 0xF00 | f};
    return Banked(f, State, 0x100);
  };
  std::vector<int64_t> targets;
  if (m == "movff") {
    targets = {op(1)};
  } else if (oneOps.count(m)) {
    targets = file(op(0), op(1));
  } else if (bitOps.count(m)) {
    targets = file(op(0), op(2));
  } else if (fileOps.count(m) && op(1) == 1) {
    targets = file(op(0), op(2));
  }
  if (!targets.empty()) NoteWrite(At, State, targets);
  for (int64_t t : targets) {
    if (t == 0xFF9) {
      Problems.push_back("computed jump at " + Hex3(At));
      e.Stop = true;
    }
    if (t == 0xFE0) e.After = AnyState();  // BSR written with a value not known here
  }
  if (m == "movlb") e.After = 1u << uint32_t(op(0) & 0xF);
  e.Target = uint32_t(op(0));
  return e;
}

// ------------------------------------------------------------ the checks

// The RAM bytes of the program's variables, by the byte they reach.
std::map<int64_t, std::string> VariableBytes(const TMcuInfo &m, const std::vector<TDbgVariable> &variables) {
  std::map<int64_t, std::string> owner;
  for (const TDbgVariable &v : variables)
    for (int64_t a = v.Address; a < v.Address + v.Size; ++a)
      if (m.IsGeneralPurposeRam(a)) owner[m.MirroredAddress(a)] = v.Name;
  return owner;
}

// What the build of `device` does wrong, one line each; "" when nothing.
// `shares` tells that the interrupts share scratch cells with the main
// program, so they save and restore them.
std::string Faults(const std::string &device, const TE2eBuild &b, bool icd, bool shares) {
  std::string faults;
  auto fault = [&](const std::string &text) { faults += device + (icd ? " (ICD): " : ": ") + text + "\n"; };
  if (b.Status != 0) {
    fault("the build failed\n" + b.Output);
    return faults;
  }
  TMcuInfo m;
  if (m.LoadFromFile(kDefs + device + ".qdx") != TMcuInfo::lfOk) {
    fault("no map");
    return faults;
  }
  m.SetIcdBuild(icd);
  const bool pic18 = StartsText("P18", device);
  auto reserved = [&](int64_t a) {
    return icd && (m.IsIcdReservedRam(a) || m.IsIcdReservedRam(m.MirroredAddress(a)));
  };

  // The RAM the build gave its variables and cells.
  const std::vector<TDbgVariable> variables = DbgVariables(b.DbgFile);
  for (const TDbgVariable &v : variables)
    for (int64_t a = v.Address; a < v.Address + v.Size; ++a)
      if (reserved(a)) fault(v.Name + " is placed on " + Hex3(a) + ", which the debugger keeps");
  const std::string listing = ReadFileBytes(b.AsmFile);
  if (shares && (!std::regex_search(listing, std::regex("[^_]STSAVED_")) ||
                 (pic18 && listing.find("LOW_STSAVED_") == std::string::npos)))
    fault("the interrupts save no scratch cells: the program tests less than it should");
  const std::map<int64_t, std::string> owner = VariableBytes(m, variables);

  // The writes of the interrupts and of every routine they call.
  std::string log;
  const std::map<uint32_t, TInstruction> code = Disassemble(b.HexFile, GpsimProcessor(device), pic18, log);
  if (code.empty()) {
    fault("gpdasm read nothing\n" + log);
    return faults;
  }
  TWriteWalk walk(code, m, pic18);
  for (const int32_t vector : m.Interrupts) walk.Walk(uint32_t(vector), walk.AnyState());
  for (const std::string &p : walk.Problems) fault(p);
  if (walk.InterruptReturns < int(m.Interrupts.size())) fault("the walk did not reach every RETFIE");
  for (const TWrite &w : walk.Writes) {
    std::set<std::string> owners;
    bool lost = false;
    for (int64_t a : w.Targets) {
      if (reserved(a)) fault("the write at " + Hex3(w.At) + " reaches " + Hex3(a) + ", which the debugger keeps");
      const auto it = owner.find(m.MirroredAddress(a));
      if (it != owner.end()) owners.insert(it->second);
      lost = lost || !m.IsGeneralPurposeRam(a);
    }
    // Made before the bank is known: one cell at the same offset of every
    // bank, each byte of it RAM.
    if (w.Targets.size() > 1 && !owners.empty() && (owners.size() > 1 || lost)) {
      std::string where;
      for (int64_t a : w.Targets) {
        const auto it = owner.find(m.MirroredAddress(a));
        where += " " + Hex3(a);
        if (it != owner.end()) where += " (" + it->second + ")";
        if (!m.IsGeneralPurposeRam(a)) where += " (no RAM)";
      }
      fault("the write at " + Hex3(w.At) + ", made in a bank not known, reaches" + where);
    }
  }
  return faults;
}

// ------------------------------------------------------------ the programs

// The first `size` bytes of RAM of bank 1 or above that a variable may take
// (own RAM, not a mirror, nothing kept); -1 when no bank above 0 has them.
int64_t RamAboveBankZero(const TMcuInfo &m, int64_t size) {
  for (const TRamRange &r : m.RamRanges)
    for (int64_t a = r.Lo; a + size - 1 <= r.Hi; ++a) {
      bool ok = m.BankOf(a) >= 1 && m.BankOf(a + size - 1) == m.BankOf(a);
      for (int64_t k = a; ok && k < a + size; ++k)
        ok = m.MirroredAddress(k) == k && !m.IsIcdReservedRam(k) && m.BadRamIndex(k) < 0;
      if (ok) return a;
    }
  return -1;
}

// Both threads (on PIC18 all three) multiply or divide through the library,
// so the interrupts save the scratch cells they share with the main program;
// on PIC18 all three read a constant table (the table pointer). The main
// program's variables lie above bank 0 where the device has RAM there.
std::string SweepProgram(const TMcuInfo &m, bool pic18) {
  const int64_t above = RamAboveBankZero(m, pic18 ? 8 : 4);
  auto at = [&](int64_t offset) {
    return above < 0 ? std::string(";") : "; absolute $" + IntToHex(above + offset, 3) + ";";
  };
  if (!pic18)
    return "program main;\nvar\n  ticks: byte; volatile;\n  iw, ik: word;\n  mw: word" + at(0) +
           "\n  mk: word" + at(2) +
           "\n\nprocedure interrupt;\nbegin\n  iw := iw * ik;\n  ticks := ticks + 1;\nend;\n\n"
           "begin\n  ik := 3;\n  mk := 5;\n  iw := 1;\n  mw := 1;\n  while true do\n    mw := mw * mk;\nend.\n";
  return "program main;\nconst\n  cTab: array[4] of byte = (1, 2, 3, 4);\nvar\n"
         "  hx, lx, mx, ms: byte; volatile;\n  hw, hk: word;\n  ll, lk, ml: longint;\n  mw: word" +
         at(0) + "\n  mk: word" + at(2) + "\n  mlk: longint" + at(4) +
         "\n\nprocedure interrupt;\nbegin\n  hw := hw * hk + cTab[hx];\n  hx := (hx + 1) and 3;\nend;\n\n"
         "procedure interrupt_low;\nbegin\n  ll := ll div lk + cTab[lx];\n  lx := (lx + 1) and 3;\nend;\n\n"
         "begin\n  hk := 3;\n  lk := 7;\n  mk := 5;\n  mlk := 3;\n  hw := 1;\n  ll := 100000;\n  mw := 1;\n"
         "  ml := 1000000;\n  while true do\n  begin\n    mw := mw * mk;\n    ml := ml div mlk;\n"
         "    ms := ms + cTab[mx];\n    mx := (mx + 1) and 3;\n  end;\nend.\n";
}

// A device whose RAM does not hold that (a 16F83 in an ICD build keeps 7
// bytes beside the scratch cells) gets an interrupt that only counts.
const char *const kSmallProgram =
    "program main;\nvar\n  ticks, m: byte; volatile;\n\nprocedure interrupt;\nbegin\n  ticks := ticks + 1;\nend;\n\n"
    "begin\n  while true do\n    m := m + 1;\nend.\n";

std::string SweepFaults(const std::vector<std::string> &devices, bool icd) {
  std::string faults;
  for (const std::string &device : devices) {
    TMcuInfo m;
    m.LoadFromFile(kDefs + device + ".qdx");
    m.SetIcdBuild(icd);
    auto build = [&](const TTempDir &dir, const std::string &source) {
      return icd ? BuildIcdProgram(dir, device, 8, source) : BuildProgram(dir, device, 8, source);
    };
    TTempDir dir;
    TE2eBuild b = build(dir, SweepProgram(m, StartsText("P18", device)));
    const bool small = b.Status != 0 && b.Output.find("Not enough RAM") != std::string::npos;
    if (small) b = build(dir, kSmallProgram);
    faults += Faults(device, b, icd, !small);
  }
  return faults;
}

// ICD builds of one family's devices; at least `least` of them.
void ExpectIcdBuildsKeepOut(const std::string &family, size_t least) {
  const std::vector<std::string> devices = DebuggerDevices(family);
  ASSERT_GE(devices.size(), least);
  EXPECT_EQ(SweepFaults(devices, true), "");
}

// One suite a family, so that they run side by side.
TEST(IcdBuildRam16F, InterruptsWriteNothingTheDebuggerKeeps) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  ExpectIcdBuildsKeepOut("16F", 69);
}

TEST(IcdBuildRam18F, InterruptsWriteNothingTheDebuggerKeeps) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  ExpectIcdBuildsKeepOut("18F", 108);
}

TEST(IcdBuildRam18FJ, InterruptsWriteNothingTheDebuggerKeeps) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  ExpectIcdBuildsKeepOut("18FJ", 91);
}

// The release builds of the same PIC16 devices: the W save reaches no
// variable in any bank.
TEST(ReleaseBuildRam16F, InterruptsSaveWIntoOneCellOfEveryBank) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  EXPECT_EQ(SweepFaults(DebuggerDevices("16F"), false), "");
}

// ------------------------------------------------------------ in gpsim

// The main program runs a loop in each bank in turn, with W, STATUS (C and
// Z set, DC clear) and PCLATH holding known values, while timer 0
// interrupts it again and again; the interrupt multiplies through the
// library and so saves the scratch cells. After each loop the program
// stores W, STATUS and PCLATH into that bank's variables. Every bank's
// variables lie at one offset of the bank; on the chips whose banks 2 and 3
// mirror banks 0 and 1 the offsets of banks 2 and 3 differ from those of 0
// and 1.
constexpr int64_t kBankBase[4] = {0x40, 0xC0, 0x150, 0x1D0};
constexpr int kLoopW = 0xA5;           // + the bank
constexpr int kPclath = 5;             // what the loops load into PCLATH
constexpr int64_t kGuard = 287454020;  // + the bank * 1000003

// One bank's loop: "#" stands for the bank; the selects of RP1 and RP0
// and the value of W are filled in. PCLATH holds kPclath.
const char *const kBankLoop = R"(  n# := ticks;
  asm
    MOVLW 5
    MOVWF PCLATH
    %s STATUS, RP1
    %s STATUS, RP0
    MOVLW 20
    MOVWF _cb#
    CLRF _ca#
    BSF STATUS, C
    BCF STATUS, DC
    MOVLW 0
    IORLW 0
    SWAPF STATUS, 0
    MOVWF _si#
    MOVLW %s
  L#_loop:
    DECFSZ _ca#, 1
    GOTO L#_loop
    DECFSZ _cb#, 1
    GOTO L#_loop
    MOVWF _w#
    SWAPF STATUS, 0
    MOVWF _s#
    MOVF PCLATH, 0
    MOVWF _p#
  end;
  n# := ticks - n#;
)";

std::string BankLoopsProgram() {
  std::string vars = "  ticks: byte; volatile;\n  iw, ik: word;\n  done: byte;\n", body, guards;
  for (int b = 0; b < 4; ++b) {
    const std::string n = std::to_string(b);
    const char *names[] = {"ca", "cb", "w", "s", "si", "p"};
    for (int i = 0; i < 6; ++i)
      vars += "  " + std::string(names[i]) + n + ": byte; absolute $" + IntToHex(kBankBase[b] + i, 3) + "; volatile;\n";
    vars += "  g" + n + ": longint; absolute $" + IntToHex(kBankBase[b] + 8, 3) + "; volatile;\n  n" + n + ": byte;\n";
    guards += "  g" + n + " := " + std::to_string(kGuard + b * 1000003) + ";\n";
    const std::string loop =
        FormatS(kBankLoop, {b & 2 ? "BSF" : "BCF", b & 1 ? "BSF" : "BCF", std::to_string(kLoopW + b)});
    for (const char c : loop) body += c == '#' ? n : std::string(1, c);
  }
  return "program main;\nvar\n" + vars +
         "\nprocedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n    iw := iw * ik;\n"
         "    ticks := ticks + 1;\n    INTCON.T0IF := 0;\n  end;\nend;\n\n"
         "begin\n  ik := 3;\n  iw := 1;\n  ticks := 0;\n  done := 0;\n" +
         guards + "  OPTION_REG := 0;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n" + body +
         "  INTCON.GIE := 0;\n  done := 1;\nend.\n";
}

// PIC16F873A and PIC16F74 have no RAM common to all banks (banks 2 and 3
// mirror 0 and 1), the PIC16F877A has it; each in a release and an ICD
// build. The ICD build runs with the debugger's RAM filled beforehand: it
// must hold the same bytes at the end.
TEST(GpsimInterruptContextRam, InterruptsInEveryBankGiveBackWStatusPclathAndTheBanksVariables) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string source = BankLoopsProgram();
  for (const char *device : {"P16F873A", "P16F74", "P16F877A"})
    for (const bool icd : {false, true}) {
      SCOPED_TRACE(std::string(device) + (icd ? ", ICD build" : ", release build"));
      TMcuInfo m;
      ASSERT_EQ(m.LoadFromFile(kDefs + device + ".qdx"), TMcuInfo::lfOk);
      TTempDir dir;
      const TE2eBuild b = icd ? BuildIcdProgram(dir, device, 8, source) : BuildProgram(dir, device, 8, source);
      ASSERT_EQ(b.Status, 0) << b.Output;
      std::string script;
      std::map<int64_t, int> kept;
      if (icd)
        for (const TRange &r : m.IcdBadRamRanges)
          for (int64_t a = r.Lo; a <= r.Hi; ++a) {
            kept[a] = int(0x5A ^ (a & 0xFF));
            script += "reg(" + Hex3(a) + ")=" + Hex3(kept[a]) + "\n";
          }
      const TE2eRun run = RunHexScript(device, b.HexFile, script + "break c 300000\nrun\n");
      ASSERT_TRUE(run.Ok) << run.Log;
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "done", 1), 1) << "the program ran to its end";
      for (int bank = 0; bank < 4; ++bank) {
        SCOPED_TRACE("bank " + std::to_string(bank));
        const std::string n = std::to_string(bank);
        EXPECT_GE(ReadVariable(run, b.DbgFile, "n" + n, 1), 10) << "interrupts during the loop";
        EXPECT_EQ(ReadVariable(run, b.DbgFile, "w" + n, 1), kLoopW + bank) << "W";
        // STATUS with its nibbles swapped: RP1:RP0 the bank, TO and PD set
        // (no reset), Z and C set, DC clear.
        const int status = 0x1D | bank << 5;
        EXPECT_EQ(ReadVariable(run, b.DbgFile, "si" + n, 1), (status & 0xF) << 4 | status >> 4) << "STATUS before";
        EXPECT_EQ(ReadVariable(run, b.DbgFile, "s" + n, 1), (status & 0xF) << 4 | status >> 4) << "STATUS after";
        EXPECT_EQ(ReadVariable(run, b.DbgFile, "p" + n, 1), kPclath) << "PCLATH";
        EXPECT_EQ(ReadSigned(run, b.DbgFile, "g" + n, 4), kGuard + bank * 1000003) << "the bank's guard";
      }
      for (const auto &[a, v] : kept) {
        const auto it = run.Ram.find(int(a));
        EXPECT_TRUE(it != run.Ram.end() && it->second == v) << Hex3(a) << ", which the debugger keeps, was written";
      }
    }
}

}  // namespace
