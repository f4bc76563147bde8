// Helpers of the debugger tests: instruction words from the linker's encoder
// rows, hand-made debug images, device maps from the data folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unQobFile.h"
#include "linker/unMnemonics.h"

// A word from the encoder row of the kind and the operand fields of its form
// (PIC16: f, d | f | f, b | k; PIC18: f, d, a | f, a | f, b, a | n | k).
uint16_t Word16(int32_t Kind, int32_t A = 0, int32_t B = 0);
uint16_t Word18(int32_t Kind, int32_t A = 0, int32_t B = 0, int32_t C = 0);
// The two words of MOVFF fs, fd / CALL k (byte address) / GOTO k / LFSR n, k.
std::pair<uint16_t, uint16_t> TwoWords18(int32_t Kind, int32_t A, int32_t B = 0);

// A debug image built record by record.
class TImageBuilder {
public:
  explicit TImageBuilder(bool Pic18) : FPic18(Pic18) {}
  // A code record at Address (PIC16 words, PIC18 bytes) with source Line.
  TImageBuilder &Code(int32_t Address, uint16_t Word, int32_t Line = 0, int32_t File = 0);
  TImageBuilder &Code2(int32_t Address, std::pair<uint16_t, uint16_t> Words, int32_t Line = 0, int32_t File = 0);
  // Code from Address on, one word per instruction, line = index + 1 unless
  // given.
  TImageBuilder &Program(int32_t Address, const std::vector<uint16_t> &Words, int32_t FirstLine = 1);
  TImageBuilder &Record(const TQOBStructure &R);
  TImageBuilder &Source(const std::string &Name);
  TImageBuilder &Device(const std::string &Name, bool Icd = false);
  std::string Save(const TTempDir &Dir, const std::string &Name = "test.dbg");
  TQOBFile &Image() { return FImage; }

private:
  bool FPic18;
  TQOBFile FImage;
  std::vector<std::string> FSources;
  bool FHasDevice = false;
};

// The device map of a device in the data folder ("P16F877A").
std::unique_ptr<TMcuInfo> LoadDevice(const std::string &Device);

// An assembler program for the device, assembled by gpasm into
// <Dir>/<Name>.hex and turned into the debug image <Dir>/<Name>.dbg through
// the word decoder, so that a simulator runs it with its HEX file beside
// it. False with Error (gpasm's output, or the decoder's) when it fails.
struct TAssembledProgram {
  std::string HexFile, DbgFile, Error;
};
bool AssembleProgram(const TTempDir &Dir, const std::string &Device, const std::string &Source,
                     TAssembledProgram &Program, const std::string &Name = "table");

// A record with its kind and integers/strings set.
TQOBStructure MakeRecord(int32_t Kind, std::vector<std::pair<int, int32_t>> Ints,
                         std::vector<std::pair<int, std::string>> Strs = {});
