/*
 * Finds a text in the bytes of a file, giving at most one row per line, and keeps the search
 * dialog's histories and choices in an ini file. SearchFileText splits the bytes into lines,
 * FindPos picks the matcher that suits the options, and HitText cuts the part to show. Positions
 * count bytes from 1, with 0 for no hit. Case folding never changes the length of a text, so a
 * position found in a folded copy also fits the original.
 */
#include "unTextSearch.h"

#include <algorithm>

#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {
// These strings are the section names themselves; settings saved under one name are not found
// after it is changed.
const char *const FindSection = "INI_SECTION_FIND";
const char *const MaskSection = "INI_SECTION_FIND_FILE_MASK";
const char *const FolderSection = "INI_SECTION_FIND_FOLDERS";
const char *const SettingsSection = "INI_SECTION_FIND_SETTINGS";

// Position (from 1) of the first occurrence, 0 none; case folded first
// when asked.
int PlainPos(const std::string &needle, const std::string &text, bool caseSensitive) {
  const size_t p = caseSensitive ? text.find(needle) : Latin1UpperCase(text).find(Latin1UpperCase(needle));
  return p == std::string::npos ? 0 : int(p) + 1;
}

// UTF-8 with the letters of ASCII and Latin-1 in upper case ("é", C3 A9,
// becomes "É", C3 89): every character keeps its length.
std::string Utf8UpperCase(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c >= 'a' && c <= 'z') {
      s[i] = char(c - 0x20);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      const unsigned char d = (unsigned char)s[++i];
      // Subtracting 0x20 from the second byte gives the capital. B7 is the division sign, and BF
      // is "ÿ", whose capital lies outside Latin-1, so both stay as they are.
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) s[i] = char(d - 0x20);
    }
  }
  return s;
}

bool Utf8Boundary(const std::string &text, size_t at) {
  // Bytes of the form 10xxxxxx continue a character; any other byte, or the end of the text, is a
  // boundary.
  return at >= text.size() || ((unsigned char)text[at] & 0xC0) != 0x80;
}

// Whether the character that starts at `at` of a UTF-8 text continues a
// word: a letter, a digit or "_" of Latin-1, or any character beyond it.
bool Utf8WordCharacterAt(const std::string &text, size_t at) {
  const unsigned char c = (unsigned char)text[at];
  if (c < 0x80) return IsWordCharacter(c);
  // Two-byte characters led by C2 or C3 are decoded to their Latin-1 code: C3 97 gives D7, the
  // multiplication sign, which is no letter, while C3 A9 gives E9, which is one.
  if ((c == 0xC2 || c == 0xC3) && at + 1 < text.size())
    return IsLatin1Letter((unsigned char)(((c & 0x1F) << 6) | ((unsigned char)text[at + 1] & 0x3F)));
  return true;
}

// Position (from 1) of the first hit in a UTF-8 text, 0 none.
int Utf8Pos(const std::string &needle, const std::string &text, const TTextSearchOptions &o) {
  if (needle.empty()) return text.empty() ? 0 : 1;
  const std::string n = o.CaseSensitive ? needle : Utf8UpperCase(needle);
  const std::string t = o.CaseSensitive ? text : Utf8UpperCase(text);
  // A refused candidate moves the search on by one byte. With whole words, "cat" in "concat cat"
  // is refused at offset 3 because of the "n" before it, then accepted at offset 7, giving 8.
  for (size_t at = t.find(n); at != std::string::npos; at = t.find(n, at + 1)) {
    const size_t end = at + n.size();
    if (!Utf8Boundary(t, at) || !Utf8Boundary(t, end)) continue;
    if (o.WholeWords) {
      size_t before = at;
      // Steps back to the first byte of the preceding character, so that it is judged whole and
      // not by its last byte.
      while (before > 0 && !Utf8Boundary(t, --before)) {
      }
      if ((at > 0 && Utf8WordCharacterAt(t, before)) || (end < t.size() && Utf8WordCharacterAt(t, end))) continue;
    }
    return int(at) + 1;
  }
  return 0;
}

int FindPos(const std::string &needle, const std::string &text, const TTextSearchOptions &o) {
  // Utf8Pos handles whole words itself; the other two matchers work byte by byte.
  if (o.Utf8) return Utf8Pos(needle, text, o);
  return o.WholeWords ? WholeWordPos(needle, text, o.CaseSensitive, 1) : PlainPos(needle, text, o.CaseSensitive);
}

std::vector<std::string> ReadHistory(const TIniFile &ini, const char *section, const char *prefix) {
  std::vector<std::string> items;
  for (int i = 0; i < TFindFilesSettings::HistoryLimit; ++i) {
    const std::string v = ini.ReadString(section, prefix + std::to_string(i), "");
    // Empty or absent entries are skipped, so gaps in the numbering close up and the order stays.
    if (!v.empty()) items.push_back(v);
  }
  return items;
}

// The section keeps its place in the file: a history written again as it
// was leaves the file's bytes as they were.
void WriteHistory(TIniFile &ini, const char *section, const char *prefix, const std::vector<std::string> &items) {
  if (items.empty()) {
    ini.EraseSection(section);
    return;
  }
  // The old keys go first. If five entries were stored and three are written now, numbers 3 and 4
  // would otherwise return at the next load.
  TStringList keys;
  ini.ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i) ini.DeleteKey(section, keys[i]);
  for (size_t i = 0; i < items.size(); ++i) ini.WriteString(section, prefix + std::to_string(i), items[i]);
}
}  // namespace

bool IsLatin1Letter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

bool IsWordCharacter(unsigned char c) { return IsLatin1Letter(c) || (c >= '0' && c <= '9') || c == '_'; }

std::string Latin1LowerCase(std::string s) {
  for (char &ch : s) {
    const unsigned char c = (unsigned char)ch;
    // 0xDF, "ß", lies outside the range because it has no capital in Latin-1, and 0xD7 is a sign,
    // not a letter.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = char(c + 0x20);
  }
  return s;
}

std::string Latin1UpperCase(std::string s) {
  for (char &ch : s) {
    const unsigned char c = (unsigned char)ch;
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ch = char(c - 0x20);
  }
  return s;
}

int WholeWordPos(const std::string &needle, const std::string &text, bool caseSensitive, int start) {
  if (text.empty()) return 0;
  if (needle.empty()) return 1;
  const std::string n = caseSensitive ? needle : Latin1LowerCase(needle);
  const std::string t = caseSensitive ? text : Latin1LowerCase(text);
  // Last position where the needle still fits. Signed, because a needle longer than the text makes
  // it zero or negative, and the loop then does not run.
  const long last = long(t.size()) - long(n.size()) + 1;
  for (long p = std::max(1, start); p <= last; ++p) {
    const size_t i = size_t(p - 1);
    // The first byte and the neighbours are cheap tests that spare most full comparisons. The
    // start and the end of the text count as word limits.
    if (t[i] != n[0]) continue;
    if (i > 0 && IsWordCharacter((unsigned char)t[i - 1])) continue;
    const size_t after = i + n.size();
    if (after < t.size() && IsWordCharacter((unsigned char)t[after])) continue;
    if (t.compare(i, n.size(), n) == 0) return int(p);
  }
  return 0;
}

std::string HitText(const std::string &line, int column, bool utf8) {
  size_t from = size_t(std::max(column, 1) - 1);
  if (from >= line.size()) return std::string();
  // Counted in characters: the bytes of a UTF-8 character count once.
  size_t before = 0;
  for (size_t at = 0; at < from; ++at) before += !utf8 || Utf8Boundary(line, at);
  // Column 10 has 9 characters before it, so the text starts at the hit. Column 11 has 10, so it
  // steps back 9 and starts at the second character.
  for (size_t back = before + 1 > 10 ? 9 : 0; back > 0 && from > 0; --back) {
    --from;
    while (utf8 && from > 0 && !Utf8Boundary(line, from)) --from;
  }
  return line.substr(from);
}

std::vector<TFindHit> SearchFileText(const std::string &bytes, const TTextSearchOptions &options) {
  std::vector<TFindHit> hits;
  if (options.Text.empty()) return hits;
  const std::vector<std::string> lines = SplitLines(bytes);
  // The whole text first: most files of a folder hold no hit at all.
  if (FindPos(options.Text, JoinLinesCrLf(lines), options) == 0) return hits;
  // Each line is searched by itself, so a match that exists only across joined lines passes the
  // test above but gives no row.
  for (size_t i = 0; i < lines.size(); ++i)
    if (const int column = FindPos(options.Text, lines[i], options); column > 0)
      hits.push_back({int(i) + 1, column, HitText(lines[i], column, options.Utf8)});
  return hits;
}

void PushHistory(std::vector<std::string> &history, const std::string &item, int limit) {
  if (item.empty()) return;
  // Removing equal entries before inserting keeps each text once: pushing "c" onto a, b, c gives
  // c, a, b. The comparison is exact, so a different case makes a separate entry.
  history.erase(std::remove(history.begin(), history.end(), item), history.end());
  history.insert(history.begin(), item);
  if (int(history.size()) > limit) history.resize(size_t(limit));
}

void TFindFilesSettings::Load(const TIniFile &ini) {
  Texts = ReadHistory(ini, FindSection, "FF");
  Masks = ReadHistory(ini, MaskSection, "FM");
  Folders = ReadHistory(ini, FolderSection, "FO");
  // Only the exact value "1" switches a choice on; a missing key reads as off.
  auto flag = [&](int n) { return ini.ReadString(SettingsSection, "FS" + std::to_string(n), "0") == "1"; };
  CaseSensitive = flag(1);
  WholeWords = flag(2);
  SubFolders = flag(7);
  Where = ini.ReadInteger(SettingsSection, "FS6", 0);
  // A number outside the three known choices falls back to the current file.
  if (Where < 0 || Where > 2) Where = 0;
}

void TFindFilesSettings::Save(TIniFile &ini) const {
  WriteHistory(ini, FindSection, "FF", Texts);
  WriteHistory(ini, MaskSection, "FM", Masks);
  WriteHistory(ini, FolderSection, "FO", Folders);
  // Unlike the histories, this section is not cleared first; only the keys named here are written.
  ini.WriteString(SettingsSection, "FS1", CaseSensitive ? "1" : "0");
  ini.WriteString(SettingsSection, "FS2", WholeWords ? "1" : "0");
  ini.WriteInteger(SettingsSection, "FS6", Where);
  ini.WriteString(SettingsSection, "FS7", SubFolders ? "1" : "0");
}
