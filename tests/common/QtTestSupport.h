// Helpers of the window tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR
// at fresh folders of a temporary folder while it lives; restores them after.
class TUserFoldersScope {
public:
  TUserFoldersScope();
  ~TUserFoldersScope();
  const std::string &Root() const { return FRoot.Path(); }
  std::string ConfigHome() const { return FRoot.Path() + "/config"; }

private:
  TTempDir FRoot;
  std::vector<std::pair<std::string, std::string>> FSaved;  // name, old value ("\x01" = unset)
};

// Processes Qt events until `done` says true; false after `timeoutMs` of
// real time.
bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 30000);
