#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>

namespace {
const char *const Variables[][2] = {{"XDG_CONFIG_HOME", "config"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_RUNTIME_DIR", "runtime"}};
const std::string Unset = "\x01";
}  // namespace

TUserFoldersScope::TUserFoldersScope() {
  for (const auto &v : Variables) {
    const char *old = std::getenv(v[0]);
    FSaved.push_back({v[0], old ? old : Unset});
    const std::string folder = FRoot.Path() + "/" + v[1];
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);  // the runtime folder's rule
    ::setenv(v[0], folder.c_str(), 1);
  }
}

TUserFoldersScope::~TUserFoldersScope() {
  for (const auto &[name, value] : FSaved) {
    if (value == Unset)
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
}

bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::usleep(200);
  }
  return true;
}
