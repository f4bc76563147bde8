// Find in Files: the dialog TFindTextFrm ("Find Text") searches the current
// file, all open files or a folder tree for a text, and the results window
// TfrmFind ("Find") lists one row per matching line. Files are searched as
// they are stored on disk (unsaved edits are not searched), on the main
// thread; a folder search pumps events after each file and stops at Cancel.
// Folders are walked following links, each folder once, so a link loop
// ends. Every file (passing the mask) and every folder (when subfolders are
// searched) that is not searched gets a row after the hits that says why:
// a file or folder that cannot be read, a hidden one (its name starts with
// "."), a file that is no regular file (a FIFO, a socket, a device), a link
// that leads nowhere, a Path that is no folder. A file is searched as its
// page holds the text: a UTF-8 file for the text's UTF-8 bytes (in whole
// characters), another for its Latin-1 bytes; a file that cannot hold the
// text (a Latin-1 file, for a character beyond Latin-1) is skipped and said
// in a row of its own. A hit's row shows the line as the file's page shows
// it. A search of folders without a folder searches nothing and says so in
// a row.
//
// The histories and choices are kept in "findfiles.ini" (editor/unTextSearch.h):
// what the user accepted with OK, never choices left by Cancel, Esc or the
// close button, which the dialog drops (it shows what was accepted when it
// opens again).
#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/unTextSearch.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Where a result row points; Line 0 for a file that could not be read,
// and no file for a row that says why nothing was searched.
struct TFindData {
  int Line = 0;    // from 1
  int Column = 0;  // from 1
  std::string FileName;
};

class TfrmFind : public QWidget {
  Q_OBJECT
public:
  explicit TfrmFind(QWidget *parent = nullptr);
  ~TfrmFind() override;

  QTreeWidget *SearchResults = nullptr;

  void ClearResults();
  // A hit; `text` is shown as the file's page shows it (UTF-8, or Latin-1).
  void AddHit(const TFindData &data, const std::string &text, bool utf8 = false);
  // A file that could not be read.
  void AddUnreadable(const std::string &fileName);
  // A file that was not searched, and why.
  void AddSkipped(const std::string &fileName, const std::string &why);
  // Why nothing was searched (no folder was given, a text no file can hold).
  void AddNote(const std::string &text);
  int RowCount() const;
  const TFindData &RowData(int row) const;
  // Opens the row's file at its line and column (the double click).
  void OpenRow(int row);
  // Opens a file in a page (the main window's OpenFile) and moves the caret
  // of the active page (GotoLineColumn).
  std::function<void(const std::string &fileName)> OpenFile;
  std::function<void(int line, int column)> GotoLineColumn;

private:
  std::vector<TFindData> FRows;
};

class TFindTextFrm : public QDialog {
  Q_OBJECT
public:
  // `configDir` holds "findfiles.ini".
  TFindTextFrm(TfrmFind &results, const std::string &configDir, QWidget *parent = nullptr);
  ~TFindTextFrm() override;  // writes "findfiles.ini"

  QTabWidget *PageControl1 = nullptr;
  QComboBox *TextToFindCombo = nullptr, *FileMaskCombo = nullptr, *PathCombo = nullptr;
  QCheckBox *CheckBox2 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr;
  QGroupBox *RadioGroup4 = nullptr;
  QRadioButton *WhereButtons[3] = {};  // current file, all opened files, directories
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button4 = nullptr;  // OK, Cancel, "..."
  std::string ProgramFolder;

  // --- the host (the main window)
  // Whether the main window's Build action is enabled: only then are
  // "C&urrent file" and "&All opened files" offered.
  std::function<bool()> BuildEnabled;
  std::function<std::string()> ActiveFile;                 // '' none
  std::function<std::vector<std::string>()> OpenedFiles;  // in page order
  std::function<void()> ShowResults;
  // Runs pending events during a folder search.
  std::function<void()> Pump;
  // The folder browser of "..."; tests replace it.
  std::function<std::optional<std::string>(const std::string &start)> BrowseFolder;

  int WhereIndex() const;
  void SetWhereIndex(int index);
  // What the dialog shows before each showing (Where and its enabling).
  void PrepareShow();
  // OK: clears the results and runs the search chosen by Where.
  void Search();
  void RunSearch();
  void SearchFolders();
  // Searches one file and adds its rows.
  void JvSearchFile1FindFile(const std::string &fileName);
  bool Searching() const { return FSearching; }
  // The choices and histories as the controls show them.
  TFindFilesSettings Settings() const;
  // What the user accepted (the file's at creation, then each OK's).
  const TFindFilesSettings &AcceptedSettings() const { return FAccepted; }
  // Writes the accepted settings to "findfiles.ini".
  void SaveSettings() const;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void reject() override;

private:
  void LoadSettings();
  // The controls show `s`.
  void ShowSettings(const TFindFilesSettings &s);
  void UpdateWhere();
  void FillCombo(QComboBox &combo, const std::vector<std::string> &items);

  TfrmFind &FResults;
  std::vector<std::string> FUnreadable;
  std::vector<std::pair<std::string, std::string>> FSkipped;  // file, why
  TFindFilesSettings FAccepted;
  bool FSearching = false, FStop = false;
};

// The default items of the mask box.
extern const char *const FindFileMasks[];
extern const int FindFileMaskCount;
// The name filters of a mask text ("*.zeul;*.c"); "*.*" matches every file.
std::vector<std::string> FindMaskFilters(const std::string &masks);
