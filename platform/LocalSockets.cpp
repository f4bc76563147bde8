/*
 * Builds paths for this user's local sockets, checks who owns a socket or sits at its other end,
 * and clears away sockets left without a process. Liveness is found by a non-blocking connect,
 * whose error tells a held socket from a dead one. RemoveDeadSocket checks ownership first, so
 * that only a socket passing SocketOfThisUser is ever connected to there.
 */
#include "LocalSockets.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "PathUtils.h"
#include "UserFolders.h"

std::string LocalSocketPath(const std::string &name, std::string *why) {
  const std::string folder = UserRuntimeDir(why);
  if (folder.empty()) return {};
  const std::string path = folder + name;
  // Equal length is refused too, since sun_path must also hold the terminating zero.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    if (why) *why = folder + ": the path is too long for a socket";
    return {};
  }
  return path;
}

bool SocketOfThisUser(const std::string &path) {
  // lstat doesn't follow a symbolic link, so a link to a socket fails S_ISSOCK. The mask 077
  // demands no group or other permissions: 0600 passes, 0660 doesn't.
  struct stat st {};
  return IsPrivateFolder(ExtractFilePath(path)) && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool PeerIsThisUser(long long fd) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  // The kernel supplies these credentials for the connected peer, so they don't depend on anything
  // the peer sends.
  return fd >= 0 && ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

TSocketState LocalSocketState(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TSocketState::Missing : TSocketState::Other;
  if (!S_ISSOCK(st.st_mode)) return TSocketState::Other;
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return TSocketState::Other;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return TSocketState::Other;
  // Without blocking: a listener whose queue is full (a stopped process)
  // answers EAGAIN, a socket whose process is gone ECONNREFUSED.
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
  // Saved before close, which may change errno.
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  if (rc == 0 || error == EAGAIN || error == EINPROGRESS) return TSocketState::Held;
  if (error == ECONNREFUSED) return TSocketState::Dead;
  if (error == ENOENT) return TSocketState::Missing;
  return TSocketState::Other;
}

bool RemoveDeadSocket(const std::string &path) {
  // A socket of another user (or one open to others) is none of this
  // user's programs: it is removed without a word to it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && !SocketOfThisUser(path))
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  switch (LocalSocketState(path)) {
    case TSocketState::Missing: return true;
    // ENOENT counts as success, as the socket is gone either way.
    case TSocketState::Dead: return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    default: return false;
  }
}
