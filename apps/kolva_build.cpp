// kolva-build: the command-line build of the tool set. Builds a project
// with the IDE's build driver (a project's configuration flags applied as
// the IDE applies them) and prints each message as the messages window
// holds it, tab-separated: the kind-prefixed number ("E-", "W-", "H-",
// "S-"), the text, the file and the line.
//   kolva-build [--data DIR] [--list] [--bin] PROJECT.zuv
//   kolva-build [--data DIR] [--list] [--bin] --device P16F877A --clock 8 MAIN.zeul
// --list and --bin write the LIST and the BIN file as the IDE's "Generate
// LIST file" and "Generate BIN file" do (a build timed against the IDE's
// writes what the IDE writes); a BIN file is written for PIC18 devices only,
// and a build asked for one on another device says so.
// The device is named as the IDE's device list names it (P16F877A) or as
// the programmer does (PIC16F877A), in any letter case.
// --lock-wait SECONDS: the most the build waits for a process that holds
// the lock of the project or of its shared units (600 when not given);
// then it fails, saying who held the lock.
// --help prints the usage on standard output and ends with status 0.
// Exit status: 0 success, 1 failed build (a project or a main unit that is
// not there among them, whatever its name), 2 bad arguments (a data folder
// given that is not there among them). Bad arguments are
// said in a sentence before the usage: an option there is none of, an
// option without its value or with a value it does not take, a second
// file, a file that is no project given without --device and --clock. A device that has no definition unit is
// said as the build's failure, before anything is compiled, whether
// --device or the project file names it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/UserFolders.h"

// The most --lock-wait takes.
constexpr int MaxLockWaitSeconds = 1000000;

// The options and what each takes.
static const char *const UsageText =
    "usage: kolva-build [--data DIR] [--list] [--bin] [--lock-wait SECONDS] PROJECT.zuv\n"
    "       kolva-build [--data DIR] [--list] [--bin] [--lock-wait SECONDS] --device NAME --clock MHZ MAIN.zeul\n"
    "       kolva-build --help\n";

static int Usage(const std::string &why = {}) {
  if (!why.empty()) std::fprintf(stderr, "kolva-build: %s\n", why.c_str());
  std::fputs(UsageText, stderr);
  return 2;
}

// The options, with the value each takes ("" for none).
static const struct {
  const char *Name;
  const char *Value;
} Options[] = {{"--data", "DIR"},           {"--list", ""},        {"--bin", ""},
               {"--lock-wait", "SECONDS"},  {"--device", "NAME"},  {"--clock", "MHZ"},
               {"--help", ""}};

// Why `option` is none of the options: the one it was likely meant as (one
// letter away, or one letter less or more), else the list of them.
static std::string UnknownOptionText(const std::string &option) {
  const auto near = [](const std::string &a, const std::string &b) {
    // Edit distance of at most 1, or two letters swapped.
    if (a.size() == b.size()) {
      size_t first = std::string::npos, count = 0;
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && count++ == 0) first = i;
      return count <= 1 || (count == 2 && first + 1 < a.size() && a[first] == b[first + 1] &&
                            a[first + 1] == b[first] && a.compare(first + 2, std::string::npos, b, first + 2) == 0);
    }
    const std::string &shorter = a.size() < b.size() ? a : b, &longer = a.size() < b.size() ? b : a;
    if (longer.size() != shorter.size() + 1) return false;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    return shorter.compare(i, std::string::npos, longer, i + 1) == 0;
  };
  std::string names;
  for (const auto &o : Options) {
    if (near(option, o.Name)) return "there is no option " + option + ": did you mean " + o.Name + "?";
    names += std::string(names.empty() ? "" : ", ") + o.Name;
  }
  return "there is no option " + option + " (the options are " + names + ")";
}

// The device as the build names it: "P" and the part number, upper case;
// the programmer's "PIC" prefix is taken for the "P".
static std::string BuildDeviceName(const std::string &name) {
  std::string device = UpperCase(name);
  if (device.rfind("PIC", 0) == 0) device = "P" + device.substr(3);
  return device;
}

// Why a file given without --device and --clock is no build: it names no
// project; the file looked for, and a project beside it of that name.
static std::string NoProjectText(const std::string &file) {
  std::error_code ec;
  std::string why = "a project file (.zuv) is needed, or a main unit (.zeul) with --device and --clock: " + file +
                    " is neither";
  std::string looked;
  if (!fs::exists(file, ec)) looked = "there is no file " + file;
  if (const std::string project = file + ".zuv"; fs::is_regular_file(project, ec))
    looked += (looked.empty() ? "" : "; ") + project + " is a project file";
  return looked.empty() ? why : why + " (" + looked + ")";
}

// A device is its definition unit: a name without one (a typo) is said as
// no device, before anything is compiled (an error row, status 1). `named`
// is the device as the user wrote it, `where` what wrote it.
static bool DeviceIsThere(const TProjectInfo &project, const std::string &named, const std::string &where,
                          const std::string &root) {
  const std::string unit = project.Device + "def";
  if (!project.FindOnSearchPath(unit + ".zeul").empty() || !project.FindOnSearchPath(unit + ".qob").empty())
    return true;
  std::printf("E-0\tThere is no device %s%s: its definition unit %s.zeul is not in %sDefs/ "
              "(a device is named as kolvaIDE's device list names it, P16F877A, or as TERVANTO does, "
              "PIC16F877A)\t%s\t0\n",
              named.c_str(), where.empty() ? "" : (" (" + where + ")").c_str(), unit.c_str(), root.c_str(),
              where.empty() ? "" : ExtractFileName(project.ProjectFile).c_str());
  return false;
}

int main(int argc, char **argv) {
  std::string data = DataRoot(), device, file;
  double clock = 0;
  bool haveClock = false, list = false, bin = false, dataGiven = false;
  int32_t lockWait = TBuildDriver::DefaultLockWaitSeconds;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that takes a value, and the value.
    const auto value = [&](std::string &v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(UsageText, stdout);
      return 0;
    } else if (a == "--data") {
      if (!value(v) || v.empty()) return Usage("--data takes the data folder (the device files, the library units)");
      data = v;
      dataGiven = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--bin") {
      bin = true;
    } else if (a == "--lock-wait") {
      // Seconds as decimal digits only: no sign, no "$" or "0x".
      value(v);
      const bool digits = !v.empty() && v.size() <= 7 && v.find_first_not_of("0123456789") == std::string::npos;
      const int64_t seconds = digits ? TryTextToInt64(v).value_or(-1) : -1;
      if (seconds < 0 || seconds > MaxLockWaitSeconds)
        return Usage("--lock-wait takes the seconds as a whole decimal number from 0 to " +
                     std::to_string(MaxLockWaitSeconds) + ", not \"" + v + "\"");
      lockWait = int32_t(seconds);
    } else if (a == "--device") {
      if (!value(v) || v.empty() || v[0] == '-')
        return Usage("--device takes the device's name (P16F877A)" +
                     (v.empty() ? std::string() : ", not \"" + v + "\""));
      device = v;
    } else if (a == "--clock") {
      value(v);
      auto mhz = TryTextToFloat(v);
      if (!mhz || !(*mhz > 0) || !std::isfinite(double(*mhz)))
        return Usage("--clock takes the clock in MHz as a number above 0 (8, 20, 4.5), not \"" + v + "\"");
      clock = double(*mhz);
      haveClock = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(UnknownOptionText(a));
    } else if (file.empty()) {
      file = a;
    } else {
      return Usage("one project or main unit is built at a time: \"" + a + "\" is another file after \"" + file +
                   "\"");
    }
  }
  if (file.empty()) return Usage("no project (PROJECT.zuv) or main unit (MAIN.zeul) is given");
  const bool isProject = HasFileExt(file, ".zuv");
  std::error_code missing;
  if (!isProject && !HasFileExt(file, ".zeul") && device.empty() && !haveClock) {
    // A file that is not there is said as a project that is not there is.
    if (!fs::exists(file, missing)) {
      std::fprintf(stderr, "kolva-build: %s\n", NoProjectText(file).c_str());
      return 1;
    }
    return Usage(NoProjectText(file));
  }
  if (!isProject && (device.empty() || !haveClock))
    return Usage(file + ": a main unit is built with --device and --clock, and " +
                 (device.empty() && !haveClock ? std::string("neither is given")
                                               : (device.empty() ? "--device" : "--clock") + std::string(" is not given")));
  if (isProject && (!device.empty() || haveClock))
    return Usage(file + ": a project file names its own device and clock; --device and --clock are for a main unit");
  std::error_code ec;
  if (!fs::is_directory(data, ec)) {
    std::fprintf(stderr, "kolva-build: the data folder %s (the device files, the library units) %s\n", data.c_str(),
                 fs::exists(data, ec) ? "is no folder" : "does not exist");
    return dataGiven ? 2 : 1;
  }
  // The folders that ended builds left in place of a cache folder that may
  // not be used.
  RemoveStaleFallbackFolders();
  RegisterCodeGenerators();

  TProjectInfo project;
  if (isProject) {
    TProjectFileExtras extras;
    std::string message;
    if (ReadProjectFile(file, project, data, extras, message) != prOk) {
      std::fprintf(stderr, "kolva-build: %s\n", message.c_str());
      return 1;
    }
    if (!DeviceIsThere(project, project.Device, "named in " + file, IncludeTrailingPathDelimiter(data))) return 1;
  } else {
    std::string absolute = fs::absolute(file).string();
    project.IdeDir = IncludeTrailingPathDelimiter(data);
    project.SetProjectFile(ChangeFileExt(absolute, ".zuv"));
    project.ProjectName = ChangeFileExt(ExtractFileName(absolute), "");
    project.SetDevice(BuildDeviceName(device));
    project.SetClock(clock);
    project.MainUnit = ExtractFileName(absolute);
    std::string root = IncludeTrailingPathDelimiter(data);
    project.SearchPaths.Add(root + "Defs/");
    project.SearchPaths.Add(root + (project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
    project.SearchPaths.Add(project.ProjectDir);
    if (!DeviceIsThere(project, device, "", root)) return 1;
  }

  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  driver.GenerateList = list;
  driver.GenerateBin = bin;
  driver.LockWaitSeconds = lockWait;
  auto row = [](const char *kind, const std::string &text) {
    std::printf("%s\t%s\t\t0\n", kind, text.c_str());
    std::fflush(stdout);
  };
  // The linker writes a BIN file for PIC18 devices only.
  if (bin && !project.IsPic18)
    row("W-0", "No BIN file is written: a BIN file is written for PIC18 devices only, and " + project.Device +
                   " is no PIC18 device");
  if (isProject) {
    std::string error;
    if (!ProjectConfigWords(project, data, driver.ConfigWords, error,
                            [&](const std::string &text) { row("H-0", text); }, lockWait)) {
      // No program file of older sources stays beside a failed build.
      row("E-0", error);
      driver.DiscardProgramFiles();
      return 1;
    }
  }
  driver.OnMessageBox = [&](const std::string &text) { row("E-0", text); };
  driver.OnMessage = [](std::unique_ptr<TErrorStructure> e) {
    static const char *kinds[] = {"E-", "H-", "W-", "S-"};
    std::string text = e->Text;
    for (size_t p; (p = text.find('\t')) != std::string::npos;) text.replace(p, 1, "    ");
    std::printf("%s%d\t%s\t%s\t%d\n", e->Kind < 4 ? kinds[e->Kind] : "E-", e->Number, text.c_str(),
                e->FileName.c_str(), e->Line());
    // A row that says the build waits is read while it waits.
    if (e->Kind == mkHint && e->Number == 0) std::fflush(stdout);
  };
  int32_t result = driver.BuildProject(false);
  std::fflush(stdout);
  return result == 0 ? 0 : 1;
}
