#include "TIniFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "NumberText.h"
#include "SafeFile.h"
#include "StrUtils.h"

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  if (FFileName.empty()) return;
  std::error_code ec;
  const bool exists = std::filesystem::exists(FFileName, ec);
  // A file that may be there but cannot even be looked at counts as one
  // that cannot be read.
  if (!exists && !ec) return;
  std::string text;
  errno = 0;
  FLoaded = !ec && ReadWholeFile(FFileName, text);
  if (FLoaded)
    Parse(text);
  else if (ec)
    FReadError = ec.message();
  else
    FReadError = std::strerror(std::filesystem::is_directory(FFileName, ec) ? EISDIR : errno ? errno : EIO);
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
  Section *current = nullptr;
  // A byte order mark before the first section is no part of its name.
  for (const std::string &raw : SplitLines(WithoutByteOrderMark(text))) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(line.substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) current = &AddSection(name);
      continue;
    }
    if (!current) continue;  // text before the first section is not part of any
    if (line.front() == ';') {
      current->Append({line, "", true});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      current->Append({line, "", true});
      continue;
    }
    current->Append({Trim(line.substr(0, eq)), raw.substr(raw.find('=') + 1), false});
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

void TIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value) {
  Section *s = FindSection(section);
  if (!s) s = &AddSection(section);
  auto it = s->Keys.find(key);
  if (it != s->Keys.end()) {
    s->Entries[it->second].Value = value;
    return;
  }
  s->Append({key, value, false});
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

void TIniFile::EraseSection(const std::string &section) {
  auto it = FSectionIndex.find(section);
  if (it == FSectionIndex.end()) return;
  FSections.erase(FSections.begin() + std::ptrdiff_t(it->second));
  ReindexSections();
}

void TIniFile::DeleteKey(const std::string &section, const std::string &key) {
  Section *s = FindSection(section);
  if (!s) return;
  auto it = s->Keys.find(key);
  if (it == s->Keys.end()) return;
  s->Entries.erase(s->Entries.begin() + std::ptrdiff_t(it->second));
  s->Reindex();
}

std::string TIniFile::Text() const {
  std::string out;
  for (size_t i = 0; i < FSections.size(); ++i) {
    if (i) out += "\r\n";
    out += "[" + FSections[i].Name + "]\r\n";
    for (const auto &e : FSections[i].Entries) out += e.IsComment ? e.Key + "\r\n" : e.Key + "=" + e.Value + "\r\n";
  }
  return out;
}

bool TIniFile::UpdateFile(std::string *error) const {
  if (FFileName.empty()) return false;
  if (!FLoaded) {
    if (error) *error = "it cannot be read (" + FReadError + ")";
    return false;
  }
  return WriteFileSafely(FFileName, Text(), error);
}
