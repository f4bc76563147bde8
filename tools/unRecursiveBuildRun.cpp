/*
 * Runs a series of builds and reports them to a log file, a memo and a status text. BuildProjects
 * and BuildForEveryDevice hand their loop to Run, which opens the log, turns the progress display
 * off, calls the loop and undoes both. The loops reach the host through Hooks, each tested before
 * use, and look at StopRequested after a build. Nothing here clears that flag, so the caller must
 * reset it before another run.
 */
#include "unRecursiveBuildRun.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/FileDate.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

std::string RecursiveBuildTimeText() { return LocalDateTimeText(std::time(nullptr)); }

// The first spelling of a name is the one kept.
void TRecursiveBuildRun::AddFoundFile(const std::string &fileName) {
  for (const std::string &f : ProjectList)
    if (SameText(f, fileName)) return;
  ProjectList.push_back(fileName);
}

std::string TRecursiveBuildRun::Now() const { return Hooks.Now ? Hooks.Now() : RecursiveBuildTimeText(); }

bool TRecursiveBuildRun::Exists(const std::string &fileName) const {
  if (Hooks.FileExists) return Hooks.FileExists(fileName);
  // With an error code, a file system error counts as "not there" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(fileName, ec);
}

void TRecursiveBuildRun::Memo(const std::string &line) {
  if (OnMemoLine) OnMemoLine(line);
}

void TRecursiveBuildRun::Status(const std::string &text) {
  if (OnStatus) OnStatus(text);
}

void TRecursiveBuildRun::LogLine(const std::string &line) {
  if (!FLog) return;
  // A failed write does not stop the builds; the flag makes Run return false at the end.
  if (std::fputs((line + "\r\n").c_str(), FLog) < 0) FLogFailed = true;
}

void TRecursiveBuildRun::Flush() {
  if (FLog && std::fflush(FLog) != 0) FLogFailed = true;
}

void TRecursiveBuildRun::LogMessages() {
  // Queued events run first, so that a click on Stop can set StopRequested before the calling loop
  // tests it.
  if (Hooks.ProcessMessages) Hooks.ProcessMessages();
  if (!Hooks.MessageTexts) return;
  for (const std::string &text : Hooks.MessageTexts()) LogLine(text);
}

bool TRecursiveBuildRun::BuildProjects() { return Run(&TRecursiveBuildRun::ProjectsBody); }
bool TRecursiveBuildRun::BuildForEveryDevice() { return Run(&TRecursiveBuildRun::DevicesBody); }

bool TRecursiveBuildRun::Run(void (TRecursiveBuildRun::*body)()) {
  FError.clear();
  FLogFailed = false;
  // A link another user planted in a shared folder is not followed.
  std::string why;
  FLog = OpenFileInPlace(LogFileName, false, why);
  if (!FLog) {
    FError = "Cannot create the log file \"" + LogFileName + "\": " + why;
    return false;
  }
  LogLine("Build started at: " + Now());
  LogLine("");
  if (Hooks.SetProgressEnabled) Hooks.SetProgressEnabled(false);
  try {
    (this->*body)();
  } catch (...) {
    // The log is closed and the display restored before the exception goes on to the caller.
    if (Hooks.SetProgressEnabled) Hooks.SetProgressEnabled(true);
    std::fclose(FLog);
    FLog = nullptr;
    throw;
  }
  LogLine("Finished at: " + Now());
  // Closing writes out what is still buffered, so a full disk may show up only here; FLogFailed is
  // therefore tested afterwards.
  if (std::fclose(FLog) != 0) FLogFailed = true;
  FLog = nullptr;
  if (Hooks.SetProgressEnabled) Hooks.SetProgressEnabled(true);
  if (FLogFailed) FError = "Error writing the log file \"" + LogFileName + "\".";
  return !FLogFailed;
}

void TRecursiveBuildRun::ProjectsBody() {
  const std::string total = IntToText(int64_t(ProjectList.size()));
  for (size_t i = 0; i < ProjectList.size(); ++i) {
    // A reference into the list: adding files during the run could move the elements and leave it
    // dangling.
    const std::string &file = ProjectList[i];
    Status(IntToText(int64_t(i)) + "/" + total);
    bool stop = false;
    try {
      Memo("Compiling " + file + "...");
      LogLine("Compiling " + file + "...");
      // Flushed before the build, so the log already names the project if the program dies in it.
      Flush();
      if (!Exists(file)) {
        LogLine("Error: File not found- " + file);
        continue;
      }
      if (Hooks.OpenFile) Hooks.OpenFile(file);
      // Without a build hook the result is 1, which is reported as an error.
      const int32_t result = Hooks.BuildProject ? Hooks.BuildProject(RebuildAll) : 1;
      Memo((result != 0 ? "Error: " : "Success: ") + file);
      LogMessages();
      if (StopRequested) {
        LogLine("Stopped at: " + Now());
        Flush();
        stop = true;
      } else {
        LogLine("");
        Flush();
      }
    } catch (const std::exception &) {
      Memo("Error: " + file);
      LogLine("Error: " + file);
    }
    if (stop) break;
    Memo("");
    LogLine("");
    Status(IntToText(int64_t(i + 1)) + "/" + total);
  }
}

void TRecursiveBuildRun::DevicesBody() {
  const int32_t count = Hooks.DeviceCount ? Hooks.DeviceCount() : 0;
  const std::string total = IntToText(count);
  for (int32_t i = 0; i < count; ++i) {
    // The separator entry is selected too, but it is neither applied nor built.
    if (Hooks.SelectDevice) Hooks.SelectDevice(i);
    const std::string device = Hooks.DeviceText ? Hooks.DeviceText(i) : std::string();
    if (device.find("---") != std::string::npos) continue;  // the separator
    LogLine(device);
    if (Hooks.ApplySelectedDevice) Hooks.ApplySelectedDevice();
    const int32_t result = Hooks.BuildProject ? Hooks.BuildProject(RebuildAll) : 1;
    Memo((result != 0 ? "Error: " : "Success: ") + device);
    LogMessages();
    if (StopRequested) {
      LogLine("Stopped at: " + Now());
      Flush();
      break;
    }
    LogLine("");
    Flush();
    Status(IntToText(i + 1) + "/" + total);
  }
}
