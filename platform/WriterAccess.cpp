/*
 * Lets the other writers of a folder use a file made in it, through the file's group and mode bits
 * and, where these do not reach, named access list entries. OpenToFolderWriters settles what is
 * needed, asking UserInGroup about the folder's owner, and passes missing entries to
 * AddAccessEntries, which merges them with what ReadAccessList finds and writes the whole
 * attribute anew. AccessListOnlyForWriters judges a list already read. Between calls only
 * UserInGroup keeps state, a table under a lock.
 */
#include "WriterAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The access list's extended attribute: a version, then entries of a tag,
// the rwx bits and an id, little-endian, sorted by tag and id.
constexpr const char *AccessListAttribute = "system.posix_acl_access";
constexpr uint32_t AccessListVersion = 2;
constexpr uint16_t TagOwner = 0x01, TagUser = 0x02, TagOwningGroup = 0x04, TagGroup = 0x08, TagMask = 0x10,
                   TagOthers = 0x20;
constexpr uint32_t NoId = 0xFFFFFFFFu;

uint32_t Little(const unsigned char *b, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

void PutLittle(std::string &out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<TAccessList> ReadAccessList(int fd, const char *path) {
  unsigned char buffer[4 + 8 * 64];
  const ssize_t n = fd >= 0 ? ::fgetxattr(fd, AccessListAttribute, buffer, sizeof buffer)
                            : ::lgetxattr(path, AccessListAttribute, buffer, sizeof buffer);
  // A failed call gives -1, so the first test ends the check before Little reads an unfilled
  // buffer. The buffer holds 64 entries: 4 + 8 * 64 = 516 bytes.
  if (n < 4 || (n - 4) % 8 != 0 || Little(buffer, 4) != AccessListVersion) {
    // A list too long to read here gives no one less: it is taken as
    // naming someone else.
    if (n < 0 && errno == ERANGE) return TAccessList{0, 7, {{false, NoId, 7}}};
    return std::nullopt;
  }
  TAccessList list;
  bool mask = false;
  for (ssize_t at = 4; at < n; at += 8) {
    const unsigned tag = Little(buffer + at, 2), bits = Little(buffer + at + 2, 2) & 7;
    const unsigned id = Little(buffer + at + 4, 4);
    if (tag == TagUser || tag == TagGroup) list.Named.push_back({tag == TagGroup, id, bits});
    if (tag == TagOwningGroup) list.OwningGroupBits = bits;
    if (tag == TagMask) {
      list.Mask = bits;
      mask = true;
    }
  }
  // A list of the owner, the owning group and others alone is the mode bits.
  if (list.Named.empty() && !mask) return std::nullopt;
  return list;
}

bool AddAccessEntries(int fd, const std::vector<TAccessEntry> &entries) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  std::vector<TAccessEntry> named = entries;
  unsigned owningGroup = (st.st_mode >> 3) & 7;
  if (const auto old = ReadAccessList(fd)) {
    // With a mask present, the mode's group bits show the mask rather than the owning group's
    // entry, so that entry comes from the list.
    owningGroup = old->OwningGroupBits;
    for (const TAccessEntry &e : old->Named) named.push_back(e);
  }
  // The merge compares with the last entry only, so equal ids must be neighbours: user 1000 with 4
  // and again with 2 becomes one entry with 6.
  std::sort(named.begin(), named.end(), [](const TAccessEntry &a, const TAccessEntry &b) {
    return std::pair(a.Group, a.Id) < std::pair(b.Group, b.Id);
  });
  // One entry per user or group, with every bit any gave it.
  std::vector<TAccessEntry> merged;
  for (const TAccessEntry &e : named) {
    if (!merged.empty() && merged.back().Group == e.Group && merged.back().Id == e.Id)
      merged.back().Bits |= e.Bits;
    else
      merged.push_back(e);
  }
  // The mask caps the owning group and the named entries alike, so it gathers the bits of both: 4
  // for the group and 6 for a named user give 6.
  unsigned mask = owningGroup;
  std::string out;
  PutLittle(out, AccessListVersion, 4);
  auto entry = [&](uint16_t tag, unsigned bits, uint32_t id) {
    PutLittle(out, tag, 2);
    PutLittle(out, bits & 7, 2);
    PutLittle(out, id, 4);
  };
  entry(TagOwner, (st.st_mode >> 6) & 7, NoId);
  // Users, the owning group, then named groups: this keeps the tags rising (0x02, 0x04, 0x08)
  // between the owner and the mask.
  for (const bool group : {false, true}) {
    if (group) entry(TagOwningGroup, owningGroup, NoId);
    for (const TAccessEntry &e : merged) {
      if (e.Group != group) continue;
      entry(group ? TagGroup : TagUser, e.Bits, e.Id);
      mask |= e.Bits;
    }
  }
  entry(TagMask, mask, NoId);
  entry(TagOthers, st.st_mode & 7, NoId);
  return ::fsetxattr(fd, AccessListAttribute, out.data(), out.size(), 0) == 0;
}

bool UserInGroup(uid_t uid, gid_t gid) {
  // This process's own groups, as it runs.
  if (uid == ::geteuid()) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count &&
        std::find(groups.begin(), groups.end(), gid) != groups.end())
      return true;
  }
  // Kept for the process's life (a build asks for every file it writes).
  static std::mutex *lock = new std::mutex;
  static auto *known = new std::map<std::pair<uid_t, gid_t>, bool>;
  std::lock_guard<std::mutex> hold(*lock);
  // Negative answers are kept too, so a later change of membership goes unseen until the table is
  // emptied.
  if (auto it = known->find({uid, gid}); it != known->end()) return it->second;
  bool member = false;
  struct passwd pw {};
  struct passwd *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found) {
    member = found->pw_gid == gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the array is too small, getgrouplist fails and leaves the needed number in count, which
    // sizes the second try.
    if (!member && ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0 && count > 0) {
      groups.resize(size_t(count));
      if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) count = 0;
    }
    // Cut to the ids really filled in: the unused slots are zero and would pass for membership of
    // group 0.
    groups.resize(member ? 0 : size_t(std::max(count, 0)));
    member = member || std::find(groups.begin(), groups.end(), gid) != groups.end();
  }
  if (known->size() > 256) known->clear();
  (*known)[{uid, gid}] = member;
  return member;
}

mode_t OpenToFolderWriters(int fd, const struct stat &folder, mode_t bits) {
  if (!(folder.st_mode & S_IWGRP)) return bits;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return bits;
  // What the file's owner may do of reading and writing, its group gets.
  const unsigned shared = (bits >> 6) & 6;
  if (!shared) return bits;
  std::vector<TAccessEntry> entries;
  if (st.st_gid == folder.st_gid || ::fchown(fd, uid_t(-1), folder.st_gid) == 0)
    bits |= mode_t(shared << 3);
  else
    entries.push_back({true, unsigned(folder.st_gid), shared});
  const uid_t me = ::geteuid();
  if ((folder.st_mode & S_IWUSR) && folder.st_uid != me && folder.st_uid != 0 &&
      !UserInGroup(folder.st_uid, folder.st_gid))
    entries.push_back({false, unsigned(folder.st_uid), shared});
  ::fchmod(fd, bits);
  // Comes after fchmod because AddAccessEntries takes the owner, group and others entries from the
  // file's mode. The new mask then shows as the group bits: 0644 with a named 6 reads as 0664 in a
  // later stat, while 0644 is returned.
  if (!entries.empty()) AddAccessEntries(fd, entries);
  return bits;
}

bool AccessListOnlyForWriters(const TAccessList &list, const struct stat &folder) {
  const uid_t me = ::geteuid();
  for (const TAccessEntry &e : list.Named) {
    // An entry counts by what the mask leaves of it: 4 under a mask of 2 gives nothing and is
    // passed over.
    if (!(e.Bits & list.Mask)) continue;
    const bool writer = e.Group ? e.Id == folder.st_gid && (folder.st_mode & S_IWGRP)
                                : (e.Id == folder.st_uid && (folder.st_mode & S_IWUSR)) || e.Id == 0 || e.Id == me;
    if (!writer) return false;
  }
  return true;
}
