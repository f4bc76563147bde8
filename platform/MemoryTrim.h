// Giving freed pages back to the system (glibc's malloc_trim) without
// making a busy thread wait for it.
//
// A trim walks every arena holding that arena's lock: after a large build
// the main arena takes it a quarter of a second, and every allocation of
// the main thread meanwhile waits. Work that allocates hard on the main
// thread (a build) holds trims off with a TTrimHold; a trim asked for
// meanwhile is owed and started when the last hold ends.
#pragma once
#include <functional>

// Trims now on the calling thread, unless a TTrimHold is alive: then
// `Later` is kept (the last one asked for) and called, on the thread that
// ends the last hold, when it ends; it should start the trim elsewhere
// (it runs on the busy thread). Returns true when it trimmed now.
bool TrimFreedMemory(std::function<void()> Later);

class TTrimHold {
public:
  TTrimHold();
  ~TTrimHold();
  TTrimHold(const TTrimHold &) = delete;
  TTrimHold &operator=(const TTrimHold &) = delete;
};

// How many TTrimHold are alive (for tests).
int TrimHolds();
