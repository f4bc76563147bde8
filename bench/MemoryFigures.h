// Memory figures of the benchmarks: values of /proc/self/status and the
// kernel's peak resident set, and (in a benchmark that defines
// KOLVA_BENCH_COUNT_HEAP before it includes this file, once per program)
// a counting operator new: live bytes, their high-water mark and the
// number of allocations, over every thread.
#pragma once
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace bench_memory {

// A value in kB from /proc/self/status ("VmHWM", "VmRSS"); -1 when absent.
inline int64_t StatusKb(const char *Key) {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t value = -1;
  const size_t n = std::strlen(Key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, Key, n) == 0 && line[n] == ':') {
      value = std::atoll(line + n + 1);
      break;
    }
  std::fclose(f);
  return value;
}

// Resets the kernel's peak resident set to the current one.
inline bool ResetPeakRss() {
  std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

#ifdef KOLVA_BENCH_COUNT_HEAP
inline std::atomic<int64_t> gLiveBytes{0}, gPeakBytes{0}, gAllocations{0};

inline void *CountedAlloc(std::size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const int64_t usable = int64_t(malloc_usable_size(p));
  const int64_t live = gLiveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

inline void CountedFree(void *p) noexcept {
  if (!p) return;
  gLiveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
#endif

}  // namespace bench_memory

#ifdef KOLVA_BENCH_COUNT_HEAP
void *operator new(std::size_t size) { return bench_memory::CountedAlloc(size); }
void *operator new[](std::size_t size) { return bench_memory::CountedAlloc(size); }
void operator delete(void *p) noexcept { bench_memory::CountedFree(p); }
void operator delete[](void *p) noexcept { bench_memory::CountedFree(p); }
void operator delete(void *p, std::size_t) noexcept { bench_memory::CountedFree(p); }
void operator delete[](void *p, std::size_t) noexcept { bench_memory::CountedFree(p); }
#endif
