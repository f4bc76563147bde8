// The configuration flags of the project wizard, free of widgets: the rows
// of a device's configuration list (header rows for the configuration words,
// checkable flag rows below them), the words computed from the checked rows,
// the committed words the HEX writer receives, the "&Default" and
// "C&lear All" rules, the flag schemes of "flags.ini" and the build type's
// debug flags. The wizard window shows this model and forwards its clicks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "linker/unConfigValue.h"
#include "platform/TStringList.h"

class TProjectInfo;

struct TFlagRow {
  std::string Text;
  bool Header = false;  // a configuration word's row: shown as a header, not checkable
  bool Checked = false;
};

// The number part of a row: from its first "$" to the end, else from its
// first "0x", else the whole text.
std::string FlagNumberText(const std::string &row);
// The flag name of a row or of a "DeviceFlags" entry: its text before
// " = " ("_INTOSC" of "_INTOSC = $3FFD"), the whole text when it has none
// (a bare name, as project files written by hand hold them).
std::string FlagRowName(const std::string &row);
// Whether a "DeviceFlags" entry names the row `rowText`: both have the same
// flag name, exactly as to case and blanks.
bool EntryNamesRow(const std::string &entry, const std::string &rowText);

class TWizardFlags {
public:
  std::vector<TFlagRow> Rows;
  std::vector<TConfigValue> ConfigValues;
  // One line per word of ConfigValues: Name + ": 0x" + four hex digits,
  // two for a configuration byte.
  std::vector<std::string> MemoLines;
  // The device's configuration words are bytes (a PIC18 device): each
  // word's value is reduced to 8 bits, else to the 14 bits of a PIC10/12/16
  // word (no flag checked: 0x3FFF, as the chip's erased word reads).
  bool ConfigBytes = false;

  // The rows of a configuration list (TProcessor::GetConfigList): a line
  // that starts with a TAB is a flag row (trimmed), any other a header row.
  // Every row starts unchecked; the words are not recomputed.
  void SetConfigList(const TStringList &lines);
  void Clear() { Rows.clear(); }
  void RecomputeConfigWords();
  // Checks (unchecks) the first row whose text begins with Name (exact
  // case), then recomputes, also when no row matched. False when none did.
  bool CheckFlag(const std::string &name);
  bool UncheckFlag(const std::string &name);
  // The first row beginning with Name; -1 when none.
  int FindFlag(const std::string &name) const;
  // The flag row a project's "DeviceFlags" entry names: the first whose
  // flag name equals the entry's (EntryNamesRow); -1 when none does. A bare
  // name never selects a longer one that begins with it (_INTOSC is not
  // _INTOSCIO).
  int FindEntry(const std::string &entry) const;
  // The non-empty entries of `entries` that name no flag row, in order.
  std::vector<std::string> UnknownEntries(const TStringList &entries) const;
  // The first row whose text equals Text; -1 when none.
  int FindRow(const std::string &text) const;
  void UncheckAll();
  // "&Default": the HS oscillator and the usual "off" flags; recomputes.
  void ApplyDefault();
  // "C&lear All": every row unchecked; recomputes.
  void ClearAll();
  // The checked rows' texts in list order.
  TStringList CheckedFlags() const;

  void CommitConfigValues() { FCommitted = ConfigValues; }
  const std::vector<TConfigValue> &GetConfigValues() const { return FCommitted; }

private:
  bool SetFlag(const std::string &name, bool checked);
  std::vector<TConfigValue> FCommitted;
};

// Whether the name edit takes `key` with `name` as its text: letters,
// digits, "_" and control characters; nothing once the name holds more than
// 30 characters; only a letter as the first character.
bool WizardNameKeyAccepted(const std::string &name, char key);
// The path edit's text after a change: a separator appended when missing.
std::string WizardPathText(const std::string &path);
// "&OK" is enabled exactly when both trimmed texts are non-empty.
bool WizardCanAccept(const std::string &name, const std::string &path);
// Why a new project cannot go to the folder `path`: the message the wizard
// shows when it does not exist, is no folder, or the user cannot write to
// it; "" when it can.
std::string WizardFolderProblem(const std::string &path);
// The root folder of the file system ("/", however written); the wizard
// takes it only when the user says so.
bool IsFileSystemRoot(const std::string &path);
// The question the wizard asks before it takes the root folder.
std::string WizardRootQuestion(const std::string &path);
// The question a new project asks before it replaces the project file
// `file` that exists already (No is its default answer).
std::string WizardProjectExistsQuestion(const std::string &file);
// The index a device combo moves to: the entry after the separator when the
// combo holds more than one entry and `index` is the separator; else index.
int SkipDeviceSeparator(const std::vector<std::string> &items, int index);

// The flag schemes of "flags.ini": one section per scheme with "Count" and
// "value0".."valueN-1" (checked row texts), and "Last"/"value", the index
// of the scheme selected when the wizard was closed with OK.
class TFlagSchemes {
public:
  explicit TFlagSchemes(std::string fileName) : FFileName(std::move(fileName)) {}
  const std::string &FileName() const { return FFileName; }

  // The section names in file order without "Last"; empty when unreadable.
  std::vector<std::string> LoadSchemes() const;
  // Unchecks every row and checks the rows the scheme names (exact text);
  // the words are not recomputed. An empty (trimmed) name does nothing.
  void ApplyScheme(const std::string &name, TWizardFlags &flags) const;
  // Rewrites the scheme's section from the checked rows; a list without
  // rows leaves no section. False when the file could not be written.
  bool SaveScheme(const std::string &name, const TWizardFlags &flags) const;
  // Erases the section; `entries` loses the name, gets "NewScheme" when it
  // is left empty. Returns the index to select (0). Failures are ignored.
  int RemoveScheme(const std::string &name, std::vector<std::string> &entries) const;
  void StoreLastScheme(int index) const;

private:
  std::string FFileName;
};

// Brings the project's build type and the wizard's debug flags in line:
// ICD build (1) checks "_DEBUG_ON" (and "_BKBUG_ON", "_ICPRT_OFF", unchecks
// "_ICPRT_ON" met before it), release (0) unchecks "_DEBUG_ON"; the
// project's DeviceFlags follow (a row counts as listed there when an entry
// names it, bare or whole); the words are committed.
void ApplyBuildType(TWizardFlags &flags, TProjectInfo &project, int32_t buildType);
