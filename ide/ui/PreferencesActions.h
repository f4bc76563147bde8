// The main window's side of the Preferences and the user tools: "Pre&ferences..."
// (F12) fills, shows and applies TfrmOptionsDlg; the first show takes the
// dialog's settings; the actions T1 .. T5 start the user tools with their
// macros replaced (ide/unUserTools.h).
//
// After an applied dialog the main window takes: the option flags, the
// editor options, the comment style and auto-correct case of every page, the
// auto-correct pairs, the auto-save interval, "AutoComplete.act", the colour
// scheme, the tool actions, the project's search path, the programmer
// choice, "Close when finished" and the build's LIST and BIN choices.
// Preferences is refused while a build runs.
#pragma once
#include <QObject>
#include <string>

class QWidget;
class TfrmMain;
class TfrmOptionsDlg;
struct TToolMacroValues;

class TPreferencesActions : public QObject {
  Q_OBJECT
public:
  TPreferencesActions(TfrmMain &main, TfrmOptionsDlg &dialog);

  void actOptionsExecute();
  // What the main window takes from the dialog at its first show.
  void ApplyAtShow();
  // Starts user tool `slot` (0 .. 4).
  void ExpandToolMacros(int slot);
  // What the macros stand for now.
  TToolMacroValues MacroValues() const;

private:
  void ApplyDialog();
  void TakeFlags();
  void TakeAutoCorrect();
  void UpdateToolAction(int slot, bool withCaption);
  void AttachActions();

  TfrmMain &FMain;
  TfrmOptionsDlg &FDialog;
};

// The start-up window "frmOptionsDlg" with the actions it serves.
QWidget *CreateOptionsDlg(TfrmMain &main);
