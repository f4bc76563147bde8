/*
 * Holds a project's settings, the file names derived from its project file and the lookups on its
 * search folders. The setters that raise Modified compare before they store, so an equal value
 * leaves the flag alone. Each lookup builds the folder list anew, so a changed device or search
 * path counts from the next call.
 */
#include "IdeClasses.h"

#include "compiler/unCompilerUtils.h"
#include "compiler/unSearchPathRules.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

TProjectInfo::TProjectInfo() {
  SetClock(0);
  SetDevice("");
  SetBuildType(0);
  SetDebuggerType(0);
  Modified = 0;
}

void TProjectInfo::SetClock(double x) {
  if (x != Clock) Modified = 1;
  Clock = x;
}

void TProjectInfo::SetDevice(const std::string &name) {
  if (name != Device) Modified = 1;
  Device = name;
  IsPic18 = UpperCase(name).find("P18") != std::string::npos ? 1 : 0;
}

void TProjectInfo::SetBuildType(int32_t t) {
  if (t != BuildType) Modified = 1;
  BuildType = t;
}

void TProjectInfo::SetDebuggerType(int32_t t) {
  if (t != DebuggerType) Modified = 1;
  DebuggerType = t;
}

// The project's folder is where its units, objects and outputs live whatever
// the current folder is later, so a relative name ("first.zuv") is made
// absolute at once.
void TProjectInfo::SetProjectFile(const std::string &name) {
  std::error_code ec;
  fs::path absolute = name.empty() ? fs::path() : fs::absolute(fs::path(name), ec).lexically_normal();
  // An empty name, or one that fails to become absolute, is kept as given. The folder and output
  // names below derive from ProjectFile, so it must be set first.
  ProjectFile = ec || name.empty() ? name : absolute.string();
  ProjectDir = ExtractFilePath(ProjectFile);
  HexFile = ChangeFileExt(ProjectFile, ".hex");
  AsmFile = ChangeFileExt(ProjectFile, ".asm");
  LstFile = ChangeFileExt(ProjectFile, ".lst");
  DbgFile = ChangeFileExt(ProjectFile, ".dbg");
}

TStringList TProjectInfo::SearchedFolders() const {
  if (IdeDir.empty()) return SearchPaths;
  // The leading :: picks the free function; without it the name would mean this method, which
  // takes no arguments.
  return ::SearchedFolders(SearchPaths, IdeDir, Device, ProjectDir);
}

std::string TProjectInfo::FindUnitObject(const std::string &ObjectName) const {
  return ResolveUnitFiles(SearchedFolders(), ObjectName).Object;
}

std::string TProjectInfo::FindNonFileOnSearchPath(const std::string &fileName, std::string &Reason) const {
  return FindNonRegularFile(SearchedFolders().ToVector(), fileName, Reason);
}

std::string TProjectInfo::FindOnSearchPath(const std::string &fileName) const {
  return FindInFolders(SearchedFolders(), fileName);
}
