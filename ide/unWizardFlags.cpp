/*
 * The code turns a device's configuration list into rows that can be checked, and the checked rows
 * into configuration words. SetConfigList fills Rows, flags are then checked by name, by default
 * rules or from a scheme, and RecomputeConfigWords derives ConfigValues and MemoLines from the
 * result. SetConfigList, UncheckAll and ApplyScheme change rows without recomputing, so
 * RecomputeConfigWords must follow them. TFlagSchemes stores sets of checked rows in an INI file,
 * one section per scheme, and ApplyBuildType keeps the rows and the project's DeviceFlags in step.
 * The remaining functions check the wizard's name, folder and device choice.
 */
#include "unWizardFlags.h"

#include <unistd.h>

#include <filesystem>

#include "compiler/IdeClasses.h"
#include "ide/unDeviceList.h"
#include "platform/NumberText.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {
bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// The number of a row as the class library's conversion reads it ("$" and
// "0x" hexadecimal), blanks around it ignored.
std::optional<int32_t> RowNumber(const std::string &row) {
  const std::string text = Trim(FlagNumberText(row));
  if (auto v = TryTextToInt(text)) return v;
  // "$FFFFFFFF"-style texts beyond int32 still read as their bit pattern.
  if (auto v = TryTextToInt64(text); v && *v >= INT32_MIN && *v <= int64_t(UINT32_MAX)) return int32_t(uint32_t(*v));
  // The caller chooses what a missing number means: a header starts from 0, while a checked flag
  // leaves its word alone.
  return std::nullopt;
}

// Removes every entry that names the row `rowText`.
void RemoveAll(TStringList &list, const std::string &rowText) {
  // Going backwards keeps the indexes still to be visited valid after a deletion.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (EntryNamesRow(list[i], rowText)) list.Delete(i);
}
}  // namespace

std::string FlagNumberText(const std::string &row) {
  // "$" wins over "0x" wherever it stands, and only a lower-case "0x" is found. With neither, the
  // whole row is returned and the number conversion decides.
  size_t p = row.find('$');
  if (p == std::string::npos) p = row.find("0x");
  return p == std::string::npos ? row : row.substr(p);
}

std::string FlagRowName(const std::string &row) {
  const size_t p = row.find(" = ");
  return p == std::string::npos ? row : row.substr(0, p);
}

// Only the part before " = " counts, so an entry still names its row when the two numbers differ.
// The empty entry is excluded because it would otherwise match an empty row.
bool EntryNamesRow(const std::string &entry, const std::string &rowText) {
  return !entry.empty() && FlagRowName(entry) == FlagRowName(rowText);
}

// A leading tab marks a flag; any other line, an empty one included, becomes a header. The words
// of the previous list remain in ConfigValues until the next recompute.
void TWizardFlags::SetConfigList(const TStringList &lines) {
  Rows.clear();
  for (int i = 0; i < lines.Count(); ++i) {
    TFlagRow row;
    const std::string &line = lines[i];
    row.Header = line.empty() || line[0] != '\t';
    row.Text = row.Header ? line : Trim(line);
    Rows.push_back(std::move(row));
  }
}

// Relies on row order: a header opens a word, and the flags below it belong to that word until the
// next header. Checked flags before the first header have no word and are skipped.
void TWizardFlags::RecomputeConfigWords() {
  ConfigValues.clear();
  for (const TFlagRow &row : Rows) {
    if (row.Header) {
      const size_t eq = row.Text.find('=');
      ConfigValues.emplace_back(RowNumber(row.Text).value_or(0), -1,
                                Trim(eq == std::string::npos ? row.Text : row.Text.substr(0, eq)));
    } else if (row.Checked && !ConfigValues.empty()) {
      // Each checked flag can only clear bits: a header of $3FFF with flags $3FFB and $3FFE gives
      // $3FFA. The order of the flags therefore does not matter.
      if (auto mask = RowNumber(row.Text)) ConfigValues.back().Value &= *mask;
    }
  }
  MemoLines.clear();
  for (TConfigValue &word : ConfigValues) {
    // Cutting to 8 or 14 bits makes the value fit the 2 or 4 hex digits shown, even when the row's
    // number was negative.
    word.Value &= ConfigBytes ? 0xFF : 0x3FFF;
    MemoLines.push_back(word.Name + ": 0x" + IntToHex(uint32_t(word.Value), ConfigBytes ? 2 : 4));
  }
}

// Matches by prefix and takes the first hit, headers included, so a name that begins several rows
// reaches only the topmost. FindEntry compares whole names and skips headers; FindRow needs the
// complete text.
int TWizardFlags::FindFlag(const std::string &name) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (StartsWith(Rows[i].Text, name)) return int(i);
  return -1;
}

int TWizardFlags::FindEntry(const std::string &entry) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (!Rows[i].Header && EntryNamesRow(entry, Rows[i].Text)) return int(i);
  return -1;
}

std::vector<std::string> TWizardFlags::UnknownEntries(const TStringList &entries) const {
  std::vector<std::string> unknown;
  for (int i = 0; i < entries.Count(); ++i)
    if (!entries[i].empty() && FindEntry(entries[i]) < 0) unknown.push_back(entries[i]);
  return unknown;
}

int TWizardFlags::FindRow(const std::string &text) const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Text == text) return int(i);
  return -1;
}

// The words are recomputed even when no row matches, so the call also brings them up to date after
// direct changes to Rows.
bool TWizardFlags::SetFlag(const std::string &name, bool checked) {
  const int i = FindFlag(name);
  if (i >= 0) Rows[size_t(i)].Checked = checked;
  RecomputeConfigWords();
  return i >= 0;
}

bool TWizardFlags::CheckFlag(const std::string &name) { return SetFlag(name, true); }
bool TWizardFlags::UncheckFlag(const std::string &name) { return SetFlag(name, false); }

// Leaves the words stale so that a caller can check further rows before recomputing once.
void TWizardFlags::UncheckAll() {
  for (TFlagRow &row : Rows) row.Checked = false;
}

void TWizardFlags::ApplyDefault() {
  static const char *const offFlags[] = {"_lvp_off", "_wdt_off", "_wdten_off", "_xinst_off", "_enhcpu_off"};
  for (TFlagRow &row : Rows) {
    const std::string t = LowerCase(row.Text);
    bool on = false;
    // "_hs_" alone would also match texts such as "hspll_hs_", so those two forms are ruled out.
    // They can still be switched on by the list below.
    if (t.find("_hs_") != std::string::npos && t.find("intosc_hs_") == std::string::npos &&
        t.find("hspll_hs_") == std::string::npos) {
      on = true;
    } else {
      for (const char *f : offFlags)
        if (t.find(f) != std::string::npos) on = true;
    }
    // Assigned for each row, so earlier choices are lost, not merged with the defaults.
    row.Checked = on;
  }
  RecomputeConfigWords();
}

void TWizardFlags::ClearAll() {
  UncheckAll();
  RecomputeConfigWords();
}

TStringList TWizardFlags::CheckedFlags() const {
  TStringList list;
  for (const TFlagRow &row : Rows)
    if (row.Checked) list.Add(row.Text);
  return list;
}

// The first character must be a letter. Later keys may also be digits, underscores or control
// characters such as backspace (8).
bool WizardNameKeyAccepted(const std::string &name, char key) {
  const unsigned char c = static_cast<unsigned char>(key);
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (name.size() > 30) return false;
  if (name.empty()) return letter;
  return letter || (c >= '0' && c <= '9') || c == '_' || c < 32;
}

std::string WizardPathText(const std::string &path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

bool WizardCanAccept(const std::string &name, const std::string &path) {
  return !Trim(name).empty() && !Trim(path).empty();
}

// The first check that fails chooses the message, and an empty result means that none did.
// Creating entries in a folder takes search permission as well as write permission, hence both
// access bits.
std::string WizardFolderProblem(const std::string &path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (path.empty() || !std::filesystem::exists(status))
    return "The folder \"" + path + "\" does not exist.";
  if (!std::filesystem::is_directory(status)) return "\"" + path + "\" is not a folder.";
  // The system's own answer: modes, read-only mounts and immutable folders.
  if (access(path.c_str(), W_OK | X_OK) != 0) return "You cannot write to the folder \"" + path + "\".";
  return "";
}

bool IsFileSystemRoot(const std::string &path) {
  if (path.empty()) return false;
  std::error_code ec;
  // The comparison is between the folders themselves, not their spelling, so "/tmp/.." counts as
  // the root. A relative path has no root path and gives false.
  return std::filesystem::equivalent(path, std::filesystem::path(path).root_path(), ec) && !ec &&
         !std::filesystem::path(path).root_path().empty();
}

std::string WizardRootQuestion(const std::string &path) {
  return "\"" + path + "\" is the root folder of the file system.\r\nCreate the project there?";
}

std::string WizardProjectExistsQuestion(const std::string &file) {
  return "Project \"" + file + "\" already exists.\r\nDo you want to replace it?";
}

// Moves a selection off the separator to the item after it. A separator at the end of the list has
// no such item, and its index is returned unchanged.
int SkipDeviceSeparator(const std::vector<std::string> &items, int index) {
  if (items.size() > 1 && index >= 0 && size_t(index) < items.size() && items[size_t(index)] == DeviceListSeparator &&
      size_t(index) + 1 < items.size())
    return index + 1;
  return index;
}

// --- schemes

std::vector<std::string> TFlagSchemes::LoadSchemes() const {
  std::vector<std::string> names;
  TIniFile ini(FFileName);
  if (!ini.Loaded()) return names;
  TStringList sections;
  ini.ReadSections(sections);
  // "Last" holds the index written by StoreLastScheme, not a set of flags.
  for (int i = 0; i < sections.Count(); ++i)
    if (sections[i] != "Last") names.push_back(sections[i]);
  return names;
}

// A blank name leaves the flags untouched, but a name without a section reads a Count of 0 and
// leaves everything unchecked.
void TFlagSchemes::ApplyScheme(const std::string &name, TWizardFlags &flags) const {
  if (Trim(name).empty()) return;
  flags.UncheckAll();
  TIniFile ini(FFileName);
  const int32_t n = ini.ReadInteger(name, "Count", 0);
  // The fixed limit bounds the loop when the file holds a huge Count.
  for (int32_t k = 0; k < n && k < 100000; ++k) {
    const std::string value = ini.ReadString(name, "value" + IntToText(k), "");
    if (value.empty()) continue;
    // Stored text that matches no row of the current device is skipped, so a scheme may apply only
    // in part.
    const int row = flags.FindRow(value);
    if (row >= 0) flags.Rows[size_t(row)].Checked = true;
  }
}

bool TFlagSchemes::SaveScheme(const std::string &name, const TWizardFlags &flags) const {
  TIniFile ini(FFileName);
  if (!ini.Loaded()) return false;
  // Without the erase, a shorter set of flags would leave the old higher-numbered values in the
  // section.
  if (ini.SectionExists(name)) ini.EraseSection(name);
  int32_t n = 0;
  for (const TFlagRow &row : flags.Rows) {
    if (row.Checked) ini.WriteString(name, "value" + IntToText(n++), row.Text);
    // Count follows n row by row, so its last value is the total. Rows with none checked still
    // store 0; an object without rows writes nothing to the section.
    ini.WriteInteger(name, "Count", n);
  }
  return ini.UpdateFile();
}

int TFlagSchemes::RemoveScheme(const std::string &name, std::vector<std::string> &entries) const {
  TIniFile ini(FFileName);
  if (ini.Loaded() && ini.SectionExists(name)) {
    ini.EraseSection(name);
    SaveSettingsFile(ini);
  }
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == name) {
      entries.erase(entries.begin() + std::ptrdiff_t(i));
      break;
    }
  // The list is never left empty, so the returned index 0 always refers to an entry.
  if (entries.empty()) entries.push_back("NewScheme");
  return 0;
}

void TFlagSchemes::StoreLastScheme(int index) const {
  TIniFile ini(FFileName);
  if (!ini.Loaded()) return;
  ini.WriteInteger("Last", "value", index);
  SaveSettingsFile(ini);
}

// --- build type

void ApplyBuildType(TWizardFlags &flags, TProjectInfo &project, int32_t buildType) {
  project.SetBuildType(buildType);
  // An entry with the same name blocks the addition even if its number differs; the stored entry
  // is kept.
  auto addOnce = [&](const std::string &text) {
    for (int i = 0; i < project.DeviceFlags.Count(); ++i)
      if (EntryNamesRow(project.DeviceFlags[i], text)) return;
    project.DeviceFlags.Add(text);
  };
  if (buildType == 1) {
    for (size_t i = 0; i < flags.Rows.size(); ++i) {
      const std::string text = flags.Rows[i].Text;
      if (StartsWith(text, "_DEBUG_ON")) {
        flags.CheckFlag("_DEBUG_ON");
        flags.Rows[i].Checked = true;
        addOnce(text);
        // A "_DEBUG_ON" row ends the scan, so the other flags are handled only when they stand
        // above it or when the device has no such row.
        break;
      }
      if (StartsWith(text, "_BKBUG_ON")) {
        flags.CheckFlag("_BKBUG_ON");
        flags.Rows[i].Checked = true;
        addOnce(text);
      } else if (StartsWith(text, "_ICPRT_OFF")) {
        flags.CheckFlag("_ICPRT_OFF");
        RemoveAll(project.DeviceFlags, text);
      } else if (StartsWith(text, "_ICPRT_ON")) {
        flags.UncheckFlag("_ICPRT_ON");
        RemoveAll(project.DeviceFlags, text);
      }
    }
  } else {
    // Any other build type reverts only the "_DEBUG_ON" flag; the "_BKBUG_ON" and "_ICPRT" rows
    // keep their state.
    const int i = flags.FindFlag("_DEBUG_ON");
    if (i >= 0) {
      flags.UncheckFlag("_DEBUG_ON");
      RemoveAll(project.DeviceFlags, flags.Rows[size_t(i)].Text);
    }
  }
  // The words follow the rows as they now stand (a row checked directly
  // above is already in them: CheckFlag found the same first row).
  flags.RecomputeConfigWords();
  flags.CommitConfigValues();
}
