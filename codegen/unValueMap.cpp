#include "unValueMap.h"

#include "unOptimizerPasses.h"

namespace {

// Empties a hash map; one that grew large is replaced, so clearing it after
// every small block does not cost its whole bucket array each time.
template <class M>
void ResetMap(M &m) {
  if (m.bucket_count() > 256)
    m = M();
  else
    m.clear();
}

}  // namespace

TIntermObj *TValueMap::Lookup(const TIntermObj *key) const {
  if (!key) return nullptr;
  auto it = FKeyToValue.find(key);
  return it == FKeyToValue.end() ? nullptr : it->second;
}

void TValueMap::Record(TIntermObj *key, TIntermObj *value) {
  if (!key || !value) return;
  FKeyToValue[key] = value;
  FKeysByValue[value].push_back(key);
  ForEachWhole(key, [&](const TIntermObj *w) { FKeysUnder[w].push_back(key); });
  ForEachWhole(value, [&](const TIntermObj *w) { FValuesUnder[w].push_back(key); });
}

void TValueMap::ForgetKey(const TIntermObj *key) { FKeyToValue.erase(key); }

void TValueMap::ForgetBucket(TIndex &index, const TIntermObj *x, bool byValue) {
  auto it = index.find(x);
  if (it == index.end()) return;
  for (const TIntermObj *key : it->second) {
    if (!byValue) {
      ForgetKey(key);
      continue;
    }
    auto pair = FKeyToValue.find(key);
    if (pair != FKeyToValue.end() && (pair->second == x || ReachesThroughParts(pair->second, x)))
      FKeyToValue.erase(pair);
  }
  index.erase(it);
}

void TValueMap::ForgetAliasesOf(const TIntermObj *x) {
  if (!x || FKeyToValue.empty()) return;
  auto forgetOne = [&](const TIntermObj *o) {
    ForgetKey(o);
    ForgetBucket(FKeysByValue, o, true);
  };
  forgetOne(x);
  ForEachWhole(x, forgetOne);
  ForgetBucket(FKeysUnder, x, false);
  ForgetBucket(FValuesUnder, x, true);
}

void TValueMap::Clear() {
  if (FKeyToValue.empty() && FKeysByValue.empty() && FKeysUnder.empty() && FValuesUnder.empty()) return;
  ResetMap(FKeyToValue);
  ResetMap(FKeysByValue);
  ResetMap(FKeysUnder);
  ResetMap(FValuesUnder);
}
