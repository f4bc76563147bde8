// File-name helpers. The system's data and sources come from a case-
// insensitive file system; on Linux every such look-up goes through
// ResolveCaseInsensitive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

// On Linux only "/" separates folders: a "\" is part of a folder's or a
// file's name, as the file system takes it. Text from the other system (the
// folders of a project file, include names) is converted where it is read.

// File name without folder.
std::string ExtractFileName(std::string_view path);
// Folder part including its trailing separator ("" when none).
std::string ExtractFilePath(std::string_view path);
// Extension of the file name including its point ("" when none); a point in
// a folder name never counts.
std::string ExtractFileExt(std::string_view path);
// The path with the extension of its file name replaced (or added) by
// `newExt` (which includes its point, or is empty to remove it).
std::string ChangeFileExt(std::string_view path, std::string_view newExt);
// True when the file name's extension equals `ext`, ignoring case.
bool HasFileExt(std::string_view path, std::string_view ext);
// Ensures a trailing "/".
std::string IncludeTrailingPathDelimiter(std::string_view path);
// A path of at most `maxLength` characters for a menu or a list: a longer
// one loses folders from its middle, which "..." stands for, so that its
// start and its file name show ("/home/ann/.../build/PROG.HEX"); a file
// name longer than that alone is kept whole behind ".../".
std::string MiddleShortenedPath(std::string_view path, size_t maxLength);

// Finds the existing path whose components equal `path`'s ignoring case.
// The exact path wins when it exists; where several entries match a
// component ignoring case the first in name order is taken. Returns "" when
// nothing matches.
std::string ResolveCaseInsensitive(std::string_view path);
bool FileExistsCI(std::string_view path);
// Every entry of `path`'s folder (found as ResolveCaseInsensitive finds it)
// whose name equals `path`'s file name ignoring case, as paths in that
// folder, in name order: "Geom.zeul" and "geom.zeul" for ".../geom.zeul".
// Empty when there is none or the folder does not exist.
std::vector<std::string> CaseInsensitiveMatches(std::string_view path);

// Why `path` cannot be read as a regular file, "" when it is one (links
// followed) or when nothing is there (then `missing`, when given, is set):
// "it is a FIFO, not a regular file" (a character or block device, a
// socket, a folder alike), "it is a loop of symbolic links, not a regular
// file", or the system's reason when it cannot be looked at ("Permission
// denied"). Asks the file system only: a FIFO is never opened.
std::string NonRegularFileReason(const std::string &path, bool *missing = nullptr);
// The first of `folder` + `fileName` along `folders` (letter case ignored
// as ResolveCaseInsensitive ignores it) that is there but no regular file,
// with its reason (NonRegularFileReason); "" when there is none.
std::string FindNonRegularFile(const std::vector<std::string> &folders, const std::string &fileName,
                               std::string &reason);

// While a scope is open (in any thread), ResolveCaseInsensitive reads each
// folder it has to search once and keeps the listing, instead of reading
// the folder at every look-up that the exact path does not answer: a build
// looks for every unit along the search path, whose first folder holds the
// definitions of every device. A file written through SafeFile joins the
// listings of its folder, a file removed through it drops the listings, and
// a listing is read again when an entry it names has gone;
// a file that another program adds to a searched folder while a scope is
// open may be missed. Scopes nest; the last one to close drops the listings.
class TFolderListingScope {
public:
  TFolderListingScope();
  ~TFolderListingScope();
  TFolderListingScope(const TFolderListingScope &) = delete;
  TFolderListingScope &operator=(const TFolderListingScope &) = delete;
};
// Drops the kept folder listings (SafeFile calls it after a removal).
void ForgetFolderListings();
// The file `path` is there now (SafeFile calls it after each write): its
// name joins the kept listings of its folder.
void NoteFileWritten(const std::string &path);

// The data root (Defs, Uses, ...): $KOLVA_DATA_DIR, else "share/kolva"
// beside the executable's folder when it exists (an installed program),
// else the folder the build configured (the source tree's data/).
std::string DataRoot();
