/*
 * Keeps a project's list of search folders and finds files along such a list. Folders are compared
 * through SearchFolderKey, while the lists hold the folders as they were spelled. The functions
 * that fill a path append through AddSearchFolder, so the order of those calls is the search order
 * and the first spelling of a folder wins. SearchedFolders derives a separate list and leaves the
 * path as it is; FindInFolders walks a list front to back.
 */
#include "unSearchPathRules.h"

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

std::string SearchFolderKey(const std::string &folder) {
  std::string key = LowerCase(folder);
  for (char &c : key)
    if (c == '\\') c = '/';
  // An empty folder keeps an empty key instead of becoming "/", the root. "C:\Work" becomes
  // "c:/work/", the same key as "c:/work/" gives.
  if (!key.empty() && key.back() != '/') key += '/';
  return key;
}

int IndexOfSearchFolder(const TStringList &paths, const std::string &folder) {
  const std::string key = SearchFolderKey(folder);
  for (int i = 0; i < paths.Count(); ++i)
    if (SearchFolderKey(paths[i]) == key) return i;
  return -1;
}

void AddSearchFolder(TStringList &paths, const std::string &folder) {
  if (folder.empty() || IndexOfSearchFolder(paths, folder) >= 0) return;
  paths.Add(IncludeTrailingPathDelimiter(folder));
}

void RemoveSearchFolder(TStringList &paths, const std::string &folder) {
  const std::string key = SearchFolderKey(folder);
  // Runs backwards because Delete moves the later entries down: going forwards, the entry after a
  // deleted one would be skipped.
  for (int i = paths.Count() - 1; i >= 0; --i)
    if (SearchFolderKey(paths[i]) == key) paths.Delete(i);
}

// A name without "P18", an empty one included, counts as PIC16 in both family functions.
bool IsPic18Device(const std::string &device) { return UpperCase(device).find("P18") != std::string::npos; }

std::string DefsFolder(const std::string &dataRoot) { return IncludeTrailingPathDelimiter(dataRoot) + "Defs/"; }

std::string FamilyFolder(const std::string &dataRoot, const std::string &device) {
  return IncludeTrailingPathDelimiter(dataRoot) + (IsPic18Device(device) ? "Uses/p18/" : "Uses/p16/");
}

std::string OtherFamilyFolder(const std::string &dataRoot, const std::string &device) {
  return IncludeTrailingPathDelimiter(dataRoot) + (IsPic18Device(device) ? "Uses/p16/" : "Uses/p18/");
}

void LoadProjectSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                           const std::string &projectDir) {
  paths.Clear();
  AddSearchFolder(paths, DefsFolder(dataRoot));
  AddSearchFolder(paths, FamilyFolder(dataRoot, device));
  AddSearchFolder(paths, projectDir);
}

void NewProjectSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                          const std::string &projectDir, const TStringList &preferences) {
  // `preferences` must be another list than `paths`, or it would be emptied here before it is
  // read.
  paths.Clear();
  AddSearchFolder(paths, DefsFolder(dataRoot));
  AddSearchFolder(paths, FamilyFolder(dataRoot, device));
  AddSearchFolder(paths, projectDir);
  for (int i = 0; i < preferences.Count(); ++i) AddSearchFolder(paths, preferences[i]);
}

void EditProjectSearchPath(TStringList &paths, const TStringList &preferences) {
  for (int i = 0; i < preferences.Count(); ++i) AddSearchFolder(paths, preferences[i]);
}

void PreferencesSearchPath(TStringList &paths, const TStringList &dialogFolders) {
  paths.Clear();
  for (int i = 0; i < dialogFolders.Count(); ++i) AddSearchFolder(paths, dialogFolders[i]);
}

// With the device changed to PIC18, a path of Defs/, Uses/p16/, /w/, /lib/ and the project in /w
// gives Defs/, Uses/p18/, /w/, /lib/.
TStringList SearchedFolders(const TStringList &paths, const std::string &dataRoot, const std::string &device,
                            const std::string &projectDir) {
  TStringList folders;
  const std::string family = FamilyFolder(dataRoot, device), defs = DefsFolder(dataRoot);
  const std::string other = SearchFolderKey(OtherFamilyFolder(dataRoot, device));
  // The first three as the path names them (the user's spelling of a
  // folder is kept), else as the data root and the project have them.
  for (const std::string &first : {defs, family, projectDir}) {
    if (first.empty() || IndexOfSearchFolder(folders, first) >= 0) continue;
    const int at = IndexOfSearchFolder(paths, first);
    folders.Add(at >= 0 ? paths[at] : IncludeTrailingPathDelimiter(first));
  }
  // The other family's folder is dropped only here, so it stays when it is the project's own
  // folder.
  for (int i = 0; i < paths.Count(); ++i)
    if (!paths[i].empty() && SearchFolderKey(paths[i]) != other && IndexOfSearchFolder(folders, paths[i]) < 0)
      folders.Add(paths[i]);
  return folders;
}

// A file in an earlier folder hides one of the same name in a later folder.
std::string FindInFolders(const TStringList &folders, const std::string &fileName) {
  for (int i = 0; i < folders.Count(); ++i) {
    if (folders[i].empty()) continue;  // an empty entry would mean the current folder
    const std::string found = ResolveCaseInsensitive(IncludeTrailingPathDelimiter(folders[i]) + fileName);
    if (!found.empty() && FileExistsCI(found)) return found;
  }
  return {};
}
