#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kolva_test_XXXXXX").string();
  char *p = ::mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("cannot create a temporary folder");
  FPath = p;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::string TTempDir::Write(const std::string &name, const std::string &bytes) const {
  std::string path = File(name);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string FindProgram(const std::string &name) {
  const char *pathEnv = std::getenv("PATH");
  if (!pathEnv) return {};
  std::stringstream ss(pathEnv);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

int RunCommand(const std::string &commandLine, std::string *output) {
  std::string cmd = commandLine + " 2>&1";
  FILE *pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  std::string out;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  int status = ::pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

::testing::AssertionResult MatchesGolden(const std::string &suiteDir, const std::string &name,
                                         const std::string &actual) {
  fs::path path = fs::path(suiteDir) / "golden" / name;
  const char *update = std::getenv("KOLVA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << actual;
    return ::testing::AssertionSuccess();
  }
  if (!fs::exists(path))
    return ::testing::AssertionFailure() << "golden file " << path << " is missing (run with KOLVA_UPDATE_GOLDEN=1)";
  std::string expected = ReadFileBytes(path.string());
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from golden " << path << "\n--- expected\n"
                                       << expected << "\n--- actual\n"
                                       << actual;
}

bool CanRunAsNobody() { return ::geteuid() == 0 && !FindProgram("setpriv").empty(); }

int RunSelfAsNobody(const std::string &filter, const std::string &envAssignments, std::string *output) {
  if (!CanRunAsNobody()) return -2;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return -2;
  return RunCommand("env " + envAssignments + " setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                        self.string() + "' --gtest_filter='" + filter + "'",
                    output);
}

void CopyDataSources(const std::string &source, const std::string &root, const std::vector<std::string> &devices) {
  const fs::path from = source, to = root;
  fs::create_directories(to / "Defs");
  for (const std::string &device : devices)
    for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
      fs::copy_file(from / "Defs" / (device + suffix), to / "Defs" / (device + suffix),
                    fs::copy_options::overwrite_existing);
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(to / family);
    for (const auto &entry : fs::directory_iterator(from / family))
      if (entry.path().extension() == ".zeul")
        fs::copy_file(entry.path(), to / family / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

void CopyFolderFiles(const std::string &source, const std::string &target) {
  fs::create_directories(target);
  for (const auto &entry : fs::directory_iterator(source))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(target) / entry.path().filename(), fs::copy_options::overwrite_existing);
}
