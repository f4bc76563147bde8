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
// may take that RAM; where none is left there the link fails, and so it
// does for an absolute variable declared at 0x100 or above.
#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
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
const char *const kNoRamBelow100h = "Not enough RAM below 100h for a variable reached through FSR:";
const char *const kAbsoluteAbove100h = "An absolute variable above 100h cannot be reached through FSR:";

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
      LinkErrorAt(v, kNoRamBelow100h, v->SourceName + " (" + std::to_string(v->Size) + " bytes)");
  };
  // An absolute variable stays where it is declared: one that reaches 100h
  // is refused as such, not for want of RAM below it.
  auto checkFixedReach = [&](const TLinkerObject *v) {
    if (!reachedIndirectly(v) || int64_t(v->FixedAddress) + v->Size <= kFsrReach) return;
    const int64_t last = int64_t(v->FixedAddress) + std::max(v->Size, 1) - 1;
    std::string at = IntToHex(uint32_t(v->FixedAddress), 3) + "h";
    if (last > v->FixedAddress) at += "-" + IntToHex(uint32_t(last), 3) + "h";
    LinkErrorAt(v, kAbsoluteAbove100h, v->SourceName + " at " + at);
  };

  for (const auto &e : RamNames.Items())
    if (TLinkerObject *g = Globals.Find(e.Name); g && HasAddress(g)) {
      AllocateFixed(g, maxRam);
      checkFixedReach(g);
    }
  // Absolute locals of every thread claim their bytes before anything floats.
  for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &r : thread->Items())
      for (TIntermObj *o : r.Object->Locals) {
        auto *local = static_cast<TLinkerObject *>(o);
        if (local->OperandClass == ocVariable && HasAddress(local)) {
          AllocateFixed(local, maxRam);
          checkFixedReach(local);
        }
      }

  // Variables reached through FSR first, while the RAM below 0x100 is free:
  // globals, static locals, and the routine blocks that hold one (a local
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
  if (indirect.empty()) {
    allocateGlobals(true);
  } else {
    // The reached globals (each within one bank) and runs of routine blocks
    // (each block within one bank) are packed below 0x100: in declaration
    // order, globals first; where that leaves some without room, largest
    // first, or the blocks first, whichever fits. Only when none fits is
    // the program refused, and then as the declaration order leaves it.
    struct TItem {
      TLinkerObject *Global = nullptr;
      const TBlockRun *Run = nullptr;
      int32_t Size = 0;
    };
    std::vector<TItem> items;
    for (const auto &e : RamNames.Items())
      if (TLinkerObject *g = Globals.Find(e.Name); g && !HasAddress(g) && reachedIndirectly(g))
        items.push_back({g, nullptr, g->Size});
    for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
      for (const auto &r : thread->Items())
        for (TIntermObj *o : r.Object->Locals) {
          auto *local = static_cast<TLinkerObject *>(o);
          if (local->IsStatic && local->OperandClass == ocVariable && !HasAddress(local) && reachedIndirectly(local))
            items.push_back({local, nullptr, local->Size});
        }
    std::vector<TBlockRun> runs;
    for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
      for (TBlockRun &run : BlockRuns(*thread, indirect, true)) runs.push_back(std::move(run));
    for (const TBlockRun &run : runs) items.push_back({nullptr, &run, run.Size});

    auto place = [&](const std::vector<TItem> &order, bool report) {
      bool fits = true;
      for (const TItem &item : order) {
        if (item.Run) {
          fits = AllocateRun(*item.Run, indirect, true, report) && fits;
        } else if (report) {
          AllocateFree(item.Global);
          checkReach(item.Global);
        } else {
          int32_t address = -1;
          fits = McuInfo->AllocateRam(address, item.Size, AllocationMode(item.Global)) == 0 &&
                 int64_t(address) + item.Size <= kFsrReach && fits;
        }
      }
      return fits;
    };
    std::vector<TItem> largestFirst = items, blocksFirst = items;
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [](const TItem &a, const TItem &b) { return a.Size > b.Size; });
    std::stable_partition(blocksFirst.begin(), blocksFirst.end(), [](const TItem &i) { return i.Run != nullptr; });
    std::vector<TRamRange::TFreeMap> before;
    for (const TRamRange &r : McuInfo->RamRanges) before.push_back(r.FreeMap);
    auto restore = [&]() {
      for (size_t k = 0; k < before.size() && k < McuInfo->RamRanges.size(); ++k)
        McuInfo->RamRanges[k].FreeMap = before[k];
    };
    const std::vector<TItem> *chosen = &items;
    for (const std::vector<TItem> *order : {&items, &largestFirst, &blocksFirst}) {
      const bool fits = place(*order, false);
      restore();
      if (fits) {
        chosen = order;
        break;
      }
    }
    place(*chosen, true);
  }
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
  for (const TBlockRun &run : BlockRuns(Thread, Indirect, Reached)) AllocateRun(run, Indirect, Reached, true);
}

namespace {

// A block is reached through FSR by the name of one of its variables, or as
// a whole by its own name (a structured value parameter is reached as
// "FARG_" + routine + offset).
bool BlockReached(const std::set<std::string> &Indirect, const TLinkerObject *Routine, bool Params) {
  return Indirect.count(LowerCase((Params ? "FARG_" : "FLOC_") + Routine->SourceName)) != 0;
}

bool HoldsReached(const std::set<std::string> &Indirect, const TLinkerObject *Routine, bool Params) {
  if (BlockReached(Indirect, Routine, Params)) return true;
  for (TIntermObj *o : Params ? Routine->Params : Routine->Locals)
    if (Indirect.count(LowerCase(o->LinkName))) return true;
  return false;
}

// Size and allocation mode of a block: Start and its variables without an
// address.
int32_t BlockSize(const std::vector<TIntermObj *> &Members, int32_t Start, bool Pic18, int32_t &Mode,
                         const std::function<int32_t(const TLinkerObject *)> &ModeOf) {
  Mode = Pic18 ? 2 : 1;
  int32_t size = Start;
  for (TIntermObj *o : Members) {
    auto *v = static_cast<TLinkerObject *>(o);
    if (v->OperandClass != ocVariable || v->FixedAddress >= 0) continue;
    size += v->Size;
    Mode = ModeOf(v);
  }
  return size;
}

}  // namespace

std::vector<TNewLinker::TBlockRun> TNewLinker::BlockRuns(TNamedList<TLinkerObject> &Thread,
                                                         const std::set<std::string> &Indirect, bool Reached) const {
  std::vector<TBlockRun> runs;
  const int count = Thread.Count();
  auto modeOf = [this](const TLinkerObject *v) { return AllocationMode(v); };
  for (int first = 0; first < count;) {
    TBlockRun run;
    run.Thread = &Thread;
    run.First = first;
    run.Last = first;
    while (run.Last + 1 < count && Thread.Object(run.Last + 1)->Depth == Thread.Object(first)->Depth) ++run.Last;
    bool any = false;
    for (int i = first; i <= run.Last; ++i) {
      const TLinkerObject *routine = Thread.Object(i);
      const uint8_t places =
          Indirect.empty() ? uint8_t(Reached ? 0 : 3)
                           : uint8_t((HoldsReached(Indirect, routine, true) == Reached ? 1 : 0) |
                                     (HoldsReached(Indirect, routine, false) == Reached ? 2 : 0));
      run.Places.push_back(places);
      any = any || places != 0;
      int32_t mode = 0;
      if (places & 1) run.Size = std::max(run.Size, BlockSize(routine->Params, routine->ParamBlockSize, IsPic18(), mode, modeOf));
      if (places & 2) run.Size = std::max(run.Size, BlockSize(routine->Locals, 0, IsPic18(), mode, modeOf));
    }
    if (any) runs.push_back(std::move(run));
    first = run.Last + 1;
  }
  return runs;
}

bool TNewLinker::AllocateRun(const TBlockRun &Run, const std::set<std::string> &Indirect, bool Reached, bool Report) {
  bool fits = true;
  auto modeOf = [this](const TLinkerObject *v) { return AllocationMode(v); };
  // A block holding a variable reached through FSR must lie below 0x100.
  // A declared variable is named at its line; the compiler's temporaries
  // (names from "?") and blocks reached as a whole by their routine.
  auto checkBlock = [&](const TLinkerObject *routine, bool params, int32_t address, int32_t size) {
    if (!Reached || address < 0 || int64_t(address) + size <= kFsrReach) return;
    fits = false;
    if (!Report) return;
    const std::string bytes = " (" + std::to_string(size) + " bytes)";
    for (TIntermObj *o : params ? routine->Params : routine->Locals)
      if (Indirect.count(LowerCase(o->LinkName))) {
        auto *v = static_cast<TLinkerObject *>(o);
        const std::string own = " (" + std::to_string(v->Size) + " bytes)";
        if (StartsText("?", v->SourceName))
          LinkErrorAt(routine, kNoRamBelow100h, DescribeTemporary(*v, *routine) + own);
        else
          LinkErrorAt(v, kNoRamBelow100h,
                      v->SourceName + (params ? ", a parameter of " : ", a local variable of ") + routine->SourceName +
                          own);
        return;
      }
    if (BlockReached(Indirect, routine, params))
      LinkErrorAt(routine, kNoRamBelow100h,
                  "the " + std::string(params ? "parameters" : "local variables") + " of " + routine->SourceName +
                      bytes);
  };
  // Places one block; its address, or -1.
  auto place = [&](TLinkerObject *routine, bool params, int32_t size, int32_t mode) {
    int32_t address = -1;
    if (McuInfo->AllocateRam(address, size, mode) != 0) {
      fits = false;
      if (Report)
        LinkErrorAt(routine, "Not enough RAM",
                    RamShortage(std::string(params ? "the parameters of " : "the local variables of ") +
                                    routine->SourceName,
                                size, mode));
      return int32_t(-1);
    }
    checkBlock(routine, params, address, size);
    return address;
  };
  std::vector<std::pair<int32_t, int32_t>> placed;  // address, size
  for (int i = Run.First; i <= Run.Last; ++i) {
    TLinkerObject *routine = Run.Thread->Object(i);
    const uint8_t places = Run.Places[size_t(i - Run.First)];
    const bool params = places & 1, locals = places & 2;
    if (!params && !locals) continue;
    McuInfo->SaveRamState();
    int32_t mode = 0;
    if (params) {
      const int32_t size = BlockSize(routine->Params, routine->ParamBlockSize, IsPic18(), mode, modeOf);
      const int32_t address = size > 0 ? place(routine, true, size, mode) : -1;
      if (address >= 0) placed.emplace_back(address, size);
      if (Report) {
        routine->ParamBlockSize = size;
        if (address >= 0) routine->ParamBlockAddress = address;
      }
    }
    if (locals) {
      const int32_t size = BlockSize(routine->Locals, 0, IsPic18(), mode, modeOf);
      const int32_t address = size > 0 ? place(routine, false, size, mode) : -1;
      if (address >= 0) placed.emplace_back(address, size);
      if (Report) {
        routine->LocalBlockSize = size;
        if (address >= 0) routine->LocalBlockAddress = address;
      }
    }
    McuInfo->RestoreRamState();
  }
  for (const auto &[address, size] : placed)
    for (int32_t b = 0; b < size; ++b) McuInfo->MarkRamUsed(address + b);
  return fits;
}

std::string TNewLinker::DescribeTemporary(const TLinkerObject &Variable, const TLinkerObject &Routine) {
  const std::string &name = Variable.SourceName;
  const std::string of = " of " + Routine.SourceName;
  auto digitsFrom = [&](size_t at) {
    return at < name.size() && name.find_first_not_of("0123456789", at) == std::string::npos;
  };
  const std::string text = "?Local_Text";
  if (StartsText(text, name)) {
    const size_t rest = text.size();
    if (name.size() == rest || (name[rest] == '_' && digitsFrom(rest + 1)))
      return "the temporary strings and results" + of;
    if (StartsText("_t", name.substr(rest)))
      return "the copy of a string constant that a string concatenation" + of + " appends";
    if (StartsText("_a", name.substr(rest)))
      return "the copy of a string constant that " + Routine.SourceName + " passes by reference";
  }
  if (SameText(name, "?Local_Sink")) return "the byte that takes the writes past a var string argument" + of;
  if (StartsText("?Result_", name)) {
    std::string function = name.substr(8);
    if (const size_t cut = function.rfind('_'); cut != std::string::npos && digitsFrom(cut + 1))
      function.erase(cut);
    return "the result of " + function + " that " + Routine.SourceName + " receives";
  }
  if (StartsText("?save", name) || StartsText("?Low_save", name) || StartsText("?int_sdicp", name))
    return "a context-saving cell" + of;
  if (StartsText("?T", name)) return "the intermediate values of the expressions" + of;
  return "a temporary" + of + " (" + name + ")";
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
