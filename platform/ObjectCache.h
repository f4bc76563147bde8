// Where the outputs that belong beside a source go when its folder cannot
// be written: the unit objects of the device and library units of an
// installed or read-only data root. Such an output goes to a per-user cache
// that mirrors the absolute path of the source's folder,
//   $XDG_CACHE_HOME/kolva/objects/<absolute folder>/<file>
// ($XDG_CACHE_HOME is ~/.cache when unset or relative), so that two data
// roots never share an object. The compiler writes unit objects, and the
// compiler, the linker, the build driver and the command-line tools look
// for them, through these functions only (UnitObjectPath and the unit
// object look-ups build on them).
//
// Builds for different devices, clocks or build types may run at the same
// time (a window and a command-line build, two projects) and share the
// units of the folders outside their projects (the device and library
// units of the data root, a folder of the user's own units). A build says
// which it is (SetObjectVariant): the objects of the units outside its own
// folders then go to a cache folder of that variant,
//   $XDG_CACHE_HOME/kolva/variants/<key>/<absolute folder>/<file>
// so that no build rewrites an object that a build of another variant
// reads, and builds that alternate between variants find their objects
// still there. Objects of a project's own folder stay beside its sources.
//
// The cache holds code that builds link, so it is the user's own: the
// cache folder ($XDG_CACHE_HOME or ~/.cache) belongs to the user or to
// root and, when others may write it, has the sticky bit (a shared folder
// such as /tmp); "kolva" and every folder below it belong to the user and
// others may not write them (PrepareObjectCache checks them, makes the
// missing ones with mode 0700 and closes the user's own that others may
// write). A cache that fails this is not used: the process keeps its
// objects in a private folder of its own instead (made in the system's
// temporary folder, removed when the process ends), and PrepareObjectCache
// says why, once. An object inside the cache is loaded only when it is a
// regular file of the user's that others may not write (CacheFileTrusted).
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct TObjectVariant {
  // File-name-safe text of the device, clock and build type; "" for none.
  std::string Key;
  // Folders whose units keep their objects beside their sources.
  std::vector<std::string> OwnFolders;
};
// The key of a build for Device at ClockMhz, in-circuit-debug or not:
// "P16F877A_8", "P18F452_20_icd".
std::string ObjectVariantKey(std::string_view Device, double ClockMhz, bool Icd);
// Process-wide: every later UnitObjectPath and look-up follows it.
void SetObjectVariant(TObjectVariant Variant);
const TObjectVariant &ObjectVariant();
// "$XDG_CACHE_HOME/kolva/variants" without a trailing "/"; "" when there
// is no cache root.
std::string VariantCacheRoot();

// "$XDG_CACHE_HOME/kolva/objects" without a trailing "/"; "" when there is
// neither an absolute XDG_CACHE_HOME nor a home folder.
std::string ObjectCacheRoot();

// Checks the cache's folders for the variant set (or, without one, the
// object cache) and makes the missing ones. Returns the variant's cache
// folder ("<variants>/<key>"; the object cache's root without a variant;
// "" when there is no cache). `Problem` (when given) receives, the first
// time only, why the cache folder is not used and where this process keeps
// its objects instead, or why no cache can be made at all; "" otherwise.
std::string PrepareObjectCache(std::string *Problem = nullptr);
// Why the named cache folder is not used by this process and where its
// objects go instead, as PrepareObjectCache said it first; "" while it is
// used. Every build says it (a window's builds each in their report).
std::string ObjectCacheProblem();
// Sets a variant while it lives; the one set before comes back after.
class TObjectVariantScope {
public:
  explicit TObjectVariantScope(TObjectVariant Variant);
  ~TObjectVariantScope();
  TObjectVariantScope(const TObjectVariantScope &) = delete;
  TObjectVariantScope &operator=(const TObjectVariantScope &) = delete;

private:
  TObjectVariant FBefore;
};
// Makes the folders of an output path inside the cache (mode 0700, each
// one checked as PrepareObjectCache checks them; made again when they were
// removed since); a path outside the cache needs nothing. False, with the folder and the system's reason in `Why`,
// when a folder cannot be made or is not the user's own.
bool MakeCacheFolders(const std::string &OutputPath, std::string *Why = nullptr);
// Whether Path lies in the cache (the named one, or the private folder
// that serves in its place): "<cache>/kolva/...".
bool InObjectCache(const std::string &Path);
// Whether the file at Path may be read as an object: any file outside the
// cache; inside it, a regular file of this user that others may not write.
bool CacheFileTrusted(const std::string &Path);
// Before this process writes an object into the cache: a file there that
// is not trusted (CacheFileTrusted) goes, so that the user's own object
// takes its place (the file of another user would not be written over).
void ClearUntrustedCacheFile(const std::string &Path);
// After this process wrote an object into the cache: others may not write
// it (a write under a permissive umask).
void CloseCacheFile(const std::string &Path);
// True when files can be created in the folder ("" is the current folder).
bool FolderWritable(std::string_view Folder);
// Why files cannot be created in the folder, as the system says it
// ("Permission denied", "Read-only file system"); "" when they can, or when
// the folder is not there (whoever writes there says that).
std::string FolderNotWritableReason(std::string_view Folder);
// The cache's counterpart of a path: the root followed by the path's
// absolute folder (symbolic links resolved) and its file name; "" when
// there is no cache root.
std::string ObjectCachePath(std::string_view Path);
// Where an output planned at PathBeside (beside its source) is written and
// read: in the variant's cache folder when a variant is set and the folder
// is not one of its own; otherwise PathBeside itself when its folder can be
// written or does not exist, else ObjectCachePath(PathBeside) (PathBeside
// when there is no cache).
std::string BuildOutputPath(std::string_view PathBeside);
// The inverse: the path beside the source for a path inside the cache;
// any other path as it is.
std::string PathBesideSource(std::string_view OutputPath);
// The existing output for PathBeside, letter case ignored: the one at
// BuildOutputPath(PathBeside), else the one in the folder's cache or beside
// the source (an object shipped beside its source); "" when none exists.
std::string FindBuildOutput(std::string_view PathBeside);
