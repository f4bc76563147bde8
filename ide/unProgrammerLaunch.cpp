/*
 * Chooses the programmer program for a device, explains when that program does not know the
 * device, and builds its argument list. FindProgrammerProgram yields the path that
 * ProgrammerRefusal judges by its file name. ProgrammerRefusal and ProgrammerArguments both take
 * the device through ProgrammerDeviceName, so the name checked is the name passed on. Nothing is
 * started here and no state is kept between calls.
 */
#include "unProgrammerLaunch.h"

#include <filesystem>

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"
#include "programmer/unTervantoCommandLine.h"

const char *const TervantoKey = "Software\\Quillmark\\TERVANTO";
const char *const TervantoV6Key = "Software\\Quillmark\\TERVANTO V6";
const char *const QuirendoKey = "Software\\Quillmark\\Quirendo";
const char *const OwnProgrammerName = "TERVANTO";

namespace {
constexpr int32_t Usb20Programmer = 3;

bool IsFile(const std::string &path) {
  std::error_code ec;
  // An error while looking at the path counts as "no file" and does not throw.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The folder a key's default value names; "" when the key or value is
// missing or the store cannot be read.
std::string KeyFolder(TRegistry &registry, const char *key) {
  try {
    if (!registry.OpenKey(key, false)) return {};
    std::string folder = Trim(registry.ReadString("@"));
    registry.CloseKey();
    // An empty folder must stay empty and gain no separator, because InstalledTervanto tests for
    // it to detect a missing installation.
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
  } catch (const std::exception &) {
    return {};
  }
}

// The TERVANTO of a key's folder: "TERVANTO2" when it is there, else
// "TERVANTO"; "" when neither is.
std::string InstalledTervanto(TRegistry &registry, const char *key) {
  const std::string folder = KeyFolder(registry, key);
  if (folder.empty()) return {};
  for (const char *name : {"TERVANTO2", "TERVANTO"})
    if (IsFile(folder + name)) return folder + name;
  return {};
}
}  // namespace

std::string FindProgrammerProgram(TRegistry &registry, const std::string &device, int32_t programmerKind,
                                  const std::string &ownFolder) {
  std::string path;
  if (programmerKind == Usb20Programmer) {
    // A "J" of either case anywhere in the name counts, as in "P18F67J10".
    if (UpperCase(device).find('J') == std::string::npos) {
      path = InstalledTervanto(registry, TervantoKey);
      // The second key is also tried when the first one exists but its folder holds neither
      // program.
      if (path.empty()) path = InstalledTervanto(registry, TervantoV6Key);
    } else if (const std::string folder = KeyFolder(registry, QuirendoKey); IsFile(folder + "Quirendo")) {
      path = folder + "Quirendo";
    }
  }
  // The fallback path is returned without a check that the file exists, so the caller cannot take
  // a result as proof of one.
  return path.empty() ? IncludeTrailingPathDelimiter(ownFolder) + OwnProgrammerName : path;
}

std::string ProgrammerDeviceName(const std::string &device) {
  std::string name = device;
  // Expects the short form: only the first match is replaced and the rest keeps its case, so
  // "p18f452" becomes "PIC18f452". A name without a "P" is returned unchanged.
  const size_t p = name.find_first_of("Pp");
  if (p != std::string::npos) name.replace(p, 1, "PIC");
  return name;
}

std::string ProgrammerRefusal(const std::string &program, const std::string &device) {
  const std::string name = UpperCase(std::filesystem::path(program).filename().string());
  // Only the file name counts, in any case and whatever the folder; every other program gets ""
  // and is not checked against the device list.
  if (name != "TERVANTO" && name != "TERVANTO2") return "";
  const std::string pic = ProgrammerDeviceName(device);
  if (DeviceIndexOf(pic) >= 0) return "";
  std::string text = "The chip was not programmed: " + std::filesystem::path(program).filename().string() +
                     " has no device " + pic + ".";
  // The hint is added for J devices only; other unlisted devices get just the first sentence.
  if (UpperCase(device).find('J') != std::string::npos)
    text += "\r\nPIC18 J devices are programmed with Quirendo, whose folder the registry key \"" +
            std::string(QuirendoKey) + "\" names; with the USB 2.0 programmer kolvaIDE starts it from there.";
  return text;
}

std::vector<std::string> ProgrammerArguments(const std::string &hexFile, const std::string &device, bool icdBuild,
                                             bool closeWhenFinished) {
  // Each option and its value form one element, so a HEX path with spaces stays a single argument:
  // "-f/tmp/my project/a.hex".
  std::vector<std::string> args = {"-w", "-f" + hexFile, "-p" + ProgrammerDeviceName(device)};
  if (icdBuild) args.push_back("-DON");
  if (closeWhenFinished) args.push_back("-Q");
  return args;
}
