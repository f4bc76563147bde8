// Where kolvaIDE finds its files. The data root (platform DataRoot(): Defs,
// Uses, help, tools and the defaults of the user's files) is only read. The
// user's own files (settings.ini, DockInfo.ini, and the option, template and
// colour-scheme files of later windows) live in the program's folder under
// the user's configuration folder, $XDG_CONFIG_HOME/kolva/kolvaIDE/; the
// ones missing there are copied from the data root's "defaults" folder when
// the program starts.
#pragma once
#include <string>
#include <vector>

extern const char *const IdeProgramName;  // "kolvaIDE"

// $XDG_CONFIG_HOME/kolva/kolvaIDE/ with a trailing separator (created).
std::string IdeConfigDir();
// Copies each file of dataRoot/defaults/ (sub-folders included) that
// configDir does not hold yet; never overwrites. Returns the number of files
// copied; files that cannot be read or written are skipped.
int SeedUserFiles(const std::string &dataRoot, const std::string &configDir);
// Command-line parameters made absolute against `workingDir` (already
// absolute ones stay); "." and ".." steps are resolved lexically.
std::vector<std::string> AbsoluteParameters(const std::vector<std::string> &args, const std::string &workingDir);
