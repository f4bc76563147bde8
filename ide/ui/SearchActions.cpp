/*
 * Connects the main window's search actions, the Find in Files dialog and the results window to
 * the active page. The constructor fills the callbacks of both windows, then attaches the actions.
 * InitialText supplies the starting text for Find, Replace and Find in Files alike. CreateFindText
 * needs the results window to be registered already, so "frmFind" has to be created before
 * "FindTextFrm".
 */
#include "SearchActions.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "StartupWindows.h"
#include "editor/ui/FindInFiles.h"

using SB = QsciScintillaBase;

TSearchActions::TSearchActions(TfrmMain &main, TfrmFind &results, TFindTextFrm &dialog)
    : QObject(&main), FMain(main), FResults(results), FDialog(dialog) {
  setObjectName(QStringLiteral("SearchActions"));
  FResults.OpenFile = [this](const std::string &f) { FMain.OpenFile(f); };
  FResults.GotoLineColumn = [this](int line, int column) { GotoLineColumn(line, column); };
  FDialog.BuildEnabled = [this] {
    // The action is read after StateChanged has run; a missing "actBuild" counts as disabled.
    FMain.StateChanged();
    QAction *build = FMain.Actions().Action("actBuild");
    return build && build->isEnabled();
  };
  FDialog.ActiveFile = [this] {
    TfrmCodeEditor *e = FMain.Pages().ActiveEditor();
    return e ? e->FullPath : std::string();
  };
  FDialog.OpenedFiles = [this] {
    std::vector<std::string> files;
    TEditorPages &pages = FMain.Pages();
    // Pages without a code editor are skipped, so the list can be shorter than PageCount().
    for (int i = 0; i < pages.PageCount(); ++i)
      if (TfrmCodeEditor *e = pages.Page(i)->CodeEditor) files.push_back(e->FullPath);
    return files;
  };
  FDialog.ShowResults = [this] { ShowResults(); };
  // AllEvents includes user input, so other actions may run in the middle of the work that calls
  // this.
  FDialog.Pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  AttachActions();
}

std::string TSearchActions::InitialText() const {
  TfrmCodeEditor *e = FMain.Pages().ActiveEditor();
  if (!e) return {};
  QsciScintilla &c = *e->SynEdit1;
  const long start = c.SendScintilla(SB::SCI_GETSELECTIONSTART), end = c.SendScintilla(SB::SCI_GETSELECTIONEND);
  if (end > start) {
    // The pointer leads straight into Scintilla's buffer and holds only until the text changes, so
    // the bytes are copied at once. Their number comes from the positions: a selection from 10 to
    // 14 copies 4 bytes.
    const char *p = reinterpret_cast<const char *>(
        c.SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, long(end - start)));
    return std::string(p, size_t(end - start));
  }
  std::string word;
  e->GetWordAtCaret(word);
  return word;
}

void TSearchActions::GotoLineColumn(int line, int column) {
  TfrmCodeEditor *e = FMain.Pages().ActiveEditor();
  if (!e) return;
  // Comes before SetCaret because it puts the caret in column 1 and would undo the column.
  e->GotoLineCentred(line);
  e->SetCaret(line, column);
  e->SynEdit1->setFocus();
}

void TSearchActions::ShowResults() {
  if (QDockWidget *dock = FMain.ToolWindow(QStringLiteral("frmFind"))) {
    dock->show();
    // show() alone can leave the dock behind another tab of its area; raise() brings its tab to
    // the front.
    dock->raise();
  } else {
    FResults.show();
  }
}

void TSearchActions::FindInFiles() {
  // The page's text as the user reads it (a UTF-8 page's characters).
  if (TfrmCodeEditor *e = FMain.Pages().ActiveEditor())
    FDialog.TextToFindCombo->setEditText(PageText(InitialText(), e->Utf8Text()));
  FDialog.PrepareShow();
  FDialog.show();
  FDialog.raise();
  FDialog.activateWindow();
}

void TSearchActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  auto pages = [this] { return FMain.Pages().PageCount() > 0; };
  // Can be null even when pages() is true, so the handlers test the editor before using it.
  auto page = [this] { return FMain.Pages().ActiveEditor(); };
  a.Attach("actFind", [this, page] {
    if (TfrmCodeEditor *e = page()) e->ShowSearchDialog(false, InitialText());
  }, pages);
  a.Attach("actReplace", [this, page] {
    if (TfrmCodeEditor *e = page()) e->ShowSearchDialog(true, InitialText());
  }, pages);
  // During an incremental search both continue it forwards.
  auto repeat = [this, page](bool backwards) {
    TfrmCodeEditor *e = page();
    if (!e) return;
    if (FMain.IncrementalSearchActive) {
      e->ContinueSearch = true;
      e->RepeatIncrementalSearch();
    } else {
      e->SearchReplace(false, backwards);
    }
  };
  a.Attach("actFindNext", [repeat] { repeat(false); }, pages);
  a.Attach("actFindPrevious", [repeat] { repeat(true); }, pages);
  a.Attach("actIncrementalSearch", [this, page] {
    // While this flag is set, Find Next and Find Previous take the incremental branch above. The
    // text is cleared so that the new search does not go on from an earlier one.
    FMain.IncrementalSearchActive = true;
    FMain.IncrementalSearchText.clear();
    FMain.StatusPanel(1)->setText(QStringLiteral("Searching for:"));
    if (TfrmCodeEditor *e = page()) e->SynEdit1->setFocus();
  });
  a.Attach("actFindInFiles", [this] { FindInFiles(); });
  // "Search Results": the check mark follows the window.
  QAction *view = a.Action("actViewFindInFiles");
  QDockWidget *dock = FMain.ToolWindow(QStringLiteral("frmFind"));
  if (view && dock) {
    view->setChecked(dock->isVisible());
    // Reads isVisible() rather than the signal's argument, which is also false when another tab
    // covers the dock; the check mark stays on in that case.
    connect(dock, &QDockWidget::visibilityChanged, view, [view, dock] { view->setChecked(dock->isVisible()); });
    a.Attach("actViewFindInFiles", [view, dock] { dock->setVisible(view->isChecked()); });
  }
}

QWidget *CreateFindResults(TfrmMain &) { return new TfrmFind; }

QWidget *CreateFindText(TfrmMain &main) {
  auto *results = qobject_cast<TfrmFind *>(StartupWindow("frmFind"));
  // A null result makes CreateStartupWindows pass over the dialog, and the search actions are then
  // not attached.
  if (!results) return nullptr;
  auto *dialog = new TFindTextFrm(*results, main.ConfigDir, &main);
  // Not lost: the object makes the main window its parent and is deleted with it.
  new TSearchActions(main, *results, *dialog);
  return dialog;
}
