#include "LockTurns.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "NumberText.h"
#include "StrUtils.h"
#include "UserFolders.h"

namespace {

// The processes that hold a flock on the file (device, inode), as the
// system lists them; the waiters ("->") are left out.
std::vector<pid_t> FlockHolders(dev_t device, ino_t inode) {
  std::vector<pid_t> holders;
  std::FILE *f = std::fopen("/proc/locks", "re");
  if (!f) return holders;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:1056 0 EOF"
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &ino) != 7)
      continue;
    if (std::strcmp(kind, "FLOCK") != 0 || pid <= 0) continue;
    if (major == ::major(device) && minor == ::minor(device) && ino == (unsigned long long)inode)
      holders.push_back(pid_t(pid));
  }
  std::fclose(f);
  return holders;
}

// The ids of a process: its effective uid and gid and its groups; false
// when they cannot be read.
bool ProcessIds(pid_t pid, uid_t &uid, gid_t &gid, std::vector<gid_t> &groups) {
  std::FILE *f = std::fopen(("/proc/" + IntToText(int64_t(pid)) + "/status").c_str(), "re");
  if (!f) return false;
  bool haveUid = false, haveGid = false;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long real = 0, effective = 0;
    if (std::sscanf(line, "Uid: %lu %lu", &real, &effective) == 2) {
      uid = uid_t(effective);
      haveUid = true;
    } else if (std::sscanf(line, "Gid: %lu %lu", &real, &effective) == 2) {
      gid = gid_t(effective);
      haveGid = true;
    } else if (std::strncmp(line, "Groups:", 7) == 0) {
      char *at = line + 7;
      for (;;) {
        char *end = nullptr;
        const unsigned long g = std::strtoul(at, &end, 10);
        if (end == at) break;
        groups.push_back(gid_t(g));
        at = end;
      }
    }
  }
  std::fclose(f);
  return haveUid && haveGid;
}

// Whether the user of those ids may write what `st` is, by its modes.
bool ModesLetWrite(const struct stat &st, uid_t uid, gid_t gid, const std::vector<gid_t> &groups) {
  if (uid == 0) return true;
  if (uid == st.st_uid) return st.st_mode & S_IWUSR;
  bool member = gid == st.st_gid;
  for (gid_t g : groups) member = member || g == st.st_gid;
  return member ? (st.st_mode & S_IWGRP) != 0 : (st.st_mode & S_IWOTH) != 0;
}

// Whether the process `pid` surely may not write `object` (nor its
// `folder`, when given). A process whose ids cannot be read may.
bool ProcessMayNotWrite(pid_t pid, const struct stat &object, const struct stat *folder) {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  if (!ProcessIds(pid, uid, gid, groups)) return false;
  if (uid == ::geteuid()) return false;
  return !ModesLetWrite(object, uid, gid, groups) && !(folder && ModesLetWrite(*folder, uid, gid, groups));
}

std::string ProgramOf(pid_t pid) {
  std::FILE *f = std::fopen(("/proc/" + IntToText(int64_t(pid)) + "/comm").c_str(), "re");
  if (!f) return {};
  char name[64] = {};
  const bool ok = std::fgets(name, sizeof name, f) != nullptr;
  std::fclose(f);
  if (!ok) return {};
  std::string text = name;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TLockHolder HolderOf(pid_t pid) {
  TLockHolder h;
  h.Pid = pid > 0 ? pid : 0;
  if (h.Pid) h.Program = ProgramOf(h.Pid);
  return h;
}

// The open turns files of this process by their paths: kept open while the
// process runs (closing one would let go every turn the process holds in it).
struct TTurnsFiles {
  std::mutex Lock;
  std::map<std::string, int> Open;
};
TTurnsFiles &TurnsFiles() {
  static TTurnsFiles *files = new TTurnsFiles;
  return *files;
}

int TurnsFile() {
  const std::string folder = UserRuntimeDir();
  if (folder.empty()) return -1;
  const std::string path = folder + "kolva-turns";
  TTurnsFiles &files = TurnsFiles();
  std::lock_guard<std::mutex> hold(files.Lock);
  if (auto it = files.Open.find(path); it != files.Open.end()) {
    // The same file still (a runtime folder made again is another).
    struct stat open {}, named {};
    if (::fstat(it->second, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
      return it->second;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  // An older descriptor of a file that went stays open: turns may be held in it.
  files.Open[path] = fd;
  return fd;
}

}  // namespace

std::string TLockHolder::Text() const {
  if (!Pid) return "another program";
  return "process " + IntToText(int64_t(Pid)) + (Program.empty() ? std::string() : " (" + Program + ")");
}

bool TLockHolder::IsKolvaProgram() const { return StartsText("kolva", Program); }

int TryWriterLock(int fd, const struct stat &object, const struct stat *folder, TLockHolder *holder) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    break;
  }
  const std::vector<pid_t> holders = FlockHolders(object.st_dev, object.st_ino);
  if (holder) *holder = {};
  // None listed: the lock went meanwhile, or the list cannot be read.
  if (holders.empty()) return EWOULDBLOCK;
  for (pid_t pid : holders) {
    if (ProcessMayNotWrite(pid, object, folder)) continue;
    if (holder) *holder = HolderOf(pid);
    return EWOULDBLOCK;
  }
  return ENOLCK;
}

TUserTurn::TUserTurn(const std::string &key) {
  // FNV-1a of the key, a byte within the range a lock may name.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  FByte = h & 0x3fffffffffffffffull;
}

TUserTurn::~TUserTurn() { Release(); }

bool TUserTurn::Try(TLockHolder *holder) {
  if (FHeld) return true;
  const int fd = TurnsFile();
  if (fd < 0) return true;  // no runtime folder: nothing to take
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(FByte);
  fl.l_len = 1;
  if (::fcntl(fd, F_SETLK, &fl) == 0) {
    FHeld = true;
    FFd = fd;
    return true;
  }
  if (errno != EAGAIN && errno != EACCES) return true;  // the file cannot hold locks
  if (holder) {
    struct flock who {};
    who.l_type = F_WRLCK;
    who.l_whence = SEEK_SET;
    who.l_start = off_t(FByte);
    who.l_len = 1;
    *holder = HolderOf(::fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0);
  }
  return false;
}

void TUserTurn::Release() {
  if (!FHeld) return;
  FHeld = false;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(FByte);
  fl.l_len = 1;
  ::fcntl(FFd, F_SETLK, &fl);
}
