// A file an include brought in: its path as found, its bytes' checksum and
// length as read, the name the include wrote and which text held the
// include (the index of the included file that did, -1 for the source
// itself). A unit object records them, so that an edit of the file makes
// the unit stale, and so does another file that the same include would
// find now.
#pragma once
#include <cstdint>
#include <string>

struct TIncludedFile {
  std::string Path;
  uint32_t Checksum = 0;
  int64_t Length = 0;
  std::string Name;
  int32_t Includer = -1;
};
