// Bank selection and interrupt context saving.
//
// The code generator emits no bank selects. The bank passes walk the image
// once and track the bank known to be selected (Cur), the bank recorded for
// jumps (State) and the bank the current operand needs; they insert
// STATUS RP0/RP1 bit instructions (PIC16) or MOVLB (PIC18, which also fills
// the access bit of each banked instruction). Labels and jumps are recorded
// in trackers so that FixLabelBanks can select the right bank at a label
// that is reached from code running in another bank.
//
// Hardware facts: a PIC16 data address is RP1:RP0 (STATUS<6:5>) above 7 bits
// of the instruction; a PIC18 banked address is BSR above 8 bits, an access
// bit of 0 reaches the access bank instead. A skip instruction skips exactly
// one instruction, so no select may stand between it and that instruction.
//
// An assembly line may name a register by its address, a number: it gets no
// select (the line selects the bank itself), and on PIC18 the access bit
// the address says when the line writes none.
#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>

#include "codegen/unP16CodeGen.h"
#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"
#include "unQob2Hex.h"

namespace {

constexpr int32_t kPic16Movf = 11, kPic16Movwf = 12, kPic16Nop = 13, kPic16Movlw = 29, kPic16Bcf = 19, kPic16Bsf = 20, kPic16Call = 25, kPic16Goto = 27,
                  kPic16Return = 32;
constexpr int32_t kPic18Movff = 17, kPic18Call = 46, kPic18Goto = 49, kPic18Rcall = 53, kPic18Return = 57,
                  kPic18Movlb = 63;

const char *const RP0C = "BCF\tSTATUS,RP0";
const char *const RP0S = "BSF\tSTATUS,RP0";
const char *const RP1C = "BCF\tSTATUS,RP1";
const char *const RP1S = "BSF\tSTATUS,RP1";

// PIC16 selects from the current bank (rows 0..3, row 4 = bank unknown) to
// the needed bank (columns), in insertion order.
const char *const BankSelectTable[5][4][2] = {
    {{}, {RP0S}, {RP1S}, {RP1S, RP0S}},
    {{RP0C}, {}, {RP1S, RP0C}, {RP1S}},
    {{RP1C}, {RP1C, RP0S}, {}, {RP0S}},
    {{RP1C, RP0C}, {RP1C}, {RP0C}, {}},
    {{RP1C, RP0C}, {RP1C, RP0S}, {RP1S, RP0C}, {RP1S, RP0S}},
};

std::vector<std::string> Pic16Selects(int32_t Cur, int32_t Needed) {
  std::vector<std::string> texts;
  int row = Cur >= 0 && Cur <= 3 ? Cur : (Cur == bankVaries ? 4 : -1);
  if (row < 0 || Needed < 0 || Needed > 3) return texts;
  for (const char *t : BankSelectTable[row][Needed])
    if (t) texts.emplace_back(t);
  return texts;
}

// The full select of a bank, both bits written.
std::vector<std::string> Pic16FullSelect(int32_t Bank) { return Pic16Selects(bankVaries, Bank); }

bool Pic16NeverNeedsBank(int32_t k) {
  switch (k) {
    case 4: case 13: case 23: case 24: case 26: case 28: case 29: case 31: case 33: case 34: case 35:
      return true;
    default:
      return false;
  }
}

bool Pic16FreeOperand(const std::string &Operand) {
  if (Operand.find('#') != std::string::npos) return true;
  const std::string op = LowerCase(Trim(Operand));
  return op.empty() || op == "status" || op == "fsr" || op == "pcl" || op == "pclath" || op == "intcon" ||
         op == "indf";
}

bool Pic18NeverNeedsBank(int32_t k) { return k == kPic18Movff || k == 47 || k == 48 || (k >= 50 && k <= 56) || k >= 58; }

bool Pic18IsJump(int32_t k) { return (k >= 37 && k <= 45) || k == kPic18Goto; }

// The access bit is the second operand of these, the third of the others.
bool Pic18AccessInSecond(int32_t k) {
  return k == 4 || k == 6 || k == 7 || k == 8 || k == 18 || k == 19 || k == 20 || k == 25 || k == 30;
}

bool IsMathRoutine(const TLinkerObject *Routine) {
  return Routine && (SameText(Routine->FileName, "math.zeul") || SameText(Routine->FileName, "math_double.zeul"));
}

// PIC16: the bank bit (0 for RP0, 1 for RP1) that a BCF or BSF on STATUS
// (OnStatus: its operand names STATUS) writes, -1 for any other instruction.
int BankBitWritten(const TQOBStructure &Record, bool OnStatus) {
  if ((Record.Ints[1] != kPic16Bcf && Record.Ints[1] != kPic16Bsf) || !OnStatus) return -1;
  const std::string bit = UpperCase(TrimView(Record.Strs[1]));
  if (bit == "RP0" || bit == "5") return 0;
  if (bit == "RP1" || bit == "6") return 1;
  return -1;
}

// A jump from Routine into the entry of another routine leaves Routine
// with the bank that routine returns in: its RETURN is Routine's return.
// A target whose return bank is not known yet counts as varying.
void NoteTailJump(TLinkerObject *Routine, const TLinkerObject *Target) {
  if (!Routine || !Target || Target == Routine || IsMathRoutine(Routine)) return;
  const int32_t bank = Target->ExitBank < bankVaries ? Target->ExitBank : int32_t(bankVaries);
  if (Routine->ExitBank == bankNotSeen)
    Routine->ExitBank = bank;
  else if (Routine->ExitBank != bank)
    Routine->ExitBank = bankVaries;
}

int32_t OpcodeOfText(bool Pic18, const std::string &Text);

// Makes Record the PIC16 instruction of Text (its kind and place stay).
void RewriteInstruction(TQOBStructure &Record, const std::string &Text) {
  std::string mnemonic, op1, op2, op3;
  SplitAsmLine(Trim(Text), mnemonic, op1, op2, op3);
  Record.Ints[1] = OpcodeOfText(false, Text);
  Record.Strs[0] = op1;
  Record.Strs[1] = op2;
  Record.Strs[2] = op3;
}

int32_t OpcodeOfText(bool Pic18, const std::string &Text) {
  std::string mnemonic, a, b, c;
  SplitAsmLine(Trim(Text), mnemonic, a, b, c);
  return Pic18 ? Pic18OpcodeNumber(mnemonic) : Pic16OpcodeNumber(mnemonic);
}

}  // namespace

// ---------------------------------------------------------------------------
// Symbol tests

std::string TNewLinker::RecordFileName(const TQOBStructure &Record) const { return SourceFileName(Record.Ints[5]); }

namespace {

// SplitSymbolOffset on the trimmed operand, the name trimmed as well,
// without copies (the bank passes ask for every operand of the program).
std::string_view OperandName(std::string_view Operand, int32_t &Offset) {
  const std::string_view text = TrimView(Operand);
  const size_t plus = text.find('+');
  if (plus == std::string_view::npos) return text;
  if (auto n = TryTextToInt(TrimView(text.substr(plus + 1, 6)))) Offset = *n;
  return TrimView(text.substr(0, plus));
}

}  // namespace

bool TNewLinker::OperandAddress(const std::string &Operand, int32_t &Address, std::string &Name) const {
  int32_t offset = 0;
  const std::string_view name = OperandName(Operand, offset);
  Name.assign(name);
  int32_t base = AddressOf(Name);
  if (base < 0) base = FixedGlobalAddress(Name);
  if (base < 0) {
    const std::optional<int64_t> n = RegisterNumber(Operand);
    if (!n || *n < 0 || *n > INT32_MAX) return false;
    Address = int32_t(*n);
    return true;
  }
  Address = base + offset;
  return true;
}

bool TNewLinker::NumberOperand(const std::string &Operand, const TQOBStructure &At, int32_t &Address) {
  const std::optional<int64_t> n = RegisterNumber(Operand);
  if (!n) return false;
  if (McuInfo->BankOf(*n) >= 0) {
    Address = int32_t(*n);
    return true;
  }
  Address = -1;
  int64_t lo = -1, hi = -1;
  for (const TRange &b : McuInfo->Banks) {
    if (lo < 0 || b.Lo < lo) lo = b.Lo;
    hi = std::max<int64_t>(hi, b.Hi);
  }
  std::string written = Trim(Operand);  // as written: the line's rebuilding puts a blank behind a sign
  written.erase(std::remove(written.begin(), written.end(), ' '), written.end());
  LinkErrorAt(At, written + ": no register has this address (the device's registers lie at " +
                      IntToHex(uint32_t(std::max<int64_t>(lo, 0)), 3) + "h-" +
                      IntToHex(uint32_t(std::max<int64_t>(hi, 0)), 3) + "h)");
  return true;
}

bool TNewLinker::NamesRegister(const std::string &Operand, const char *Register) const {
  if (SameText(TrimView(Operand), Register)) return true;
  const std::optional<int64_t> n = RegisterNumber(Operand);
  if (!n) return false;
  int32_t address = 0;
  std::string name;
  if (!OperandAddress(Register, address, name)) return false;
  if (IsPic18()) return *n == address;
  return McuInfo->BankOf(*n) >= 0 && (*n & 0x7F) == (address & 0x7F);
}

int32_t TNewLinker::BankOfSymbol(const std::string &Operand, const TQOBStructure *At) {
  int32_t address = 0;
  std::string name;
  if (!OperandAddress(Operand, address, name)) {
    if (At)
      LinkErrorAt(*At, "Bank not found: ", name);
    else
      LinkError("Bank not found: ", name);
    return 0;
  }
  return McuInfo->BankOf(address);
}

bool TNewLinker::IsSymbolInBank(int32_t Bank, const std::string &Operand, const TQOBStructure *At) {
  if (Bank > McuInfo->LastBankIndex() || Bank < 0) return false;
  int32_t address = 0;
  std::string name;
  if (!OperandAddress(Operand, address, name)) {
    if (At)
      LinkErrorAt(*At, name + ": not found");
    else
      LinkError(name + ": not found");
    return false;
  }
  return AddressInBank(Bank, address);
}

bool TNewLinker::AddressInBank(int32_t Bank, int32_t Address) const {
  if (Bank > McuInfo->LastBankIndex() || Bank < 0) return false;
  if (Bank == 0) return McuInfo->IsStackAddress(Address);
  return McuInfo->IsMappedInBank(Bank, Address);
}

bool TNewLinker::IsSymbolInEveryBank(const std::string &Operand) const {
  int32_t address = 0;
  std::string name;
  return OperandAddress(Operand, address, name) && AddressInEveryBank(address);
}

bool TNewLinker::AddressInEveryBank(int32_t Address) const {
  const int32_t home = McuInfo->BankOf(Address);
  if (home < 0) return false;
  for (int32_t bank = 0; bank <= McuInfo->LastBankIndex(); ++bank)
    if (bank != home && !McuInfo->IsMappedInBank(bank, Address)) return false;
  return true;
}

void TNewLinker::CheckCallSignature(const TQOBStructure &Record) {
  if (Record.Strs[4].empty()) return;
  const std::string name = Trim(Record.Strs[0]);
  TLinkerObject *callee = FindRoutineByAsmName(name);
  if (!callee) callee = FindRoutineByAsmName("delays" + name);
  if (!callee) return LinkErrorAt(Record, "Routine not found", name);
  if (!callee->Signature.empty() && !SameText(callee->Signature, Record.Strs[4]))
    ReportError(0, Record.Ints[2], RecordFileName(Record), "Routine signature do not match", "routine call signature");
}

// ---------------------------------------------------------------------------
// Selects in front of an instruction

bool TNewLinker::SkipOperandAllows(const TQOBStructure &Skip, int32_t Needed) {
  const std::string op = Trim(Skip.Strs[0]);
  if (Needed < 0) return !SameText(op, "pclath");
  if (IsPic18()) {
    const std::string &access = Pic18AccessInSecond(Skip.Ints[1]) ? Skip.Strs[1] : Skip.Strs[2];
    if (Trim(access) == "0") return true;
  } else if (Pic16FreeOperand(op)) {
    return true;
  }
  int32_t address = 0;
  std::string name;
  if (!OperandAddress(op, address, name)) return false;
  if (IsPic18() && McuInfo->IsAccessBankAddress(address)) return true;
  return McuInfo->BankOf(address) == Needed || (Needed > 0 && McuInfo->IsMappedInBank(Needed, address)) ||
         (Needed == 0 && McuInfo->IsStackAddress(address));
}

bool TNewLinker::InsertSelectBefore(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                                    const TQOBStructure &At, int32_t Needed, std::string *LabelAfter) {
  const bool pic18 = IsPic18();
  size_t position = Out.size();
  for (;;) {
    // The instruction physically in front of the insertion point.
    size_t j = position;
    bool labelBetween = false;
    while (j > 0 && (Out[j - 1]->Ints[0] == lrkSourceLine || Out[j - 1]->Ints[0] == lrkLabel ||
                     Out[j - 1]->Ints[0] == lrkEmpty)) {
      if (Out[j - 1]->Ints[0] == lrkLabel) labelBetween = true;
      --j;
    }
    if (j == 0 || !IsInstructionRecord(*Out[j - 1]) || !IsSkipInstruction(pic18, Out[j - 1]->Ints[1])) break;
    const TQOBStructure &skip = *Out[j - 1];
    if (labelBetween || !SkipOperandAllows(skip, Needed)) {
      if (Needed >= 0 && LabelAfter) {
        BranchAroundSkip(Out, Texts, At, j - 1, position, *LabelAfter);
        return true;
      }
      ReportError(0, At.Ints[2], RecordFileName(At), "Select cannot follow a skip instruction:",
                  Trim(At.Strs[0]).empty() ? Trim(skip.Strs[0]) : Trim(At.Strs[0]));
      return false;
    }
    position = j - 1;
  }
  InsertSelects(Out, Texts, At, position);
  return true;
}

void TNewLinker::InsertSelects(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                               const TQOBStructure &At, size_t Position) {
  std::vector<TQOBStructure *> selects;
  for (const std::string &t : Texts)
    selects.push_back(NewInstructionRecord(At.Ints[5], t, At.Ints[2], OpcodeOfText(IsPic18(), t)).release());
  Out.insert(Out.begin() + std::ptrdiff_t(Position), selects.begin(), selects.end());
}

// The skip S at Out[Skip] guards an instruction G (the first instruction
// behind S: in Out, or At itself) in front of which the select must stand
// (at Position, behind S). No select fits between S and G, so G is reached
// by a jump and the skip skips that jump:
//   S; GOTO Lx; <select>; GOTO Lend; Lx: ... <select>; G; Lend:
// S not skipping jumps to G behind its select; S skipping selects as well
// and jumps over G. Both ways leave the needed bank selected. Lend goes
// behind G, or into LabelAfter when G is At, which the caller appends next.
void TNewLinker::BranchAroundSkip(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                                  const TQOBStructure &At, size_t Skip, size_t Position, std::string &LabelAfter) {
  const std::string taken = "?R" + std::to_string(++FNextInternalLabel);
  const std::string over = "?R" + std::to_string(++FNextInternalLabel);
  const int32_t jump = IsPic18() ? kPic18Goto : kPic16Goto;
  size_t guarded = Skip + 1;
  while (guarded < Out.size() && !IsInstructionRecord(*Out[guarded])) ++guarded;
  if (guarded < Out.size())
    Out.insert(Out.begin() + std::ptrdiff_t(guarded) + 1, NewLabelRecord(At.Ints[5], At.Ints[2], over).release());
  else
    LabelAfter = over;
  InsertSelects(Out, Texts, At, Position);
  std::vector<TQOBStructure *> branch;
  branch.push_back(NewInstructionRecord(At.Ints[5], "GOTO\t" + taken, At.Ints[2], jump).release());
  for (const std::string &t : Texts)
    branch.push_back(NewInstructionRecord(At.Ints[5], t, At.Ints[2], OpcodeOfText(IsPic18(), t)).release());
  branch.push_back(NewInstructionRecord(At.Ints[5], "GOTO\t" + over, At.Ints[2], jump).release());
  branch.push_back(NewLabelRecord(At.Ints[5], At.Ints[2], taken).release());
  Out.insert(Out.begin() + std::ptrdiff_t(Skip) + 1, branch.begin(), branch.end());
}

// ---------------------------------------------------------------------------
// PIC16

void TNewLinker::SelectBanksPic16() {
  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  std::vector<TQOBStructure *> out;
  out.reserve(records.size() + records.size() / 4);
  int32_t cur = bankUnknown, state = bankUnknown, needed = 0;
  TLinkerObject *routine = nullptr;
  bool inInterrupt = false;
  const std::string wSaveCell = Pic16WSaveCell(McuInfo->IcdBuild());
  TLabelCalled *open = nullptr;
  bool recheck = false, varies = false;
  int32_t slotsBack = -1;  // the bank a delay's back slots select again
  std::string labelAfter;  // a label BranchAroundSkip puts behind the current instruction
  size_t i = 0;
  auto finish = [&]() {
    for (; i < records.size(); ++i) out.push_back(records[i]);
    PutRecords(*Output, out);
  };
  // Past a label or a call whose return bank varies, the first instruction
  // that needs a bank settles what is known of the current one.
  auto settle = [&]() {
    if (!recheck) return;
    if (varies) cur = needed + bankVaries;
    if (cur > bankVaries) cur = bankVaries;
    recheck = varies = false;
  };
  const int last = int(records.size()) - 1;
  for (; i < records.size(); ++i) {
    TQOBStructure *r = records[i];
    if (Progress("Setting Banks ", int(i), last)) {
      ReportUserAbort();
      return finish();
    }
    const int32_t kind = r->Ints[0];
    if (kind == lrkInstruction) {
      const int32_t k = r->Ints[1];
      if (k == kPic16Call) {
        CheckCallSignature(*r);
        if (const TLinkerObject *callee = FindRoutineByAsmName(Trim(r->Strs[0]))) {
          if (callee->ExitBank < bankVaries) {
            cur = state = callee->ExitBank;
          } else if (callee->ExitBank == bankVaries) {
            // The bank selected before the call is no longer known: a
            // RETURN right behind the call must not pass it on as this
            // routine's return bank.
            cur = bankVaries;
            state = bankUnknown;
            recheck = varies = true;
          }
        }
      } else if (k == kPic16Goto) {
        auto jump = std::make_unique<TGotoCaller>();
        jump->Bank = uint16_t(state == bankUnknown ? bankNoJumpState : state);
        jump->Target = LowerCase(Trim(r->Strs[0]));
        JumpTrackers.push_back(std::move(jump));
        NoteTailJump(routine, FindRoutineByAsmName(Trim(r->Strs[0])));
        // The jump leaves in the bank the label fell in with: a select
        // further on is not the first thing the label's code needs.
        open = nullptr;
      } else if (k == kPic16Return) {
        open = nullptr;
        if (routine) {
          if (IsMathRoutine(routine))
            routine->ExitBank = 0;
          else if (routine->ExitBank == bankNotSeen)
            routine->ExitBank = cur;
          else if (recheck || cur != routine->ExitBank)
            routine->ExitBank = bankVaries;
        }
      } else if (k == kPic16Nop && (r->Ints[4] == BankSlotMark || r->Ints[4] == BankSlotBackMark)) {
        // A delay's bank slots (see BankSlotMark): in front, the selects its
        // counter needs from the bank known here; behind, those back to the
        // bank it started in.
        settle();
        const int32_t mark = r->Ints[4];
        std::vector<TQOBStructure *> slots;
        std::string op;
        for (size_t j = i; j < records.size() && op.empty(); ++j) {
          TQOBStructure *s = records[j];
          if (s->Ints[0] == lrkSourceLine || s->Ints[0] == lrkEmpty) continue;
          if (!IsInstructionRecord(*s)) break;
          if (s->Ints[1] == kPic16Nop && s->Ints[4] == mark) {
            slots.push_back(s);
            s->Ints[4] = 0;
          } else if (mark == BankSlotMark && !Pic16NeverNeedsBank(s->Ints[1]) && !Pic16FreeOperand(Trim(s->Strs[0]))) {
            op = Trim(s->Strs[0]);
          } else if (mark == BankSlotBackMark || s->Ints[1] != kPic16Movlw) {
            break;
          }
        }
        int32_t want = cur;
        if (mark == BankSlotMark) {
          slotsBack = -1;
          if (!op.empty()) {
            if (StartsText("STACK", op)) AllocateTempCell(op, *r);
            if (!IsSymbolInBank(cur, op, r) && !(cur >= bankVaries && IsSymbolInEveryBank(op)))
              want = BankOfSymbol(op, r);
          }
          if (want != cur && cur >= 0 && cur <= 3) slotsBack = cur;
        } else {
          if (slotsBack >= 0 && cur >= 0 && cur <= 3) want = slotsBack;
          slotsBack = -1;
        }
        const std::vector<std::string> texts = want != cur ? Pic16Selects(cur, want) : std::vector<std::string>();
        if (want >= 0 && !texts.empty() && texts.size() <= slots.size()) {
          for (size_t t = 0; t < texts.size(); ++t) RewriteInstruction(*slots[t], texts[t]);
          cur = needed = state = want;
          if (open) open->NeededBank = uint16_t(state);
          open = nullptr;
        } else if (mark == BankSlotMark) {
          slotsBack = -1;
        }
      } else if (!Pic16NeverNeedsBank(k)) {
        settle();
        const std::string op = Trim(r->Strs[0]);
        int32_t number = 0;
        if (const int bit = BankBitWritten(*r, NamesRegister(op, "STATUS")); bit >= 0) {
          // The programmer's own select: the bank it leaves is followed.
          const int32_t mask = 1 << bit, set = k == kPic16Bsf ? mask : 0;
          cur = cur >= 0 && cur <= 3 ? (cur & ~mask) | set : bankVaries;
          state = cur == bankVaries ? int32_t(bankUnknown) : cur;
          needed = cur;
          if (open) open->NeededBank = uint16_t(state);
          open = nullptr;
        } else if (NumberOperand(op, *r, number)) {
          // A register by its address: the line has selected its bank.
        } else if (!Pic16FreeOperand(op)) {
          if (StartsText("STACK", op)) AllocateTempCell(op, *r);
          needed = cur;
          // The interrupt's W save runs in the interrupted code's bank: the
          // entry stores W before selecting one, the exit reads it back
          // after STATUS is restored. Every bank has the cell at that
          // offset (a chip without common RAM reserves its image in the
          // other banks), and a select would change the restored bank.
          const bool wsave = inInterrupt && SameText(op, wSaveCell);
          // With the bank not known (a routine's entry, behind a call whose
          // return bank varies) RAM that every bank reaches needs no
          // select: a delay loop on the scratch cells takes no more cycles
          // there than anywhere else.
          int32_t address = 0;
          std::string name;
          if (wsave) {
            // Whatever bank is selected reaches it.
          } else if (!OperandAddress(op, address, name)) {
            // Reported once, at the line that names it; no select.
            LinkErrorAt(*r, name + ": not found");
          } else if (!AddressInBank(cur, address) && !(cur >= bankVaries && AddressInEveryBank(address))) {
            needed = McuInfo->BankOf(address);
            if (needed == cur) open = nullptr;
          } else if (open && cur < bankVaries && !AddressInEveryBank(address)) {
            // Reached through the bank the label fell in with (its mirror
            // of the cell, or the scratch cells of a chip without common
            // RAM): that bank is the label's first need, not a later one.
            open = nullptr;
          }
          if (needed < 0) {
            ReportError(0, r->Ints[2], RecordFileName(*r), "unresolved bank:", op);
          } else if (needed != cur) {
            const std::vector<std::string> texts = Pic16Selects(cur, needed);
            if (!texts.empty() && !InsertSelectBefore(out, texts, *r, needed, &labelAfter)) return finish();
            state = needed;
            if (open) open->NeededBank = uint16_t(state);
            open = nullptr;
            cur = needed;
          }
        }
      }
    } else if (kind == lrkLabel) {
      auto tracker = std::make_unique<TLabelCalled>();
      tracker->Name = LowerCase(Trim(r->Strs[0]));
      tracker->FallInBank = uint16_t(state);
      open = tracker.get();
      LabelTrackers.push_back(std::move(tracker));
      recheck = true;
      if (TLinkerObject *entered = FindRoutineByAsmName(Trim(r->Strs[0]))) {
        varies = false;
        routine = entered;
        inInterrupt = SameText(entered->SourceName, "interrupt");
        if (inInterrupt) {
          // The interrupt prologue leaves bank 0 selected.
          cur = state = 0;
        } else if (IsMathRoutine(entered)) {
          out.push_back(r);
          for (const char *t : {RP1C, RP0C})
            out.push_back(NewInstructionRecord(r->Ints[5], t, r->Ints[2], OpcodeOfText(false, t)).release());
          cur = state = needed = 0;
          continue;
        } else {
          if (SameText(entered->SourceName, "____doicf")) entered->ExitBank = bankVaries;
          state = bankUnknown;
          cur = bankNotSeen;
        }
      }
    } else if (kind == lrkRoutineEnd) {
      if (open) open->NeededBank = uint16_t(state);
      open = nullptr;
    }
    out.push_back(r);
    if (!labelAfter.empty()) {
      out.push_back(NewLabelRecord(r->Ints[5], r->Ints[2], labelAfter).release());
      labelAfter.clear();
    }
  }
  finish();
}

// ---------------------------------------------------------------------------
// PIC18

void TNewLinker::SelectBanksPic18() {
  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  std::vector<TQOBStructure *> out;
  out.reserve(records.size() + records.size() / 4);
  std::string labelAfter;  // a label BranchAroundSkip puts behind the current instruction
  int32_t cur = bankUnknown, state = bankUnknown, needed = 0;
  TLinkerObject *routine = nullptr;
  TLabelCalled *open = nullptr;
  bool recheck = false, varies = false;
  size_t i = 0;
  auto finish = [&]() {
    for (; i < records.size(); ++i) out.push_back(records[i]);
    PutRecords(*Output, out);
  };
  auto accessField = [](TQOBStructure &r) -> TRecordText & {
    return Pic18AccessInSecond(r.Ints[1]) ? r.Strs[1] : r.Strs[2];
  };
  const int last = int(records.size()) - 1;
  for (; i < records.size(); ++i) {
    TQOBStructure *r = records[i];
    if (Progress("Setting Banks ", int(i), last)) {
      ReportUserAbort();
      return finish();
    }
    const int32_t kind = r->Ints[0];
    const int32_t k = r->Ints[1];
    // The programmer's assembly gets its selects as the generated code does;
    // an access bit it wrote itself stands, and its own MOVLB is followed.
    if (kind == lrkInstruction || kind == lrkAsmInstruction) {
      if (k == kPic18Movlb) {
        const std::optional<int32_t> bank = TryTextToInt(TrimView(r->Strs[0]));
        cur = bank && *bank >= 0 && *bank <= McuInfo->LastBankIndex() ? *bank : bankVaries;
        state = cur == bankVaries ? int32_t(bankUnknown) : cur;
        if (open) open->NeededBank = uint16_t(state);
        open = nullptr;
      } else if (k == kPic18Call || k == kPic18Rcall) {
        CheckCallSignature(*r);
        if (const TLinkerObject *callee = FindRoutineByAsmName(Trim(r->Strs[0]))) {
          if (callee->ExitBank < bankVaries) {
            // The bank behind the call is known: a label further on (a
            // delay loop's) keeps it, as on PIC16. Jumps to such a label
            // from another bank get their select from FixLabelBanks.
            cur = state = callee->ExitBank;
            varies = false;
          } else {
            state = bankUnknown;
            recheck = varies = true;
          }
        }
      } else if (k == kPic18Return) {
        if (routine) {
          if (IsMathRoutine(routine))
            routine->ExitBank = 0;
          else if (recheck)
            routine->ExitBank = bankVaries;
          else if (routine->ExitBank == bankNotSeen)
            routine->ExitBank = cur;
          else if (cur != routine->ExitBank)
            routine->ExitBank = bankVaries;
        }
      } else if (Pic18IsJump(k)) {
        auto jump = std::make_unique<TGotoCaller>();
        jump->Bank = uint16_t(state == bankUnknown ? bankNoJumpState : state);
        jump->Target = LowerCase(Trim(r->Strs[0]));
        JumpTrackers.push_back(std::move(jump));
        NoteTailJump(routine, FindRoutineByAsmName(Trim(r->Strs[0])));
        // As on PIC16: the jump leaves in the bank the open label fell in
        // with, so that label selects that bank when it is reached from
        // another one, and a select further on is not its first need.
        open = nullptr;
      } else if (!Pic18NeverNeedsBank(k)) {
        if (recheck) {
          if (varies) cur = needed + bankVaries;
          if (cur > bankVaries) cur = bankVaries;
          recheck = varies = false;
        }
        const std::string op = Trim(r->Strs[0]);
        const std::string written = kind == lrkAsmInstruction ? Trim(accessField(*r)) : std::string();
        if (!op.empty()) {
          if (StartsText("STACK", op)) AllocateTempCell(op, *r);
          int32_t address = 0;
          std::string name;
          if (NumberOperand(op, *r, address)) {
            // A register by its address: the line has selected its bank; the
            // access bit not written follows the address, as the assembler
            // sets it.
            if (written.empty()) accessField(*r).assign(1, McuInfo->IsAccessBankAddress(address) ? '0' : '1');
            needed = cur;
          } else if (written == "0") {
            needed = cur;
          } else if (!OperandAddress(op, address, name)) {
            // Reported once, at the line that names it; no select.
            LinkErrorAt(*r, name + ": argument not found");
            needed = cur;
          } else if (written.empty() && McuInfo->IsAccessBankAddress(address)) {
            accessField(*r).assign(1, '0');
            needed = cur;
          } else {
            needed = McuInfo->BankOf(address);
            if (needed == cur) open = nullptr;
            accessField(*r).assign(1, '1');
          }
          if (needed < 0) {
            ReportError(0, r->Ints[2], RecordFileName(*r), "unresolved bank:", op);
          } else if (needed != cur) {
            if (!InsertSelectBefore(out, {"MOVLB\t" + std::to_string(needed)}, *r, needed, &labelAfter))
              return finish();
            cur = state = needed;
            if (open) open->NeededBank = uint16_t(needed);
            open = nullptr;
          }
        }
        // Any other write of BSR leaves the bank unknown.
        if (NamesRegister(op, "BSR")) {
          cur = bankVaries;
          state = bankUnknown;
        }
      } else if (k == kPic18Movff) {
        int32_t address = 0;
        for (int n = 0; n < 2; ++n) NumberOperand(r->Strs[n], *r, address);
        if (NamesRegister(r->Strs[1], "BSR")) {
          cur = bankVaries;
          state = bankUnknown;
        }
      }
    } else if (kind == lrkLabel) {
      auto tracker = std::make_unique<TLabelCalled>();
      tracker->Name = LowerCase(Trim(r->Strs[0]));
      tracker->FallInBank = uint16_t(state);
      open = tracker.get();
      LabelTrackers.push_back(std::move(tracker));
      recheck = true;
      if (TLinkerObject *entered = FindRoutineByAsmName(Trim(r->Strs[0]))) {
        varies = false;
        routine = entered;
        if (IsMathRoutine(entered)) {
          out.push_back(r);
          int32_t line = r->Ints[2];
          for (size_t a = i + 1; a < records.size() && a <= i + 3; ++a)
            if (records[a]->Ints[0] != lrkLabel) {
              line = records[a]->Ints[2];
              break;
            }
          out.push_back(NewInstructionRecord(r->Ints[5], "MOVLB\t0", line, kPic18Movlb).release());
          cur = state = needed = 0;
          continue;
        }
        if (SameText(entered->SourceName, "_____doicf")) entered->ExitBank = bankVaries;
        cur = bankVaries;
        state = bankUnknown;
      }
    } else if (kind == lrkRoutineEnd) {
      if (open) open->NeededBank = uint16_t(state);
      open = nullptr;
    }
    out.push_back(r);
    if (!labelAfter.empty()) {
      out.push_back(NewLabelRecord(r->Ints[5], r->Ints[2], labelAfter).release());
      labelAfter.clear();
    }
  }
  finish();
}

// ---------------------------------------------------------------------------
// Labels reached from another bank

void TNewLinker::FixLabelBanks() {
  const bool pic18 = IsPic18();
  std::unordered_map<std::string, TLabelCalled *> byName;
  for (auto &t : LabelTrackers) byName.emplace(t->Name, t.get());
  for (const auto &jump : JumpTrackers) {
    auto it = byName.find(jump->Target);
    if (it == byName.end()) continue;
    TLabelCalled &label = *it->second;
    if (label.NeededBank == bankUnknown) {
      if (jump->Bank != label.FallInBank) {
        label.NeedsSelect = true;
        label.SelectBank = label.FallInBank;
      }
      if (label.JumpBank == bankUnknown) {
        label.JumpBank = jump->Bank;
      } else if (jump->Bank != label.JumpBank && !label.NeedsSelect) {
        label.NeedsSelect = true;
        label.SelectBank = label.FallInBank;
      }
    } else if (!pic18 && jump->Bank != label.NeededBank && jump->Bank != label.FallInBank) {
      label.NeedsSelect = true;
      label.SelectBank = label.NeededBank;
    }
  }
  std::unordered_map<std::string, int32_t> selects;  // label -> bank
  for (auto &t : LabelTrackers)
    if (t->NeedsSelect && t->SelectBank != bankUnknown) selects.emplace(t->Name, t->SelectBank);
  if (selects.empty()) return;

  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  std::vector<TQOBStructure *> out;
  out.reserve(records.size() + selects.size() * 2);
  std::vector<int32_t> pending;  // banks of labels waiting for their first instruction
  for (size_t i = 0; i < records.size(); ++i) {
    TQOBStructure *r = records[i];
    if (r->Ints[0] == lrkLabel) {
      auto it = selects.find(LowerCase(Trim(r->Strs[0])));
      if (it != selects.end()) {
        pending.push_back(it->second);
        selects.erase(it);  // only the first label of a name
      }
    } else if (IsInstructionRecord(*r) && !pending.empty()) {
      for (int32_t bank : pending) {
        std::vector<std::string> texts;
        if (pic18) {
          const bool already = r->Ints[1] == kPic18Movlb && Trim(r->Strs[0]) == std::to_string(bank) &&
                               r->Strs[1].empty() && r->Strs[2].empty();
          if (!already) texts.push_back("MOVLB\t" + std::to_string(bank));
        } else {
          texts = Pic16FullSelect(bank);
        }
        if (!texts.empty() && !InsertSelectBefore(out, texts, *r, bank)) {
          for (; i < records.size(); ++i) out.push_back(records[i]);
          PutRecords(*Output, out);
          return;
        }
      }
      pending.clear();
    }
    out.push_back(r);
  }
  PutRecords(*Output, out);
}

// ---------------------------------------------------------------------------
// Interrupt context saving
//
// The interrupt prologue of the code generator saves W, STATUS, FSR and
// PCLATH (PIC16) or FSR0-2 (PIC18; the high-priority interrupt returns
// W, STATUS and BSR through the fast return, the low-priority one saves
// them too). Beyond that an interrupt saves what it shares with the code it
// interrupts: the STACK_ cells both threads use, on PIC18 the registers of
// TSharedRegisters that both threads use (the table pointer with its latch,
// the multiplier's product, the program counter latches), on PIC16 the
// code-address cells of the run-time library (the interrupt routine then
// has the locals ?int_sdicp1-3). The high-priority interrupt also
// interrupts the low-priority one.

uint8_t TNewLinker::SharedGroups(bool High) const {
  const auto &u = RegisterUse;
  if (High) return uint8_t(u[ltInterrupt] & (u[ltMain] | u[ltLowInterrupt]));
  return uint8_t(u[ltLowInterrupt] & u[ltMain]);
}

uint32_t TNewLinker::SharedStackCells(bool High) const {
  const auto &m = StackMasks;
  return High ? m[ltInterrupt] & (m[ltMain] | m[ltLowInterrupt]) : m[ltLowInterrupt] & m[ltMain];
}

std::vector<std::pair<std::string, std::string>> TNewLinker::ContextSaves(uint8_t Groups, uint32_t StackCells,
                                                                          const std::string &Prefix) {
  struct TSave {
    uint8_t Group;
    const char *Register, *Cell;
  };
  static constexpr TSave registers[] = {
      {srTable, "TBLPTRL+2", "TBLPTRSAVED_2"}, {srTable, "TBLPTRL+1", "TBLPTRSAVED_1"},
      {srTable, "TBLPTRL+0", "TBLPTRSAVED_0"}, {srTable, "TABLAT", "TABLATSAVED"},
      {srProduct, "PRODL", "PRODSAVED_0"},     {srProduct, "PRODH", "PRODSAVED_1"},
      {srPclath, "PCLATH", "PCLATHSAVED_0"},   {srPclath, "PCLATU", "PCLATHSAVED_1"},
  };
  std::vector<std::pair<std::string, std::string>> saves;
  for (const TSave &s : registers)
    if (Groups & s.Group) saves.emplace_back(s.Register, Prefix + s.Cell);
  for (int n = 31; n >= 0; --n)
    if (StackCells & (1u << n)) saves.emplace_back("STACK_" + std::to_string(n), Prefix + "STSAVED_" + std::to_string(n));
  return saves;
}

void TNewLinker::InsertContextSaving() {
  if (ContextSavingDisabled) return;
  const bool pic18 = IsPic18();
  using TTexts = std::vector<std::pair<std::string, int32_t>>;

  // Entry and exit moves of one interrupt routine: the entry at Entry
  // records behind its routine start, the exit Exit records in front of its
  // routine end.
  auto insert = [&](TLinkerObject *routine, const TTexts &entry, const TTexts &exit, int Entry, int Exit) {
    int start = -1, end = -1;
    for (int i = 0; i < Output->Count() && end < 0; ++i) {
      const TQOBStructure &r = *Output->Items(i);
      if (start < 0 && r.Ints[0] == lrkRoutineStart && RoutineOfStart(r) == routine) start = i;
      if (start >= 0 && r.Ints[0] == lrkRoutineEnd) end = i;
    }
    if (start < 0 || end < 0 || end - Exit < start + Entry) {
      LinkErrorAt(routine, "Context saving not possible in ", routine->SourceName);
      return;
    }
    const int32_t startLine = Output->Items(start)->Ints[2], endLine = Output->Items(end)->Ints[2];
    for (size_t i = 0; i < entry.size(); ++i)
      InsertInstruction(routine->FileName, entry[i].first, startLine, entry[i].second, start + Entry + int(i));
    for (size_t i = 0; i < exit.size(); ++i)
      InsertInstruction(routine->FileName, exit[i].first, endLine, exit[i].second,
                        end + int(entry.size()) - Exit + int(i));
  };
  // PIC18: the entry copies each register into its cell, the exit back.
  auto pic18Moves = [&](bool high, TTexts &entry, TTexts &exit) {
    for (const auto &[reg, cell] : ContextSaves(SharedGroups(high), SharedStackCells(high), high ? "" : "LOW_")) {
      entry.emplace_back("MOVFF " + reg + ", " + cell, kPic18Movff);
      exit.emplace_back("MOVFF " + cell + ", " + reg, kPic18Movff);
    }
  };

  if (TLinkerObject *interrupt = FindRoutine("interrupt")) {
    TTexts entry, exit;
    if (pic18) {
      pic18Moves(true, entry, exit);
    } else {
      if (!interrupt->Locals.empty() && interrupt->Locals.back()->SourceName == "?int_sdicp3") {
        entry = {{"MOVF  ___DoICPSavePCLATH, 0", kPic16Movf}, {"MOVWF int_sdicp1", kPic16Movwf},
                 {"MOVF  ___DoICPHiAddr, 0", kPic16Movf},     {"MOVWF int_sdicp2", kPic16Movwf},
                 {"MOVF  ___DoICPLoAddr, 0", kPic16Movf},     {"MOVWF int_sdicp3", kPic16Movwf}};
        exit = {{"MOVF int_sdicp1, 0", kPic16Movf}, {"MOVWF  ___DoICPSavePCLATH", kPic16Movwf},
                {"MOVF int_sdicp2, 0", kPic16Movf}, {"MOVWF  ___DoICPHiAddr", kPic16Movwf},
                {"MOVF int_sdicp3, 0", kPic16Movf}, {"MOVWF  ___DoICPLoAddr", kPic16Movwf}};
      }
      for (const auto &[reg, cell] : ContextSaves(0, SharedStackCells(true), "")) {
        entry.emplace_back("MOVF " + reg + ", 0", kPic16Movf);
        entry.emplace_back("MOVWF " + cell, kPic16Movwf);
        exit.emplace_back("MOVF " + cell + ", 0", kPic16Movf);
        exit.emplace_back("MOVWF " + reg, kPic16Movwf);
      }
    }
    if (!entry.empty()) insert(interrupt, entry, exit, pic18 ? 2 : 11, pic18 ? 1 : 9);
  }

  TLinkerObject *low = pic18 ? FindRoutine("interrupt_low") : nullptr;
  if (!low) return;
  TTexts entry, exit;
  pic18Moves(false, entry, exit);
  if (!entry.empty()) insert(low, entry, exit, 2, 1);
}
