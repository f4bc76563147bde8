#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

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

TVirtualDisplay::~TVirtualDisplay() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  if (!FProcess.waitForFinished(30000)) {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
}

namespace {
const std::string SocketDir = "/tmp/.X11-unix/X";
}  // namespace

bool TVirtualDisplay::DisplayTaken(int Number) {
  const std::string n = std::to_string(Number);
  std::error_code ec;
  if (std::filesystem::exists("/tmp/.X" + n + "-lock", ec) || std::filesystem::exists(SocketDir + n, ec)) return true;
  // Abstract sockets are listed with "@" before their name.
  std::ifstream unix("/proc/net/unix");
  const std::string name = "@" + SocketDir + n;
  for (std::string line; std::getline(unix, line);) {
    const size_t at = line.rfind(' ');
    if (at != std::string::npos && line.compare(at + 1, std::string::npos, name) == 0) return true;
  }
  return false;
}

bool TVirtualDisplay::DisplayAnswers(int Number, int TimeoutMs) {
  const std::string path = SocketDir + std::to_string(Number);
  // The abstract socket first, as the X library connects; then the file.
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
      // Connection setup: little-endian, protocol 11.0, no authorization.
      const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      unsigned char reply = 0;
      answered = ::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup) && ::recv(fd, &reply, 1, 0) == 1 &&
                 reply == 1;
    }
    ::close(fd);
    if (answered) return true;
  }
  return false;
}

bool TVirtualDisplay::Start() {
  if (FindProgram("Xvfb").empty()) return false;
  for (int number = 10; number < 500; ++number) {
    if (DisplayTaken(number)) continue;
    FProcess.start(QStringLiteral("Xvfb"), {":" + QString::number(number), "-screen", "0", "1280x1024x24", "-nolisten",
                                            "tcp", "-noreset"});
    if (!FProcess.waitForStarted(10000)) return false;
    // Up when it answers, holding the number's lock; a number another
    // server took meanwhile ends it.
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    auto ours = [&] {
      std::ifstream file(lock);
      long pid = 0;
      return bool(file >> pid) && pid == long(FProcess.processId());
    };
    const bool up = ProcessEventsUntil(
        [&] { return FProcess.state() == QProcess::NotRunning || (ours() && DisplayAnswers(number, 200)); }, 30000);
    if (up && FProcess.state() != QProcess::NotRunning) {
      FDisplay = ":" + std::to_string(number);
      return true;
    }
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(10000);
      return false;
    }
  }
  return false;
}
