// Memory counts of a linked debug image, shared by the statistics window and
// the build's memory-usage messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TQOBFile;
class TRange;

// Program-memory locations used by the code records (210, 211): words, or
// bytes when the device name begins with "P18"; an instruction whose code
// text is longer than 4 characters takes two words.
int32_t CountRomUsed(const TQOBFile &DebugFile, const std::string &DeviceName);
// Program-memory locations that code can still be placed in: the addresses
// of the program-memory pages (words, or bytes on "P18" devices) that no code
// record occupies, less the oscillator calibration word (-1: none). The
// addresses below the first page (the reset vector's, before the interrupt
// vector) hold the jump to the program and are no place for code.
int32_t CountRomFree(const TQOBFile &DebugFile, const std::string &DeviceName, const std::vector<TRange> &Pages,
                     int32_t CalibrationWord);
// Distinct RAM addresses covered by the variables (records 10000) that are
// not the device's own registers (the declaring unit's file name without its
// extension equal to the device name, ignoring case).
int32_t CountRamUsed(const TQOBFile &DebugFile, const std::string &DeviceName);
// The used share of a memory in percent, as the build's messages and the
// statistics chart both show it: Used x 100 div Size, and 1 where that
// gives 0; the free share is 100 minus it. 0 for a size of 0 or less.
int32_t UsedPercent(int32_t Used, int32_t Size);
