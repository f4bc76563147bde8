// Byte-string helpers with the class library's semantics: ASCII-only case
// mapping (sources and objects are byte strings), trimming of blanks and
// control characters, and a "%s" formatter that never reads missing arguments.
#pragma once
#include <string>
#include <string_view>
#include <vector>

std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// Ordering for case-insensitive sorted lists: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);

// Hash and equality that ignore ASCII letter case, for hash maps keyed by
// names: equal under SameText gives equal hashes. Transparent, so that a
// look-up by a string view makes no copy of the key.
struct TTextHashIgnoreCase {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};
struct TTextEqualIgnoreCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};
// Trim removes leading and trailing characters <= ' '.
std::string Trim(std::string_view s);
// Trim without a copy: the part of s that Trim would return.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view part);
// The text as a sentence starts: its first letter (a-z) in upper case.
std::string SentenceCase(std::string_view s);

// Replaces each "%s" in order with the next argument; surplus arguments are
// ignored and a "%s" without argument becomes empty. "%%" is one "%".
std::string FormatS(std::string_view pattern, const std::vector<std::string> &args);

// Splits a text into lines at CR LF, LF or CR; a final line end adds no line.
std::vector<std::string> SplitLines(std::string_view text);
// The lines of SplitLines as views into text.
std::vector<std::string_view> SplitLineViews(std::string_view text);
// Joins lines with CR LF after each one.
std::string JoinLinesCrLf(const std::vector<std::string> &lines);

// The text after a UTF-8 byte order mark ("\xEF\xBB\xBF"), which some
// editors put before the first line: it is no part of the text it marks.
std::string_view WithoutByteOrderMark(std::string_view text);

// What a message shows of a name or path taken from a file: the whole text
// when it has at most `limit` bytes, else its beginning and its end with
// "..." between (never splitting a UTF-8 character), so that a box stays
// readable and quick to lay out however long the name is.
constexpr size_t ReadableNameLimit = 160;
std::string ReadableName(std::string_view text, size_t limit = ReadableNameLimit);
// A message text as a box shows it: every word of it (a run without
// blanks: a path, a name) longer than `limit` bytes is cut as ReadableName
// cuts a name, and so is a line still longer than ReadableLineLimit, which
// keeps a box quick to lay out however long a name from a file is. The
// rest stays whole: a path up to the longest a path may be (4096 bytes)
// and the reason after it are shown, never cut. Line ends stay as they are.
constexpr size_t ReadableWordLimit = 4096, ReadableLineLimit = 16384;
std::string ReadableMessage(std::string_view text, size_t limit = ReadableWordLimit);
