// The search path of a project, one set of rules for every place that
// changes it: loading a project, New Project, Edit Project, Preferences,
// the build, the symbol store and a device change. A search folder ends in
// a separator; folders are compared with "/" as the separator and ignoring
// letter case, so "C:\Work\" from a project of the other system and
// "c:/work/" are the same folder.
#pragma once
#include <string>

#include "platform/TStringList.h"

// The comparison key of a folder: lower case, "/" separators, one trailing "/".
std::string SearchFolderKey(const std::string &folder);
// Index of `folder` in `paths` by SearchFolderKey; -1 when absent.
int IndexOfSearchFolder(const TStringList &paths, const std::string &folder);
// Appends `folder` (with a trailing separator) when it is not there yet.
void AddSearchFolder(TStringList &paths, const std::string &folder);
// Removes every entry equal to `folder`.
void RemoveSearchFolder(TStringList &paths, const std::string &folder);

bool IsPic18Device(const std::string &device);  // "P18" in the upper-cased name
// dataRoot + "Uses/p18/" for a PIC18 device, dataRoot + "Uses/p16/" else.
std::string FamilyFolder(const std::string &dataRoot, const std::string &device);
std::string OtherFamilyFolder(const std::string &dataRoot, const std::string &device);
std::string DefsFolder(const std::string &dataRoot);

// Opening a project: "Defs/", the family folder, the project folder.
void LoadProjectSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                           const std::string &projectDir);
// New Project: "Defs/", the family folder (the other family's removed), the
// project folder, then each Preferences folder not yet present.
void NewProjectSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                          const std::string &projectDir, const TStringList &preferences);
// Edit Project and Preferences: "Defs/" and the family folder added when
// missing, the other family's folder removed, each Preferences folder added
// when missing. The order of the folders already there is kept.
void EditProjectSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                           const TStringList &preferences);
// Preferences OK: "Defs/", the family folder, then each folder of the
// dialog's list not yet there, in the list's order; the other family's
// folder never stays.
void PreferencesSearchPath(TStringList &paths, const std::string &dataRoot, const std::string &device,
                           const TStringList &dialogFolders);
// A device change: every folder holding "uses/p16/" or "uses/p18/" leaves,
// then the new family's folder goes to the end.
void SwapFamilyFolder(TStringList &paths, const std::string &dataRoot, const std::string &device);
