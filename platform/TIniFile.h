// INI files as the system's settings and project files use them: sections
// and keys kept in file order, case-insensitive look-up, values taken
// verbatim (no quoting or escaping), CR LF / LF / CR on read. A file is
// written with the line end of its first line and with the UTF-8 byte order
// mark it began with (a new file, or one of a single line: CR LF, no mark).
// Writes are kept in memory until UpdateFile, which writes safely (temporary
// file + rename); the destructor does not write. A file that exists but
// could not be read (or is no regular file: a FIFO is never opened to wait
// on it) is never written: what it holds would be lost.
//
// Several programs share some of these files (registry.ini, settings.ini).
// UpdateFile therefore applies only this object's own changes (the values
// written, the keys and sections removed since it was read or last written)
// to the file as it is on disk, read again under the file's lock
// (TFileLock) when another writer replaced it meanwhile, and writes the
// result once: no other writer's change is lost. A lock that is not taken
// within its wait, or whose lock file cannot be used, writes nothing and
// says why; the changes stay for the next UpdateFile. Writing a key the
// value it already has is no change. Lines above the first section (a
// comment of the user's) are kept.
//
// A file far beyond any real size, or of nothing but NUL bytes, is not
// read (ReadSettingsText), and so never written; nor is a file made
// larger than that by its writes (SizeLimit): it would not be read again.
//
// No value can make a line, a key or a section: a write whose section, key
// or value would not read back as it was written (a line break in any of
// them; a key that is empty or holds "=", starts with "[" or ";", or has
// blanks at its ends; a section with blanks at its ends) is refused. The next UpdateFile then writes nothing and says why, and the
// changes made before stay to be written by the one after. Byte order
// marks before anything else of a text (blank lines and other marks
// included) are no part of it: written text reads back as itself.
//
// Sections and keys are indexed by their lower-case text, so a look-up costs
// the same however many keys a section holds (project files may list tens of
// thousands of folders).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "SafeFile.h"
#include "StrUtils.h"
#include "TStringList.h"

class TIniFile {
public:
  explicit TIniFile(std::string fileName);
  // Parses text directly (no file behind it until UpdateFile with a name).
  static TIniFile FromText(const std::string &text);

  const std::string &FileName() const { return FFileName; }
  // False when the file existed but could not be read; ReadError says why.
  bool Loaded() const { return FLoaded; }
  const std::string &ReadError() const { return FReadError; }

  std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
  int32_t ReadInteger(const std::string &section, const std::string &key, int32_t def) const;
  bool ReadBool(const std::string &section, const std::string &key, bool def) const;
  double ReadFloat(const std::string &section, const std::string &key, double def) const;
  void WriteString(const std::string &section, const std::string &key, const std::string &value);
  void WriteInteger(const std::string &section, const std::string &key, int32_t value);
  void WriteBool(const std::string &section, const std::string &key, bool value);
  void WriteFloat(const std::string &section, const std::string &key, double value);

  bool SectionExists(const std::string &section) const;
  bool ValueExists(const std::string &section, const std::string &key) const;
  void ReadSection(const std::string &section, TStringList &keys) const;
  void ReadSections(TStringList &sections) const;
  // "key=value" lines of a section, in file order.
  void ReadSectionValues(const std::string &section, TStringList &lines) const;
  void EraseSection(const std::string &section);
  void DeleteKey(const std::string &section, const std::string &key);

  // The text with CR LF line ends and no byte order mark; FileText: as
  // UpdateFile writes it (the file's own mark and line end).
  std::string Text() const;
  std::string FileText() const;
  // Writes the file safely; false, with the reason in `error`, when it
  // could not be written, was not read, or a write was refused.
  bool UpdateFile(std::string *error = nullptr);
  // Whether the file on disk is still the one this object read or wrote
  // last (no other writer replaced it).
  bool IsCurrent() const;
  // Whether there is anything for UpdateFile to write or to say.
  bool Modified() const { return !FChanges.empty() || !FRefused.empty(); }
  // The most bytes a write may make the file hold (MaxSettingsFileSize,
  // what the reader takes), and what a file of this kind is called in the
  // reason of a write refused by it ("settings file").
  void SetSizeLimit(long long bytes, std::string kind) {
    FSizeLimit = bytes;
    FKind = std::move(kind);
  }
  // Why a text of `bytes` bytes is not written to the file ("it would be
  // N bytes long, more than a settings file may hold (at most M bytes)");
  // "" when it may be.
  std::string OversizeReason(size_t bytes) const;
  // Why a write of this section, key and value would be refused; "" when
  // it reads back as written.
  static std::string RefusedWriteReason(const std::string &section, const std::string &key,
                                        const std::string &value);

private:
  struct TChange {
    enum { Write, Delete, Erase } Kind;
    std::string Section, Key, Value;
  };
  void Apply(const TChange &c);
  void Load();
  struct Entry {
    std::string Key, Value;
    bool IsComment = false;  // a line kept as it stands
  };
  // Name (any letter case) -> position of its first holder.
  using TIndex = std::unordered_map<std::string, size_t, TTextHashIgnoreCase, TTextEqualIgnoreCase>;
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
    TIndex Keys;  // key -> first entry that is no comment
    void Append(Entry e);
    void Reindex();
  };
  void Parse(const std::string &text);
  std::string TextWith(const std::string &eol) const;
  const Section *FindSection(const std::string &name) const;
  Section *FindSection(const std::string &name);
  Section &AddSection(const std::string &name);
  void ReindexSections();
  const Entry *FindEntry(const std::string &section, const std::string &key) const;

  std::string FFileName;
  std::vector<Section> FSections;
  TIndex FSectionIndex;  // section name -> first section of that name
  bool FLoaded = true;
  std::string FReadError;
  std::vector<std::string> FPreamble;  // lines above the first section
  bool FByteOrderMark = false;          // the text began with one
  std::string FLineEnd = "\r\n";        // of the text's first line
  std::vector<TChange> FChanges;       // made since the last read or write
  std::string FRefused;                // why a write was refused
  TFileIdentity FIdentity;              // of the file read or written last
  long long FSizeLimit = MaxSettingsFileSize;
  std::string FKind = "settings file";
};
