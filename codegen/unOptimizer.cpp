/*
 * Drives the MIR optimiser and supplies the tables its passes share. Run cuts the unit's list into
 * segments, one per routine and one per non-empty stretch between routines, optimises each routine
 * in its own list and joins the segments again in their old order. OptimizeRoutine fixes the pass
 * order; since blocks, dead lists and the def-use table hold list indexes, they are rebuilt or
 * cleared as instructions come and go. The remaining helpers build basic blocks, create shared
 * literals, merge pending insertions and track definitions, uses and fixed-address storage.
 */
#include "unOptimizer.h"

#include <algorithm>

#include "compiler/unErrorStructure.h"
#include "compiler/unKolvaConstants.h"
#include "platform/NumberText.h"
#include "unOptimizerPasses.h"

// ---------------------------------------------------------------------------
// Pass order. Each routine runs through these steps once; the list between
// steps is printed by OnPassDone in debug runs.
// ---------------------------------------------------------------------------
void Toptimizer::OptimizeRoutine(TOptimRoutine &r) {
  // The cache is per routine, but the literals themselves stay in OwnedObjects, so operands of
  // routines already optimised remain valid.
  ConstantCache.clear();
  FixedStorageNamed = NamesFixedStorage(r);

  // A fixed four rounds, with no test for change: what one of these passes rewrites can open new
  // cases for the other two.
  for (int repetition = 0; repetition < 4; ++repetition) {
    PropagateConstants(*this, r);
    Trace("PropagateConstants", r);
    PropagateCopies(*this, r);
    Trace("PropagateCopies", r);
    EliminateCommonExpressions(*this, r);
    Trace("EliminateCommonExpressions", r);
  }

  RemoveDeadStores(*this, r);
  ClearWorkLists();
  Resplit(r);
  Trace("RemoveDeadStores", r);

  // DeadList must start empty, because DeleteIndexes removes whatever it holds. Once the deletion
  // is done its indexes no longer match the list, hence the second clear.
  DeadList.clear();
  RewriteMarkers(*this, r);
  r.Mir->DeleteIndexes(DeadList);
  Resplit(r);
  DeadList.clear();
  Trace("RewriteMarkers", r);

  BuildDefUseTable(*this, r);
  CallPoints.clear();
  FuseBlockEndJumps(*this, r);
  FuseBlockEndJumps(*this, r);
  CoalesceDestinations(*this, r, false);
  // Instructions listed as dead are deleted together after fusing and coalescing, so the indexes
  // in the def-use table built above are not shifted by this deletion while those passes use them.
  r.Mir->DeleteIndexes(DeadList);
  Temporaries.Clear();
  Resplit(r);
  Trace("FuseAndCoalesce", r);

  BuildDefUseTable(*this, r);
  AssignPointerRegisters(*this, r);
  Resplit(r);
  Trace("AssignPointerRegisters", r);

  BuildDefUseTable(*this, r);
  DeadList.clear();  // definitions found overwritten now stay in the list
  BuildInterference(*this, r);
  AllocateTemporaries(*this, r);
  // These tables hold objects and indexes of this routine and would be meaningless for the next
  // one.
  Groups.clear();
  CopyOut.clear();
  GroupDefIndex.clear();
  DeadList.clear();
  Resplit(r);
  Trace("AllocateTemporaries", r);
}

namespace {

// One stretch of the unit's list: a routine (begin to end) or what lies
// between routines. Each routine is optimised in its own list so that the
// cost of a pass depends on the routine alone.
struct TSegment {
  TMirList List;
  bool IsRoutine = false;
};

// Puts the segments back into the unit's list, also when a pass raised.
class TReassembler {
public:
  TReassembler(TMirList &mir, std::vector<TSegment> &segments) : FMir(mir), FSegments(segments) {}
  ~TReassembler() {
    auto &raw = FMir.Raw();
    raw.clear();
    size_t total = 0;
    for (auto &s : FSegments) total += s.List.Raw().size();
    raw.reserve(total);
    for (auto &s : FSegments)
      for (auto &i : s.List.Raw()) raw.push_back(std::move(i));
    FSegments.clear();
  }

private:
  TMirList &FMir;
  std::vector<TSegment> &FSegments;
};

}  // namespace

void Toptimizer::Run(TMirList &mir) {
  FReported.clear();
  // Frees the objects made by the previous Run, so a list optimised then must not be used after
  // this point if it still refers to them. FrameObjects is left alone on purpose.
  OwnedObjects.clear();
  CurrentRoutineObject = nullptr;
  Mir = &mir;
  ClearRoutines();
  SplitRoutines();

  std::vector<TSegment> segments;
  {
    auto &raw = mir.Raw();
    size_t pos = 0;
    // Moves the range from (inclusive) to to (exclusive) into a new segment; an empty range makes
    // none. With 10 instructions and one routine at 2 to 6, the segments are 0 to 1, 2 to 6 and 7
    // to 9.
    auto take = [&](size_t from, size_t to, bool isRoutine) {
      if (from >= to) return;
      segments.emplace_back();
      segments.back().IsRoutine = isRoutine;
      segments.back().List.Raw().reserve(to - from);
      for (size_t i = from; i < to; ++i) segments.back().List.Raw().push_back(std::move(raw[i]));
    };
    for (auto &r : Routines) {
      take(pos, size_t(r->BeginIndex), false);
      take(size_t(r->BeginIndex), size_t(r->EndIndex) + 1, true);
      pos = size_t(r->EndIndex) + 1;
    }
    take(pos, raw.size(), false);
    // Moving left null pointers behind, which must not remain in the unit's list.
    raw.clear();
  }
  // The records hold indexes into a list that is now empty.
  ClearRoutines();
  {
    // Its destructor refills mir at the end of this block, before the final split below reads it,
    // or during unwinding if a pass throws.
    TReassembler reassemble(mir, segments);
    for (auto &s : segments) {
      if (!s.IsRoutine) continue;
      auto r = MakeRoutineRecord(s.List);
      RemoveUnreachableBlocks(*this, *r);
      Resplit(*r);
      CurrentRoutineObject = r->Begin()->Source1;
      OptimizeRoutine(*r);
    }
    // Optimising can leave further blocks unreachable, so they are removed once more. Jumps come
    // after that: in "goto L; x = 1; L:" the label directly follows the jump only when the
    // assignment is gone.
    for (auto &s : segments) {
      if (!s.IsRoutine) continue;
      auto r = MakeRoutineRecord(s.List);
      RemoveUnreachableBlocks(*this, *r);
      Resplit(*r);
      RemoveJumpsToNextLabel(*this, *r);
      Resplit(*r);
    }
  }
  Mir = &mir;
  ClearRoutines();
  // The caller is left with records and blocks whose indexes refer to the reassembled list.
  SplitRoutines();
  for (auto &r : Routines) BuildBasicBlocks(*r);
}

Toptimizer::~Toptimizer() = default;

void Toptimizer::ClearRoutines() {
  Routines.clear();
  ConstantCache.clear();
}

void Toptimizer::ClearWorkLists() {
  Temporaries.Clear();
  MultiDefined.clear();
}

// A begin met while another routine is open replaces it, and a begin without an end or an end
// without a begin yields no record. Records are added to Routines, so callers clear it first.
void Toptimizer::SplitRoutines() {
  if (!Mir) return;
  std::unique_ptr<TOptimRoutine> open;
  for (int i = 0; i < Mir->Count(); ++i) {
    uint8_t kind = (*Mir)[i]->Kind;
    if (kind == mirRoutineBegin) {
      open = std::make_unique<TOptimRoutine>();
      open->Mir = Mir;
      open->BeginIndex = i;
    } else if (kind == mirRoutineEnd && open) {
      open->EndIndex = i;
      Routines.push_back(std::move(open));
    }
  }
}

// Needed after each insertion or deletion, since it also drops the def-use table, whose indexes
// would be stale. Without a complete begin and end pair the routine gets no blocks.
void Toptimizer::Resplit(TOptimRoutine &r) {
  ClearWorkLists();
  r.BeginIndex = r.EndIndex = -1;
  for (int i = 0; i < r.Mir->Count(); ++i) {
    uint8_t kind = (*r.Mir)[i]->Kind;
    if (kind == mirRoutineBegin && r.EndIndex < 0) r.BeginIndex = i;
    if (kind == mirRoutineEnd && r.BeginIndex >= 0 && r.EndIndex < 0) r.EndIndex = i;
  }
  BuildBasicBlocks(r);
}

void Toptimizer::Trace(const char *step, const TOptimRoutine &r) {
  if (OnPassDone) OnPassDone(step, r);
}

// The returned pointer survives growth of the vector, which moves the owning pointers and not the
// objects.
TIntermObj *Toptimizer::OwnObject(std::unique_ptr<TIntermObj> obj) {
  OwnedObjects.push_back(std::move(obj));
  return OwnedObjects.back().get();
}

TIntermObj *Toptimizer::OwnFrameObject(std::unique_ptr<TIntermObj> obj) {
  FrameObjects.push_back(std::move(obj));
  return FrameObjects.back().get();
}

namespace {

// Data type and size of a shared literal by its value.
void TypeLiteral(TIntermObj &o, int64_t v) {
  int32_t type = idtNotSet, size = 0;
  // Tested on the 64-bit value first, because the 32-bit cast below would make 3000000000 negative
  // and give it a signed type.
  if (v >= (int64_t(1) << 31) && v <= (int64_t(1) << 32) - 1) {
    type = idtDword, size = 4;
  } else if (v >= (int64_t(1) << 32)) {
    type = idtNotSet, size = 0;
  } else {
    // The smallest fitting type wins, signed before unsigned: 100 is idtShort, 200 idtByte, -200
    // idtInteger, 40000 idtWord and 70000 idtLongint.
    int32_t c = int32_t(uint32_t(uint64_t(v)));
    if (c < -32768) type = idtLongint, size = 4;
    else if (c <= -129) type = idtInteger, size = 2;
    else if (c <= 127) type = idtShort, size = 1;
    else if (c <= 255) type = idtByte, size = 1;
    else if (c <= 32767) type = idtInteger, size = 2;
    else if (c <= 65535) type = idtWord, size = 2;
    else type = idtLongint, size = 4;
  }
  o.DataType = type;
  o.Size = size;
  o.TypeAttr = DataTypeAttrsOf(type);
}

}  // namespace

// Within a routine equal values yield the same object, so literals can be compared by pointer.
// Changing one would change it for all operands that share it.
TIntermObj *Toptimizer::ConstantObject(int64_t value) {
  auto it = ConstantCache.find(value);
  if (it != ConstantCache.end()) return it->second;
  auto o = std::make_unique<TIntermObj>();
  o->OperandClass = ocLiteral;
  o->StorageClass = scGlobal;
  // The value is stored as its low and high 32 bits: 2^32 + 5 is passed as 5 and 1.
  o->SetValue(int32_t(uint32_t(uint64_t(value))), int32_t(uint32_t(uint64_t(value) >> 32)));
  o->LinkName = o->SourceName = IntToText(value);
  TypeLiteral(*o, value);
  TIntermObj *p = OwnObject(std::move(o));
  ConstantCache[value] = p;
  return p;
}

void Toptimizer::ReportError(const TinstMIR &at, int32_t number, std::vector<std::string> args) {
  // Recorded before it is delivered, so a repeat is dropped even when the first report ended in an
  // exception.
  if (!FReported.emplace(at.FileIndex, at.Line, number, args).second) return;
  TMirError e;
  e.Number = number;
  e.Position = at.Line > 0 ? PackPosition(at.Line, 1) : 0;
  if (SourceFiles && at.FileIndex >= 0 && at.FileIndex < SourceFiles->Count())
    e.FileName = (*SourceFiles)[at.FileIndex];
  e.Args = std::move(args);
  if (OnError) {
    OnError(e);
    return;
  }
  // The message text takes at most the first two arguments; missing ones are passed as empty
  // strings.
  throw EMirError(CompilerErrorText(number, e.Args.empty() ? std::string() : e.Args[0],
                                    e.Args.size() < 2 ? std::string() : e.Args[1]));
}

// Blocks are inclusive ranges that cover the routine body without gaps. With begin at 0, a
// conditional jump at 2, a label at 4 and end at 6, the blocks are 1 to 2, 3 to 3 and 4 to 5.
void BuildBasicBlocks(TOptimRoutine &r) {
  r.Blocks.clear();
  if (r.BeginIndex < 0 || r.EndIndex < 0) return;
  int first = r.BeginIndex + 1, last = r.EndIndex - 1;
  if (first > last) return;
  int start = first;
  for (int i = first; i <= last; ++i) {
    const TinstMIR *ins = (*r.Mir)[i];
    // A label that already opens the block does not split it, which would give an empty block.
    if (i > start && ins->Kind == mirLabel) {
      r.Blocks.push_back({start, i - 1});
      start = i;
    }
    uint8_t k = ins->Kind;
    // mirGosub ends a block, whereas mirCall does not.
    bool ends = k == mirGoto || k == mirCondJump || k == mirReturn || k == mirDeadJump || k == mirGosub;
    // A jump in last place is left to the final push, so that no empty block follows it.
    if (ends && i < last) {
      r.Blocks.push_back({start, i});
      start = i + 1;
    }
  }
  r.Blocks.push_back({start, last});
}

std::unique_ptr<TOptimRoutine> MakeRoutineRecord(TMirList &mir) {
  auto r = std::make_unique<TOptimRoutine>();
  r->Mir = &mir;
  for (int i = 0; i < mir.Count(); ++i) {
    uint8_t kind = mir[i]->Kind;
    if (kind == mirRoutineBegin && r->EndIndex < 0) r->BeginIndex = i;
    if (kind == mirRoutineEnd && r->BeginIndex >= 0 && r->EndIndex < 0) r->EndIndex = i;
  }
  BuildBasicBlocks(*r);
  return r;
}

void CopySourcePosition(TinstMIR &to, const TinstMIR &from) {
  to.FileIndex = from.FileIndex;
  to.Line = from.Line;
}

// Compares instead of subtracting, which could overflow for values far apart.
int CompareIntegers(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

void QuickSortIntegers(std::vector<int> &values, int low, int high, int (*compare)(int, int)) {
  // Both bounds are inclusive and a range outside the vector is ignored: low 1 and high 3 sort the
  // second to fourth values.
  if (low < 0 || high >= int(values.size()) || low >= high) return;
  std::sort(values.begin() + low, values.begin() + high + 1, [compare](int a, int b) { return compare(a, b) < 0; });
}

void TSortedInsertList::Add(TInsertItem item) {
  // upper_bound places an item behind those with the same index, so equal indexes keep the order
  // in which they were added.
  auto pos = std::upper_bound(Items.begin(), Items.end(), item.Index,
                              [](int index, const TInsertItem &x) { return index < x.Index; });
  Items.insert(pos, std::move(item));
}

void TSortedInsertList::InsertInto(TMirList &list) {
  if (Items.empty()) return;
  auto &raw = list.Raw();
  std::vector<std::unique_ptr<TinstMIR>> merged;
  merged.reserve(raw.size() + Items.size());
  size_t next = 0;
  // An item goes in front of the instruction that had its index: X at 1 and Y at 2 turn A, B into
  // A, X, B, Y. The extra round at raw.size() handles appending, negative indexes count as 0 and
  // larger ones end up last.
  for (size_t i = 0; i <= raw.size(); ++i) {
    while (next < Items.size() && size_t(std::max(Items[next].Index, 0)) <= i)
      merged.push_back(std::move(Items[next++].Instruction));
    if (i < raw.size()) merged.push_back(std::move(raw[i]));
  }
  while (next < Items.size()) merged.push_back(std::move(Items[next++].Instruction));
  raw = std::move(merged);
  Items.clear();
}

void TDefUsesObjs::AddUse(TinstMIR *instruction, int index) {
  // Uses are added in instruction order, so a repeated instruction can only
  // be the last one added.
  if (!Uses.empty() && Uses.back() == instruction) return;
  Uses.push_back(instruction);
  // Kept in step with Uses. LastUse takes the last index as the latest, which holds only while
  // uses arrive in ascending order.
  UseIndexes.push_back(index);
}

int TDefUseTable::Find(const TIntermObj *obj) const {
  const TChain *chain = FByObject.Find(obj);
  if (!chain) return -1;
  for (int32_t e = chain->First; e >= 0; e = FEntries[size_t(e)].Next)
    if (!FEntries[size_t(e)].Removed) return e;
  return -1;
}

TDefUsesObjs *TDefUseTable::RecordOf(const TIntermObj *obj) const {
  int e = Find(obj);
  return e < 0 ? nullptr : Record(e);
}

// Each definition gets its own entry, even for an object already known. If t is defined at 4 and
// 9, Find returns the first entry until that is removed, then the second. Entries are linked by
// number because the vector may move them as it grows.
int TDefUseTable::RecordDefinition(TIntermObj *obj, int defIndex) {
  Entry e{obj, std::make_unique<TDefUsesObjs>()};
  e.Rec->DefIndex = e.Rec->FirstDefIndex = defIndex;
  FEntries.push_back(std::move(e));
  const int32_t n = int32_t(FEntries.size()) - 1;
  TChain &chain = FByObject[obj];
  if (chain.Last >= 0) FEntries[size_t(chain.Last)].Next = n;
  else chain.First = n;
  chain.Last = n;
  return n;
}

// A removed entry stays on its object's chain; Find passes over it.
void TDefUseTable::Remove(int entry) { FEntries[size_t(entry)].Removed = true; }

void TDefUseTable::Clear() {
  FEntries.clear();
  FByObject.Clear();
}

bool ReachesThroughParts(const TIntermObj *x, const TIntermObj *m) {
  bool found = false;
  ForEachWhole(x, [&](const TIntermObj *w) { found = found || w == m; });
  return found;
}

bool ReadsObject(const TinstMIR &i, const TIntermObj *x) {
  return x && (i.Source1 == x || (IsBinaryOperator(i.Operator) && i.Source2 == x));
}

bool NamesFixedStorage(const TOptimRoutine &r) {
  TFixedStorage s;
  for (int k = r.BeginIndex + 1; k < r.EndIndex; ++k) {
    const TinstMIR &i = *(*r.Mir)[k];
    if (FixedStorageOf(i.Dest, s) || FixedStorageOf(i.Source1, s) || FixedStorageOf(i.Source2, s)) return true;
  }
  return false;
}

void TFixedStorageList::NoteFixed(const TIntermObj *x) {
  TFixedStorage s;
  if (!FixedStorageOf(x, s)) return;
  // A new object is entered with -1, which tells it from one already noted; the reference then
  // lets its position in FObjects be stored without a second look-up.
  int32_t &entry = FIndex.Get(x, -1);
  if (entry >= 0) return;
  entry = int32_t(FObjects.size());
  FObjects.emplace_back(x, s);
}
