// File-name helpers. The system's data and sources come from a case-
// insensitive file system; on Linux every such look-up goes through
// ResolveCaseInsensitive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// File name without folder (both "/" and "\" separate folders).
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

// Finds the existing path whose components equal `path`'s ignoring case.
// The exact path wins when it exists; where several entries match a
// component ignoring case the first in name order is taken. Returns "" when
// nothing matches. Backslashes are taken as separators.
std::string ResolveCaseInsensitive(std::string_view path);
bool FileExistsCI(std::string_view path);

// The data root (Defs, Uses, ...): $KOLVA_DATA_DIR, else the folder the
// build configured, else "share/kolva" beside the executable's folder.
std::string DataRoot();
