// The recursive build tool's run, free of widgets: builds the open project
// once for every entry of the device list, or every project file found
// below a folder, and writes a log with every message of every build.
//
// The IDE's own operations come in as hooks, so a run does exactly what a
// build started by the user does (messages, output files, statistics).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct TRecursiveBuildHooks {
  // Opens a file as the user would; a project file becomes the open project.
  std::function<void(const std::string &fileName)> OpenFile;
  // The build of the open project; 0 success, anything else failure.
  std::function<int32_t(bool rebuildAll)> BuildProject;
  // The project panel's device list: entries, selecting one, and applying
  // the selected device to the project as the user's choice does.
  std::function<int32_t()> DeviceCount;
  std::function<std::string(int32_t index)> DeviceText;
  std::function<void(int32_t index)> SelectDevice;
  std::function<void()> ApplySelectedDevice;
  // The "Message Text" of every row of the messages window.
  std::function<std::vector<std::string>()> MessageTexts;
  // Lets queued events run once (Stop is a click during the run).
  std::function<void()> ProcessMessages;
  // The main window's build-progress display.
  std::function<void(bool enabled)> SetProgressEnabled;
  // The date and time written to the log; the local time when unset.
  std::function<std::string()> Now;
  // Whether a file still exists; std::filesystem when unset.
  std::function<bool(const std::string &)> FileExists;
};

class TRecursiveBuildRun {
public:
  TRecursiveBuildHooks Hooks;
  bool RebuildAll = false;
  std::string LogFileName;
  // Project files found by the folder scan, without duplicates (names
  // compared ignoring case).
  std::vector<std::string> ProjectList;
  // Set by "Stop": the run ends after the build in progress.
  bool StopRequested = false;
  // The window's progress memo and the first status panel.
  std::function<void(const std::string &)> OnMemoLine;
  std::function<void(const std::string &)> OnStatus;

  void AddFoundFile(const std::string &fileName);
  // Mode "All projects recursively" over ProjectList; mode "Current project
  // for every chip" over the device list. False when the log could not be
  // written (Error says why); the progress display is switched back on in
  // every case.
  bool BuildProjects();
  bool BuildForEveryDevice();
  const std::string &Error() const { return FError; }

private:
  bool Run(void (TRecursiveBuildRun::*body)());
  void ProjectsBody();
  void DevicesBody();
  void LogLine(const std::string &line);
  void Flush();
  void LogMessages();
  void Memo(const std::string &line);
  void Status(const std::string &text);
  std::string Now() const;
  bool Exists(const std::string &fileName) const;

  std::FILE *FLog = nullptr;
  bool FLogFailed = false;
  std::string FError;
};

// Local date and time as the log writes it: "YYYY-MM-DD hh:mm:ss".
std::string RecursiveBuildTimeText();
