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
#pragma once
#include <string>
#include <string_view>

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
// read: PathBeside itself when its folder can be written or does not exist,
// otherwise ObjectCachePath(PathBeside) (PathBeside when there is no cache).
std::string BuildOutputPath(std::string_view PathBeside);
// The inverse: the path beside the source for a path inside the cache;
// any other path as it is.
std::string PathBesideSource(std::string_view OutputPath);
// The existing output for PathBeside, letter case ignored: the one at
// BuildOutputPath(PathBeside), else the one at PathBeside itself (an object
// shipped beside its source); "" when neither exists.
std::string FindBuildOutput(std::string_view PathBeside);
