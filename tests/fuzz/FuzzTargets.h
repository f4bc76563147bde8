// Fuzz steps over the readers of a build, shared by the libFuzzer targets
// (tests/fuzz/main/fuzz_<name>.cpp) and the replay test (test_fuzz_replay.cpp),
// which runs every committed corpus input and saved crash input of every
// target through the same step in the ordinary test suite.
//
// Each step takes arbitrary bytes; a failed check prints its text and the
// input and aborts. Files a step writes go to a private temporary folder
// (removed at exit); the builds use a private copy of the device files and
// library units of the P16F877A and the P18F452.
//
// Record images (".qob", ".dbg") in the corpora are kept without their check
// record (the layout written before the check record existed): a step loads
// them without requiring the check and seals them again (SaveToBytes), so
// that mutated records reach the code that uses them rather than stopping
// at the checksum. The untouched bytes are also loaded as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kolvafuzz {

struct TTarget {
  const char *Name;  // the corpus folder's name
  int (*Step)(const uint8_t *Data, size_t Size);
};

// ".qob" and ".dbg" record images: load, seal and reload, the listing export
// (".asm", ".dlt", ".lst"), the line table reader and the debuggers' image
// loader with a few simulated steps.
int RecordFiles(const uint8_t *Data, size_t Size);
// ".qdx" device maps: the reader and every query and RAM allocation mode.
int DeviceMap(const uint8_t *Data, size_t Size);
// ".zuv" project files and INI texts: the INI reader, its writer and edits,
// and the project file reader and writer.
int ProjectIni(const uint8_t *Data, size_t Size);
// A whole build of a main unit: the first byte picks the device (bit 0:
// P18F452, else P16F877A), the rest is the source.
int BuildSource(const uint8_t *Data, size_t Size);
// A build whose main unit uses a unit present only as its object: the
// input is that object (without its check record; the step seals it), for
// a P16F877A at 8 MHz.
int DamagedUnit(const uint8_t *Data, size_t Size);

// An editor page's text: the code model's parse and its invariants, the
// label scan, and the completion, parameter-hint and word-hint texts over
// the model.
int EditorParse(const uint8_t *Data, size_t Size);

// Every target of this file and the preprocessor and tokenizer target.
extern const TTarget Targets[7];

// "QOB" records and end marker of a sealed image: the image without its
// check record ("" when the bytes are no whole sealed image).
std::string Unseal(const std::string &Sealed);

}  // namespace kolvafuzz
