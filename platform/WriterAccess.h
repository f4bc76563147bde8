// What the writers of a folder may do with the files the programs make in
// it. A folder's writers are its owner (when the owner bits may write it),
// the members of its group (when the group bits may) and root. In a folder
// its group may write, a file one writer makes must be one every writer can
// replace and open, whatever the maker's umask and whether or not the
// folder's owner is a member of its group:
// - the file gets the folder's group and the group's read and write bits
//   (as far as it has them for its owner);
// - where that group cannot be given (its maker, the folder's owner, is no
//   member of it), an access list entry gives it to that group instead;
// - where the folder's owner is no member of the folder's group and another
//   writer made the file, an access list entry gives it to that owner.
// The entries are the file's POSIX access list (the extended attribute
// "system.posix_acl_access"); on a file system without access lists the
// file has the group alone.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <vector>

// One entry of a file's access list beyond its owner, owning group and
// others: a named user or group and its rwx bits.
struct TAccessEntry {
  bool Group = false;
  unsigned Id = 0;
  unsigned Bits = 0;  // 4 read, 2 write, 1 run
  bool operator==(const TAccessEntry &) const = default;
};

// A file's access list, where it has one beyond its mode bits.
struct TAccessList {
  unsigned OwningGroupBits = 0;  // the entry of the file's own group
  unsigned Mask = 7;             // the most a named entry or the owning group gets
  std::vector<TAccessEntry> Named;
};

// The access list of the open file `fd` (-1: of the file `path` names, not
// followed when a link); nullopt when it has none (its mode bits alone say
// who may open it) or the system keeps none.
std::optional<TAccessList> ReadAccessList(int fd, const char *path = nullptr);
// Gives the open file `fd` (this user's) the named entries besides its mode
// bits: the owning group keeps its mode's group bits. False when the file
// system keeps no access lists (or the file is not this user's).
bool AddAccessEntries(int fd, const std::vector<TAccessEntry> &entries);
// Whether the user `uid` is a member of the group `gid` (its own group or
// one of its supplementary groups), as the user database says.
bool UserInGroup(uid_t uid, gid_t gid);
// Opens the file `fd` that this user just made in the folder `folder` (its
// stat) to the folder's writers as told above: `bits` are the file's mode
// bits to be (its owner's read and write bits are what its group gets).
// Returns the mode bits given; a folder its group may not write changes
// nothing.
mode_t OpenToFolderWriters(int fd, const struct stat &folder, mode_t bits);
// Whether only the folder's writers get access through the named entries
// of the access list `list`: each named user that gets any is the folder's
// owner (when its owner bits may write the folder), root or this user, and
// each named group the folder's group (when its group bits may write it).
bool AccessListOnlyForWriters(const TAccessList &list, const struct stat &folder);
