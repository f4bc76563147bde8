// A file an include brought in: its path as found and its bytes' checksum
// and length as read. A unit object records them, so that an edit of the
// file makes the unit stale.
#pragma once
#include <cstdint>
#include <string>

struct TIncludedFile {
  std::string Path;
  uint32_t Checksum = 0;
  int64_t Length = 0;
};
