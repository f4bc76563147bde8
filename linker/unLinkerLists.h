// Ordered name lists of the linker: every entry is a name with an optional
// object and an integer beside it; look-ups ignore ASCII letter case and find
// the first entry of a name, as the class library's unsorted string lists do.
//
// A hash index (name, letter case ignored -> first index) is kept beside the
// entries.
// Appends keep it current; an insert or delete in the middle marks it stale
// and the next look-up rebuilds it, so passes that only append and look up
// stay linear in the number of entries.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/StrUtils.h"

template <class T>
class TNamedList {
public:
  struct TEntry {
    std::string Name;
    T *Object = nullptr;
    int32_t Value = 0;
  };

  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string &Name(int index) const { return FItems[size_t(index)].Name; }
  T *Object(int index) const { return FItems[size_t(index)].Object; }
  int32_t Value(int index) const { return FItems[size_t(index)].Value; }
  void SetValue(int index, int32_t value) { FItems[size_t(index)].Value = value; }
  void SetObject(int index, T *object) { FItems[size_t(index)].Object = object; }
  const std::vector<TEntry> &Items() const { return FItems; }

  int Add(std::string name, T *object = nullptr, int32_t value = 0) {
    const int index = Count();
    if (!FStale) FIndex.try_emplace(name, index);
    FItems.push_back(TEntry{std::move(name), object, value});
    return index;
  }
  void Insert(int index, std::string name, T *object = nullptr, int32_t value = 0) {
    if (index >= Count()) {
      Add(std::move(name), object, value);
      return;
    }
    FItems.insert(FItems.begin() + index, TEntry{std::move(name), object, value});
    FStale = true;
  }
  void Delete(int index) {
    const std::string key = std::move(FItems[size_t(index)].Name);
    FItems.erase(FItems.begin() + index);
    if (FStale) return;
    if (index == Count()) {
      // The last entry: entries before it keep their indexes.
      auto it = FIndex.find(key);
      if (it != FIndex.end() && it->second == index) FIndex.erase(it);
    } else {
      FStale = true;
    }
  }
  void Clear() {
    FItems.clear();
    FIndex.clear();
    FStale = false;
  }
  void Reserve(size_t Count) {
    FItems.reserve(Count);
    FIndex.reserve(Count);
  }

  // Index of the first entry of that name, -1 when none.
  int IndexOf(std::string_view name) const {
    if (FStale) Reindex();
    auto it = FIndex.find(name);
    return it == FIndex.end() ? -1 : it->second;
  }
  bool Contains(std::string_view name) const { return IndexOf(name) >= 0; }
  // Object of the first entry of that name, nil when none.
  T *Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[size_t(i)].Object;
  }
  int IndexOfObject(const T *object) const {
    for (int i = 0; i < Count(); ++i)
      if (FItems[size_t(i)].Object == object) return i;
    return -1;
  }

private:
  void Reindex() const {
    FIndex.clear();
    for (int i = 0; i < Count(); ++i) FIndex.try_emplace(FItems[size_t(i)].Name, i);
    FStale = false;
  }

  std::vector<TEntry> FItems;
  mutable std::unordered_map<std::string, int, TTextHashIgnoreCase, TTextEqualIgnoreCase> FIndex;
  mutable bool FStale = false;
};

// A name list without objects.
struct TNoObject {};
using TNameList = TNamedList<TNoObject>;
