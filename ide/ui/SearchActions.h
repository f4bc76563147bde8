// The main window's search actions on the active page and Find in Files:
// "&Find..." and "&Replace..." open the page's dialogs with the selected
// text or the word at the caret; "Find &Next" and "Find Previous" repeat the
// last search (during an incremental search both continue it forwards);
// "Incremental Search" turns the page's incremental search on; "Find In
// Files..." shows the dialog with the page's selected text or word, and
// "Search Results" shows or hides the results window.
#pragma once
#include <QObject>
#include <string>

class QWidget;
class TfrmFind;
class TfrmMain;
class TFindTextFrm;

class TSearchActions : public QObject {
  Q_OBJECT
public:
  TSearchActions(TfrmMain &main, TfrmFind &results, TFindTextFrm &dialog);

  // The selected text of the active page, else the word at its caret.
  std::string InitialText() const;
  // The active page's editor goes to `line` (centred, column 1, no
  // selection), then to `column`.
  void GotoLineColumn(int line, int column);
  void ShowResults();
  void FindInFiles();

private:
  void AttachActions();
  TfrmMain &FMain;
  TfrmFind &FResults;
  TFindTextFrm &FDialog;
};

// The start-up windows "frmFind" (the results) and "FindTextFrm" (the
// dialog, which also attaches the search actions).
QWidget *CreateFindResults(TfrmMain &main);
QWidget *CreateFindText(TfrmMain &main);
