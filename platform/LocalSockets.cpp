#include "LocalSockets.h"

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
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    if (why) *why = folder + ": the path is too long for a socket";
    return {};
  }
  return path;
}

bool SocketOfThisUser(const std::string &path) {
  struct stat st {};
  return IsPrivateFolder(ExtractFilePath(path)) && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool PeerIsThisUser(long long fd) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  return fd >= 0 && ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}
