// Per-user folders of the freedesktop base-directory rules, under which both
// programs keep what Windows kept in the registry and beside the executable:
// settings (config), caches and the runtime folder of sockets and locks.
#pragma once
#include <string>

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
// The folder of one of our programs' settings: UserConfigHome()/kolva/<program>/
// (created when missing). An empty program name gives .../kolva/.
std::string ProgramConfigDir(const std::string &program);
