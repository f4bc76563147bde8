// Shared test helpers: temporary folders, golden files and the external
// oracles (gputils, gpsim), which are skipped when not installed.
#pragma once
#include <filesystem>
#include <string>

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

// Path of an executable on PATH, or "" when absent.
std::string FindProgram(const std::string &name);

// Runs a shell command line; returns its exit status and captures stdout and
// stderr together in `output`.
int RunCommand(const std::string &commandLine, std::string *output = nullptr);

// Compares `actual` with tests/<suite>/golden/<name>; with KOLVA_UPDATE_GOLDEN=1
// in the environment the golden file is rewritten instead.
::testing::AssertionResult MatchesGolden(const std::string &suiteDir, const std::string &name,
                                         const std::string &actual);

#define KOLVA_REQUIRE_PROGRAM(prog)                                          \
  do {                                                                       \
    if (FindProgram(prog).empty()) GTEST_SKIP() << prog " is not installed"; \
  } while (0)
