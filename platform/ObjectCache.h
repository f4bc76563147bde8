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
// True when files can be created in the folder ("" is the current folder).
bool FolderWritable(std::string_view Folder);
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
