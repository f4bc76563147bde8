// End-to-end helpers: a private data root holding the device's files, a
// whole build with kolva-build, and a run of the HEX in gpsim headless whose
// register file is read back by variable name through the ".dbg".
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

class TProjectInfo;

struct TE2eBuild {
  int Status = -1;         // kolva-build's exit status
  std::string Output;      // its messages, one per line
  std::string HexFile, DbgFile, AsmFile;
  std::string DataRoot, CacheHome;  // the data root it read, its XDG_CACHE_HOME
};

// Copies the device's definition files and the library folders into a
// private data root inside `dir` (builds write unit objects beside them).
std::string MakeDataRoot(const TTempDir &dir, const std::string &device);
// The checkout's examples/ folder.
std::string ExamplesDir();
// Writes `source` as main.zeul in its own folder of `dir` and builds it.
TE2eBuild BuildProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source);
// Copies the example project `name` (its .zuv and .zeul files) into `dir`
// and builds it with kolva-build; `device` names the data root's device.
TE2eBuild BuildExample(const TTempDir &dir, const std::string &name, const std::string &device);
// Writes every (file name, text) pair into the project folder of `dir` and
// builds the main unit `mainFile` with kolva-build. The builds of a test
// process share a data root and an object cache (a private folder of the
// process): the device's and the library's units are compiled by the first
// build that uses them and read from their objects by the next, as a
// user's builds do, instead of compiled again for every program.
TE2eBuild BuildFiles(const TTempDir &dir, const std::string &device, double clockMhz,
                     const std::vector<std::pair<std::string, std::string>> &files, const std::string &mainFile);
// Builds `source` as BuildProgram does, for the in-circuit debugger (a
// project whose build type is "kolvaICD Debug").
TE2eBuild BuildIcdProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source);
// Sets `project` up as the main window does for the project file
// `projectFile` whose main unit is main.zeul: the device, the clock, and the
// search paths (the data root's Defs/ and the family's library folder, then
// the project folder).
void SetUpProject(TProjectInfo &project, const std::string &data, const std::string &projectFile,
                  const std::string &device, double clockMhz);
// Builds in this process with the build driver, as the main window does,
// handing it the project wizard's configuration words and the EEPROM
// editor's bytes (which kolva-build has no options for). `flags` are the
// wizard's checked flag names; the words are computed from the device
// unit's configuration constants as the wizard computes them.
TE2eBuild BuildWithSettings(const TTempDir &dir, const std::string &device, double clockMhz,
                            const std::string &source, const std::vector<std::string> &flags,
                            const std::vector<uint8_t> &eeprom);

// Where a build for `device` at `clockMhz` keeps the object planned beside
// `pathBeside`, a unit outside the build's project folder (a device or
// library unit of the data root), with XDG_CACHE_HOME at `cacheHome`.
std::string VariantObjectPath(const std::string &cacheHome, const std::string &device, double clockMhz, bool icd,
                              const std::string &pathBeside);

// Why a failed build is not a fault of the parts under test: an operation
// handler that is not written yet ("operation not available") or a run-time
// library routine that the library does not provide yet. "" for any other
// outcome.
std::string NotAvailableYet(const TE2eBuild &build);

struct TE2eRun {
  bool Ok = false;
  std::string Log;
  std::map<int, int> Ram;       // address -> byte
  std::vector<int64_t> Cycles;  // the values "symbol cycles" printed, in order
};
// gpsim's name of the processor model for a device ("P16F877A" -> "p16f877a").
std::string GpsimProcessor(const std::string &device);
// gpsim commands that switch the watchdog off (gpsim would otherwise restart
// a long program).
std::string GpsimWatchdogOff(const std::string &device);
// Runs the HEX for at most `cycles` instruction cycles and dumps the RAM.
// The watchdog is off (gpsim would otherwise restart a long program).
TE2eRun RunHex(const std::string &device, const std::string &hexFile, long cycles);
// Runs `script` (gpsim commands) on the HEX with the watchdog off, then
// dumps the RAM.
TE2eRun RunHexScript(const std::string &device, const std::string &hexFile, const std::string &script);
// Address of a global variable (by source name, ignoring case) in the ".dbg";
// -1 when it has none.
int VariableAddress(const std::string &dbgFile, const std::string &name);
// Little-endian value of `size` bytes at the variable's address; -1 when any
// byte is missing.
long long ReadVariable(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size);
// The same as a signed number of `size` bytes.
long long ReadSigned(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size);

// Builds `source` as BuildProgram does, then runs the HEX for `cycles` as
// RunHex does. Fails (assert on the result) with the build's messages when
// the build fails, or with gpsim's log when the program did not run.
::testing::AssertionResult BuildAndRun(const TTempDir &dir, const std::string &device, double clockMhz,
                                       const std::string &source, long cycles, TE2eBuild &build, TE2eRun &run);

// One record of an Intel HEX file.
struct THexRecord {
  uint32_t Address = 0;  // full byte address (extended linear address applied)
  int Type = 0;
  std::vector<uint8_t> Data;
};
// The data records of a HEX file; empty when the file is missing. A record
// with a wrong checksum or malformed text makes `ok` false.
std::vector<THexRecord> ReadHexRecords(const std::string &hexFile, bool &ok);
// The bytes of a HEX file by byte address (the data records only).
std::map<uint32_t, uint8_t> HexBytes(const std::string &hexFile);
