// Shared test helpers: temporary folders, golden files and the external
// oracles (gputils, gpsim), which are skipped when not installed.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;
  const std::string &Path() const { return FPath; }
  // Full path of a file inside the folder.
  std::string File(const std::string &name) const { return FPath + "/" + name; }
  // Writes bytes to a file inside the folder and returns its path.
  std::string Write(const std::string &name, const std::string &bytes) const;

private:
  std::string FPath;
};

std::string ReadFileBytes(const std::string &path);

// A data root at `root` made from the data root `source`: the memory map,
// device unit and definition unit of each of `devices` and the sources of
// the run-time library (no unit objects).
void CopyDataSources(const std::string &source, const std::string &root, const std::vector<std::string> &devices);
// Copies the files of the folder `source` into `target` (created).
void CopyFolderFiles(const std::string &source, const std::string &target);

// Path of an executable on PATH, or "" when absent.
std::string FindProgram(const std::string &name);

// Runs a shell command line; returns its exit status and captures stdout and
// stderr together in `output`.
int RunCommand(const std::string &commandLine, std::string *output = nullptr);

// Compares `actual` with tests/<suite>/golden/<name>; with KOLVA_UPDATE_GOLDEN=1
// in the environment the golden file is rewritten instead.
::testing::AssertionResult MatchesGolden(const std::string &suiteDir, const std::string &name,
                                         const std::string &actual);

// Root reads and writes files whatever their modes say. A test of a file
// that the user may not read or write runs its check in the same test
// binary again as the user "nobody" (setpriv), selected by `filter`, with
// `envAssignments` ("A=1 B=2") added to the environment; it returns the
// exit status, or -2 when that is not possible (not root, no setpriv).
bool CanRunAsNobody();
int RunSelfAsNobody(const std::string &filter, const std::string &envAssignments, std::string *output = nullptr);

#define KOLVA_REQUIRE_PROGRAM(prog)                                          \
  do {                                                                       \
    if (FindProgram(prog).empty()) GTEST_SKIP() << prog " is not installed"; \
  } while (0)
