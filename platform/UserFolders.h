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
// $XDG_RUNTIME_DIR, else a folder of the user's own (mode 0700) under the
// system's temporary folder, created when missing.
std::string UserRuntimeDir();
// The folder of one of our programs' settings: UserConfigHome()/kolva/<program>/
// (created when missing). An empty program name gives .../kolva/.
std::string ProgramConfigDir(const std::string &program);
