/*
 * Fills the user's configuration folder from the defaults in the data root and makes command-line
 * paths absolute.
 */
#include "unIdeFolders.h"

#include <filesystem>

#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

const char *const IdeProgramName = "kolvaIDE";

std::string IdeConfigDir() { return ProgramConfigDir(IdeProgramName); }

int SeedUserFiles(const std::string &dataRoot, const std::string &configDir) {
  const fs::path defaults = fs::path(dataRoot) / "defaults";
  std::error_code ec;
  if (!fs::is_directory(defaults, ec)) return 0;
  int copied = 0;
  // The condition sees ec as the last increment left it, so trouble with one file skips that file,
  // while a failed directory step ends the walk.
  for (fs::recursive_directory_iterator it(defaults, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path target = fs::path(configDir) / fs::relative(it->path(), defaults, ec);
    // A file the user already has is left as it is and not counted.
    if (ec || fs::exists(target, ec)) continue;
    std::string bytes;
    if (!ReadWholeFile(it->path().string(), bytes)) continue;
    fs::create_directories(target.parent_path(), ec);
    if (WriteFileSafely(target.string(), bytes)) ++copied;
  }
  return copied;
}

std::vector<std::string> AbsoluteParameters(const std::vector<std::string> &args, const std::string &workingDir) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::string &a : args) {
    if (a.empty()) continue;
    fs::path p(a);
    if (p.is_relative()) p = fs::path(workingDir) / p;
    // Normalised as text, without touching the disk: "../a.pas" in "/home/u" becomes
    // "/home/a.pas".
    out.push_back(p.lexically_normal().string());
  }
  return out;
}
