/*
 * Trims at once or, while holds are counted, keeps one callback for the destructor of the last
 * hold to run; the count and the callback share one mutex.
 */
#include "MemoryTrim.h"

#include <mutex>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
struct TTrimState {
  std::mutex Mutex;
  int Holds = 0;
  std::function<void()> Owed;
};
TTrimState &State() {
  static TTrimState state;
  return state;
}
}  // namespace

bool TrimFreedMemory(std::function<void()> Later) {
  {
    TTrimState &s = State();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (s.Holds > 0) {
      s.Owed = std::move(Later);
      return false;
    }
  }
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return true;
}

TTrimHold::TTrimHold() {
  TTrimState &s = State();
  std::lock_guard<std::mutex> lock(s.Mutex);
  ++s.Holds;
}

TTrimHold::~TTrimHold() {
  // Moved out under the lock but called after it is released: the callback may itself call
  // TrimFreedMemory, which locks the same non-recursive mutex.
  std::function<void()> owed;
  {
    TTrimState &s = State();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (--s.Holds == 0) owed = std::exchange(s.Owed, nullptr);
  }
  if (owed) owed();
}

int TrimHolds() {
  TTrimState &s = State();
  std::lock_guard<std::mutex> lock(s.Mutex);
  return s.Holds;
}
