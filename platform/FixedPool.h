// Pools of fixed-size blocks for the objects a build makes by the hundred
// thousand (unit-object records, MIR instructions, operands): blocks carved
// from 64 KB slabs, freed blocks kept on a list for the next object of the
// same size. Slabs stay while any object of the pool lives, so what one
// build needed at most the next one reuses instead of asking the allocator
// again; when the last object goes, all slabs but one are freed.
//
// A class opts in with KOLVA_POOLED_CLASS(Class) in its declaration; objects
// of a derived class of another size go to the global operator new. Under
// AddressSanitizer every object is a heap block of its own, so that a use
// after free is still seen. Like the rest of the engine, not for use from two
// threads at once.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KOLVA_FIXED_POOLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVA_FIXED_POOLS 0
#endif
#endif
#ifndef KOLVA_FIXED_POOLS
#define KOLVA_FIXED_POOLS 1
#endif

template <size_t Size, size_t Align>
class TFixedPool {
public:
  static constexpr size_t Block = (Size < sizeof(void *) ? sizeof(void *) : (Size + Align - 1) / Align * Align);
  static_assert(Align <= alignof(std::max_align_t), "over-aligned pooled class");

  static TFixedPool &Instance() {
    // Never freed: pooled objects may outlive every other static object.
    static TFixedPool *pool = new TFixedPool;
    return *pool;
  }

  void *Take() {
    if (!FFree) Grow();
    TFreeBlock *b = FFree;
    FFree = b->Next;
    ++FLive;
    return b;
  }

  void Give(void *Memory) noexcept {
    Push(Memory);
    // With no object left the slabs beyond the first go back to the
    // allocator: what a finished build needed at most is not held for the
    // rest of the process.
    if (--FLive == 0 && FSlabs.size() > 1) Shrink();
  }

private:
  struct TFreeBlock {
    TFreeBlock *Next;
  };
  static constexpr size_t kPerSlab = (size_t(1) << 16) / Block;

  void Push(void *Memory) noexcept {
    auto *b = static_cast<TFreeBlock *>(Memory);
    b->Next = FFree;
    FFree = b;
  }

  void Carve(unsigned char *Base) noexcept {
    for (size_t i = kPerSlab; i-- > 0;) Push(Base + i * Block);
  }

  void Grow() {
    FSlabs.push_back(std::make_unique<unsigned char[]>(Block * kPerSlab));
    Carve(FSlabs.back().get());
  }

  void Shrink() noexcept {
    FSlabs.resize(1);
    FFree = nullptr;
    Carve(FSlabs.front().get());
  }

  std::vector<std::unique_ptr<unsigned char[]>> FSlabs;
  TFreeBlock *FFree = nullptr;
  size_t FLive = 0;  // blocks taken and not given back
};

template <class T>
void *PooledNew(size_t Size) {
  if (!KOLVA_FIXED_POOLS || Size != sizeof(T)) return ::operator new(Size);
  return TFixedPool<sizeof(T), alignof(T)>::Instance().Take();
}

template <class T>
void PooledDelete(void *Memory, size_t Size) noexcept {
  if (!Memory) return;
  if (!KOLVA_FIXED_POOLS || Size != sizeof(T)) {
    ::operator delete(Memory);
    return;
  }
  TFixedPool<sizeof(T), alignof(T)>::Instance().Give(Memory);
}

// Inside the class declaration: its objects come from the pool of its size.
#define KOLVA_POOLED_CLASS(Class)                                                                         \
  static void *operator new(size_t Size) { return PooledNew<Class>(Size); }                               \
  static void operator delete(void *Memory, size_t Size) noexcept { PooledDelete<Class>(Memory, Size); }
