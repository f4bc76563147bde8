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
// Exit status: 0 success, 1 failed build, 2 bad arguments. Bad arguments
// are said before the usage: a file that is no project given without
// --device and --clock (the file named, and whether it is there), a data
// folder that does not exist. A device that has no definition unit is
// said as the build's failure, before anything is compiled, whether
// --device or the project file names it.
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

static int Usage(const std::string &why = {}) {
  if (!why.empty()) std::fprintf(stderr, "kolva-build: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: kolva-build [--data DIR] [--list] [--bin] [--lock-wait SECONDS] PROJECT.zuv\n"
               "       kolva-build [--data DIR] [--list] [--bin] [--lock-wait SECONDS] --device NAME --clock MHZ "
               "MAIN.zeul\n");
  return 2;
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
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
      dataGiven = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--bin") {
      bin = true;
    } else if (a == "--lock-wait") {
      // Seconds as decimal digits only: no sign, no "$" or "0x".
      const std::string v = i + 1 < argc ? argv[++i] : "";
      const bool digits = !v.empty() && v.size() <= 7 && v.find_first_not_of("0123456789") == std::string::npos;
      const int64_t seconds = digits ? TryTextToInt64(v).value_or(-1) : -1;
      if (seconds < 0 || seconds > MaxLockWaitSeconds) {
        std::fprintf(stderr, "kolva-build: --lock-wait takes the seconds as a whole decimal number from 0 to %d, not \"%s\"\n",
                     MaxLockWaitSeconds, v.c_str());
        return Usage();
      }
      lockWait = int32_t(seconds);
    } else if (a == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (a == "--clock" && i + 1 < argc) {
      auto v = TryTextToFloat(argv[++i]);
      if (!v || *v <= 0) return Usage();
      clock = double(*v);
      haveClock = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (file.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  const bool isProject = HasFileExt(file, ".zuv");
  if (!isProject && !HasFileExt(file, ".zeul") && device.empty() && !haveClock) return Usage(NoProjectText(file));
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
