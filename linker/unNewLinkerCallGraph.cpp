// Call graph: the routines reachable from main, interrupt and interrupt_low,
// grouped by thread, with the checks that the target needs (no recursion, no
// shared routine with its own frame, the hardware return stack), and the
// caller table "<project>_callertable.txt".
//
// Depth invariant: a thread list is kept in non-decreasing depth order (a
// routine reached again moves to the end with its caller's depth + 1), so a
// routine's depth is the length of the longest call chain that reaches it
// and two routines of equal depth are never active at the same time.
#include <algorithm>
#include <unordered_map>

#include "compiler/unBuildOutputs.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

// Hardware return stack levels: PIC18 31, PIC16 8; the debugger takes one.
int StackLimit(bool Pic18, bool Icd) { return Pic18 ? (Icd ? 30 : 31) : (Icd ? 7 : 8); }

// Recursion of the call graph is rejected once a depth passes this.
constexpr int32_t kMaxDepth = 100;

// The caller table of a pathological program (a deep lattice of shared
// callees) grows with the number of call paths; it stops at this size.
constexpr size_t kMaxCallerTableLines = 1000000;

// PIC16: the code-memory read and the indirect call of the run-time library
// take the code address and the caller's PCLATH in the cells ___DoICPLoAddr,
// ___DoICPHiAddr and ___DoICPSavePCLATH, which the calling code fills before
// its CALL and reads after it. A thread that calls either routine uses them.
bool UsesCodeAddressCells(const TNamedList<TLinkerObject> &Thread) {
  return Thread.Contains("____doicp") || Thread.Contains("____doicf");
}

int32_t HighestDepth(const TNamedList<TLinkerObject> &Thread) {
  int32_t d = 0;
  for (const auto &e : Thread.Items())
    if (e.Object) d = std::max(d, e.Object->Depth);
  return d;
}

// The thread's deepest call chain, root first: "main > a > b". Read right
// after the thread's expansion (the next thread's rewrites the depths).
std::string DeepestChain(const TNamedList<TLinkerObject> &Thread) {
  const TLinkerObject *deepest = nullptr;
  for (const auto &e : Thread.Items())
    if (e.Object && (!deepest || e.Object->Depth > deepest->Depth)) deepest = e.Object;
  std::string chain;
  for (int32_t steps = 0; deepest && steps <= kMaxDepth; deepest = deepest->DeepestCaller, ++steps)
    chain = chain.empty() ? deepest->SourceName : deepest->SourceName + " > " + chain;
  return chain;
}

}  // namespace

void TNewLinker::BuildCallGraph(TNameList &UnitFileList) {
  const int listed = UnitFileList.Count();
  for (int i = 0; i < listed && i < UnitFileList.Count(); ++i) {
    if (UnitFileList.Value(i) >= 0) continue;  // loaded already
    const std::string name = UnitFileList.Name(i);  // the list grows while loading
    LoadUnitFile(name);
  }
  if (ErrorCount != 0) return;
  const bool pic18 = IsPic18();

  int32_t interruptDepth = 0, lowDepth = 0;
  // The deepest chain of each thread, for the stack overflow's message.
  std::string interruptChain, lowChain;
  TLinkerObject *interrupt = FindRoutine("interrupt");
  TLinkerObject *interruptLow = pic18 ? FindRoutine("interrupt_low") : nullptr;
  if (interrupt) {
    if ((!FindRoutine("interrupt_low") || !pic18) && !McuInfo->Pages.empty())
      interrupt->RomAddress = McuInfo->Pages[0].Lo;
    interrupt->Depth = 0;
    InterruptThread.Add(interrupt->SourceName, interrupt);
    ExpandThread(InterruptThread);
    interruptDepth = HighestDepth(InterruptThread);
    if (ErrorCount != 0) return;
    interruptChain = DeepestChain(InterruptThread);
  }
  if (interruptLow) {
    if (!McuInfo->Pages.empty()) McuInfo->Pages[0].SetLo(12);
    interruptLow->RomAddress = 24;
    interruptLow->Depth = 0;
    LowInterruptThread.Add(interruptLow->SourceName, interruptLow);
    ExpandThread(LowInterruptThread);
    lowDepth = HighestDepth(LowInterruptThread);
    if (ErrorCount != 0) return;
    lowChain = DeepestChain(LowInterruptThread);
  }
  TLinkerObject *main = FindRoutine("main");
  if (!main) {
    LinkError("Function main not defined");
    return;
  }
  main->Depth = 0;
  MainThread.Add(main->SourceName, main);
  ExpandThread(MainThread);
  if (ErrorCount != 0) return;
  int32_t depth = HighestDepth(MainThread);
  std::string chains = DeepestChain(MainThread);

  if (!InterruptThread.Empty() && !LowInterruptThread.Empty()) {
    if (!CheckSharedRoutines(InterruptThread, LowInterruptThread, " called in both interrupt routines ",
                             "interrupt_low"))
      return;
  }
  if (!LowInterruptThread.Empty()) {
    if (!CheckSharedRoutines(LowInterruptThread, MainThread, " called in both main and interrupt threads ", "main"))
      return;
  }
  if (!InterruptThread.Empty()) {
    // Before the shared routines leave the main thread.
    const bool codeCells = !pic18 && UsesCodeAddressCells(InterruptThread) && UsesCodeAddressCells(MainThread);
    if (!CheckSharedRoutines(InterruptThread, MainThread, " called in both main and interrupt threads ", "main"))
      return;
    if (codeCells) AddCodeAddressCellSaves(*interrupt);
  }
  // Each interrupt thread pushes its own return address on top of the
  // deepest chain of the code it interrupts (the low-priority one's too).
  if (!LowInterruptThread.Empty()) {
    depth += lowDepth + 1;
    chains += ", then " + lowChain;
  }
  if (!InterruptThread.Empty()) {
    depth += interruptDepth + 1;
    chains += ", then " + interruptChain;
  }
  const int limit = StackLimit(pic18, McuInfo->IcdBuild());
  if (depth > limit)
    LinkError("Call stack overflow", "(" + std::to_string(depth) + " levels, " + std::to_string(limit) +
                                         " available): " + chains);
}

// The routines of From that Shared also holds must have no frame of their
// own; they then stay in From only, and their STACK_ mask and their shared
// registers go to the root of Shared. False after
// reporting a violation.
bool TNewLinker::CheckSharedRoutines(TNamedList<TLinkerObject> &From, TNamedList<TLinkerObject> &Shared,
                                     const char *Message, const std::string &FlagsOwner) {
  for (int i = 0; i < From.Count(); ++i) {
    TLinkerObject *routine = From.Object(i);
    const int j = Shared.IndexOf(From.Name(i));
    if (!routine || j < 0) continue;
    if (!routine->Params.empty() || !routine->Locals.empty()) {
      LinkErrorAt(routine, "Reentrancy not allowed: function [" + routine->SourceName + "]" + Message,
                SharedRoutineCause(*routine, From, Shared));
      return false;
    }
    Shared.Delete(j);
    if (TLinkerObject *owner = FindRoutine(FlagsOwner)) {
      owner->Flags |= routine->Flags;
      owner->SharedRegisters |= routine->SharedRegisters;
    }
  }
  return true;
}

std::string TNewLinker::SharedRoutineCause(const TLinkerObject &Routine, const TNamedList<TLinkerObject> &Thread,
                                           const TNamedList<TLinkerObject> &Shared) const {
  // The calls of Routine that the compiler made for what a caller wrote,
  // by cause, with their callers in the order the threads reach them.
  std::vector<std::pair<std::string, std::vector<std::string>>> causes;
  const std::string callee = LowerCase(Routine.SourceName);
  for (const TNamedList<TLinkerObject> *list : {&Thread, &Shared})
    for (const auto &e : list->Items()) {
      if (!e.Object) continue;
      const bool calls = std::any_of(e.Object->Calls.begin(), e.Object->Calls.end(),
                                     [&](const auto &c) { return SameText(c.first, Routine.SourceName); });
      if (!calls) continue;
      auto it = CallCauses.find({LowerCase(e.Object->SourceName), callee});
      if (it == CallCauses.end()) continue;
      auto entry = std::find_if(causes.begin(), causes.end(), [&](const auto &c) { return c.first == it->second; });
      if (entry == causes.end()) entry = causes.insert(causes.end(), {it->second, {}});
      if (std::find(entry->second.begin(), entry->second.end(), e.Object->SourceName) == entry->second.end())
        entry->second.push_back(e.Object->SourceName);
    }
  if (!causes.empty()) {
    std::string text;
    for (const auto &[cause, callers] : causes) {
      text += text.empty() ? "(by " : ", and by ";
      text += cause;
      for (size_t k = 0; k < callers.size(); ++k) text += (k == 0 ? " in " : " and in ") + callers[k];
    }
    return text + ")";
  }
  // A routine that declares no variables, to which the compiler gave some.
  if (!Routine.Params.empty() || Routine.Locals.empty()) return {};
  std::vector<std::string> kept;
  for (const TIntermObj *o : Routine.Locals) {
    const auto *v = static_cast<const TLinkerObject *>(o);
    if (!StartsText("?", v->SourceName)) return {};
    const std::string what = DescribeTemporary(*v, Routine);
    if (std::find(kept.begin(), kept.end(), what) == kept.end()) kept.push_back(what);
  }
  std::string text = "(the locals of " + Routine.SourceName + " are the compiler's: ";
  for (size_t k = 0; k < kept.size(); ++k) text += (k == 0 ? "" : "; ") + kept[k];
  return text + ")";
}

// The PIC16 interrupt saves the code-address cells in three locals of its
// own, ?int_sdicp1-3, which InsertContextSaving finds as its last locals.
void TNewLinker::AddCodeAddressCellSaves(TLinkerObject &Interrupt) {
  for (int k = 1; k <= 3; ++k) {
    TLinkerObject *cell = NewObject();
    cell->SourceName = "?int_sdicp" + std::to_string(k);
    cell->LinkName = "int_sdicp" + std::to_string(k);
    cell->DataType = idtByte;
    cell->TypeAttr = DataTypeAttrsOf(idtByte);
    cell->Size = 1;
    cell->OwnerName = Interrupt.SourceName;
    cell->FileName = Interrupt.FileName;
    Interrupt.Locals.push_back(cell);
  }
}

// Breadth-first expansion of a thread whose root is the only entry. Entries
// are kept in a vector with a dead mark, so that moving a routine to the end
// costs no shifting; the thread list is rebuilt from the living entries.
void TNewLinker::ExpandThread(TNamedList<TLinkerObject> &Thread) {
  struct TNode {
    TLinkerObject *Routine;
    bool Alive;
  };
  std::vector<TNode> nodes;
  std::unordered_map<TLinkerObject *, size_t> position;
  for (const auto &e : Thread.Items()) {
    position[e.Object] = nodes.size();
    nodes.push_back({e.Object, true});
    if (e.Object) e.Object->DeepestCaller = nullptr;
  }
  for (size_t cursor = 0; cursor < nodes.size() && ErrorCount == 0; ++cursor) {
    if (!nodes[cursor].Alive) continue;
    TLinkerObject *caller = nodes[cursor].Routine;
    for (const auto &[name, size] : caller->Calls) {
      TLinkerObject *callee = FindRoutine(name);
      if (!callee) {
        LinkErrorAt(caller, "Routine " + name, "not defined");
        break;
      }
      if (size != 0) callee->ParamBlockSize = std::max(callee->ParamBlockSize, size);
      auto it = position.find(callee);
      if (it != position.end()) nodes[it->second].Alive = false;
      position[callee] = nodes.size();
      nodes.push_back({callee, true});
      callee->Depth = caller->Depth + 1;
      callee->DeepestCaller = caller;
      if (callee == caller) {
        LinkErrorAt(caller, "Recursion of ", callee->SourceName);
        break;
      }
      if (callee->Depth > kMaxDepth) {
        // A chain this deep is a cycle when the callee calls itself on it,
        // else a plain chain that no stack holds.
        bool cycle = false;
        std::string chain = callee->SourceName;
        int32_t steps = 0;
        for (const TLinkerObject *c = caller; c && !cycle && steps <= kMaxDepth; c = c->DeepestCaller, ++steps) {
          cycle = c == callee;
          chain = c->SourceName + " > " + chain;
        }
        if (cycle)
          LinkErrorAt(callee, "Recursion or cross-calling of", callee->SourceName);
        else
          LinkErrorAt(callee, "Call stack overflow",
                      "(" + std::to_string(callee->Depth) + " levels, " +
                          std::to_string(StackLimit(IsPic18(), McuInfo->IcdBuild())) + " available): " + chain);
        break;
      }
    }
  }
  Thread.Clear();
  for (const TNode &n : nodes)
    if (n.Alive) Thread.Add(n.Routine->SourceName, n.Routine);
}

int32_t TNewLinker::CheckRecursion(const TStringList &RoutineNames) {
  std::vector<TLinkerObject *> path;
  std::function<bool(TLinkerObject *, TLinkerObject *)> walk = [&](TLinkerObject *start, TLinkerObject *r) {
    for (const auto &[name, size] : r->Calls) {
      TLinkerObject *callee = FindRoutine(name);
      if (!callee) continue;
      if (callee == start || std::find(path.begin(), path.end(), callee) != path.end()) {
        LinkErrorAt(callee, "Recursion or cross-calling of ", callee->SourceName);
        return true;
      }
      path.push_back(callee);
      const bool found = walk(start, callee);
      path.pop_back();
      if (found) return true;
    }
    return false;
  };
  for (int i = 0; i < RoutineNames.Count(); ++i) {
    TLinkerObject *start = FindRoutine(RoutineNames[i]);
    if (!start) continue;
    path.clear();
    path.push_back(start);
    if (walk(start, start)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Caller table

std::vector<std::string> TNewLinker::CallerTableLines() const {
  std::vector<std::string> lines;
  std::function<void(const std::string &, int)> tree = [&](const std::string &name, int level) {
    if (lines.size() >= kMaxCallerTableLines || level > kMaxDepth) return;
    lines.push_back(std::string(size_t(level), '\t') + name);
    TLinkerObject *r = FindRoutine(name);
    if (!r) return;
    for (const auto &[callee, size] : r->Calls) tree(callee, level + 1);
  };
  if (TLinkerObject *r = FindRoutine("interrupt")) tree(r->SourceName, 0);
  if (TLinkerObject *r = FindRoutine("interrupt_low")) tree(r->SourceName, 0);
  TLinkerObject *main = FindRoutine("main");
  tree(main ? main->SourceName : std::string("main"), 0);
  return lines;
}

void TNewLinker::WriteCallerTable() {
  if (ErrorCount >= 1) return;
  const std::string path = CallerTablePath();
  if (path.empty()) return;
  if (!BuildMayReplace(path, TBuildOutput::CallerTable)) return LinkError(NotReplacedText(path, TBuildOutput::CallerTable));
  std::string error;
  // A file's error, of no line of the program.
  if (!WriteBuildFile(path, JoinLinesCrLf(CallerTableLines()), &error))
    ReportError(0, 0, {}, "Could not write file: ", PathWithReason(path, error));
}
