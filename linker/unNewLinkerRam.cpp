// RAM allocation: fixed and free globals, static locals, the parameter and
// local blocks of every routine (overlaid between routines of equal call
// depth of one thread), the STACK_ scratch cells of the device's stack
// range, the interrupt context-save cells, and the address table through
// which the later passes and the HEX writers resolve RAM operands.
//
// PIC16 indirect access: a pointer is one byte and goes into FSR with
// STATUS IRP left at 0, so FSR reaches 0x000-0x0FF only. A variable whose
// address the linked code takes (its name is the operand of a literal
// instruction, "MOVLW x") gets RAM below 0x100, before any other variable
// may take that RAM; where none is left there the link fails.
#include <algorithm>
#include <cctype>
#include <climits>
#include <set>

#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

// At most this many STACK_ cells (STACK_0 .. STACK_1000).
constexpr int kMaxStackCells = 1000;

bool HasAddress(const TLinkerObject *o) { return o->FixedAddress >= 0; }

// The first address that FSR (with IRP 0) cannot reach.
constexpr int32_t kFsrReach = 0x100;

// Lower-case link names of the RAM objects whose address some PIC16 code
// record takes: the operand of a literal instruction, with "@" selectors,
// that is not a code address ("#") or a number.
std::set<std::string> AddressTakenNames(const TQOBFile *Code) {
  std::set<std::string> names;
  if (!Code) return names;
  std::set<int32_t> literal;
  for (const char *m : {"MOVLW", "ADDLW", "SUBLW", "ANDLW", "IORLW", "XORLW", "RETLW"})
    literal.insert(Pic16OpcodeNumber(m));
  for (int i = 0; i < Code->Count(); ++i) {
    const TQOBStructure &r = *Code->Items(i);
    if ((r.Ints[0] != lrkInstruction && r.Ints[0] != lrkAsmInstruction) || !literal.count(r.Ints[1])) continue;
    std::string text = Trim(r.Strs[0]);
    const size_t start = text.find_first_not_of('@');
    if (start == std::string::npos || text[start] == '#' || std::isdigit(static_cast<unsigned char>(text[start])) ||
        text[start] == '-' || text[start] == '$')
      continue;
    const size_t plus = text.find('+', start);
    names.insert(LowerCase(Trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start))));
  }
  return names;
}

}  // namespace

int32_t TNewLinker::AllocationMode(const TLinkerObject *Variable) const {
  if (Variable->DataType == idtArray) return 0;
  return IsPic18() ? 2 : 1;
}

// The free bytes of the device's stack range become the STACK_ cells: the
// scratch RAM of the compiled code's temporaries and of the run-time
// library's operands. A bank that mirrors that RAM reaches the same bytes
// at other addresses.
bool TNewLinker::IsScratchRam(int64_t Address) const {
  auto scratch = [&](int64_t a) {
    int32_t at = int32_t(a);
    return a >= 0 && a <= INT32_MAX && McuInfo->StackRange.FindFree(at);
  };
  if (scratch(Address)) return true;
  const int32_t bank = McuInfo->BankOf(Address);
  if (bank < 0) return false;
  for (const TMappedMemory &m : McuInfo->MappedMemory) {
    const int32_t home = McuInfo->BankOf(m.Range.Lo);
    if (m.Bank != bank || home < 0 || home == bank) continue;
    const int64_t same = Address - McuInfo->Banks[size_t(bank)].Lo + McuInfo->Banks[size_t(home)].Lo;
    if (m.Range.Contains(same) && scratch(same)) return true;
  }
  return false;
}

std::string TNewLinker::ScratchRamText() const {
  const TRange &r = McuInfo->StackRange;
  return IntToHex(uint32_t(r.Lo), 3) + "h-" + IntToHex(uint32_t(r.Hi), 3) + "h";
}

// A variable at a fixed address claims its bytes. The scratch RAM is not
// the program's to claim: the compiled code overwrites it at any time.
void TNewLinker::AllocateFixed(TLinkerObject *Variable, int32_t MaxRam) {
  for (int64_t a = Variable->FixedAddress; a < int64_t(Variable->FixedAddress) + Variable->Size; ++a)
    if (IsScratchRam(a)) {
      LinkErrorAt(Variable, "Absolute address inside the scratch RAM " + ScratchRamText() + " of the compiled code ",
                  Variable->SourceName);
      return;
    }
  int32_t address = Variable->FixedAddress;
  const int32_t result = McuInfo->AllocateRam(address, Variable->Size, 0);
  if (result == TMcuInfo::arBadRam || result == TMcuInfo::arNoRoom || result == TMcuInfo::arZeroSize)
    LinkErrorAt(Variable, "Bad absolute address ", Variable->SourceName);
  else if (result == TMcuInfo::arBeyondRam && int64_t(Variable->FixedAddress) + Variable->Size - 1 > MaxRam)
    LinkErrorAt(Variable, "Bad absolute address ", Variable->SourceName);
}

// The rest of the message of a RAM request of Size bytes in Mode that found
// no block: "Not enough RAM" + this. Where the RAM holds that many free
// bytes, but no bank holds them in one block, it says so.
std::string TNewLinker::RamShortage(const std::string &What, int32_t Size, int32_t Mode) const {
  const int32_t free = McuInfo->FreeRamBytes();
  const std::string size = std::to_string(Size) + " bytes";
  if (free < Size) return "for " + What + ": " + size + ", " + std::to_string(free) + " free";
  return "in one bank for " + What + ": " + size + ", no bank has more than " +
         std::to_string(McuInfo->LargestFreeBlock(Mode)) + " free in one block (" + std::to_string(free) +
         " free in all)";
}

void TNewLinker::AllocateFree(TLinkerObject *Variable) {
  int32_t address = -1;
  const int32_t mode = AllocationMode(Variable);
  if (McuInfo->AllocateRam(address, Variable->Size, mode) > 0) {
    LinkErrorAt(Variable, "Not enough RAM", RamShortage(Variable->SourceName, Variable->Size, mode));
    return;
  }
  Variable->FixedAddress = address;
}

void TNewLinker::AllocateVariables() {
  const TLinkerObject *maxRamConstant = Globals.Find("MaxRam");
  const int32_t maxRam = maxRamConstant ? int32_t(maxRamConstant->Value) : -1;
  const std::set<std::string> indirect = IsPic18() ? std::set<std::string>() : AddressTakenNames(Output.get());
  auto reachedIndirectly = [&](const TLinkerObject *v) { return indirect.count(LowerCase(v->LinkName)) != 0; };
  auto checkReach = [&](const TLinkerObject *v) {
    if (HasAddress(v) && reachedIndirectly(v) && int64_t(v->FixedAddress) + v->Size > kFsrReach)
      LinkErrorAt(v, "Not enough RAM below 100h for a variable reached through FSR ", v->SourceName);
  };

  for (const auto &e : RamNames.Items())
    if (TLinkerObject *g = Globals.Find(e.Name); g && HasAddress(g)) {
      AllocateFixed(g, maxRam);
      checkReach(g);
    }
  // Absolute locals of every thread claim their bytes before anything floats.
  for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &r : thread->Items())
      for (TIntermObj *o : r.Object->Locals) {
        auto *local = static_cast<TLinkerObject *>(o);
        if (local->OperandClass == ocVariable && HasAddress(local)) {
          AllocateFixed(local, maxRam);
          checkReach(local);
        }
      }

  // Variables reached through FSR first, while the RAM below 0x100 is free:
  // globals, static locals, then the routine blocks that hold one (a local
  // array indexed by a variable, a structured value parameter, a
  // temporary). The other variables and blocks follow.
  auto allocateGlobals = [&](bool low) {
    for (const auto &e : RamNames.Items())
      if (TLinkerObject *g = Globals.Find(e.Name); g && !HasAddress(g) && reachedIndirectly(g) == low) {
        AllocateFree(g);
        checkReach(g);
      }
    for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
      for (const auto &r : thread->Items())
        for (TIntermObj *o : r.Object->Locals) {
          auto *local = static_cast<TLinkerObject *>(o);
          if (local->IsStatic && local->OperandClass == ocVariable && !HasAddress(local) &&
              reachedIndirectly(local) == low) {
            AllocateFree(local);
            checkReach(local);
          }
        }
  };
  allocateGlobals(true);
  if (!indirect.empty())
    for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
      AllocateRoutineBlocks(*thread, indirect, true);
  allocateGlobals(false);
  for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    AllocateRoutineBlocks(*thread, indirect, false);

  for (int n = 0; n <= kMaxStackCells; ++n) {
    int32_t address = -1;
    McuInfo->AllocateStackByte(address);
    if (address < 0) break;
    TLinkerObject *cell = NewByteCell("STACK_" + std::to_string(n));
    cell->FixedAddress = address;
    Globals.Add(cell->SourceName, cell);
    if (!RamNames.Contains(cell->SourceName)) RamNames.Add(cell->SourceName);
  }
}

// Blocks of routines of equal depth share their bytes: each routine of a run
// allocates from the same RAM state, and only after the run are all of its
// blocks marked used. The blocks that hold a variable reached through FSR
// are placed in a pass of their own (Reached), before the other variables:
// they share bytes among themselves, the others among themselves.
void TNewLinker::AllocateRoutineBlocks(TNamedList<TLinkerObject> &Thread, const std::set<std::string> &Indirect,
                                       bool Reached) {
  const int count = Thread.Count();
  // A block is reached through FSR by the name of one of its variables, or
  // as a whole by its own name (a structured value parameter is reached as
  // "FARG_" + routine + offset).
  auto blockReached = [&](const TLinkerObject *routine, bool params) {
    return Indirect.count(LowerCase((params ? "FARG_" : "FLOC_") + routine->SourceName)) != 0;
  };
  auto holdsReached = [&](const TLinkerObject *routine, bool params) {
    if (blockReached(routine, params)) return true;
    for (TIntermObj *o : params ? routine->Params : routine->Locals)
      if (Indirect.count(LowerCase(o->LinkName))) return true;
    return false;
  };
  // A block holding a variable reached through FSR must lie below 0x100.
  // A declared variable is named at its line; the compiler's temporaries
  // (names from "?") and blocks reached as a whole by their routine.
  auto checkBlock = [&](const TLinkerObject *routine, bool params, int32_t address, int32_t size) {
    if (address < 0 || int64_t(address) + size <= kFsrReach) return;
    const std::string message = "Not enough RAM below 100h for a variable reached through FSR ";
    for (TIntermObj *o : params ? routine->Params : routine->Locals)
      if (Indirect.count(LowerCase(o->LinkName))) {
        auto *v = static_cast<TLinkerObject *>(o);
        if (StartsText("?", v->SourceName))
          LinkErrorAt(routine, message, "(a temporary of " + routine->SourceName + ")");
        else
          LinkErrorAt(v, message, v->SourceName);
        return;
      }
    if (blockReached(routine, params))
      LinkErrorAt(routine, message,
                  "(the " + std::string(params ? "parameters" : "local variables") + " of " + routine->SourceName + ")");
  };
  // Size and allocation mode of a block: its variables without an address.
  auto blockOf = [&](const std::vector<TIntermObj *> &members, int32_t &size, int32_t &mode) {
    mode = IsPic18() ? 2 : 1;
    for (TIntermObj *o : members) {
      auto *v = static_cast<TLinkerObject *>(o);
      if (v->OperandClass != ocVariable || HasAddress(v)) continue;
      size += v->Size;
      mode = AllocationMode(v);
    }
  };
  // Whether this pass places the parameter (bit 0) and the local block
  // (bit 1) of each routine.
  std::vector<uint8_t> places(size_t(count), Reached ? 0 : 3);
  if (!Indirect.empty())
    for (int i = 0; i < count; ++i)
      places[size_t(i)] = uint8_t((holdsReached(Thread.Object(i), true) == Reached ? 1 : 0) |
                                  (holdsReached(Thread.Object(i), false) == Reached ? 2 : 0));
  for (int first = 0; first < count;) {
    int last = first;
    while (last + 1 < count && Thread.Object(last + 1)->Depth == Thread.Object(first)->Depth) ++last;
    for (int i = first; i <= last; ++i) {
      TLinkerObject *routine = Thread.Object(i);
      const bool params = places[size_t(i)] & 1, locals = places[size_t(i)] & 2;
      if (!params && !locals) continue;
      McuInfo->SaveRamState();
      int32_t mode = 0;
      if (params) {
        int32_t size = routine->ParamBlockSize;
        blockOf(routine->Params, size, mode);
        routine->ParamBlockSize = size;
        if (size > 0) {
          int32_t address = -1;
          if (McuInfo->AllocateRam(address, size, mode) != 0)
            LinkErrorAt(routine, "Not enough RAM", RamShortage("the parameters of " + routine->SourceName, size, mode));
          else
            routine->ParamBlockAddress = address;
          checkBlock(routine, true, routine->ParamBlockAddress, size);
        }
      }
      if (locals) {
        int32_t size = 0;
        blockOf(routine->Locals, size, mode);
        routine->LocalBlockSize = size;
        if (size > 0) {
          int32_t address = -1;
          if (McuInfo->AllocateRam(address, size, mode) != 0)
            LinkErrorAt(routine, "Not enough RAM",
                        RamShortage("the local variables of " + routine->SourceName, size, mode));
          else
            routine->LocalBlockAddress = address;
          checkBlock(routine, false, routine->LocalBlockAddress, size);
        }
      }
      McuInfo->RestoreRamState();
    }
    for (int i = first; i <= last; ++i) {
      const TLinkerObject *routine = Thread.Object(i);
      if (routine->ParamBlockAddress >= 0 && (places[size_t(i)] & 1))
        for (int32_t b = 0; b < routine->ParamBlockSize; ++b) McuInfo->MarkRamUsed(routine->ParamBlockAddress + b);
      if (routine->LocalBlockAddress >= 0 && (places[size_t(i)] & 2))
        for (int32_t b = 0; b < routine->LocalBlockSize; ++b) McuInfo->MarkRamUsed(routine->LocalBlockAddress + b);
    }
    first = last + 1;
  }
}

// ---------------------------------------------------------------------------
// Address table

void TNewLinker::AddAddressTableEntries(TLinkerObject *Object) {
  auto add = [this](const std::string &name, int32_t address) {
    if (FAddressTableSorted && AddressTable.Contains(name)) return;
    AddressTable.Add(name, nullptr, address);
  };
  if (Object->IsRoutine) {
    if (Object->ParamBlockSize > 0 && Object->ParamBlockAddress >= 0)
      add("FARG_" + Object->SourceName, Object->ParamBlockAddress);
    if (Object->LocalBlockSize > 0 && Object->LocalBlockAddress >= 0)
      add("FLOC_" + Object->SourceName, Object->LocalBlockAddress);
    return;
  }
  if (Object->FixedAddress >= 0) add(Object->LinkName, Object->FixedAddress);
}

TLinkerObject *TNewLinker::NewByteCell(const std::string &AsmName) {
  TLinkerObject *cell = NewObject();
  cell->LinkName = AsmName;
  cell->SourceName = "?" + AsmName;
  cell->DataType = idtByte;
  cell->TypeAttr = DataTypeAttrsOf(idtByte);
  cell->Size = 1;
  return cell;
}

// A context-save or scratch cell: the next free byte of the stack range,
// else the first free byte of RAM. False when no RAM is left for it (the
// caller tells what needed it).
bool TNewLinker::PlaceContextCell(const std::string &AsmName) {
  TLinkerObject *cell = NewByteCell(AsmName);
  int32_t address = -1;
  McuInfo->AllocateStackByte(address);
  if (address < 0) {
    address = -1;
    if (McuInfo->AllocateRam(address, 1, 0) != 0) address = -1;
  }
  cell->FixedAddress = address;
  Globals.Add(cell->SourceName, cell);
  if (address >= 0) AddAddressTableEntries(cell);
  return address >= 0;
}

void TNewLinker::CreateContextCells() {
  for (bool high : {true, false}) {
    const TLinkerObject *interrupt = FindRoutine(high ? "interrupt" : "interrupt_low");
    for (const auto &[reg, cell] : ContextSaves(SharedGroups(high), SharedStackCells(high), high ? "" : "LOW_"))
      if (!PlaceContextCell(cell)) {
        LinkErrorAt(interrupt, "Not enough RAM",
                    "for the context saving of " + (interrupt ? interrupt->SourceName : std::string("interrupt")) +
                        ": " + reg);
        return;
      }
  }
}

void TNewLinker::BuildAddressTables() {
  FAddressTableSorted = false;
  const int names = RamNames.Count();
  for (int i = 0; i < names; ++i) {
    if (Progress("Make address table globals", i, names)) return ReportUserAbort();
    if (TLinkerObject *g = Globals.Find(RamNames.Name(i))) AddAddressTableEntries(g);
  }
  const std::pair<TNamedList<TLinkerObject> *, int> threads[] = {
      {&MainThread, ltMain}, {&InterruptThread, ltInterrupt}, {&LowInterruptThread, ltLowInterrupt}};
  for (const auto &[thread, t] : threads) {
    for (int i = 0; i < thread->Count(); ++i) {
      TLinkerObject *routine = thread->Object(i);
      RegisterUse[size_t(t)] |= routine->SharedRegisters;
      StackMasks[size_t(t)] |= routine->Flags;
      if (OnProgress && Progress("Make address table - function:" + routine->SourceName, i, thread->Count()))
        return ReportUserAbort();
      AddAddressTableEntries(routine);
      int32_t offset = 0;
      for (TIntermObj *o : routine->Locals) {
        auto *local = static_cast<TLinkerObject *>(o);
        if (local->OperandClass != ocVariable) continue;
        if (!HasAddress(local) && !local->IsStatic && routine->LocalBlockAddress >= 0) {
          local->FixedAddress = routine->LocalBlockAddress + offset;
          if (local->DataType != idtNotSet) offset += local->Size;
        }
        AddAddressTableEntries(local);
      }
    }
  }
  if (!ContextSavingDisabled) CreateContextCells();
  FAddressTableSorted = true;
}

void TNewLinker::AllocateTempCell(const std::string &Operand, const TQOBStructure &At) {
  std::string name;
  int32_t offset = 0;
  SplitSymbolOffset(Operand, name, offset);
  name = Trim(name);
  if (AddressTable.Contains(name)) return;
  if (!PlaceContextCell(name)) ReportError(0, At.Ints[2], RecordFileName(At), "Not enough RAM", "for the scratch cell " + name);
}
