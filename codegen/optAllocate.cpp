// AllocateTemporaries: gives every temporary of the routine a place, named
// after it. Temporaries that do not live across a call share the 16-byte
// scratch area ("STACK_" + byte offset); library results take offset 0,
// where the library routines return them. The others, record-typed ones and
// those that do not fit go to the routine's frame ("FLOC_" + routine name +
// "+" + offset), which grows by an unnamed byte array; a library result that
// must survive a call is copied out of "STACK_0" right after its definition
// (when its operation left it there).
// The routine object's StackUsage (its RoutineId field) gets one bit per
// scratch byte in use.
//
// Requires: the groups, CopyOut and GroupDefIndex of BuildInterference.
// Inserts instructions: the caller re-splits.
#include <algorithm>

#include "platform/NumberText.h"
#include "unOptimizerPasses.h"

namespace {


class TAllocator {
public:
  TAllocator(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r), FGroups(opt.Groups) {
    FRoutineObj = opt.CurrentRoutineObject;
    if (!FRoutineObj && r.Begin()) FRoutineObj = r.Begin()->Source1;
  }

  void Run() {
    if (!FRoutineObj) return;
    FFrameBase = FrameSizeOfLocals();
    FRoutineObj->Size = FFrameBase;
    for (auto &g : FGroups)
      for (TIntermObj *t : g) t->FixedAddress = -1;
    PlaceLibraryResults();
    AssignSlots([](const TIntermObj *t) { return t->StorageClass != scLocal && !IsRecordObj(t); }, true);
    AlignLibraryOperands();
    NameScratchTemporaries();
    FSlotSize.clear();
    AssignSlots([](const TIntermObj *t) { return t->StorageClass == scLocal || t->StorageClass == scAbsolute; },
                false);
    NameFrameTemporaries();
    int total = 0;
    for (int s : FSlotSize) total += s;
    FRoutineObj->Size += total;
    if (total > 0) AppendFrameArray(total);
    FInserts.InsertInto(*FRoutine.Mir);
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  std::vector<std::vector<TIntermObj *>> &FGroups;
  TIntermObj *FRoutineObj = nullptr;
  int32_t FFrameBase = 0;
  std::vector<int> FSlotSize;
  std::unordered_set<const TIntermObj *> FAvoidZero;
  TSortedInsertList FInserts;

  int32_t FrameSizeOfLocals() const {
    int32_t sum = 0;
    for (const TIntermObj *v : FRoutineObj->Locals) {
      if (!v || v->FixedAddress != -1 || v->StorageClass == scGlobal || IsConstantOperand(v)) continue;
      if (v->TypeAttr[5] == 3 || v->TypeAttr[5] == 4 || v->DataType == idtNotSet || v->Size <= 0) continue;
      sum += v->Size;
    }
    return sum;
  }

  void Widen(int slot, int size) {
    if (slot >= int(FSlotSize.size())) FSlotSize.resize(size_t(slot) + 1, 0);
    FSlotSize[size_t(slot)] = std::max(FSlotSize[size_t(slot)], size);
  }

  std::vector<int> SlotStarts() const {
    std::vector<int> starts(FSlotSize.size() + 1, 0);
    for (size_t s = 0; s < FSlotSize.size(); ++s) starts[s + 1] = starts[s] + FSlotSize[s];
    return starts;
  }

  void PlaceLibraryResults() {
    for (auto &g : FGroups) {
      TIntermObj *head = g.front();
      if (head->StorageClass != scCallResult || IsRecordObj(head)) continue;
      head->FixedAddress = 0;
      Widen(0, head->Size);
      for (size_t k = 1; k < g.size(); ++k) {
        TIntermObj *m = g[k];
        if (m->StorageClass == scLocal || IsRecordObj(m)) continue;
        if (m->FixedAddress < 0)
          FAvoidZero.insert(m);
        else
          Widen(0, m->Size);
      }
    }
  }

  // Slots within a group are distinct: a member takes the first slot not
  // held by another member of the group.
  template <class Pred>
  void AssignSlots(Pred takesPart, bool avoidZero) {
    std::vector<int> busyStamp;
    int stamp = 0;
    for (size_t gi = FGroups.size(); gi-- > 0;) {
      auto &g = FGroups[gi];
      ++stamp;
      auto markBusy = [&](int s) {
        if (s >= int(busyStamp.size())) busyStamp.resize(size_t(s) + 1, 0);
        busyStamp[size_t(s)] = stamp;
      };
      auto busy = [&](int s) { return s < int(busyStamp.size()) && busyStamp[size_t(s)] == stamp; };
      for (TIntermObj *m : g)
        if (takesPart(m) && m->FixedAddress >= 0) markBusy(m->FixedAddress);
      int last = -1;
      for (TIntermObj *m : g) {
        if (!takesPart(m) || m->FixedAddress >= 0) continue;
        int s = last + 1;
        if (avoidZero && s == 0 && FAvoidZero.count(m)) s = 1;
        while (busy(s)) ++s;
        m->FixedAddress = s;
        markBusy(s);
        Widen(s, m->Size);
        last = s;
      }
    }
  }

  // Distinct group heads, in group order.
  template <class Pred>
  std::vector<int> Heads(Pred pred) const {
    std::vector<int> heads;
    std::unordered_set<const TIntermObj *> seen;
    for (size_t gi = 0; gi < FGroups.size(); ++gi) {
      TIntermObj *t = FGroups[gi].front();
      if (pred(t) && seen.insert(t).second) heads.push_back(int(gi));
    }
    return heads;
  }

  // Walks slots in ascending order keeping the running start offset.
  class TSlotCursor {
  public:
    explicit TSlotCursor(const std::vector<int> &sizes) : FSizes(sizes) {}
    int StartOf(int slot) {
      for (; FSlot < slot; ++FSlot)
        if (FSlot < int(FSizes.size())) FStart += FSizes[size_t(FSlot)];
      return FStart;
    }
    void Shift(int by) { FStart += by; }

  private:
    const std::vector<int> &FSizes;
    int FSlot = 0, FStart = 0;
  };

  std::vector<int> HeadsBySlot(bool frame) const {
    auto heads = Heads([frame](const TIntermObj *t) {
      bool inFrame = t->StorageClass == scLocal || t->StorageClass == scAbsolute;
      return t->FixedAddress >= 0 && (frame ? inFrame : t->StorageClass != scLocal);
    });
    std::stable_sort(heads.begin(), heads.end(), [&](int a, int b) {
      return FGroups[size_t(a)][0]->FixedAddress < FGroups[size_t(b)][0]->FixedAddress;
    });
    return heads;
  }

  void AlignLibraryOperands() {
    TSlotCursor cursor(FSlotSize);
    for (int gi : HeadsBySlot(false)) {
      TIntermObj *t = FGroups[size_t(gi)][0];
      int o = cursor.StartOf(t->FixedAddress);
      if ((t->PassMode == 4 && o < 4) || (t->PassMode == 3 && o >= 1 && o <= 3))
        FSlotSize[size_t(t->FixedAddress)] += 4 - o;
    }
  }

  void NameScratchTemporaries() {
    uint32_t mask = 0;
    auto starts = SlotStarts();
    for (int gi : Heads([](const TIntermObj *t) { return t->StorageClass != scLocal; })) {
      TIntermObj *t = FGroups[size_t(gi)][0];
      if (IsRecordObj(t) || t->FixedAddress < 0) {
        t->FixedAddress = -1;
        t->StorageClass = scAbsolute;
        continue;
      }
      int o = starts[size_t(t->FixedAddress)];
      if ((t->PassMode == 4 && o < 4) || (t->PassMode == 3 && o >= 1 && o <= 3)) {
        o = 4;
        t->PassMode = -1;
      }
      if (o + t->Size > FOpt.ScratchAreaBytes) {
        t->FixedAddress = -1;
        t->StorageClass = scAbsolute;
        continue;
      }
      t->SourceName = t->LinkName = "STACK_" + IntToText(o);
      int top = o + std::max(t->Size, 0);
      mask |= top >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << top) - 1;
    }
    FRoutineObj->RoutineId = int32_t(mask);
  }

  std::string RoutineName() const {
    return UsesLinkName(FRoutineObj) ? FRoutineObj->LinkName : FRoutineObj->SourceName;
  }

  void NameFrameTemporaries() {
    // Widening a slot moves every later slot, so slots are named in order.
    std::string name = RoutineName();
    TSlotCursor cursor(FSlotSize);
    for (int gi : HeadsBySlot(true)) {
      TIntermObj *t = FGroups[size_t(gi)][0];
      int slot = t->FixedAddress;
      int o = cursor.StartOf(slot);
      if (t->PassMode == 2) {
        FRoutineObj->PassMode = 2;
        if (o % 2 != 0 && slot > 0) {
          FSlotSize[size_t(slot) - 1] += 1;
          cursor.Shift(1);
          o += 1;
        }
      }
      t->SourceName = "?FLOC_" + name + "+" + IntToText(o);
      t->LinkName = "FLOC_" + name + "+" + IntToText(o + FFrameBase);
    }
    for (size_t gi = 0; gi < FGroups.size(); ++gi) QueueCopyOut(int(gi));
  }

  // Of the operations counted as library calls, only the library forms
  // leave their result in STACK_0: arithmetic, the conversions and the
  // code-memory read. A real operation whose code stores its destination
  // itself (a copy, a load through an address, a comparison, a logical
  // not) has nothing in STACK_0 to copy out; copying would overwrite the
  // value it stored with stale bytes.
  static bool LeavesResultInStack0(const TinstMIR &def) {
    if (def.Kind != mirOperation) return true;
    switch (def.Operator) {
      case opAdd:
      case opSub:
      case opMul:
      case opDiv:
      case opMod:
      case opTypeCast:
      case opRead: return true;
      default: return false;
    }
  }

  void QueueCopyOut(int gi) {
    TIntermObj *t = FGroups[size_t(gi)][0];
    int p = FOpt.CopyOut[size_t(gi)];
    if (t->StorageClass != scLocal || p < 1) return;
    const TinstMIR *def = FRoutine.Mir->At(p - 1);
    if (!def || !LeavesResultInStack0(*def)) return;
    auto copy = std::make_unique<TIntermObj>();
    copy->AssignFrom(*t);
    copy->SourceName = copy->LinkName = "STACK_0";
    auto ins = std::make_unique<TinstMIR>();
    ins->Kind = mirOperation;
    ins->Operator = opAssign;
    ins->Dest = t;
    ins->Source1 = FOpt.OwnObject(std::move(copy));
    CopySourcePosition(*ins, *def);
    FInserts.Add({std::move(ins), p});
  }

  void AppendFrameArray(int total) {
    auto element = std::make_unique<TIntermObj>();
    element->DataType = idtByte;
    element->Size = 1;
    element->TypeAttr = DataTypeAttrsOf(idtByte);
    auto frame = std::make_unique<TIntermObj>();
    frame->DataType = idtArray;
    frame->Size = total;
    frame->IsArray = 1;
    frame->ArrayDims = {total};
    frame->Target = FOpt.OwnFrameObject(std::move(element));
    FRoutineObj->Locals.push_back(FOpt.OwnFrameObject(std::move(frame)));
  }
};

}  // namespace

void AllocateTemporaries(Toptimizer &opt, TOptimRoutine &routine) { TAllocator(opt, routine).Run(); }
