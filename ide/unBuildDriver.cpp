#include "unBuildDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "compiler/unBuildOutputs.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaConstants.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "compiler/unUnitFreshness.h"
#include "ide/unDeviceSelection.h"
#include "compiler/unSearchPathRules.h"
#include "ide/unWizardFlags.h"
#include "linker/unListExporter.h"
#include "linker/unNewLinker.h"
#include "linker/unNewLinkerHexLink.h"
#include "linker/unProcessor.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/FolderLock.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "tools/unStatsCounts.h"

namespace fs = std::filesystem;

namespace {
// Where the source of a unit the build cannot find stands when something is
// there that is no file (a FIFO, a device, a folder, a loop of links), with
// what it is (`Why`); "" when nothing is.
std::string NonFileUnit(const TStringList &SearchPaths, const std::string &Name, std::string &Why) {
  const std::string file = ExtractFileExt(Name).empty() ? Name + ".zeul" : Name;
  if (!fs::path(file).is_absolute()) return FindNonRegularFile(SearchPaths.ToVector(), file, Why);
  Why = NonRegularFileReason(file);
  return Why.empty() ? std::string() : file;
}
}  // namespace

namespace {
// What the linker reports when the user cancelled it (its messages end in
// no blank).
const std::string &UserAbortText() {
  static const std::string text = [] {
    std::string t = LinkerMessageText(0, "user abort");
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }();
  return text;
}
}  // namespace

TBuildDriver::TBuildDriver() = default;
TBuildDriver::~TBuildDriver() = default;

std::string TBuildDriver::Folder(const char *Sub) const { return IncludeTrailingPathDelimiter(DataRoot) + Sub; }

std::string TBuildDriver::CallerTableFileName() const {
  return Project ? Project->ProjectDir + Project->ProjectName + "_callertable.txt" : std::string();
}

void TBuildDriver::Progress(const std::string &Text, int32_t Position, int32_t Maximum) {
  if (!OnProgress) return;
  bool cancel = Cancelled;
  OnProgress(Text, Position, Maximum, cancel);
  Cancelled = cancel;
}

void TBuildDriver::Message(int32_t Number, uint8_t Kind, const std::string &Text, const std::string &File) {
  auto e = std::make_unique<TErrorStructure>();
  e->Number = Number;
  e->Kind = Kind;
  e->Text = Text;
  e->FileName = File;
  Forward(std::move(e));
}

void TBuildDriver::Forward(std::unique_ptr<TErrorStructure> Message) {
  if (!Message) return;
  if (Message->Kind == mkError) ++FErrorMessages;
  if (Message->Kind == mkError && Message->Text == UserAbortText()) FAbortSaid = true;
  if (OnMessage) OnMessage(std::move(Message));
}

void TBuildDriver::RemoveProgramFiles() {
  if (!Project) return;
  const std::string stem = Project->ProjectDir + Project->ProjectName;
  RemoveBuildOutput(stem + ".hex", TBuildOutput::HexFile);
  RemoveBuildOutput(stem + ".bin", TBuildOutput::BinFile);
  RemoveBuildOutput(Project->DbgFile, TBuildOutput::DebugImage);
  // The listings, the line table and the caller table of an older program
  // describe no program of the sources that failed.
  RemoveBuildOutput(ChangeFileExt(Project->LstFile, ".asm"), TBuildOutput::Listing);
  RemoveBuildOutput(Project->LstFile, TBuildOutput::Listing);
  RemoveBuildOutput(ChangeFileExt(Project->LstFile, ".dlt"), TBuildOutput::LineTable);
  RemoveBuildOutput(CallerTableFileName(), TBuildOutput::CallerTable);
}

void TBuildDriver::DiscardProgramFiles() {
  if (!Project) return;
  // Once no other build of the project runs, or the wait for it ran out
  // (a build stopped meanwhile writes its own files when it goes on).
  const std::string folder = Project->ProjectDir.empty() ? std::string(".") : Project->ProjectDir;
  FLockWaitSaid = 0;
  FLockWaitEnded = false;
  TFolderLock lock(folder, [&](const TFolderLockWait &w) { return WaitForLock(w, "the project in " + folder, ""); });
  RemoveProgramFiles();
}

std::string TBuildDriver::ResolveUnitFile(const std::string &Name) const {
  std::string file = ExtractFileExt(Name).empty() ? Name + ".zeul" : Name;
  if (!Project) return {};
  if (fs::path(file).is_absolute()) return FileExistsCI(file) ? ResolveCaseInsensitive(file) : std::string();
  return FindInFolders(FSearchPaths, file);
}

bool TBuildDriver::WaitForLock(const TFolderLockWait &Wait, const std::string &Subject,
                               const std::string &BuildText) {
  if (Wait.First) FLockWaitSaid = 0;
  std::string text;
  if (Wait.Holder.IsKolvaProgram() && !BuildText.empty())
    text = BuildText + ": " + Wait.Holder.Text() + " holds its lock";
  else
    text = "Waiting for " + Wait.Holder.Text() + ", which holds the lock of " + Subject;
  const int32_t seconds = int32_t(Wait.Seconds);
  if (Wait.First || seconds >= (FLockWaitSaid + 1) * LockWaitRepeatSeconds) {
    if (!Wait.First) FLockWaitSaid = seconds / LockWaitRepeatSeconds;
    Message(0, mkHint, Wait.First ? text : text + " (" + IntToText(seconds) + " seconds so far)");
  }
  Progress(text, 0, 100);
  if (Wait.Seconds >= LockWaitSeconds) {
    FLockWaitEnded = true;
    return false;
  }
  return !Cancelled;
}

std::string TBuildDriver::LockGivenUpText(const TFolderLock &Lock, const std::string &Subject) const {
  return "The build did not run: " + Lock.Holder().Text() + " held the lock of " + Subject + " for " +
         IntToText(LockWaitSeconds) + (LockWaitSeconds == 1 ? " second" : " seconds") +
         ", the most a build waits for it";
}

std::unique_ptr<TPascalCompilerPic> TBuildDriver::NewCompiler(bool RebuildAll) {
  auto c = std::make_unique<TPascalCompilerPic>();
  c->BuildAll = RebuildAll;
  c->StreamRoutines = StreamRoutines;
  c->Project = Project;
  c->IcdBuild = Project->BuildType == 1;
  c->SymbolStore = SymbolStore.get();
  c->Freshness = FFreshness;
  c->SearchPaths.Assign(SymbolStore->SearchPaths);
  c->OnProgress = [this](const std::string &Text, int32_t Position, int32_t Maximum, bool &Cancel) {
    Progress(Text, Position, Maximum);
    Cancel = Cancelled;
  };
  // What a compile says after the user cancelled it is how it stopped,
  // not news about the program.
  c->OnError = [this](std::unique_ptr<TErrorStructure> e) {
    if (!Cancelled) Forward(std::move(e));
  };
  c->OnWarning = c->OnError;
  return c;
}

int32_t TBuildDriver::BuildProject(bool RebuildAll) {
  if (!Project) return 1;
  // 1. A clock of 0 stops everything.
  if (Project->Clock == 0) {
    if (OnMessageBox) OnMessageBox("Device clock cannot be zero.");
    return 1;
  }
  // The build writes thousands of files into few folders.
  TWriteBatch writes;
  FRebuildAll = RebuildAll;
  FErrorMessages = 0;
  FAbortSaid = false;
  StreamedRoutines = 0;
  Cancelled = false;
  CompiledMark = false;
  int32_t Result = 0;
  bool started = true;
  const std::string device = Project->Device;
  if (OnStarted) OnStarted();
  // Builds of one project (of any of the project files in its folder) run
  // one after the other: each replaces the objects of the project's units
  // and the outputs beside the project.
  const std::string projectFolder = Project->ProjectDir.empty() ? std::string(".") : Project->ProjectDir;
  const std::string projectSubject = "the project in " + projectFolder;
  FLockWaitSaid = 0;
  FLockWaitEnded = false;
  TFolderLock projectLock(projectFolder, [&](const TFolderLockWait &w) {
    return WaitForLock(w, projectSubject, "Waiting for another build of the project in " + projectFolder + " to end");
  });
  if (!projectLock.Held()) {
    if (projectLock.Reason() == "cancelled" && FLockWaitEnded) {
      Message(0, mkError, LockGivenUpText(projectLock, projectSubject));
      CompiledMark = false;
      return 1;
    }
    if (projectLock.Reason() == "cancelled") {
      Message(0, mkError, "The build did not run: it was cancelled while another build of the project ran");
      CompiledMark = false;
      return 1;
    }
    // A folder the user may not write takes no output of this build beside
    // the project, and no lock of the user's either: nothing to say.
    if (!projectLock.FolderNotWritable())
      Message(0, mkWarning,
              "Other builds of this project are not kept from running at the same time: " + projectLock.Reason());
  }
  // The objects of the units outside the project's folder are this build's
  // own: builds for other devices, clocks and build types keep theirs, and
  // builds for the same one (of any project) take turns with them.
  SetObjectVariant({ObjectVariantKey(device, Project->Clock, Project->BuildType == 1), {Project->ProjectDir}});
  // A cache folder that is not used is said by every build, in the window
  // as on the command line.
  const std::string variantFolder = PrepareObjectCache();
  if (const std::string cacheProblem = ObjectCacheProblem(); !cacheProblem.empty())
    Message(0, mkWarning, cacheProblem);
  std::optional<TFolderLock> variantLock;
  if (!variantFolder.empty()) {
    const std::string unitsSubject = "the shared units for " + ObjectVariant().Key + " (" + variantFolder + ")";
    FLockWaitSaid = 0;
    FLockWaitEnded = false;
    variantLock.emplace(variantFolder, [&](const TFolderLockWait &w) {
      return WaitForLock(w, unitsSubject,
                         "Waiting for another build that compiles the shared units for " + ObjectVariant().Key +
                             " to end (" + variantFolder + ")");
    });
    if (!variantLock->Held() && variantLock->Reason() == "cancelled" && FLockWaitEnded) {
      Message(0, mkError, LockGivenUpText(*variantLock, unitsSubject));
      return 1;
    }
    if (!variantLock->Held() && variantLock->Reason() == "cancelled") {
      Message(0, mkError, "The build did not run: it was cancelled while another build of its units ran");
      return 1;
    }
  }
  RemoveBuildOutput(Project->DbgFile, TBuildOutput::DebugImage);
  try {
    // 4. Open pages.
    if (SaveAll && SaveAll() > 0) {
      // The messages window says it too: the box of the save alone leaves
      // the log of the build empty.
      const std::string what = UnsavedText ? UnsavedText() : std::string();
      Message(0, mkError,
              "The build did not run: the files it compiles could not all be saved" +
                  (what.empty() ? std::string(".") : ": " + what));
      Result = 1;
      throw 0;
    }
    // Every output of the build goes beside the project: a folder that
    // cannot be written fails every build at its first output, after the
    // whole compile. Said once, before anything is compiled.
    if (const std::string why = FolderNotWritableReason(projectFolder); !why.empty()) {
      Message(0, mkError,
              "The project folder " + IncludeTrailingPathDelimiter(projectFolder) + " cannot be written (" + why +
                  "): a build writes the HEX file, the listings and the objects of the project's units there. "
                  "Make the folder writable, or copy the project to a folder you can write and build it there");
      Result = 1;
      throw 0;
    }
    // Every unit is looked for along the search path, whose first folder
    // holds the files of every device: each folder is read once per build.
    TFolderListingScope folderListings;
    // 5.-7. Compiler and symbol store; a device change starts a new store.
    if (!SymbolStore) {
      SymbolStore = std::make_unique<TKolvaProcessorPic>();
    } else if (!SameText(device, LastBuildDevice)) {
      Progress("Initializing: " + device, 71, 100);
      SymbolStore = std::make_unique<TKolvaProcessorPic>();
      LibraryUnitMark = -1;
    }
    TKolvaProcessorPic &store = *SymbolStore;
    // 8.-9. The folders this build searches: "Defs/", the family's library
    // folder and the project's folder, then the other folders of the
    // project's search path as the user set them, less the other family's
    // library folder (the order of the project loaded for this device). The
    // project's search path itself stays as it is.
    FSearchPaths = SearchedFolders(Project->SearchPaths, DataRoot, device, Project->ProjectDir);
    ReportMissingFolders();
    store.SearchPaths.Assign(FSearchPaths);
    store.Device = device;
    LastBuildDevice = device;
    // 10.
    store.Clock = Project->Clock;
    const std::string defUnitName = device + "def";
    // What this build knows of its unit objects, shared by its compilers.
    FFreshness = std::make_shared<TUnitFreshness>(device, Project->Clock, Project->BuildType == 1, store.SearchPaths,
                                                  RebuildAll);
    // 11. The store keeps the symbols of the kept units (the definition
    // unit's library) for the next build only while each still describes
    // its unit: its object is fresh and is the one they were loaded from.
    // Whatever else the last build loaded goes (a unit no longer used must
    // not answer for it); after a build that failed, when a kept unit
    // changed, and for Build All, the store starts afresh, as a first
    // build does.
    if (RebuildAll || !KeptStoreValid()) {
      TStringList paths;
      paths.Assign(store.SearchPaths);
      SymbolStore = std::make_unique<TKolvaProcessorPic>();
      LibraryUnitMark = -1;
      SymbolStore->SearchPaths.Assign(paths);
      SymbolStore->Device = device;
      SymbolStore->Clock = Project->Clock;
    } else {
      store.KeepOnlyUnits(store.KeptUnits);
    }
    TKolvaProcessorPic &kept = *SymbolStore;
    // 12. The main unit's symbols are always rebuilt.
    std::string mainName = ChangeFileExt(Project->MainUnit, "");
    for (int k; (k = kept.KeptUnits.IndexOf(mainName)) >= 0;) kept.KeptUnits.Delete(k);
    std::string mainPath = ResolveUnitFile(Project->MainUnit);
    // 13. Library units.
    kept.ConstantOverrides.Clear();
    kept.KeptUnits.Clear();
    Result += CompileLibraryUnits(defUnitName);
    if (Result == 0) ReportUnknownFlags();
    if (Result == 0) {
      int n = LibraryUnitMark == -1 ? kept.LibraryUnits.Count() : LibraryUnitMark + 1;
      for (int i = 0; i < n && i < kept.LibraryUnits.Count(); ++i) kept.KeptUnits.Add(kept.LibraryUnits[i]);
      int k = kept.KeptUnits.IndexOf("delays");
      if (k >= 0) kept.KeptUnits.Delete(k);
    }
    // 14. The main unit.
    std::string path = Project->MainUnit;
    if (Result == 0) {
      FCompiler = NewCompiler(RebuildAll);
      FCompiler->KeepUnitObject = true;
      FCompiler->SetDevice(device);
      if (LibraryUnitMark == -1) LibraryUnitMark = kept.LibraryUnits.Count() - 1;
      if (!mainPath.empty()) {
        path = mainPath;
        Result = CompileMainUnit(path);
      } else {
        // Linking a bare object name would only fail later with a less
        // helpful message: the main unit is a file the build cannot find,
        // or something there that is no file.
        std::string why;
        if (const std::string there = NonFileUnit(FSearchPaths, Project->MainUnit, why); !there.empty())
          Message(0, mkError, "Could not read file: " + PathWithReason(there, why), Project->MainUnit);
        else
          Message(7, mkError, CompilerErrorText(7, Project->MainUnit, "") + MainUnitNotFoundText(), Project->MainUnit);
        Result = 1;
      }
      FCompiler->CompiledUnits.Add(path);
      kept.LinkFiles.Clear();
      kept.LinkFiles.Add(UnitObjectPath(path));
    }
    ReportHiddenUnits(mainPath);
    // 15.
    kept.BuildElementTree();
    if (Cancelled) ++Result;
    // 16. Link, HEX, listings.
    if (Result == 0) {
      Result = LinkProject(UnitObjectPath(path)) + (Cancelled ? 1 : 0);
      if (Result == 0) Result = GenerateHexFile() + (Cancelled ? 1 : 0);
      if (Result == 0) {
        TListExporter exporter;
        exporter.Project = Project;
        exporter.DebugFileName = Project->DbgFile;
        exporter.Image = FImage.get();
        exporter.WithSourceLines = true;
        exporter.WriteLocations = GenerateList;
        exporter.WriteLineTable = true;
        Result = exporter.ExportListing(Project->LstFile, true);
        if (Result != 0) Message(0, mkError, exporter.LastError);
      }
      // A build that reported an error has failed, whatever step reported it
      // and whatever the step returned: no success message after it.
      if (Result == 0 && FErrorMessages != 0) Result = 1;
      if (Result == 0) {
        std::time_t t = Now ? Now() : std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
        Message(100, mkSuccess,
                std::string(Project->BuildType != 0 ? "Success (ICD build)" : "Success (Release build)") +
                    " - Timestamp: " + stamp);
        ShowMemoryUsage();
      }
    }
  } catch (int) {
    started = false;  // an unsaved page: nothing was built
  } catch (const std::exception &e) {
    Message(21, mkError, std::string("Internal error: ") + e.what());
    if (Result == 0) Result = 1;
  }
  // A build the user cancelled says so, with the linker's words, whatever
  // stage it was in (the compiler stops without a message).
  if (Cancelled && Result != 0 && started && !FAbortSaid) Message(0, mkError, UserAbortText());
  // No program file from an earlier build may look like the result of a
  // failed one.
  if (Result != 0 && started) RemoveProgramFiles();
  FImage.reset();
  // Nothing reads the link after the outputs are written: its objects and
  // records go now rather than at the next build's link.
  FLinker.reset();
  // 17.
  CompiledMark = Result == 0;
  if (started) FLastBuildFailed = Result != 0;
  FFreshness.reset();
  return Result;
}

bool TBuildDriver::KeptStoreValid() {
  if (FLastBuildFailed || !SymbolStore || !FFreshness) return false;
  TKolvaProcessorPic &store = *SymbolStore;
  for (int i = 0; i < store.KeptUnits.Count(); ++i) {
    const std::string unit = LowerCase(store.KeptUnits[i]);
    const TUnitFiles files = ResolveUnitFiles(store.SearchPaths, unit);
    // A unit that has become two files in other letter case is neither.
    if (!files.Twins.empty()) return false;
    if (!files.Source.empty() && FFreshness->Stale(files.Source)) return false;
    const std::string &object = files.Object;
    const auto loaded = store.LoadedStamps.find(unit);
    const std::optional<uint32_t> stamp = object.empty() ? std::nullopt : ReadObjectStamp(object);
    if (loaded == store.LoadedStamps.end() || !stamp || *stamp != loaded->second) return false;
  }
  return true;
}

int32_t TBuildDriver::CompileLibraryUnits(const std::string &DefUnitName) {
  TKolvaProcessorPic &store = *SymbolStore;
  try {
    // 1. The store holds only kept units that are still fresh (BuildProject).
    // 2.
    LibraryUnitMark = store.LibraryUnits.Count() - 1;
    // 3.-4. The definition unit, compiled as a unit.
    FCompiler = NewCompiler(FRebuildAll);
    FCompiler->ErrorCount = 0;
    FCompiler->ImplicitUnits.Clear();
    FCompiler->Clock = Project->Clock;
    FCompiler->SetDevice(Project->Device);
    FCompiler->SetFileName(DefUnitName);
    std::string path = ResolveUnitFile(DefUnitName);
    if (path.empty()) {
      // Without its definition unit the device is unknown: say so rather
      // than stop without a word.
      std::string why;
      if (const std::string there = NonFileUnit(FSearchPaths, DefUnitName, why); !there.empty())
        Message(0, mkError, "Could not read file: " + PathWithReason(there, why));
      else
        Message(7, mkError, CompilerErrorText(7, DefUnitName + ".zeul", ""));
      return 1;
    }
    std::string text;
    std::string why;
    if (!ReadWholeFile(path, text, &why)) {
      Message(0, mkError, "Could not read file: " + PathWithReason(path, why));
      return 1;
    }
    FCompiler->SetFileName(path);
    FCompiler->SetSource(text, 1);
    FCompiler->Clock = Project->Clock;
    int32_t r = FCompiler->Compile(true);
    ContextSavingDisabled = FCompiler->ContextSavingDisabled != 0;
    return r;
  } catch (const std::exception &) {
    return 1;
  }
}

std::string TBuildDriver::MainUnitNotFoundText() const {
  const std::string &name = Project->MainUnit;
  const std::string folder = Project->ProjectDir.empty() ? std::string("./") : Project->ProjectDir;
  std::string text = ": the main unit is looked for under that name in the project's folder " + folder +
                     " and the other folders of the search path";
  // A path of the other system (a project made there): a project names its
  // main unit by the file's name alone. Said, not guessed: the file of that
  // name beside the project may be another program.
  const size_t cut = name.rfind('\\');
  const bool drive = name.size() > 1 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (cut != std::string::npos && cut + 1 < name.size() && (drive || name[0] == '\\')) {
    const std::string bare = name.substr(cut + 1);
    text += ". The name is a path of another machine: a project names its main unit by its file name alone "
            "([MainUnit] Value=" + bare + " in " + ExtractFileName(Project->ProjectFile) + ")";
    if (FileExistsCI(IncludeTrailingPathDelimiter(folder) + bare)) text += ", and " + folder + bare + " is there";
  }
  return text;
}

void TBuildDriver::ReportMissingFolders() {
  // The data root's own folders are the installation's: a build without
  // them says which unit it misses.
  const std::string defs = SearchFolderKey(DefsFolder(DataRoot)), p16 = SearchFolderKey(FamilyFolder(DataRoot, "P16")),
                    p18 = SearchFolderKey(FamilyFolder(DataRoot, "P18"));
  for (int i = 0; i < FSearchPaths.Count(); ++i) {
    const std::string &folder = FSearchPaths[i];
    const std::string key = SearchFolderKey(folder);
    if (key == defs || key == p16 || key == p18) continue;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) continue;
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    const bool there = fs::exists(fs::symlink_status(bare, ec));
    Message(0, mkWarning,
            "The search path's folder " + folder + (there ? " is no folder" : " does not exist") +
                ": no unit is looked for there" +
                (fs::path(folder).is_absolute() ? std::string()
                                                 : " (it is not a full path: it is taken from the folder the build "
                                                   "was started in)"));
  }
}

void TBuildDriver::ReportHiddenUnits(const std::string &MainPath) {
  std::vector<std::string> sources;
  if (!MainPath.empty()) sources.push_back(MainPath);
  const TStringList &units = SymbolStore->LibraryUnits;
  for (int i = 0; i < units.Count(); ++i)
    if (std::string source = ResolveUnitFiles(FSearchPaths, units[i]).Source; !source.empty())
      sources.push_back(std::move(source));
  std::vector<std::string> said;
  for (const std::string &source : sources) {
    if (std::find(said.begin(), said.end(), source) != said.end()) continue;
    said.push_back(source);
    for (const std::string &hidden : HiddenUnitSources(FSearchPaths, source))
      Message(0, mkWarning,
              "Unit '" + NameWithoutExtension(source) + "' is taken from " + source +
                  ", which comes first on the search path: " + hidden +
                  " is hidden by it and not used (give it a name of its own to use it)",
              ExtractFileName(source));
  }
}

void TBuildDriver::ReportUnknownFlags() {
  bool any = false;
  for (int i = 0; i < Project->DeviceFlags.Count() && !any; ++i) any = !Project->DeviceFlags[i].empty();
  if (!any) return;
  // The device's flag rows as the wizard lists them, from the definition
  // object the build has just brought up to date.
  TStringList lines;
  ReadDefinitionConfigList(DataRoot, Project->Device, lines);
  if (lines.Count() == 0) return;
  TWizardFlags rows;
  rows.SetConfigList(lines);
  for (const std::string &entry : rows.UnknownEntries(Project->DeviceFlags))
    Message(103, mkWarning,
            "Configuration flag \"" + entry + "\" is not a flag of " + Project->Device + ": it is not applied");
}

int32_t TBuildDriver::CompileMainUnit(const std::string &FileName) {
  std::string text;
  if (!FileExistsCI(FileName)) return 0;
  std::string why;
  if (!ReadWholeFile(FileName, text, &why)) {
    Message(0, mkError, "Could not read file: " + PathWithReason(FileName, why));
    return 1;
  }
  FCompiler->SetFileName(FileName);
  FCompiler->Clock = Project->Clock;
  FCompiler->SetSource(text, 1);
  int32_t r = FCompiler->Compile(false);
  if (FCompiler->ContextSavingDisabled) ContextSavingDisabled = true;
  StreamedRoutines = FCompiler->StreamedRoutines();
  return r;
}

int32_t TBuildDriver::LinkProject(const std::string &FileName) {
  Progress("Linking...", 0, 100);
  FLinker = std::make_unique<TNewLinker>();
  FLinker->OnError = [this](std::unique_ptr<TErrorStructure> e) { Forward(std::move(e)); };
  // Without a host to show progress (and to cancel) the linker need not
  // build its progress texts.
  if (OnProgress)
    FLinker->OnProgress = [this](const std::string &Text, int Position, bool &Cancel, int Maximum) {
      Progress(Text, Position, Maximum);
      Cancel = Cancelled;
    };
  FLinker->GenerateBin = GenerateBin;
  // The HEX writer takes the image in memory and writes the ".dbg".
  FLinker->WriteImage = false;
  std::string qdx = ResolveCaseInsensitive(Folder("Defs/") + Project->Device + ".qdx");
  if (qdx.empty()) {
    FLinker->ReportError(8, 0, "", Folder("Defs/") + Project->Device + ".qdx", "");
    return 1;
  }
  if (McuInfo.LoadFromFile(qdx) != 0) {
    Message(440, mkError, "File not found (\"" + qdx + "\")");
    return 1;
  }
  // An empty or damaged map would fail every variable with "Not enough RAM".
  if (const std::string missing = McuInfo.MissingParts(); !missing.empty()) {
    Message(441, mkError, "Device map \"" + qdx + "\" is empty or damaged: it declares no " + missing);
    return 1;
  }
  McuInfo.SetIcdBuild(Project->BuildType == 1);
  if (Project->BuildType == 1 && !McuInfo.IcdBuild()) {
    Message(99, mkError, "ICD build type not supported for " + Project->Device);
    return 1;
  }
  FLinker->McuInfo = &McuInfo;
  FLinker->Project = Project;
  FLinker->SearchPaths.Assign(FSearchPaths);
  FLinker->Reset();
  FLinker->SetLibraryConstants(SymbolStore->ConstantOverrides);
  FLinker->ContextSavingDisabled = ContextSavingDisabled;
  TStringList files;
  files.Assign(SymbolStore->LinkFiles);
  // The main unit's records as its compiler has just written them.
  if (FCompiler && FCompiler->KeptUnitObject) FLinker->KeepUnitObject(FileName, std::move(FCompiler->KeptUnitObject));
  // The compiler's operands, instruction lists and symbols of this build are
  // not needed past this point: they go before the link needs its memory.
  FCompiler.reset();
  FLinker->Link(files);
  return FLinker->ErrorCount;
}

int32_t TBuildDriver::GenerateHexFile() {
  std::unique_ptr<Tqob2hexVM> writer;
  if (UpperCase(Project->Device).find("P18") != std::string::npos)
    writer = std::make_unique<Tqob2hex18>();
  else
    writer = std::make_unique<Tqob2hex16>();
  TNewLinkerHexLink link(*FLinker);
  writer->SetConfigWords(ConfigWords);
  writer->Linker = &link;
  writer->UseEeprom = UseEeprom;
  writer->EepromData = EepromData;
  // The image the link has just written to the ".dbg".
  writer->LinkedImage = std::move(FLinker->Output);
  writer->GenerateHex();
  if (FLinker->ErrorCount == 0) FImage = std::move(writer->Records);
  // Bytes set beyond the device's EEPROM cannot go into the HEX file: the
  // build says so rather than drop them without a word.
  if (UseEeprom && FLinker->ErrorCount == 0) {
    const int32_t size = std::max<int32_t>(0, link.EepromSize());
    for (size_t i = size_t(size); i < EepromData.size(); ++i) {
      if (EepromData[i] == 0xFF) continue;
      char address[16];
      std::snprintf(address, sizeof address, "0x%02zX", i);
      Message(0, mkWarning,
              std::string("The EEPROM data from address ") + address + " on lie beyond the " + std::to_string(size) +
                  " bytes of EEPROM of " + Project->Device + ": they are not in the HEX file.");
      break;
    }
  }
  return FLinker->ErrorCount;
}

void TBuildDriver::ShowMemoryUsage() {
  try {
    TQOBFile loaded;
    const TQOBFile *image = FImage.get();
    if (!image) {
      std::error_code ec;
      if (!fs::exists(Project->DbgFile, ec)) return;
      if (loaded.LoadFromFile(Project->DbgFile) != 0) return;
      image = &loaded;
    }
    const TQOBFile &file = *image;
    int32_t romUsed = CountRomUsed(file, Project->Device), ramUsed = CountRamUsed(file, Project->Device);
    int32_t rom = RomSize(), ram = RamSize();
    if (rom <= 0 || ram <= 0) return;
    const int32_t ramPercent = UsedPercent(ramUsed, ram), romPercent = UsedPercent(romUsed, rom);
    auto figure = [](const char *what, int32_t n, int32_t p) {
      return std::string(what) + std::to_string(n) + "  (" + std::to_string(p) + "%)";
    };
    Message(101, mkWarning, figure("Used ROM: ", romUsed, romPercent), figure("Used RAM: ", ramUsed, ramPercent));
    // What code can still be placed in: the words before the first page
    // (past the reset vector's jump) are no place for code.
    const int32_t romFree = std::min(rom - romUsed, CountRomFree(file, Project->Device, McuInfo.Pages,
                                                                 McuInfo.CalibrationWord));
    Message(102, mkWarning, figure("Free ROM: ", romFree, 100 - romPercent),
            figure("Free RAM: ", ram - ramUsed, 100 - ramPercent));
  } catch (const std::exception &) {
  }
}
