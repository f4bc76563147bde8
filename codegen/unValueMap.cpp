/*
 * Keeps known values in one map and finds the pairs a write may spoil through three indexes of key
 * lists. Record fills them all. Forgetting a key erases it from the map alone, so the lists may
 * name stale keys and the map has the last word.
 */
#include "unValueMap.h"

#include "unOptimizerPasses.h"

TIntermObj *TValueMap::Lookup(const TIntermObj *key) const {
  if (!key) return nullptr;
  TIntermObj *const *value = FKeyToValue.Find(key);
  return value ? *value : nullptr;
}

void TValueMap::Record(TIntermObj *key, TIntermObj *value) {
  if (!key || !value) return;
  FKeyToValue[key] = value;
  Index(FKeysByValue, value, key);
  ForEachWhole(key, [&](const TIntermObj *w) { Index(FKeysUnder, w, key); });
  ForEachWhole(value, [&](const TIntermObj *w) { Index(FValuesUnder, w, key); });
  FFixed.Note(key);
  FFixed.Note(value);
}

void TValueMap::ForgetKey(const TIntermObj *key) { FKeyToValue.Erase(key); }

void TValueMap::ForgetBucket(TIndex &index, const TIntermObj *x, bool byValue) {
  int32_t *head = index.Find(x);
  if (!head) return;
  for (int32_t n = *head; n >= 0; n = FKeys[n].Next) {
    const TIntermObj *key = FKeys[n].Value;
    if (!byValue) {
      ForgetKey(key);
      continue;
    }
    // The key may since have been recorded with another value: after a->b is forgotten and a->c
    // recorded, b's list still names a, yet forgetting b must keep a->c.
    TIntermObj *const *value = FKeyToValue.Find(key);
    if (value && (*value == x || ReachesThroughParts(*value, x))) FKeyToValue.Erase(key);
  }
  index.Erase(x);
}

void TValueMap::ForgetAliasesOf(const TIntermObj *x) {
  if (!x || FKeyToValue.Empty()) return;
  auto forgetOne = [&](const TIntermObj *o) {
    ForgetKey(o);
    ForgetBucket(FKeysByValue, o, true);
  };
  forgetOne(x);
  ForEachWhole(x, forgetOne);
  FFixed.ForEachOverlapping(x, forgetOne);
  ForgetBucket(FKeysUnder, x, false);
  ForgetBucket(FValuesUnder, x, true);
}

// The indexes hold node numbers into FKeys, so they must be emptied together with it.
void TValueMap::Clear() {
  FKeyToValue.Clear();
  FKeysByValue.Clear();
  FKeysUnder.Clear();
  FValuesUnder.Clear();
  FKeys.Clear();
  FFixed.Clear();
}
