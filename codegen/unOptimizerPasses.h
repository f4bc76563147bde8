// Entry functions of the optimiser's passes (one source file each) and the
// operand tests they share. Toptimizer::OptimizeRoutine runs them in order.
//
// Operand terms: a temporary has StorageClass 4 (compiler temporary) or 5
// (library-call result); an object is volatile when TypeAttr[2] is 2; an
// address literal has StorageClass 1 and a referent (Target); a byte part
// names its whole variable through PartOf; data types 16 and 17 are record
// types.
#pragma once
#include "unOptimizer.h"

// --- value propagation, folding, algebra (block-local) ---
void PropagateConstants(Toptimizer &opt, TOptimRoutine &routine);
void PropagateCopies(Toptimizer &opt, TOptimRoutine &routine);
// Rewrites one instruction whose sources are constants into an assignment
// of the result; reports a constant division by zero and leaves it.
void FoldConstants(Toptimizer &opt, TinstMIR &instruction);
// Algebraic identities and strength reduction on the instruction at index.
void SimplifyAlgebra(Toptimizer &opt, TOptimRoutine &routine, int index);
// --- common subexpressions (block-local) ---
void EliminateCommonExpressions(Toptimizer &opt, TOptimRoutine &routine);
// --- unreachable code and dead stores ---
void RemoveUnreachableBlocks(Toptimizer &opt, TOptimRoutine &routine);
void RemoveJumpsToNextLabel(Toptimizer &opt, TOptimRoutine &routine);
void RemoveDeadStores(Toptimizer &opt, TOptimRoutine &routine);
void RewriteMarkers(Toptimizer &opt, TOptimRoutine &routine);
// --- temporaries ---
void BuildDefUseTable(Toptimizer &opt, TOptimRoutine &routine);
void FuseBlockEndJumps(Toptimizer &opt, TOptimRoutine &routine);
void CoalesceDestinations(Toptimizer &opt, TOptimRoutine &routine, bool repeat = false);
void AssignPointerRegisters(Toptimizer &opt, TOptimRoutine &routine);
void BuildInterference(Toptimizer &opt, TOptimRoutine &routine);
void AllocateTemporaries(Toptimizer &opt, TOptimRoutine &routine);

// --- shared operand tests ---
inline bool HasIndex(const TIntermObj *x) { return x && x->Index; }
inline bool IsVolatileObj(const TIntermObj *x) { return x && x->TypeAttr[2] == mqVolatile; }
inline bool IsRecordObj(const TIntermObj *x) {
  return x && (x->DataType == idtRecord || x->DataType == idtBitField);
}
inline bool IsTemporaryObj(const TIntermObj *x) {
  return x && (x->StorageClass == scTemporary || x->StorageClass == scCallResult);
}
// A read of x may have an effect or give another value each time: a
// variable marked volatile (the device's registers are), not one of the
// compiler's volatile temporaries (their mark only keeps a shift count from
// being propagated).
inline bool IsVolatileMemory(const TIntermObj *x) { return IsVolatileObj(x) && !IsTemporaryObj(x); }
// True for the signed integer types, which widen by their sign.
inline bool IsSignedObj(const TIntermObj *x) {
  return x && (x->DataType == idtShort || x->DataType == idtInteger || x->DataType == idtLongint);
}
inline bool IsAddressLiteral(const TIntermObj *x) { return x && x->StorageClass == scGlobal && x->Target; }
// True when m lies on x's chain of whole-variable links (x itself excluded).
bool ReachesThroughParts(const TIntermObj *x, const TIntermObj *m);
// x's whole-variable chain, nearest first (bounded against cycles).
template <class F>
void ForEachWhole(const TIntermObj *x, F f) {
  int guard = 0;
  for (const TIntermObj *w = x ? x->PartOf : nullptr; w && guard < 64; w = w->PartOf, ++guard) f(w);
}
// I reads X: X is Source1, or the operator is binary and X is Source2.
bool ReadsObject(const TinstMIR &instruction, const TIntermObj *x);

// The value v as an object of the integer data type holds it: cut to the
// type's width and read with its signedness (0 byte, 1 word, 2 dword,
// 3 short, 4 integer, 5 longint). Any other data type leaves v as it is.
int64_t NarrowToDataType(int64_t v, int32_t dataType);

// Variables declared at a fixed address (absolute, the device's registers)
// and the parts of them that designators select are the only objects whose
// data-memory bytes are known while optimising: [First, Last].
struct TFixedStorage {
  int32_t First = 0, Last = -1;
  bool Overlaps(const TFixedStorage &o) const { return First <= o.Last && o.First <= Last; }
};
// (Most objects have no fixed address: that test comes first and inline.)
inline bool FixedStorageOf(const TIntermObj *x, TFixedStorage &storage) {
  if (!x || x->FixedAddress < 0 || x->OperandClass != ocVariable || x->Index || x->IsRoutine || x->Size <= 0)
    return false;
  // A temporary's FixedAddress is the optimiser's slot number, not an address.
  if (IsTemporaryObj(x)) return false;
  storage.First = x->FixedAddress;
  storage.Last = x->FixedAddress + x->Size - 1;
  return true;
}
// A write to one of a and b may change the other: they are one object, one
// is a part of the other, or both lie at fixed addresses that share a byte
// (two absolute declarations over the same register).
inline bool SharesStorage(const TIntermObj *a, const TIntermObj *b) {
  if (!a || !b) return false;
  if (a == b || ReachesThroughParts(a, b) || ReachesThroughParts(b, a)) return true;
  TFixedStorage sa, sb;
  return FixedStorageOf(a, sa) && FixedStorageOf(b, sb) && sa.Overlaps(sb);
}

// Whether an instruction of the routine names a variable at a fixed address.
bool NamesFixedStorage(const TOptimRoutine &routine);

// The objects at fixed addresses that a pass has seen, each once, so that a
// write to one of them reaches every other that it overlaps. A routine names
// few of them (the device's registers and the program's absolute
// variables), so a walk over the list is short. A list that is not in use
// (the routine names none) notes nothing.
class TFixedStorageList {
public:
  explicit TFixedStorageList(bool inUse = true) : FInUse(inUse) {}
  // Adds x when it lies at a fixed address.
  void Note(const TIntermObj *x) {
    if (FInUse && x && x->FixedAddress >= 0) NoteFixed(x);
  }
  // Calls f with every noted object other than x that shares a byte with x.
  template <class F>
  void ForEachOverlapping(const TIntermObj *x, F f) const {
    TFixedStorage s;
    if (FObjects.empty() || !FixedStorageOf(x, s)) return;
    for (const auto &[o, storage] : FObjects)
      if (o != x && storage.Overlaps(s)) f(o);
  }
  void Clear() {
    FObjects.clear();
    FIndex.Clear();
  }

private:
  bool FInUse;
  std::vector<std::pair<const TIntermObj *, TFixedStorage>> FObjects;
  void NoteFixed(const TIntermObj *x);
  TFlatMap<const TIntermObj *, int32_t> FIndex;  // object -> its entry
};
