// End-to-end helpers: a private data root holding the device's files, a
// whole build with kolva-build, and a run of the HEX in gpsim headless whose
// register file is read back by variable name through the ".dbg".
#pragma once
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

struct TE2eBuild {
  int Status = -1;         // kolva-build's exit status
  std::string Output;      // its messages, one per line
  std::string HexFile, DbgFile;
};

// Copies the device's definition files and the library folders into a
// private data root inside `dir` (builds write unit objects beside them).
std::string MakeDataRoot(const TTempDir &dir, const std::string &device);
// Writes `source` as main.zeul in its own folder of `dir` and builds it.
TE2eBuild BuildProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source);

struct TE2eRun {
  bool Ok = false;
  std::string Log;
  std::map<int, int> Ram;  // address -> byte
};
// Runs the HEX for at most `cycles` instruction cycles and dumps the RAM.
TE2eRun RunHex(const std::string &device, const std::string &hexFile, long cycles);
// Address of a global variable (by source name, ignoring case) in the ".dbg";
// -1 when it has none.
int VariableAddress(const std::string &dbgFile, const std::string &name);
// Little-endian value of `size` bytes at the variable's address; -1 when any
// byte is missing.
long long ReadVariable(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size);
