// The build driver: turns the open project into its output files. It
// prepares the compiler and the symbol store, drops stale library units,
// compiles the device's definition unit and the project's main unit (used
// units are compiled by the compiler itself), links, writes the HEX file and
// the listings, and reports every step through OnMessage.
//
// This is the engine part of the main window's Build: the window supplies
// the page saving, the progress window and the messages list through the
// callbacks; tests and the command line drive it directly. The object keeps
// its state across builds of one run (symbol store, kept library units).
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unErrorStructure.h"
#include "linker/unConfigValue.h"
#include "platform/FolderLock.h"
#include "platform/TStringList.h"

class TKolvaProcessorPic;
class TPascalCompilerPic;
class TNewLinker;
class TQOBFile;
class TUnitFreshness;

class TBuildDriver {
public:
  TBuildDriver();
  ~TBuildDriver();
  TBuildDriver(const TBuildDriver &) = delete;
  TBuildDriver &operator=(const TBuildDriver &) = delete;

  // --- set by the host
  TProjectInfo *Project = nullptr;  // not owned
  std::string DataRoot;             // holds Defs/ and Uses/p16/, Uses/p18/
  // The Preferences' search folders, which new projects and Edit Project
  // take; a build searches the project's own search path only.
  TStringList PreferenceSearchPaths;
  bool GenerateBin = false;   // "Generate &BIN file"
  bool GenerateList = false;  // "Generate &LIST file"
  std::vector<TConfigValue> ConfigWords;
  bool UseEeprom = false;
  TDataArray EepromData;
  // Receives every message of the build; owns it.
  TErrorEvent OnMessage;
  // Message boxes of the build ("Device clock cannot be zero.").
  std::function<void(const std::string &)> OnMessageBox;
  // Text, position, maximum, cancel.
  std::function<void(const std::string &, int32_t, int32_t, bool &)> OnProgress;
  // Saves the open pages; a result above 0 stops the build (an unsaved page).
  std::function<int32_t()> SaveAll;
  // After SaveAll failed: what could not be saved, and why. The build's
  // error row says that it did not run, with this text.
  std::function<std::string()> UnsavedText;
  // The build has begun (the clock is not 0): the host brings the project's
  // build type in line and empties its messages list.
  std::function<void()> OnStarted;
  // The time of the success message; the local time when unset.
  std::function<std::time_t()> Now;
  // Whether the compilers optimise and generate each routine as soon as its
  // body is parsed (TPascalCompiler::StreamRoutines): the same outputs in a
  // fraction of the memory.
  bool StreamRoutines = true;
  // The most a build waits, in seconds, for a process that holds a lock it
  // needs (the project's folder, the folder of the shared units' objects):
  // then it gives up, says who held the lock, and fails. While it waits it
  // says whom it waits for, again every LockWaitRepeatSeconds.
  int32_t LockWaitSeconds = DefaultLockWaitSeconds;
  static constexpr int32_t DefaultLockWaitSeconds = 600;
  static constexpr int32_t LockWaitRepeatSeconds = 5;

  // --- state kept across builds
  std::unique_ptr<TKolvaProcessorPic> SymbolStore;
  std::string LastBuildDevice;
  int32_t LibraryUnitMark = -1;
  TMcuInfo McuInfo;
  bool ContextSavingDisabled = false;
  bool CompiledMark = false;
  bool Cancelled = false;
  // The routines of the last build's main unit that were optimised and
  // generated as their bodies were parsed.
  int32_t StreamedRoutines = 0;

  // 0 success; any other value: the build stopped.
  int32_t BuildProject(bool RebuildAll);
  // For a host whose own preparation of a build failed (the command line's
  // configuration words): the project's HEX, BIN and debug image go, as
  // after any failed build, once no other build of the project runs.
  void DiscardProgramFiles();

  // The device's program memory: its last address + 1 (the map's RomSize
  // is that last address), less the oscillator calibration word the chip
  // keeps there (no program can use it); 0 without pages.
  int32_t RomSize() const {
    if (McuInfo.Pages.empty()) return 0;
    const int32_t last = McuInfo.RomSize(), calibration = McuInfo.CalibrationWord;
    return last + 1 - (calibration >= 0 && calibration <= last ? 1 : 0);
  }
  int32_t RamSize() const { return McuInfo.RamSize(); }
  std::string CallerTableFileName() const;

private:
  int32_t CompileLibraryUnits(const std::string &DefUnitName);
  // Warns (103) about every entry of the project's DeviceFlags that names
  // no configuration flag of its device (a typo, another case, a blank):
  // such an entry sets no bit of the configuration words.
  void ReportUnknownFlags();
  // Warns of every folder the build searches that does not exist (or is no
  // folder), but the data root's own.
  void ReportMissingFolders();
  // Warns of every source that a unit of the build (one loaded into the
  // store, and the main unit at MainPath) hides: one of the same name in a
  // later folder of the search path, which the build does not use.
  void ReportHiddenUnits(const std::string &MainPath);
  // What follows "File '...' not found" for a main unit that is not there:
  // where it was looked for, and what a name holding a folder means.
  std::string MainUnitNotFoundText() const;
  int32_t CompileMainUnit(const std::string &FileName);
  int32_t LinkProject(const std::string &FileName);
  int32_t GenerateHexFile();
  void ShowMemoryUsage();
  void Progress(const std::string &Text, int32_t Position, int32_t Maximum);
  void Message(int32_t Number, uint8_t Kind, const std::string &Text, const std::string &File = {});
  // Every message of the build reaches OnMessage through here, so that the
  // errors are counted.
  void Forward(std::unique_ptr<TErrorStructure> Message);
  // Removes the HEX and BIN files and the debug image of the project
  // (files only), and its listings, line table and caller table: a failed
  // build, wherever it failed (a compile error, a file it could not write),
  // leaves no program of older sources, nor the debug image or a listing of
  // a program it did not finish.
  void RemoveProgramFiles();
  std::unique_ptr<TPascalCompilerPic> NewCompiler(bool RebuildAll);
  // Whether the store's kept units may serve this build: the last build
  // succeeded, and each kept unit's object is fresh and is the one its
  // symbols were loaded from.
  bool KeptStoreValid();
  // The first folder this build searches holding Name (".zeul" added when
  // it has no extension); "" when none.
  std::string ResolveUnitFile(const std::string &Name) const;
  // While another process holds a lock this build needs (`Subject` names
  // what it locks: "the project in ..."): says whom it waits for, the first
  // time and again every LockWaitRepeatSeconds, and shows it as the
  // progress; false when the build was cancelled or waited its bound
  // (FLockWaitEnded set).
  bool WaitForLock(const TFolderLockWait &Wait, const std::string &Subject, const std::string &BuildText);
  // The error of a build that did not run because `Lock` was not let go.
  std::string LockGivenUpText(const TFolderLock &Lock, const std::string &Subject) const;
  int32_t FLockWaitSaid = 0;
  bool FLockWaitEnded = false;
  std::string Folder(const char *Sub) const;

  std::unique_ptr<TPascalCompilerPic> FCompiler;
  std::unique_ptr<TNewLinker> FLinker;
  // The linked image as the HEX writer left it (the content of the ".dbg"),
  // read by the listing and the memory summary; freed after each build.
  std::unique_ptr<TQOBFile> FImage;
  bool FRebuildAll = false;
  // The last build that ran failed (or was cancelled): what it left in the
  // store may be half of a unit.
  bool FLastBuildFailed = false;
  std::shared_ptr<TUnitFreshness> FFreshness;
  // The folders the running build searches (SearchedFolders of
  // unSearchPathRules.h, on the driver's data root).
  TStringList FSearchPaths;
  // Error messages of the running build.
  int32_t FErrorMessages = 0;
  bool FAbortSaid = false;  // a message of this build said the user cancelled it
};
