// The search path of a project, one set of rules for every place that
// changes it: loading a project, New Project, Edit Project and Preferences;
// and the folders that are searched on it (SearchedFolders). A build, a
// device change and a dialog left without OK never change it. A search
// folder ends in a separator; folders are compared with "/" as the
// separator and ignoring letter case, so "C:\Work\" from a project of the
// other system and "c:/work/" are the same folder.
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
// Edit Project: each Preferences folder added when missing. The folders
// already there, the data root's among them, keep their places.
void EditProjectSearchPath(TStringList &paths, const TStringList &preferences);
// Preferences OK: the dialog's folders in the dialog's order (a folder
// named twice once). Nothing else is added or removed: a build searches
// "Defs/" and the family's library folder whether or not the path names
// them, and skips a folder of the other family.
void PreferencesSearchPath(TStringList &paths, const TStringList &dialogFolders);

// The folders a build, and every lookup of a unit's file beside it (the
// listing, the debugger, a message's unit), searches on `paths`: "Defs/",
// the device family's library folder and the project's folder (when one is
// given) first, wherever the path names them, then the path's other folders
// in their order (the other family's folder left out, empty entries and a
// folder named twice skipped). That is the order the project has when it
// is loaded (LoadProjectSearchPath, then the project file's folders),
// whatever the device was then and however the folders were moved since:
// after a change of the device the new family's folder is second.
TStringList SearchedFolders(const TStringList &paths, const std::string &dataRoot, const std::string &device,
                            const std::string &projectDir = {});
// The first of `folders` holding `fileName` (letter case ignored, as on the
// system the projects come from), its name as on the disk; "" when none.
std::string FindInFolders(const TStringList &folders, const std::string &fileName);
