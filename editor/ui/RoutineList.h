// "Routines List": a pop-up list of the active page's routines for quick
// navigation. Typing letters, digits and "_" narrows the list to routines
// whose name holds the typed text anywhere (ignoring case); Backspace takes
// the last character back; Up and Down move the selection; Enter or a
// double click goes to the routine's line; Esc closes.
//
// The window keeps the model it shows alive (a background parse may replace
// the page's model while the list is open). Its placement and column widths
// live in the main window's settings file, section "frmMain", keys
// "FuncList_*"; read when shown, written when closed.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QTreeWidget;
class TIniFile;
class TElementList;
class TPascalParser30;

class TfrmProcsList : public QDialog {
  Q_OBJECT
public:
  explicit TfrmProcsList(QWidget *parent = nullptr);

  QLineEdit *Edit1 = nullptr;       // the filter (read-only)
  QTreeWidget *ProcLists = nullptr;  // "Routine", "Type", "Line"

  // The model whose routine list is shown (kept alive while shown).
  void SetRoutines(std::shared_ptr<const TPascalParser30> model);
  const TElementList *Routines() const;
  // Where placement and column widths are kept; nullptr: nowhere.
  TIniFile *Settings = nullptr;
  std::string SettingsSection = "frmMain";
  // Moves the active page's editor to a line (centred) and focuses it.
  std::function<void(int line)> GotoLine;

  void Fill(const std::string &filter);
  std::string Filter() const { return FFilter; }
  // Placement and widths from / to Settings.
  void ReadPlacement();
  void WritePlacement();
  // The selected row's line; 0 when none.
  int SelectedLine() const;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool HandleKey(QKeyEvent *event);
  void Select(int row);
  void Choose();

  std::shared_ptr<const TPascalParser30> FModel;
  std::string FFilter;
  bool FPlacementWritten = false;
};
