/*
 * Keeps symbols in a stack of hash maps: changes go to the last map, lookups run from last to
 * first, both by lower-cased key.
 */
#include "PppState.h"

#include "platform/StrUtils.h"

TSimplePppState::TSimplePppState(size_t Buckets) : FBuckets(Buckets) { FScopes.emplace_back(FBuckets); }

void TSimplePppState::PushState() { FScopes.emplace_back(FBuckets); }

void TSimplePppState::PopState() {
  // The base scope has to stay: Define and Undef use FScopes.back() without a check.
  if (FScopes.size() <= 1) throw EPppState("Internal error: PPP State stack underflow");
  FScopes.pop_back();
}

bool TSimplePppState::IsDefined(std::string_view Symbol) const {
  const std::string key = LowerCase(Symbol);
  for (auto scope = FScopes.rbegin(); scope != FScopes.rend(); ++scope) {
    auto it = scope->find(key);
    // A 0 ends the search too: with 1 in the base and 0 above it, the symbol is undefined until
    // PopState.
    if (it != scope->end()) return it->second == 1;
  }
  return false;
}

void TSimplePppState::Define(std::string_view Symbol) { FScopes.back()[LowerCase(Symbol)] = 1; }

void TSimplePppState::Undef(std::string_view Symbol) {
  TScope &scope = FScopes.back();
  const std::string key = LowerCase(Symbol);
  auto it = scope.find(key);
  if (it != scope.end())
    scope.erase(it);
  else
    scope[key] = 0;
}
