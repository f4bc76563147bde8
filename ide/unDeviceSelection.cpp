#include "unDeviceSelection.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "codegen/unCodeGenerators.h"
#include "compiler/IdeClasses.h"
#include "compiler/unBuildOutputs.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unSearchPathRules.h"
#include "linker/unProcessor.h"
#include "platform/FolderLock.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TMruList.h"

void AddRecentDevice(TMruList &recent, const std::string &device, bool upper) {
  if (device.empty()) return;
  const std::string name = upper ? UpperCase(device) : device;
  if (recent.IndexOf(name) < 0 && recent.Count() >= recent.Capacity()) recent.Delete(recent.Count() - 1);
  recent.Add(name);
}

namespace {
// Compiles the device's unit as a build of Clock (in-circuit debug or not)
// would, into the object place of UnitObjectPath. False with the first
// error's text on failure.
bool CompileDeviceUnit(const std::string &dataRoot, const std::string &device, const std::string &source,
                       double clock, bool icd, std::string &error) {
  // The device unit's object is written by the code generators.
  if (!CodeGeneratorFactory) RegisterCodeGenerators();
  TProjectInfo project;
  project.IdeDir = IncludeTrailingPathDelimiter(dataRoot);
  project.SetDevice(device);
  project.SetClock(clock);
  project.SetBuildType(icd ? 1 : 0);
  LoadProjectSearchPath(project.SearchPaths, dataRoot, device, DefsFolder(dataRoot));
  TKolvaProcessorPic store;
  store.SearchPaths.Assign(project.SearchPaths);
  store.Device = device;
  store.Clock = project.Clock;
  TPascalCompilerPic compiler;
  compiler.Project = &project;
  compiler.IcdBuild = icd ? 1 : 0;
  compiler.SymbolStore = &store;
  compiler.SearchPaths.Assign(project.SearchPaths);
  std::string first;
  compiler.OnError = [&first](std::unique_ptr<TErrorStructure> e) {
    if (first.empty() && e && e->Kind == mkError)
      first = e->FileName + (e->Line() ? "(" + std::to_string(e->Line()) + ")" : "") + ": " + e->Text;
  };
  std::string text;
  if (!ReadWholeFile(source, text)) {
    error = "Could not read file: " + source;
    return false;
  }
  try {
    compiler.SetDevice(device);
    compiler.SetFileName(source);
    compiler.SetSource(text, 1);
    compiler.Clock = project.Clock;
    const int32_t r = compiler.Compile(true);
    if (r != 0 || !first.empty()) {
      error = first.empty() ? "Could not compile " + source : first;
      return false;
    }
  } catch (const std::exception &e) {
    error = e.what();
    return false;
  }
  return true;
}
// ReadDeviceConfigList for the objects of a build of Clock (in-circuit
// debug or not) whose own folder is ProjectDir ("" for none): the
// device's object is the one such a build uses, compiled when it must be
// under the lock of that build's cache folder, so that no build of the
// same objects runs meanwhile. Waiting is told when another build holds
// it. Nothing goes into the data root, which may be read-only or shared.
bool ReadConfigListFor(const std::string &dataRoot, const std::string &device, double clock, bool icd,
                       const std::string &projectDir, TStringList &lines, std::string &error,
                       const std::function<void(const std::string &)> &waiting, int32_t lockWaitSeconds = 600) {
  lines.Clear();
  if (device.empty()) return true;
  TObjectVariant build{ObjectVariantKey(device, clock, icd), {}};
  if (!projectDir.empty()) build.OwnFolders.push_back(projectDir);
  TObjectVariantScope variant(std::move(build));
  const std::string source = ResolveCaseInsensitive(DefsFolder(dataRoot) + device + ".zeul");
  // A device without a unit source has no list, unless an object of it is
  // there.
  if (source.empty()) {
    ReadDefinitionConfigList(dataRoot, device, lines);
    return true;
  }
  // The object is read under the lock of the compile that made it, and only
  // whole: one that is missing, not whole (cut short, emptied) or stale is
  // compiled first, and one that could not be read (gone meanwhile, damaged
  // within) is compiled again. A list read from no object, or from part of
  // one, would build a HEX file without the project's configuration.
  bool waited = false;
  for (int attempt = 1;; ++attempt) {
    std::optional<TFolderLock> lock;
    if (attempt > 1 || UnitNeedsRecompile(source)) {
      const std::string folder = PrepareObjectCache();
      bool gaveUp = false;
      if (!folder.empty())
        lock.emplace(folder, [&](const TFolderLockWait &w) {
          if (w.First && !waited && waiting)
            waiting("Waiting for another build that compiles the units for " + ObjectVariant().Key + " to end (" +
                    folder + "): " + w.Holder.Text() + " holds its lock");
          waited = true;
          // An unattended build never waits without end (the holder may be
          // a build stopped in a debugger).
          gaveUp = w.Seconds >= lockWaitSeconds;
          return !gaveUp;
        });
      if (gaveUp) {
        error = "The build did not run: " + lock->Holder().Text() + " held the lock of " + folder + " for " +
                std::to_string(lockWaitSeconds) + (lockWaitSeconds == 1 ? " second" : " seconds") +
                ", the most a build waits for it";
        return false;
      }
      if ((attempt > 1 || UnitNeedsRecompile(source)) && !CompileDeviceUnit(dataRoot, device, source, clock, icd, error))
        return false;
    }
    std::string why;
    if (ReadDefinitionConfigList(dataRoot, device, lines, &why)) return true;
    if (attempt == 3) {
      error = why;
      return false;
    }
  }
}

}  // namespace

bool ReadDefinitionConfigList(const std::string &dataRoot, const std::string &device, TStringList &lines,
                              std::string *error) {
  lines.Clear();
  TProcessor reader;
  reader.IdeFolder = IncludeTrailingPathDelimiter(dataRoot);
  reader.SetDeviceName(device);
  reader.SetLibraryNames(nullptr);
  reader.LoadDefinitions();
  if (!reader.DefinitionError.empty()) {
    // A definition that is not there is named where the build keeps it (the
    // object cache, for a data root's unit).
    std::string path = reader.DefinitionPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
      if (const std::string kept = BuildOutputPath(path); !kept.empty()) path = kept;
    if (error) *error = "Could not read file: " + PathWithReason(path, reader.DefinitionError);
    return false;
  }
  lines.Assign(reader.GetConfigList());
  return true;
}

bool ReadDeviceConfigList(const std::string &dataRoot, const std::string &device, TStringList &lines,
                          std::string &error) {
  return ReadConfigListFor(dataRoot, device, 4, false, {}, lines, error, {});
}

namespace {
void FillDeviceFlags(TWizardFlags &flags, const std::string &device, const TStringList &lines,
                     const TStringList &checked) {
  flags.SetConfigList(lines);
  flags.ConfigBytes = UpperCase(device).find("P18") != std::string::npos;
  for (int i = 0; i < checked.Count(); ++i) {
    const int row = flags.FindEntry(checked[i]);
    if (row >= 0) flags.Rows[size_t(row)].Checked = true;
  }
  flags.RecomputeConfigWords();
}
}  // namespace

bool LoadDeviceFlags(TWizardFlags &flags, const std::string &dataRoot, const std::string &device,
                     const TStringList &checked, std::string &error) {
  TStringList lines;
  const bool ok = ReadDeviceConfigList(dataRoot, device, lines, error);
  FillDeviceFlags(flags, device, lines, checked);
  return ok;
}

bool ApplyDeviceToProject(TProjectInfo &project, TMruList &recent, const std::string &device, TWizardFlags &flags,
                          const std::string &dataRoot, std::string &error) {
  AddRecentDevice(recent, device);
  project.SetDevice(device);
  // The search path stays as the user set it: a build adds the new family's
  // library folder to what it searches and skips the other family's.
  const bool ok = LoadDeviceFlags(flags, dataRoot, device, project.DeviceFlags, error);
  project.DeviceFlags = flags.CheckedFlags();
  project.Modified = 1;
  flags.CommitConfigValues();
  return ok;
}

bool ProjectConfigWords(TProjectInfo &project, const std::string &dataRoot, std::vector<TConfigValue> &words,
                        std::string &error, const std::function<void(const std::string &)> &waiting,
                        int32_t lockWaitSeconds) {
  TWizardFlags flags;
  TStringList lines;
  const bool ok = ReadConfigListFor(dataRoot, project.Device, project.Clock, project.BuildType == 1,
                                    project.ProjectDir, lines, error, waiting, lockWaitSeconds);
  FillDeviceFlags(flags, project.Device, lines, project.DeviceFlags);
  flags.CommitConfigValues();
  ApplyBuildType(flags, project, project.BuildType);
  words = flags.GetConfigValues();
  return ok;
}

void TProjectEeprom::SetProjectFile(const std::string &projectFile) {
  DataFile = projectFile.empty() ? std::string() : ChangeFileExt(projectFile, ".eed");
}
