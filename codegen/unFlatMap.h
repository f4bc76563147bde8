// Small containers for the optimiser's per-block and per-routine indexes,
// which are filled and emptied for every block of every routine: an
// open-addressed hash map (linear probing, deletion by backward shift) that
// keeps its slots across Clear, and singly linked lists of values kept in one
// shared node array, so that a key with a list of values costs no allocation
// of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class TFlatMap {
public:
  size_t Size() const { return FCount; }
  bool Empty() const { return FCount == 0; }

  V *Find(const K &Key) {
    if (FCount == 0) return nullptr;
    for (size_t s = Home(Key);; s = (s + 1) & FMask) {
      Slot &slot = FSlots[s];
      if (!slot.Used) return nullptr;
      if (Eq()(slot.Key, Key)) return &slot.Value;
    }
  }
  const V *Find(const K &Key) const { return const_cast<TFlatMap *>(this)->Find(Key); }

  // The value of Key, made with Init when Key is new.
  V &Get(const K &Key, const V &Init = V()) {
    if ((FCount + 1) * 4 > FSlots.size() * 3) Grow();
    for (size_t s = Home(Key);; s = (s + 1) & FMask) {
      Slot &slot = FSlots[s];
      if (!slot.Used) {
        slot.Used = true;
        slot.Key = Key;
        slot.Value = Init;
        ++FCount;
        return slot.Value;
      }
      if (Eq()(slot.Key, Key)) return slot.Value;
    }
  }
  V &operator[](const K &Key) { return Get(Key); }

  bool Erase(const K &Key) {
    if (FCount == 0) return false;
    size_t s = Home(Key);
    for (;; s = (s + 1) & FMask) {
      if (!FSlots[s].Used) return false;
      if (Eq()(FSlots[s].Key, Key)) break;
    }
    // Backward shift: later entries of the probe run move up into the hole.
    for (size_t hole = s, next = (s + 1) & FMask;; next = (next + 1) & FMask) {
      Slot &n = FSlots[next];
      if (!n.Used) {
        FSlots[hole].Used = false;
        break;
      }
      const size_t home = Home(n.Key);
      // n may fill the hole when its home does not lie in (hole, next].
      const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (between) continue;
      FSlots[hole] = n;
      hole = next;
    }
    --FCount;
    return true;
  }

  // Empties the map. A map that grew large for one block and holds little
  // starts small again, so clearing after every small block stays cheap.
  void Clear() {
    if (FCount == 0) return;
    if (FSlots.size() > 64 && FCount * 8 < FSlots.size()) {
      FSlots.assign(16, Slot());
      FMask = 15;
    } else {
      for (Slot &s : FSlots) s.Used = false;
    }
    FCount = 0;
  }

  template <class F>
  void ForEach(F f) {
    for (Slot &s : FSlots)
      if (s.Used) f(s.Key, s.Value);
  }

private:
  struct Slot {
    K Key{};
    V Value{};
    bool Used = false;
  };

  size_t Home(const K &Key) const {
    size_t h = Hash()(Key);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return (h >> 17) & FMask;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(FSlots);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    FSlots.assign(size, Slot());
    FMask = size - 1;
    FCount = 0;
    for (Slot &s : old)
      if (s.Used) Get(s.Key, s.Value);
  }

  std::vector<Slot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;
};

// Lists of values in one node array; a list is named by the index of its
// first node (-1: empty). Push puts a value in front.
template <class T>
class TLinkedLists {
public:
  struct Node {
    T Value;
    int32_t Next;
  };
  int32_t Push(int32_t Head, const T &Value) {
    FNodes.push_back({Value, Head});
    return int32_t(FNodes.size()) - 1;
  }
  const Node &operator[](int32_t Index) const { return FNodes[size_t(Index)]; }
  void Clear() { FNodes.clear(); }
  bool Empty() const { return FNodes.empty(); }

private:
  std::vector<Node> FNodes;
};

