// The block-local map of known values of value propagation: key object to
// the object that holds its value (a constant, or another variable whose
// copy it is). Look-ups and every forget are constant time per affected
// pair, so a pass over a block of any size stays linear.
#pragma once
#include <vector>

#include "compiler/unIntermObj.h"
#include "unFlatMap.h"
#include "unOptimizerPasses.h"

class TValueMap {
public:
  // fixedStorage: whether variables at fixed addresses may be recorded.
  explicit TValueMap(bool fixedStorage = true) : FFixed(fixedStorage) {}
  TIntermObj *Lookup(const TIntermObj *key) const;
  // Appends the pair; the key must not be in the map (forget it first).
  void Record(TIntermObj *key, TIntermObj *value);
  // Forgets every pair whose key or value is x, is a whole variable x is a
  // part of, is a part of x, or lies at a fixed address that shares a byte
  // with x's: whatever a write to x may have changed.
  void ForgetAliasesOf(const TIntermObj *x);
  void Clear();
  bool Empty() const { return FKeyToValue.Empty(); }

private:
  // Object -> first node of its list of keys in FKeys.
  using TIndex = TFlatMap<const TIntermObj *, int32_t>;
  TFlatMap<const TIntermObj *, TIntermObj *> FKeyToValue;
  TIndex FKeysByValue;    // value -> keys (may hold stale keys)
  TIndex FKeysUnder;      // whole variable -> keys that are its parts
  TIndex FValuesUnder;    // whole variable -> keys whose value is its part
  TLinkedLists<const TIntermObj *> FKeys;
  TFixedStorageList FFixed;  // keys and values at fixed addresses

  void Index(TIndex &index, const TIntermObj *x, const TIntermObj *key) {
    int32_t &head = index.Get(x, -1);
    head = FKeys.Push(head, key);
  }

  void ForgetKey(const TIntermObj *key);
  void ForgetBucket(TIndex &index, const TIntermObj *x, bool byValue);
};
