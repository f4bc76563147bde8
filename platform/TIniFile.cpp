#include "TIniFile.h"

#include <filesystem>

#include "NumberText.h"
#include "SafeFile.h"
#include "StrUtils.h"

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::error_code ec;
  if (FFileName.empty() || !std::filesystem::exists(FFileName, ec)) return;
  std::string text;
  FLoaded = ReadWholeFile(FFileName, text);
  if (FLoaded) Parse(text);
}

TIniFile TIniFile::FromText(const std::string &text) {
  TIniFile ini("");
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(const std::string &text) {
  FSections.clear();
  Section *current = nullptr;
  for (const std::string &raw : SplitLines(text)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(line.substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) {
        FSections.push_back({name, {}});
        current = &FSections.back();
      }
      continue;
    }
    if (!current) continue;  // text before the first section is not part of any
    if (line.front() == ';') {
      current->Entries.push_back({line, "", true});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      current->Entries.push_back({line, "", true});
      continue;
    }
    current->Entries.push_back({Trim(line.substr(0, eq)), raw.substr(raw.find('=') + 1), false});
  }
}

const TIniFile::Section *TIniFile::FindSection(const std::string &name) const {
  for (const auto &s : FSections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const std::string &name) {
  for (auto &s : FSections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

const TIniFile::Entry *TIniFile::FindEntry(const std::string &section, const std::string &key) const {
  const Section *s = FindSection(section);
  if (!s) return nullptr;
  for (const auto &e : s->Entries)
    if (!e.IsComment && SameText(e.Key, key)) return &e;
  return nullptr;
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
  if (!s) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  for (auto &e : s->Entries)
    if (!e.IsComment && SameText(e.Key, key)) {
      e.Value = value;
      return;
    }
  s->Entries.push_back({key, value, false});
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
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameText(it->Name, section)) {
      FSections.erase(it);
      return;
    }
}

void TIniFile::DeleteKey(const std::string &section, const std::string &key) {
  Section *s = FindSection(section);
  if (!s) return;
  for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
    if (!it->IsComment && SameText(it->Key, key)) {
      s->Entries.erase(it);
      return;
    }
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

bool TIniFile::UpdateFile() const {
  if (FFileName.empty()) return false;
  return WriteFileSafely(FFileName, Text());
}
