#include "TIniFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "NumberText.h"
#include "SafeFile.h"
#include "StrUtils.h"

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) { Load(); }

void TIniFile::Load() {
  FSections.clear();
  FSectionIndex.clear();
  FPreamble.clear();
  FByteOrderMark = false;
  FLineEnd = "\r\n";
  FLoaded = true;
  FReadError.clear();
  FIdentity = {};
  if (FFileName.empty()) return;
  std::error_code ec;
  const bool exists = std::filesystem::exists(FFileName, ec);
  // A file that may be there but cannot even be looked at counts as one
  // that cannot be read.
  if (!exists && !ec) return;
  if (ec) {
    FLoaded = false;
    FReadError = ec.message();
    return;
  }
  std::string text;
  FLoaded = ReadSettingsText(FFileName, text, FReadError, &FIdentity);
  if (FLoaded) Parse(text);
}
TIniFile TIniFile::FromText(const std::string &text) {
  TIniFile ini("");
  ini.Parse(text);
  return ini;
}

void TIniFile::Section::Append(Entry e) {
  if (!e.IsComment) Keys.emplace(e.Key, Entries.size());  // keeps an earlier holder
  Entries.push_back(std::move(e));
}

void TIniFile::Section::Reindex() {
  Keys.clear();
  for (size_t i = 0; i < Entries.size(); ++i)
    if (!Entries[i].IsComment) Keys.emplace(Entries[i].Key, i);
}

TIniFile::Section &TIniFile::AddSection(const std::string &name) {
  FSectionIndex.emplace(name, FSections.size());
  FSections.push_back({name, {}, {}});
  return FSections.back();
}

void TIniFile::ReindexSections() {
  FSectionIndex.clear();
  for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(FSections[i].Name, i);
}

void TIniFile::Parse(const std::string &text) {
  FSections.clear();
  FSectionIndex.clear();
  FPreamble.clear();
  // The file's own form, kept when it is written again: its byte order
  // mark and the line end of its first line.
  FByteOrderMark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  FLineEnd = "\r\n";
  if (const size_t at = text.find_first_of("\r\n"); at != std::string::npos)
    FLineEnd = text[at] == '\n' ? "\n" : text.compare(at, 2, "\r\n") == 0 ? "\r\n" : "\r";
  Section *current = nullptr;
  // Byte order marks before anything else of the text (blank lines and
  // other marks included) are no part of it: the text written starts with
  // its first line that holds something, so it reads back as itself.
  // Each line is looked at in place; only names and values are copied.
  bool begun = false;
  for (std::string_view raw : SplitLineViews(text)) {
    while (!begun && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    const std::string_view line = TrimView(raw);
    if (line.empty()) continue;
    begun = true;
    const bool header = line.front() == '[' && line.back() == ']';
    if (!current && !header) {
      FPreamble.emplace_back(raw);  // a comment above the first section
      continue;
    }
    if (header) {
      std::string name(TrimView(line.substr(1, line.size() - 2)));
      current = FindSection(name);
      if (!current) current = &AddSection(name);
      continue;
    }
    const size_t eq = line.find('=');
    if (line.front() == ';' || eq == std::string_view::npos) {
      current->Append({std::string(line), "", true});
      continue;
    }
    current->Append({std::string(TrimView(line.substr(0, eq))), std::string(raw.substr(raw.find('=') + 1)), false});
  }
}

const TIniFile::Section *TIniFile::FindSection(const std::string &name) const {
  auto it = FSectionIndex.find(name);
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

TIniFile::Section *TIniFile::FindSection(const std::string &name) {
  auto it = FSectionIndex.find(name);
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

const TIniFile::Entry *TIniFile::FindEntry(const std::string &section, const std::string &key) const {
  const Section *s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->Keys.find(key);
  return it == s->Keys.end() ? nullptr : &s->Entries[it->second];
}

std::string TIniFile::ReadString(const std::string &section, const std::string &key, const std::string &def) const {
  const Entry *e = FindEntry(section, key);
  return e ? e->Value : def;
}

int32_t TIniFile::ReadInteger(const std::string &section, const std::string &key, int32_t def) const {
  const Entry *e = FindEntry(section, key);
  return e ? TextToIntDef(Trim(e->Value), def) : def;
}

bool TIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string &section, const std::string &key, double def) const {
  const Entry *e = FindEntry(section, key);
  if (!e) return def;
  auto v = TryTextToFloat(Trim(e->Value));
  return v ? double(*v) : def;
}

std::string TIniFile::RefusedWriteReason(const std::string &section, const std::string &key,
                                         const std::string &value) {
  auto breaks = [](const std::string &t) { return t.find_first_of("\r\n") != std::string::npos; };
  auto blankEnds = [](const std::string &t) { return !t.empty() && Trim(t) != t; };
  if (breaks(section) || blankEnds(section)) return "the section name \"" + section + "\" would not read back as it is";
  if (key.empty() || breaks(key) || blankEnds(key) || key.find('=') != std::string::npos || key.front() == '[' ||
      key.front() == ';')
    return "the key name \"" + key + "\" would not read back as it is";
  if (breaks(value)) return "the value of \"" + key + "\" holds a line break";
  return {};
}

void TIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value) {
  if (std::string why = RefusedWriteReason(section, key, value); !why.empty()) {
    if (FRefused.empty()) FRefused = std::move(why);
    return;
  }
  if (const Entry *e = FindEntry(section, key); e && e->Value == value) return;
  FChanges.push_back({TChange::Write, section, key, value});
  Apply(FChanges.back());
}

void TIniFile::Apply(const TChange &c) {
  switch (c.Kind) {
    case TChange::Write: {
      Section *s = FindSection(c.Section);
      if (!s) s = &AddSection(c.Section);
      auto it = s->Keys.find(c.Key);
      if (it != s->Keys.end()) s->Entries[it->second].Value = c.Value;
      else s->Append({c.Key, c.Value, false});
      break;
    }
    case TChange::Delete: {
      Section *s = FindSection(c.Section);
      if (!s) return;
      auto it = s->Keys.find(c.Key);
      if (it == s->Keys.end()) return;
      s->Entries.erase(s->Entries.begin() + std::ptrdiff_t(it->second));
      s->Reindex();
      break;
    }
    case TChange::Erase: {
      auto it = FSectionIndex.find(c.Section);
      if (it == FSectionIndex.end()) return;
      FSections.erase(FSections.begin() + std::ptrdiff_t(it->second));
      ReindexSections();
      break;
    }
  }
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, int32_t value) {
  WriteString(section, key, IntToText(value));
}

void TIniFile::WriteBool(const std::string &section, const std::string &key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string &section, const std::string &key, double value) {
  WriteString(section, key, FloatToText(value));
}

bool TIniFile::SectionExists(const std::string &section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const std::string &section, const std::string &key) const {
  return FindEntry(section, key) != nullptr;
}

void TIniFile::ReadSection(const std::string &section, TStringList &keys) const {
  keys.Clear();
  if (const Section *s = FindSection(section))
    for (const auto &e : s->Entries)
      if (!e.IsComment) keys.Add(e.Key);
}

void TIniFile::ReadSections(TStringList &sections) const {
  sections.Clear();
  for (const auto &s : FSections) sections.Add(s.Name);
}

void TIniFile::ReadSectionValues(const std::string &section, TStringList &lines) const {
  lines.Clear();
  if (const Section *s = FindSection(section))
    for (const auto &e : s->Entries)
      if (!e.IsComment) lines.Add(e.Key + "=" + e.Value);
}

// A removal is kept even when this copy has nothing to remove: the file as
// read again may have it.
void TIniFile::EraseSection(const std::string &section) {
  FChanges.push_back({TChange::Erase, section, "", ""});
  Apply(FChanges.back());
}

void TIniFile::DeleteKey(const std::string &section, const std::string &key) {
  FChanges.push_back({TChange::Delete, section, key, ""});
  Apply(FChanges.back());
}

std::string TIniFile::Text() const { return TextWith("\r\n"); }

std::string TIniFile::TextWith(const std::string &eol) const {
  // The size first: a settings file may be large, and is built in one piece.
  size_t size = 0;
  for (const std::string &line : FPreamble) size += line.size() + eol.size();
  for (const Section &section : FSections) {
    size += section.Name.size() + 2 + 2 * eol.size();
    for (const auto &e : section.Entries) size += e.Key.size() + e.Value.size() + 1 + eol.size();
  }
  std::string out;
  out.reserve(size);
  for (const std::string &line : FPreamble) out.append(line).append(eol);
  for (size_t i = 0; i < FSections.size(); ++i) {
    if (i || !FPreamble.empty()) out += eol;
    out.append("[").append(FSections[i].Name).append("]").append(eol);
    for (const auto &e : FSections[i].Entries) {
      out += e.Key;
      if (!e.IsComment) out.append("=").append(e.Value);
      out += eol;
    }
  }
  return out;
}

std::string TIniFile::FileText() const { return (FByteOrderMark ? "\xEF\xBB\xBF" : "") + TextWith(FLineEnd); }

std::string TIniFile::OversizeReason(size_t bytes) const {
  if ((long long)bytes <= FSizeLimit) return {};
  return "it would be " + IntToText(int64_t(bytes)) + " bytes long, more than a " + FKind + " may hold (at most " +
         IntToText(int64_t(FSizeLimit)) + " bytes)";
}

bool TIniFile::IsCurrent() const { return FileIdentity(FFileName) == FIdentity; }

bool TIniFile::UpdateFile(std::string *error) {
  if (FFileName.empty()) return false;
  if (!FRefused.empty()) {
    if (error) *error = FRefused;
    FRefused.clear();
    return false;
  }
  // Without the lock nothing is written: another writer's change could be
  // lost. The changes stay to be written by the next UpdateFile.
  TFileLock lock(FFileName);
  if (!lock.Held()) {
    if (error) *error = lock.Reason();
    return false;
  }
  // Another writer replaced the file since it was read: its content is
  // taken afresh and only this object's changes are made to it.
  if (!IsCurrent()) {
    std::vector<TChange> changes = std::move(FChanges);
    Load();
    FChanges = std::move(changes);
    for (const TChange &c : FChanges) Apply(c);
  }
  if (!FLoaded) {
    if (error) *error = FReadError.rfind("it is ", 0) == 0 ? FReadError : "it cannot be read (" + FReadError + ")";
    return false;
  }
  // A file its readers would refuse by its size is not written: it stays
  // as it was, and the changes with it.
  const std::string text = FileText();
  if (const std::string why = OversizeReason(text.size()); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  if (!WriteFileSafely(FFileName, text, error)) return false;
  FChanges.clear();
  FIdentity = FileIdentity(FFileName);
  return true;
}
