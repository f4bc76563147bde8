#include "unProjectFile.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "compiler/unSearchPathRules.h"
#include "ide/unWizardFlags.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/SavedItems.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {

void ReadCountedList(const TIniFile &ini, const std::string &section, TStringList &list, bool unique = false) {
  int32_t count = ini.ReadInteger(section, "Count", 0);
  // Longer lists are refused when the file is read (ProjectContentProblem).
  for (int32_t i = 0; i < count && i < MaxProjectListValues; ++i) {
    std::string value = ini.ReadString(section, "Value" + IntToText(i), "");
    if (unique && list.IndexOf(value) >= 0) continue;
    list.Add(value);
  }
}

// The list's Count and values; the values of a longer list written before
// go, so the section holds only what Count says.
void WriteCountedList(TIniFile &ini, const std::string &section, const TStringList &list) {
  TStringList keys;
  ini.ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i) {
    const std::string &key = keys[i];
    if (key.size() <= 5 || !SameText(key.substr(0, 5), "Value")) continue;
    const auto index = TryTextToInt(key.substr(5));
    if (index && *index >= list.Count() && key.substr(5) == IntToText(*index)) ini.DeleteKey(section, key);
  }
  ini.WriteInteger(section, "Count", list.Count());
  for (int i = 0; i < list.Count(); ++i) ini.WriteString(section, "Value" + IntToText(i), list[i]);
}

std::string ReadWithFallback(const TIniFile &ini, const std::string &section, const std::string &oldSection,
                             const std::string &oldKey, const std::string &def) {
  std::string v = ini.ReadString(section, "Value", "");
  return v.empty() ? ini.ReadString(oldSection, oldKey, def) : v;
}

// Folders of a project file may come from the other system, whose separator
// is "\"; on this one "\" may be part of a folder's name, so a folder that
// exists as written is taken as written. One trailing separator is kept.
std::string NormaliseFolder(std::string folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    for (char &c : folder)
      if (c == '\\') c = '/';
  return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

}  // namespace

std::string ProjectDescriptionText(const std::string &Text) {
  std::string line = Text;
  for (char &c : line)
    if (((unsigned char)c < 0x20 && c != '\t') || c == 0x7F) c = ' ';
  return line;
}

std::string ProjectTextProblem(std::string_view Bytes) {
  // A UTF-8 byte order mark, as some editors write one, is no content.
  Bytes = WithoutByteOrderMark(Bytes);
  int line = 1;
  bool seenContent = false;
  for (size_t i = 0; i < Bytes.size();) {
    // One line: up to its CR LF, LF or CR.
    size_t end = i;
    while (end < Bytes.size() && Bytes[end] != '\r' && Bytes[end] != '\n') ++end;
    const std::string_view text = Bytes.substr(i, end - i);
    for (char c : text) {
      const unsigned char b = (unsigned char)c;
      if ((b < 0x20 && b != '\t') || b == 0x7F)
        return "line " + IntToText(line) + " holds the control byte $" + IntToHex(b, 2);
    }
    const std::string_view trimmed = TrimView(text);
    // Keys before the first section belong to none: a file that begins
    // with text is no INI file, let alone a project.
    if (!seenContent && !trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
      if (trimmed.front() != '[')
        return "line " + IntToText(line) + " is neither a section nor a comment";
      seenContent = true;
    }
    // A section's name ends with its "]": without one the file was cut (or
    // damaged) inside the header, and what follows it would be read into the
    // section before.
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() != ']')
      return "line " + IntToText(line) + " is a section header cut short";
    // Every line of a project file ends with a line end: a last line without
    // one was cut somewhere inside, its value perhaps with it.
    if (end == Bytes.size() && !trimmed.empty())
      return "its last line (line " + IntToText(line) + ") has no line end: the file was cut short";
    i = end;
    if (i < Bytes.size() && Bytes[i] == '\r') ++i;
    if (i < Bytes.size() && Bytes[i] == '\n') ++i;
    ++line;
  }
  if (seenContent) return {};
  return Trim(std::string(Bytes)).empty() ? "it is empty" : "it holds no section";
}

namespace {

// The sections a project file holds and the keys each must have when it is
// there: a section without them was cut short.
struct TKeyedSection {
  const char *Section;
  const char *Keys[2];
};
constexpr TKeyedSection KeyedSections[] = {
    {"DeviceName", {"Value"}},     {"DeviceClock", {"Value"}},         {"MainUnit", {"Value"}},
    {"BuildSimDebug", {"Build", "SimDebug"}}, {"TabIndex", {"Value"}}, {"EEPROMinfo", {"isused"}},
    {"Description", {"Value"}},    {"Device", {"Device"}},             {"Clock", {"Clock"}},
    {"Main Unit", {"Main Unit"}},
};
constexpr const char *CountedSections[] = {"DeviceFlags", "ProjectFiles", "OtherFiles", "SearchPath"};

// Longest device name a project may hold: the names are "P" and a part
// number; a longer one is damage, not a device.
constexpr size_t MaxDeviceNameLength = 64;
// Longest file name a file system holds: a main unit's name is one.
constexpr size_t MaxUnitNameLength = 255;

// Why a parsed project file lacks what a project needs ("" when it has it
// all): a known section without its keys, a counted list with fewer values
// than its Count, no device, no main unit, a name no file or device has.
std::string ProjectContentProblem(const TIniFile &ini) {
  for (const TKeyedSection &s : KeyedSections) {
    if (!ini.SectionExists(s.Section)) continue;
    for (const char *key : s.Keys)
      if (key && !ini.ValueExists(s.Section, key))
        return std::string("the section [") + s.Section + "] is cut short: it has no " + key;
  }
  for (const char *section : CountedSections) {
    if (!ini.SectionExists(section)) continue;
    if (!ini.ValueExists(section, "Count")) return std::string("the section [") + section + "] is cut short: it has no Count";
    const auto count = TryTextToInt(Trim(ini.ReadString(section, "Count", "")));
    if (!count || *count < 0)
      return std::string("the section [") + section + "] has the Count \"" +
             ReadableName(ini.ReadString(section, "Count", ""), 40) + "\", which is no number of entries";
    if (*count > MaxProjectListValues)
      return std::string("the section [") + section + "] has the Count " + IntToText(*count) +
             ", more values than a project may hold (at most " + IntToText(MaxProjectListValues) + ")";
    // Stops at the first value missing: the cost is that of the values there.
    for (int32_t i = 0; i < *count; ++i)
      if (!ini.ValueExists(section, "Value" + IntToText(i)))
        return std::string("the section [") + section + "] is cut short: its Count is " + IntToText(*count) +
               " but it has no Value" + IntToText(i);
  }
  const std::string device = Trim(ReadWithFallback(ini, "DeviceName", "Device", "Device", ""));
  if (device.empty()) return "it names no device";
  if (device.size() > MaxDeviceNameLength)
    return "its device name of " + IntToText(int64_t(device.size())) +
           " characters (\"" + ReadableName(device, 40) + "\") is no device";
  std::string mainUnit = ReadWithFallback(ini, "MainUnit", "Main Unit", "Main Unit", "");
  if (mainUnit.empty() && ini.ReadInteger("ProjectFiles", "Count", 0) > 0)
    mainUnit = ini.ReadString("ProjectFiles", "Value0", "");
  if (Trim(mainUnit).empty()) return "it names no main unit";
  if (mainUnit.size() > MaxUnitNameLength)
    return "its main unit's name of " + IntToText(int64_t(mainUnit.size())) +
           " characters is longer than a file name can be";
  return {};
}

// "it is a FIFO, ..." as a sentence of its own.
std::string Sentence(std::string text) {
  text = SentenceCase(text);
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

enum class TProjectBytes { Read, Missing, Unreadable, TooLarge };

// The bytes of a project file. Nothing is read from what is no regular file
// (a FIFO is never opened, so nothing waits on it) nor from a file far
// larger than any project: `Why` says what it is.
TProjectBytes ReadProjectBytes(const std::string &FileName, std::string &Bytes, std::string &Why) {
  Bytes.clear();
  bool missing = false;
  Why = NonRegularFileReason(FileName, &missing);
  if (missing) return TProjectBytes::Missing;
  if (!Why.empty()) return TProjectBytes::Unreadable;
  const auto tooLarge = [&Why](uintmax_t bytes) {
    Why = "it cannot be read as a project: it holds " + IntToText(int64_t(bytes)) +
          " bytes, more than a project file holds (at most " + IntToText(int64_t(MaxProjectFileBytes)) + ")";
    return TProjectBytes::TooLarge;
  };
  std::error_code ec;
  if (const uintmax_t size = std::filesystem::file_size(FileName, ec); !ec && size > MaxProjectFileBytes)
    return tooLarge(size);
  std::string error;
  if (!ReadRegularFile(FileName, Bytes, error)) {
    Why = error.rfind("it is ", 0) == 0 ? error : "it cannot be read (" + error + ")";
    return TProjectBytes::Unreadable;
  }
  // A file that grew meanwhile.
  if (Bytes.size() > MaxProjectFileBytes) {
    const size_t read = Bytes.size();
    Bytes = std::string();
    return tooLarge(read);
  }
  return TProjectBytes::Read;
}

// Why the bytes of a project file are no project, "" when they are one.
std::string BytesProblem(const std::string &Bytes) {
  std::string problem = ProjectTextProblem(Bytes);
  if (problem.empty()) problem = ProjectContentProblem(TIniFile::FromText(Bytes));
  return problem.empty() ? problem : "it cannot be read as a project: " + problem;
}

}  // namespace

std::string ProjectFileProblem(const std::string &FileName, bool &Missing) {
  std::string bytes, why;
  Missing = false;
  switch (ReadProjectBytes(FileName, bytes, why)) {
    case TProjectBytes::Missing: Missing = true; return {};
    case TProjectBytes::Unreadable:
    case TProjectBytes::TooLarge: return why;
    case TProjectBytes::Read: break;
  }
  return BytesProblem(bytes);
}

namespace {
// The project just read, as the items its next save compares with.
void KeepReadItems(TProjectInfo &Project, int32_t TabIndex);
}  // namespace

TProjectReadResult ReadProjectFile(const std::string &FileName, TProjectInfo &Project, const std::string &DataRoot,
                                   TProjectFileExtras &Extras, std::string &Message) {
  std::error_code ec;
  std::string bytes, why;
  switch (ReadProjectBytes(FileName, bytes, why)) {
    case TProjectBytes::Missing:
      Message = "File \"" + ReadableName(FileName) + "\" was not found.";
      return prMissing;
    case TProjectBytes::Unreadable:
    case TProjectBytes::TooLarge:
      // Something is there that no project can be read from: said as what
      // it is.
      Message = "Error opening \"" + ReadableName(FileName) + "\".\r\n" + Sentence(why);
      return prUnreadable;
    case TProjectBytes::Read: break;
  }
  // A file that cannot be read as a project opens nothing: as a default
  // project it would be written over at the next save or build.
  if (const std::string problem = ProjectTextProblem(bytes); !problem.empty()) {
    Message = "Error opening \"" + ReadableName(FileName) + "\".\r\nIt cannot be read as a project: " + problem + ".";
    return prUnreadable;
  }
  const TIniFile ini = TIniFile::FromText(bytes);
  bytes = std::string();  // parsed: the copy goes
  // A project that lacks a part opens nothing either: opened, it would be
  // built and saved without that part, written over the file.
  if (const std::string problem = ProjectContentProblem(ini); !problem.empty()) {
    Message = "Error opening \"" + ReadableName(FileName) + "\".\r\nIt cannot be read as a project: " + problem + ".";
    return prUnreadable;
  }
  Project.IdeDir = IncludeTrailingPathDelimiter(DataRoot);
  Project.SetProjectFile(FileName);
  Project.ProjectName = ChangeFileExt(ExtractFileName(FileName), "");

  Project.SetDevice(ReadWithFallback(ini, "DeviceName", "Device", "Device", "P30F2010"));
  LoadProjectSearchPath(Project.SearchPaths, DataRoot, Project.Device, Project.ProjectDir);

  std::string clock = Trim(ReadWithFallback(ini, "DeviceClock", "Clock", "Clock", "10.0"));
  // A clock is a frequency: a negative value, an infinity or "NAN" would
  // build with delays and baud rates computed from nonsense.
  auto mhz = TryTextToFloat(clock);
  if (!mhz || !std::isfinite(double(*mhz)) || *mhz < 0) {
    Message = "Error opening \"" + ReadableName(FileName) + "\".\r\nThe device clock \"" + ReadableName(clock) +
              "\" is not a frequency in MHz.";
    return prUnreadable;
  }
  Project.SetClock(double(*mhz));
  Project.MainUnit = ReadWithFallback(ini, "MainUnit", "Main Unit", "Main Unit", "");
  Project.Description = ini.ReadString("Description", "Value", "");

  ReadCountedList(ini, "DeviceFlags", Project.DeviceFlags);
  ReadCountedList(ini, "ProjectFiles", Project.ProjectFiles);
  if (Project.MainUnit.empty() && Project.ProjectFiles.Count() > 0) Project.MainUnit = Project.ProjectFiles[0];
  ReadCountedList(ini, "OtherFiles", Project.OtherFiles);
  TStringList folders;
  ReadCountedList(ini, "SearchPath", folders);
  // The folders met so far, under the search path's own comparison key, so a
  // long list costs no search per folder.
  std::unordered_set<std::string> seen;
  for (int i = 0; i < Project.SearchPaths.Count(); ++i) seen.insert(SearchFolderKey(Project.SearchPaths[i]));
  for (int i = 0; i < folders.Count(); ++i) {
    std::string folder = NormaliseFolder(folders[i]);
    if (!folder.empty() && seen.insert(SearchFolderKey(folder)).second) Project.SearchPaths.Add(folder);
  }
  Project.SetBuildType(ini.ReadInteger("BuildSimDebug", "Build", 0) == 1 ? 1 : 0);
  Project.SetDebuggerType(ini.ReadInteger("BuildSimDebug", "SimDebug", 0) == 1 ? 1 : 0);

  // Open files that no longer exist leave the list.
  for (int i = Project.OtherFiles.Count() - 1; i >= 0; --i) {
    const std::string &f = Project.OtherFiles[i];
    if (f.empty() || !std::filesystem::exists(f, ec)) Project.OtherFiles.Delete(i);
  }
  Extras.TabIndex = ini.ReadInteger("TabIndex", "Value", -1);
  Project.UseEepromFile = ini.ReadBool("EEPROMinfo", "isused", false) ? 1 : 0;
  Project.Modified = 0;
  KeepReadItems(Project, Extras.TabIndex);
  return prOk;
}

namespace {

// The items of one save (a key, or a whole counted list, as text; Items),
// written into Ini unless Before holds the same text for them (nothing is
// written without an Ini), with the first write that would not read back
// as it was written (a value holding a line break).
struct TProjectWriter : TSavedItems {
  TIniFile *Ini = nullptr;
  std::string Refused;
  // Whether the item `name` holding `text` is to be written.
  bool Changed(const std::string &name, std::string text) {
    const bool changed = TSavedItems::Changed(name, std::move(text));
    return Ini && changed;
  }
  void String(const std::string &Section, const std::string &Key, const std::string &Value) {
    if (!Changed(Section + "/" + Key, Value)) return;
    if (Refused.empty()) Refused = TIniFile::RefusedWriteReason(Section, Key, Value);
    Ini->WriteString(Section, Key, Value);
  }
  void Integer(const std::string &Section, const std::string &Key, int32_t Value) {
    String(Section, Key, IntToText(Value));
  }
  void List(const std::string &Section, const TStringList &List) {
    if (!Changed(Section, ListText(List))) return;
    WriteList(Section, List);
  }
  // A list of configuration flags, a set by their flag names: into a
  // project on disk go only the flags this window checked or unchecked
  // since it last read or wrote the file; the flags another window checked
  // or unchecked meanwhile (an ICD build's debug flag, say) stay as it left
  // them.
  void FlagList(const std::string &Section, const TStringList &List) {
    const auto was = Before ? Before->find(Section) : TItems::const_iterator();
    if (!Changed(Section, ListText(List))) return;
    if (!Before || was == Before->end()) return WriteList(Section, List);
    const TStringList before = ListFromText(was->second);
    const auto names = [](const TStringList &list, const std::string &entry) {
      for (int i = 0; i < list.Count(); ++i)
        if (FlagRowName(list[i]) == FlagRowName(entry)) return true;
      return false;
    };
    TStringList flags;
    ReadCountedList(*Ini, Section, flags);
    for (int i = flags.Count() - 1; i >= 0; --i)
      if (names(before, flags[i]) && !names(List, flags[i])) flags.Delete(i);
    for (int i = 0; i < List.Count(); ++i)
      if (!names(before, List[i]) && !names(flags, List[i])) flags.Add(List[i]);
    WriteList(Section, flags);
  }

private:
  static std::string ListText(const TStringList &List) {
    std::string text = IntToText(List.Count());
    size_t size = text.size();
    for (int i = 0; i < List.Count(); ++i) size += List[i].size() + 1;
    text.reserve(size);
    for (int i = 0; i < List.Count(); ++i) text.append("\n").append(List[i]);
    return text;
  }
  static TStringList ListFromText(const std::string &Text) {
    TStringList list;
    for (size_t at = Text.find('\n'); at != std::string::npos;) {
      const size_t next = Text.find('\n', at + 1);
      list.Add(Text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
    return list;
  }
  void WriteList(const std::string &Section, const TStringList &List) {
    for (int i = 0; i < List.Count() && Refused.empty(); ++i)
      Refused = TIniFile::RefusedWriteReason(Section, "Value" + IntToText(i), List[i]);
    WriteCountedList(*Ini, Section, List);
  }
};

void WriteProject(TProjectWriter &w, TProjectInfo &Project, bool RestoreOpenFiles, int32_t TabIndex) {
  w.String("DeviceName", "Value", Project.Device);
  w.String("DeviceClock", "Value", FloatToText(Project.Clock));
  w.String("MainUnit", "Value", Project.MainUnit);
  w.FlagList("DeviceFlags", Project.DeviceFlags);
  w.Integer("BuildSimDebug", "Build", Project.BuildType);
  w.Integer("BuildSimDebug", "SimDebug", Project.DebuggerType);
  w.List("ProjectFiles", Project.ProjectFiles);
  if (!RestoreOpenFiles) Project.OtherFiles.Clear();
  w.List("OtherFiles", Project.OtherFiles);
  if (TabIndex >= 0) w.Integer("TabIndex", "Value", TabIndex);
  w.List("SearchPath", Project.SearchPaths);
  w.String("EEPROMinfo", "isused", Project.UseEepromFile != 0 ? "1" : "0");
  // A project without a description keeps a file without the section.
  const std::string description = ProjectDescriptionText(Project.Description);
  if (w.Changed("Description/Value", description) && (!description.empty() || w.Ini->SectionExists("Description")))
    w.String("Description", "Value", description);
}

// What this object wrote to or read from its file: the items of its save,
// kept to be compared with at the next save.
void KeepFileItems(TProjectInfo &Project, std::map<std::string, std::string> &&Items) {
  if (Project.FileItemsOf != Project.ProjectFile) Project.FileItems.clear();
  for (auto &[name, text] : Items) Project.FileItems.insert_or_assign(name, std::move(text));
  Project.FileItemsOf = Project.ProjectFile;
}

void KeepReadItems(TProjectInfo &Project, int32_t TabIndex) {
  TProjectWriter w;  // no file: the items are only taken
  WriteProject(w, Project, true, TabIndex);
  Project.FileItems.clear();
  KeepFileItems(Project, std::move(w.Items));
}

}  // namespace

bool WriteProjectFile(TProjectInfo &Project, bool RestoreOpenFiles, int32_t TabIndex, std::string &Message,
                      std::string *Replaced) {
  if (Replaced) Replaced->clear();
  if (Project.ProjectFile.empty()) return true;
  const std::string &file = Project.ProjectFile;
  const auto failed = [&](const std::string &why) {
    Message = "Error writing to \"" + file + "\"." + (why.empty() ? "" : "\r\n" + Sentence(why));
    return false;
  };
  // No other writer of the file between the look at it and the rename of
  // the new one.
  TFileLock lock(file);
  // Without the lock nothing is written, the whole project afresh neither:
  // another writer's change could be lost.
  if (!lock.Held()) return failed(lock.Reason());
  // What is on disk: a project (the writes go into it, so that what other
  // programs keep there stays), nothing, or no project any more (damaged,
  // cut short, another kind of file put in its place), which no write goes
  // into: the whole project is written afresh.
  std::string bytes, why, damage;
  const TProjectBytes there = ReadProjectBytes(file, bytes, why);
  switch (there) {
    case TProjectBytes::Missing: break;
    case TProjectBytes::Unreadable: return failed(why);  // a FIFO, a folder, no permission: nothing is written
    case TProjectBytes::TooLarge: damage = why; break;
    case TProjectBytes::Read: damage = BytesProblem(bytes); break;
  }
  bytes = std::string();
  // A project on disk takes only the items this object changed since it
  // last read or wrote that file: what another window saved meanwhile
  // stays. A new file, and one written afresh, takes them all.
  const bool merge = there == TProjectBytes::Read && damage.empty();
  TProjectWriter w;
  w.Before = merge && Project.FileItemsOf == Project.ProjectFile ? &Project.FileItems : nullptr;
  if (merge) {
    TIniFile ini(file);
    ini.SetSizeLimit(MaxProjectFileBytes, "project file");
    w.Ini = &ini;
    WriteProject(w, Project, RestoreOpenFiles, TabIndex);
    if (!w.Refused.empty()) return failed(w.Refused);
    // Nothing changed since: nothing is written.
    if (ini.Modified() && !ini.UpdateFile(&why)) return failed(why);
  } else {
    TIniFile ini = TIniFile::FromText("");
    ini.SetSizeLimit(MaxProjectFileBytes, "project file");
    w.Ini = &ini;
    WriteProject(w, Project, RestoreOpenFiles, TabIndex);
    if (!w.Refused.empty()) return failed(w.Refused);
    const std::string text = ini.Text();
    if (const std::string large = ini.OversizeReason(text.size()); !large.empty()) return failed(large);
    if (!WriteFileSafely(file, text, &why)) return failed(why);
    if (Replaced) *Replaced = damage;
  }
  KeepFileItems(Project, std::move(w.Items));
  Project.Modified = 0;
  return true;
}
