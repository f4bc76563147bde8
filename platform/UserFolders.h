// Per-user folders of the freedesktop base-directory rules, under which both
// programs keep what Windows kept in the registry and beside the executable:
// settings (config), caches and the runtime folder of sockets and locks.
#pragma once
#include <string>
#include <vector>

// $XDG_CONFIG_HOME, else ~/.config; with a trailing separator.
std::string UserConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string UserDataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string UserCacheHome();
// The folder of the programs' sockets and locks, one of the user's own that
// no one else may enter: $XDG_RUNTIME_DIR when it is such a folder, else
// UserCacheHome()/kolva/runtime/ (made with mode 0700). Never a folder that
// others share. Empty, with the reason in `why`, when neither can be used.
std::string UserRuntimeDir(std::string *why = nullptr);
// Whether `folder` is a folder (not a link) of this user that no one else
// may read, write or enter; false with the reason in `why` otherwise.
bool IsPrivateFolder(const std::string &folder, std::string *why = nullptr);
// Why a base folder of the user's ($XDG_CONFIG_HOME, $XDG_CACHE_HOME,
// $XDG_DATA_HOME) may not hold what the programs keep: it belongs to
// another user than the user or root, or others may write it and it has no
// sticky bit (a shared folder such as /tmp must keep each user's folders to
// that user); or a folder above it belongs to another user than the user
// or root, whatever its mode bits say now (that user may give itself the
// write bit back), or may be written by all and has no sticky bit (whoever
// may write it may put another folder in the base's place); or a symbolic
// link on its way was planted by another user in a folder others may write
// (SafeFile.h's LinkOnWayProblem): such a link is not followed. A missing one is
// made (mode 0700), unless a folder above it fails so. "" when it may,
// else "<base>: why".
std::string BaseFolderProblem(const std::string &base);
// Why `folder`, which lies below the base folder `base`, may not hold what
// the programs keep (settings, locks, chip files): the base fails
// BaseFolderProblem, or a folder from below the base down to `folder` is
// no folder (a link) or belongs to another user. Missing folders are made
// (mode 0700); one of the user's own that others may write is closed to
// their writing. "" when it may, else "<folder>: why".
std::string OwnFolderProblem(const std::string &base, const std::string &folder);
// The folder of one of our programs' settings: UserConfigHome()/kolva/<program>/
// (created when missing). An empty program name gives .../kolva/. When
// that folder may not hold settings (OwnFolderProblem: a folder another
// user made), nothing is read from it nor written to it: the settings go
// to a folder of this process's own instead (made in the system's
// temporary folder, removed when the process ends), and
// SettingsFolderProblem says why.
std::string ProgramConfigDir(const std::string &program);
// Why the settings folder is not used ("<folder>: the folder belongs to
// another user"); "" when it is.
std::string SettingsFolderProblem();
// A new folder of this process's own in the system's temporary folder
// ($TMPDIR, else /tmp), for what a folder that may not be used would hold:
// "kolva-<kind>-<pid>-XXXXXX", mode 0700. It goes when the process ends
// (normally, or by RemoveFallbackFolders). "" with the reason in `why`
// when none can be made.
std::string MakeFallbackFolder(const std::string &kind, std::string *why = nullptr);
// Removes this process's fallback folders now, but for one that holds
// `keep` (a file or folder written into it that must stay).
void RemoveFallbackFolders(const std::string &keep = {});
// The fallback folders of `kind` ("" for every kind) of this user's
// processes that ended without removing theirs (killed, ended by a
// signal), in the order of their names.
std::vector<std::string> StaleFallbackFolders(const std::string &kind = {});
// The settings folder of `program` (ProgramConfigDir) when it lies in
// the fallback folder `folder`: <folder>/kolva/<program>/.
std::string FallbackConfigDir(const std::string &folder, const std::string &program);
// The folder, below a program's settings folder, of the text kolvaIDE
// keeps of its modified pages when a signal ends it.
inline constexpr const char *KeptTextFolder = "Recovery";
// Removes the stale fallback folders (StaleFallbackFolders) but for one
// that holds kept text (a program's KeptTextFolder there that is not
// empty): that one stays until kolvaIDE's next start has offered the text
// back. The programs call it at their start.
void RemoveStaleFallbackFolders();
