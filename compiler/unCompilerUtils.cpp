/*
 * Finds the files that stand for a unit, judges whether a unit object still matches its source,
 * and offers small helpers for instruction numbers, assembly lines, source text and types. A unit
 * is looked up along the search paths, source first and objects after that, with files that differ
 * only in letter case reported as a clash. The freshness checks load an object, compare its
 * leading date record with the source file and turn a failed load into an ordinary answer. The
 * functions keep no state of their own between calls.
 */
#include "unCompilerUtils.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "platform/Crc32.h"
#include "platform/FileDate.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TStringList.h"
#include "unCompilerClasses.h"
#include "unQobFile.h"

namespace {

// Evaluated at compile time: row i must carry number i + 1, because LookUpMnemonic goes from a
// number to its row by position alone.
template <size_t N>
constexpr bool NumberedInOrder(const TOpcodeRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i].Number != int32_t(i + 1)) return false;
  return true;
}
// A row added, dropped or moved without renumbering stops the build here.
static_assert(Pic16OpcodeCount == 35 && NumberedInOrder(Pic16Opcodes), "PIC16 numbers are the row positions");
static_assert(Pic18OpcodeCount == 76 && NumberedInOrder(Pic18Opcodes), "PIC18 numbers are the row positions");

// Walks deeper than this through BaseType (a type list from a damaged unit
// object may loop) stop instead of running on.
constexpr int kMaxTypeNesting = 64;

// The existing regular file that Path names ignoring letter case; "" when none.
std::string ExistingFile(const std::string &Path) {
  std::string resolved = ResolveCaseInsensitive(Path);
  // With an error code the file test reports failure instead of throwing, and a path that cannot
  // be examined counts as not existing.
  std::error_code ec;
  if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return {};
  return resolved;
}

template <size_t N>
int32_t LookUpNumber(const TOpcodeRow (&rows)[N], std::string_view Mnemonic) {
  // The rows are compared with the upper-case form, so the tables must hold upper-case mnemonics.
  // The 0 for an unknown one is no valid number, since numbering starts at 1.
  std::string upper = UpperCase(Mnemonic);
  for (const TOpcodeRow &r : rows)
    if (r.Mnemonic == upper) return r.Number;
  return 0;
}

template <size_t N>
std::string_view LookUpMnemonic(const TOpcodeRow (&rows)[N], int32_t Number) {
  // The test for numbers below 1 comes first, so no negative value reaches the cast. Number 1 is
  // row 0 and N is the last row; anything else gives an empty view.
  if (Number < 1 || size_t(Number) > N) return {};
  return rows[Number - 1].Mnemonic;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The match is exact, so the operator tests built on this need their words in lower case: "div" is
// found, "DIV" is not.
bool IsOneOf(std::string_view S, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (S == w) return true;
  return false;
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

int32_t ElementCountAt(const TStructuredType *Type, int depth) {
  if (!Type || depth > kMaxTypeNesting) return 0;
  // Whatever is not an array counts as one element, which ends the product: 3 rows of 4 bytes give
  // 3 * (4 * 1) = 12. An array without an element type gives 0.
  if (Type->Kind != stkArray) return 1;
  return ClampToInt32(int64_t(Type->Count) * ElementCountAt(Type->BaseType, depth + 1));
}

}  // namespace

// ---- Names and files ----

std::string BareUnitName(std::string_view Path) {
  std::string name = ExtractFileName(Path);
  // Cuts at the first dot, so "Geom.old.zeul" gives "Geom"; NameWithoutExtension cuts at the last
  // and gives "Geom.old".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string NameWithoutExtension(std::string_view Path) {
  std::string name = ExtractFileName(Path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string UnitObjectPath(std::string_view SourcePath) { return BuildOutputPath(ChangeFileExt(SourcePath, ".qob")); }

std::string FindUnitObjectFile(std::string_view Folder, std::string_view ObjectName) {
  // ResolveUnitFiles passes its search paths here unfiltered when it looks for objects, so empty
  // ones are turned away at this point.
  if (Folder.empty()) return {};
  return FindBuildOutput(IncludeTrailingPathDelimiter(Folder) + std::string(ObjectName));
}

// Answers true just when the object names a source date and the source cannot be found. An
// unreadable object or one without such a date gives false, so doubt never makes an object count
// as left over.
bool ObjectSourceGone(const std::string &ObjectPath) {
  TQOBFile header;
  header.StopKind1 = qrkSourceFile;
  header.StopKind2 = qrkRoutineStart;
  try {
    if (header.LoadFromFile(ObjectPath) != 0 || header.Count() == 0) return false;
  } catch (const std::exception &) {
    return false;
  }
  const TQOBStructure &date = *header[0];
  if (date.Kind() != qrkSourceDate || uint32_t(date.Ints[1]) <= 9) return false;
  // The object's own name is the fallback; a source file record with a name replaces it, and the
  // last such record wins.
  std::string source = ChangeFileExt(ExtractFileName(ObjectPath), ".zeul");
  for (int i = 1; i < header.Count(); ++i)
    if (header[i]->Kind() == qrkSourceFile && !header[i]->Strs[0].empty()) source = ExtractFileName(header[i]->Strs[0]);
  // A folder in the recorded name was dropped above, so the source is sought in the folder that
  // belongs to the object, not where it lay when it was compiled.
  return ExistingFile(ExtractFilePath(PathBesideSource(ObjectPath)) + source).empty();
}

TUnitFiles ResolveUnitFiles(const TStringList &SearchPaths, std::string_view Unit) {
  TUnitFiles files;
  const std::string name = ExtractFileName(Unit);
  if (name.empty()) return files;
  const std::string sourceName = ChangeFileExt(name, ".zeul"), objectName = ChangeFileExt(name, ".qob");
  // Stops at the first folder that has the source, so the order of the search paths decides
  // between several.
  for (int i = 0; i < SearchPaths.Count() && files.Source.empty(); ++i)
    if (!SearchPaths[i].empty())
      files.Source = ExistingFile(IncludeTrailingPathDelimiter(SearchPaths[i]) + sourceName);
  if (!files.Source.empty()) {
    if (std::vector<std::string> twins = UnitFileTwins(files.Source); !twins.empty()) {
      files.Twins = std::move(twins);
      // Source is emptied so that a clash is reported through Twins alone and no file is picked by
      // chance.
      files.Source.clear();
      return files;
    }
    // Stays empty when the source has no object yet.
    files.Object = ExistingFile(UnitObjectPath(files.Source));
    return files;
  }
  // Reached when no search path holds a source, so a source in a later folder takes precedence
  // over an object in an earlier one.
  for (int i = 0; i < SearchPaths.Count(); ++i) {
    const std::string found = FindUnitObjectFile(SearchPaths[i], objectName);
    if (found.empty()) continue;
    if (!ObjectSourceGone(found)) {
      // Objects of the name in other letter case whose sources are gone
      // are left-overs, not units.
      std::vector<std::string> twins;
      // The comparison with found comes first because that object has already been tested, which
      // saves loading it again.
      for (const std::string &twin : UnitFileTwins(found))
        if (twin == found || !ObjectSourceGone(twin)) twins.push_back(twin);
      // With no rival left, the object found is the unit's.
      if (twins.size() > 1)
        files.Twins = std::move(twins);
      else
        files.Object = found;
      break;
    }
    // The search goes on past a left-over object, so a later folder can still supply a usable one;
    // GoneObject and Object are then both filled. The first left-over is the one kept.
    if (files.GoneObject.empty()) files.GoneObject = found;
  }
  return files;
}

std::vector<std::string> UnitFileTwins(const std::string &Found) {
  std::vector<std::string> twins;
  for (std::string &match : CaseInsensitiveMatches(Found)) {
    std::error_code ec;
    // Drops folders and other entries that merely share the name. The path is moved out, which is
    // fine because the list of matches is temporary.
    if (std::filesystem::is_regular_file(match, ec)) twins.push_back(std::move(match));
  }
  // A single file is no clash, so an empty result means that the name is unique.
  if (twins.size() < 2) twins.clear();
  return twins;
}

namespace {
// "Geom.zeul and geom.zeul in /p/".
std::string UnitTwinsFiles(const std::vector<std::string> &Twins) {
  std::string text;
  for (size_t i = 0; i < Twins.size(); ++i) {
    // The last name is joined with "and", earlier ones with commas: three files read "A, B and C".
    if (i > 0) text += i + 1 == Twins.size() ? " and " : ", ";
    text += ExtractFileName(Twins[i]);
  }
  // The folder is taken from the first file, so the files passed in must share one.
  return Twins.empty() ? text : text + " in " + ExtractFilePath(Twins.front());
}
}  // namespace

std::string UnitTwinsText(std::string_view Unit, const std::vector<std::string> &Twins) {
  return "Unit '" + std::string(Unit) + "': " + UnitTwinsFiles(Twins) +
         " differ only in letter case, and a unit's name is the same in any letter case: keep one of them and "
         "rename or remove the rest";
}

std::vector<std::string> HiddenUnitSources(const TStringList &SearchPaths, const std::string &Source) {
  std::vector<std::string> hidden;
  const std::string fileName = ExtractFileName(Source);
  std::error_code ec;
  bool past = false;
  for (int i = 0; i < SearchPaths.Count(); ++i) {
    if (SearchPaths[i].empty()) continue;
    const std::string found = ExistingFile(IncludeTrailingPathDelimiter(SearchPaths[i]) + fileName);
    if (found.empty()) continue;
    // The same file reached through another spelling of its folder (a
    // link, "." and ".." in the path) is the one used.
    const bool used = found == Source || std::filesystem::equivalent(found, Source, ec);
    // A file found ahead of the used one is not hidden by it, so collecting starts after the used
    // one has been met.
    if (!past) {
      past = used;
      continue;
    }
    // The used file can turn up again when its folder is listed twice; it does not hide itself.
    if (used) continue;
    bool listed = false;
    // Two search paths may lead to one hidden file, which is to be listed once.
    for (const std::string &h : hidden) listed = listed || h == found || std::filesystem::equivalent(h, found, ec);
    if (!listed) hidden.push_back(found);
  }
  return hidden;
}

int32_t DeviceFamilyCode(std::string_view Device) {
  const std::string upper = UpperCase(Device);
  // The P belongs to the match and may stand anywhere in the name: "p18f4520" gives 18 and
  // "P30F4013" gives 24. Any other name, an empty one included, falls through to 16.
  if (upper.find("P18") != std::string::npos) return 18;
  for (const char *family : {"P24", "P30", "P33"})
    if (upper.find(family) != std::string::npos) return 24;
  return 16;
}

// ---- Freshness of unit objects ----

void StampSourceContent(TQOBStructure &DateRecord, uint32_t Checksum, int64_t Length) {
  // The date in Ints[1] is not touched here and has to be set by the caller. The checksum keeps
  // its bit pattern, and SourceDiffers casts its own in the same way before comparing.
  DateRecord.Ints[2] = int32_t(Checksum);
  // A length beyond the 32-bit range is stored as 2147483647. SourceDiffers caps its lengths
  // alike, so a very large file still compares equal.
  DateRecord.Ints[3] = int32_t(std::clamp<int64_t>(Length, 0, std::numeric_limits<int32_t>::max()));
  DateRecord.Ints[4] = kSourceContentStamp;
}

bool SourceDiffers(const TQOBStructure &DateRecord, const std::string &SourcePath) {
  if (DateRecord.Ints[1] != FileAge(SourcePath)) return true;
  // Without the marker the record holds no checksum or length, and the equal date alone decides.
  if (DateRecord.Ints[4] != kSourceContentStamp) return false;
  // The length first: most edits change it, and it costs no read.
  std::error_code ec;
  const uintmax_t length = std::filesystem::file_size(SourcePath, ec);
  // A file whose length cannot be read counts as changed, as does one whose text cannot be read
  // below.
  if (ec || int64_t(std::min<uintmax_t>(length, std::numeric_limits<int32_t>::max())) != DateRecord.Ints[3])
    return true;
  // The text is read piece by piece: a check of every unit of every build
  // makes no copy of it.
  uint32_t checksum = 0;
  int64_t read = 0;
  if (!ReadFilePieces(SourcePath, [&](std::string_view piece) {
        // The checksum so far is fed into the next call, so the pieces together give the checksum
        // of the whole text.
        checksum = Crc32(piece, checksum);
        read += int64_t(piece.size());
        return true;
      }))
    return true;
  // The length is tested again on the bytes actually read, because the file may have changed since
  // its size was taken.
  return std::min<int64_t>(read, std::numeric_limits<int32_t>::max()) != DateRecord.Ints[3] ||
         int32_t(checksum) != DateRecord.Ints[2];
}

bool UnitNeedsRecompile(const std::string &Path) {
  std::string object = ExistingFile(UnitObjectPath(Path));
  // A missing object asks for a compile whether or not the source exists; a damaged one does so
  // below just when there is a source to compile.
  if (object.empty()) return true;
  const std::string source = ExistingFile(Path);
  TQOBFile qob;
  qob.SingleRecord = true;
  // Starts as a failure, so an exception that is swallowed below leaves the same result as a load
  // that reports an error.
  int loaded = 1;
  try {
    loaded = qob.LoadFromFile(object);
  } catch (const std::exception &) {
  }
  // An object that is not whole (cut short, emptied) is as good as none:
  // it is compiled again from its source.
  if (loaded != 0 || qob.Count() == 0) return !source.empty();
  // An object without a source date (one shipped without its source) is
  // not judged by its source. Dates from 2044 on have the top bit set, so
  // the test is on the unsigned value.
  const TQOBStructure &first = *qob[0];
  if (first.Kind() != qrkSourceDate || uint32_t(first.Ints[1]) <= 9 || source.empty()) return false;
  return SourceDiffers(first, source);
}

bool UnitObjectStale(const std::string &Path) {
  std::string object = ExistingFile(UnitObjectPath(Path));
  if (object.empty()) return true;
  try {
    TQOBFile qob;
    // A failed load makes the object stale even without a source, unlike in UnitNeedsRecompile. No
    // single-record limit is set here either.
    if (qob.LoadFromFile(object) != 0) return true;
    // An object without records cannot describe its unit.
    if (qob.Count() == 0) return true;
    const TQOBStructure *first = qob[0];
    // An object that does not begin with a source date, or whose source is missing, has nothing to
    // be compared with and is kept.
    if (first->Kind() != qrkSourceDate) return false;
    std::string source = ExistingFile(Path);
    if (source.empty()) return false;
    return SourceDiffers(*first, source);
  } catch (const std::exception &) {
    return true;
  }
}

bool UnitUsesUnit(const std::string &Path, std::string_view UnitName) {
  std::string object = ExistingFile(UnitObjectPath(Path));
  if (object.empty()) return false;
  try {
    TQOBFile qob;
    qob.StopKind1 = qrkRoutineStart;
    // An object that cannot be read counts as using nothing, so false does not prove that the unit
    // is independent.
    if (qob.LoadFromFile(object) != 0) return false;
    for (int i = 0; i < qob.Count(); ++i)
      if (qob[i]->Kind() == qrkUses && SameText(qob[i]->Strs[0], UnitName)) return true;
    return false;
  } catch (const std::exception &) {
    return false;
  }
}

std::string ReadClockStamp(const std::string &ObjectPath) {
  std::string object = ExistingFile(ObjectPath);
  if (object.empty()) return "0";
  try {
    TQOBFile qob;
    qob.StopKind1 = qrkClockStamp;
    if (qob.LoadFromFile(object) != 0 || qob.Count() == 0) return "0";
    const TQOBStructure *last = qob[qob.Count() - 1];
    // The stamp is expected as the last record of the load that StopKind1 limits. Another kind
    // there means the object has none, which gives the same "0" as a missing or damaged object.
    return last->Kind() == qrkClockStamp ? last->Strs[1] : "0";
  } catch (const std::exception &) {
    return "0";
  }
}

// ---- Instruction numbers ----

int32_t Pic16OpcodeNumber(std::string_view Mnemonic) { return LookUpNumber(Pic16Opcodes, Mnemonic); }
int32_t Pic18OpcodeNumber(std::string_view Mnemonic) { return LookUpNumber(Pic18Opcodes, Mnemonic); }
std::string_view Pic16OpcodeMnemonic(int32_t Number) { return LookUpMnemonic(Pic16Opcodes, Number); }
std::string_view Pic18OpcodeMnemonic(int32_t Number) { return LookUpMnemonic(Pic18Opcodes, Number); }

// ---- Assembly text ----

void SplitAsmOperands(std::string_view Line, std::string &Mnemonic, std::string &Op1, std::string &Op2,
                      std::string &Op3, std::string &Op4) {
  // An empty line leaves the outputs as they were; any other line clears all of them first.
  if (Line.empty()) return;
  const std::string line(Line);  // Line may view one of the outputs
  Mnemonic.clear();
  Op1.clear();
  Op2.clear();
  Op3.clear();
  Op4.clear();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n && !IsBlankOrTab(line[i])) ++i;
  // The mnemonic starts at the first character, so a line with a leading blank yields an empty one
  // and its first word lands in Op1. Callers have to trim the line beforehand.
  Mnemonic = line.substr(0, i);
  if (i == n) return;

  auto skipBlanks = [&] {
    while (i < n && IsBlankOrTab(line[i])) ++i;
  };
  // An operand runs to the next comma and keeps blanks inside it: "btfsc STATUS, 0, a" gives
  // "STATUS", "0" and "a".
  auto readOperand = [&](std::string &op) {
    size_t start = i;
    while (i < n && line[i] != ',') ++i;
    op = line.substr(start, i - start);
  };
  skipBlanks();
  readOperand(Op1);
  if (i < n) {
    // Steps over the comma where the last operand stopped; without this the next read would end at
    // once with nothing.
    ++i;
    skipBlanks();
    readOperand(Op2);
    if (i < n) {
      ++i;
      skipBlanks();
      readOperand(Op3);
    }
  }
  if (i < n) return;  // a third comma: the operands keep their blanks
  Op1 = Trim(Op1);
  Op2 = Trim(Op2);
  Op3 = Trim(Op3);
  Op4 = Trim(Op4);
}

void SplitAsmLine(std::string_view Line, std::string &Mnemonic, std::string &Op1, std::string &Op2,
                  std::string &Op3) {
  std::string unused;
  SplitAsmOperands(Line, Mnemonic, Op1, Op2, Op3, unused);
}

// ---- Expression parsing ----

bool IsRelationalOperator(std::string_view S) { return IsOneOf(S, {"<", "<=", "=", "<>", ">=", ">"}); }
bool IsAdditiveOperator(std::string_view S) { return IsOneOf(S, {"+", "-", "or", "xor"}); }
bool IsMultiplicativeOperator(std::string_view S) {
  return IsOneOf(S, {"*", "/", "div", "mod", "and", "shl", "shr", "in"});
}
bool IsUnaryOperator(std::string_view S) { return IsOneOf(S, {"+", "-", "not", "@"}); }

// Words are compared ignoring case, and any word other than the two tested here gives 2.
int32_t TypeDeclKind(std::string_view Word) {
  std::string w = LowerCase(Word);
  if (w == "record") return 1;
  if (w == "bitfield") return 0;
  return 2;
}

int32_t BinaryTextValue(std::string_view Text) {
  std::string digits;
  for (char c : Text)
    if (c != ' ') digits += c;
  uint32_t value = 0;
  const size_t n = digits.size();
  // Places count from the right, so "1010 0001" gives 128 + 32 + 1 = 161. Digits beyond the 32nd
  // are ignored, any character other than '1' takes a place as zero, and 32 ones give -1.
  for (size_t place = 0; place < n && place < 32; ++place)
    if (digits[n - 1 - place] == '1') value |= uint32_t(1) << place;
  return int32_t(value);
}

std::string StringTokenValue(std::string_view TokenText) {
  std::string value;
  // Text that does not begin with a quote is no literal and comes back unchanged.
  if (TokenText.empty() || TokenText.front() != '\'') return std::string(TokenText);
  for (size_t i = 1; i < TokenText.size(); ++i) {
    if (TokenText[i] == '\'') {
      // A doubled quote stands for one: 'it''s' yields it's. A single quote ends the literal and
      // drops what follows, while an unclosed literal runs to the end of the token.
      if (i + 1 < TokenText.size() && TokenText[i + 1] == '\'') {
        value += '\'';
        ++i;
        continue;
      }
      break;
    }
    value += TokenText[i];
  }
  return value;
}

namespace {

// Length of the well-formed UTF-8 character at Text[At] (2 to 4), or 0 when
// the bytes there are none (a lone, cut or overlong sequence, a surrogate).
size_t Utf8CharacterLength(std::string_view Text, size_t At) {
  // Positions past the end read as 0, which is no continuation byte, so a sequence cut off by the
  // end of the text fails without a separate test.
  auto byte = [&](size_t i) { return i < Text.size() ? (unsigned char)Text[i] : 0u; };
  auto continuation = [](unsigned c, unsigned low = 0x80, unsigned high = 0xBF) { return c >= low && c <= high; };
  const unsigned c = byte(At);
  // Leads C0 and C1 are left out because they could only begin overlong forms.
  if (c >= 0xC2 && c <= 0xDF) return continuation(byte(At + 1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    const unsigned low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return continuation(byte(At + 1), low, high) && continuation(byte(At + 2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF, the end of Unicode.
    const unsigned low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return continuation(byte(At + 1), low, high) && continuation(byte(At + 2)) && continuation(byte(At + 3)) ? 4
                                                                                                                : 0;
  }
  return 0;
}

}  // namespace

std::string ReadableSourceText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = (unsigned char)Text[i];
    if (c >= 0x80) {
      // A well-formed character is copied whole. A byte that fails the test is handled alone
      // below, and the scan resumes at the very next byte.
      if (const size_t n = Utf8CharacterLength(Text, i)) {
        out.append(Text.substr(i, n));
        i += n;
        continue;
      }
    }
    ++i;
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    // Bytes with no visible form are written as their number, so byte 7 becomes "#7". Tab and line
    // breaks stay as they are; A0 and AD are the no-break space and soft hyphen of Latin-1.
    if (control || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD) {
      out += "#" + std::to_string(c);
    } else if (c >= 0x80) {
      // The stray byte is read as Latin-1 and written as two UTF-8 bytes: E9 becomes C3 A9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string LinkNameText(std::string_view Text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(Text.size());
  for (char c : Text) {
    // The unsigned form keeps the table positions below in range, since a plain char may be
    // negative for bytes from 80 up.
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
      name += c;
    } else {
      // The underscore is escaped too, so "a_b" becomes "a_5Fb" and "a b" becomes "a_20b". As two
      // hex digits follow every underscore, different texts cannot end in the same name.
      name += '_';
      name += Hex[u >> 4];
      name += Hex[u & 15];
    }
  }
  return name;
}

// ---- Types ----

TStructuredType *InnermostBaseType(TStructuredType *Type) {
  // Follows BaseType through pointers as well as arrays, without looking at Kind. At the nesting
  // limit the type reached so far is returned; null gives null.
  for (int depth = 0; Type && Type->BaseType && depth < kMaxTypeNesting; ++depth) Type = Type->BaseType;
  return Type;
}

const TStructuredType *InnermostBaseType(const TStructuredType *Type) {
  // Casting const away is harmless because the walk changes nothing, and the result is const
  // again.
  return InnermostBaseType(const_cast<TStructuredType *>(Type));
}

int32_t ElementCount(const TStructuredType *Type) { return ElementCountAt(Type, 0); }

// A variable that is not an array counts as 1, one without a type as 0.
int32_t VariableElementCount(const TVariable *Variable) { return Variable ? ElementCount(Variable->VarType) : 0; }
