/*
 * Ties the editor pages to the views of their parsed source: the code explorer, the completion and
 * hint popups, the routine list and Find Declaration. One object, a child of the main window,
 * follows page creation and activation through callbacks and hands the active page's tree and
 * editor to the shared explorer and popups. Answers come from two models: the page's own parser,
 * and the build driver's symbol store. The popup, hint and search code asks for the active page
 * each time it runs, so a change of page needs no rebinding there. The main window's actions and
 * pages must exist before CreateCodeExplorer runs, as the constructor uses both at once.
 */
#include "CodeModelWindows.h"

#include <QAction>
#include <QToolButton>
#include <QTreeWidget>

#include "ActionManager.h"
#include "CompletionPopup.h"
#include "EditorPages.h"
#include "HelpViewer.h"
#include "MainWindow.h"
#include "StartupWindows.h"
#include "ToolWindowsStartup.h"
#include "compiler/IdeClasses.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/CodeExplorer.h"
#include "editor/ui/RoutineList.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

TCodeModelWindows::TCodeModelWindows(TfrmMain &main, TCeForm &explorer)
    : QObject(&main), FMain(main), FExplorer(explorer) {
  FPopups = new TCompletionPopups(main.Clock(), this);
  FPopups->CompletionRowsProvider = [this] {
    TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
    return CompletionRows(page ? &page->GetParser() : nullptr, page ? page->CaretLine() : 0, SymbolTree());
  };
  FPopups->ParamHintProvider = [this](const std::string &line, int column) {
    TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
    return ParamHintScanner(line, column, page ? &page->GetParser() : nullptr, SymbolTree());
  };
  FExplorer.OnLocateDeclaration = [this] {
    if (TfrmCodeEditor *page = FMain.Pages().ActiveEditor()) page->LocateSelectedElement();
  };
  // The QHelp tree's keyword opens its topic in the program's help.
  FExplorer.OnHelpKeyword = [](const std::string &keyword) {
    if (TIdeHelp *help = TIdeHelp::Instance()) help->Viewer.ShowHelp(keyword);
  };
  if (QAction *help = FMain.Actions().Action("actHelp")) {
    FExplorer.SpeedButton3->setDefaultAction(help);
    FExplorer.SpeedButton3->setText(QString());
  }
  // A word hint shows a value of the target as it was: a debugger command
  // takes it away (the next move of the mouse shows the value anew).
  connect(&FMain, &TfrmMain::DebugActionStarted, FPopups, &TCompletionPopups::CloseWordHint);
  connect(&FMain, &TfrmMain::DebugActionEnded, FPopups, &TCompletionPopups::CloseWordHint);
  TEditorPages &pages = FMain.Pages();
  pages.OnNewPage = [this](TEditorTabSheet &sheet) { PageCreated(sheet); };
  pages.OnActivePageChanged = [this](TfrmCodeEditor *page) { ActivePageChanged(page); };
  // Pages opened before the callbacks were set never reached them, so they are caught up here, and
  // the active one is then shown as if it had just been activated.
  for (int i = 0; i < pages.PageCount(); ++i) PageCreated(*pages.Page(i));
  ActivePageChanged(pages.ActiveEditor());
  AttachActions();
}

// Prefers the start-up window; failing that, a list is made once and kept in FOwnList, with the
// main window as parent. The reference is thus valid in either case.
TfrmProcsList &TCodeModelWindows::RoutineList() {
  if (auto *list = qobject_cast<TfrmProcsList *>(StartupWindow("frmProcsList"))) return *list;
  if (!FOwnList) FOwnList = new TfrmProcsList(&FMain);
  return *FOwnList;
}

// The symbol store counts only while its device equals the project's, letter case aside. After a
// change of device the old symbols are withheld until the store's device matches again, so callers
// must expect null at any time.
const TKolvaProcessor *TCodeModelWindows::CompiledUnits() const {
  if (!FMain.BuildDriver || !FMain.BuildDriver->SymbolStore || !FMain.Project) return nullptr;
  const TKolvaProcessor &store = *FMain.BuildDriver->SymbolStore;
  return SameText(store.Device, FMain.Project->Device) ? &store : nullptr;
}

// The tree lives inside the store: the pointer is borrowed and is fetched anew for each request
// rather than kept.
const TElementList *TCodeModelWindows::SymbolTree() const {
  const TKolvaProcessor *store = CompiledUnits();
  return store ? &store->ElementTree : nullptr;
}

void TCodeModelWindows::PageCreated(TEditorTabSheet &sheet) {
  TfrmCodeEditor *page = sheet.CodeEditor;
  if (!page) return;
  page->SetClock(FMain.Clock());
  page->ExpandNewTree = FMain.ExpandCodeExplorer;
  page->OnWordHint = [this](const std::string &word, int x, int y) { EditorWordHint(word, x, y); };
}

void TCodeModelWindows::ActivePageChanged(TfrmCodeEditor *page) {
  QTreeWidget *tree = page ? page->TreeView1.data() : nullptr;
  // Both the remembered tree and the explorer's own are compared: the same tree is not shown
  // twice, yet one the explorer has lost or replaced is put back.
  if (tree != FShownTree || FExplorer.ShownTree() != tree) {
    FShownTree = tree;
    FExplorer.ShowTree(tree);
  }
  FPopups->Attach(page ? page->SynEdit1 : nullptr);
}

void TCodeModelWindows::EditorWordHint(const std::string &word, int x, int y) {
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page) return;
  // The session is passed on only while one is active and the main window has a provider for it;
  // otherwise the hint is worked out from the parser alone.
  const IDebugSessionInfo *session =
      FMain.SessionActive && FMain.DebugSessionInfo ? FMain.DebugSessionInfo() : nullptr;
  const TWordHint hint = WordHintText(word, &page->GetParser(), session);
  if (hint.Action == TWordHint::Close) FPopups->CloseWordHint();
  if (hint.Action == TWordHint::Show) FPopups->ShowWordHint(hint.Text, QPoint(x, y));
}

// ---------------------------------------------------------------- Find Declaration

bool TCodeModelWindows::OpenAt(const std::string &file, int32_t position) {
  // False means only that there was no file name, which lets the caller try its next source.
  if (file.empty()) return false;
  FMain.OpenFile(file);
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  // Another page may be active if the file did not open; its caret must not be moved to a position
  // meant for this file. The result is still true, so the search ends here.
  if (!page || !SameText(page->FullPath, file)) return true;
  const int line = int(uint32_t(position) >> 16), column = position & 0xFFFF;
  page->GotoLineCentred(line);
  page->SetCaret(line, column);
  return true;
}

// Searches from the nearest source outwards and stops at the first hit: the page's model, the
// compiled units, then a unit file. Names are compared without regard to letter case.
void TCodeModelWindows::FindDeclaration() {
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page) return;
  std::string word;
  page->GetWordAtCaret(word);
  if (word.empty()) return;
  // The page's own model, from its last routine to its first.
  const std::shared_ptr<TPascalParser30> model = page->SharedParser();
  // A reference into the model, which the shared pointer above keeps alive even if the page takes
  // a new one meanwhile.
  const TElementList &routines = model->RoutineList;
  for (int i = routines.Count() - 1; i >= 0; --i) {
    const TElement &r = *routines[i];
    if (SameText(r.Name, word)) return page->GotoLineCentred(r.Line);
    for (int j = r.Children.Count() - 1; j >= 0; --j) {
      const TElement &c = *r.Children[j];
      // Registers and unit entries are passed over, so a unit's name falls through to the file
      // search below.
      if (c.IsRegister || c.Kind == ekUnit || !SameText(c.Name, word)) continue;
      page->GotoLineCentred(c.Line);
      return page->SetCaret(c.Line, c.Column);
    }
  }
  // The compiled units, then a unit of that name on the search path (also
  // before the first build).
  const TProjectInfo *project = FMain.Project.get();
  if (!project) return;
  if (const TKolvaProcessor *compiled = CompiledUnits()) {
    const TKolvaProcessor &store = *compiled;
    // Functions go before variables. The stored file name is cut to its last part and looked up on
    // the project's search path, so the source is found where it stands now; if it is not there,
    // the next source is tried.
    if (const TFunction *f = store.FindProcedure(word))
      if (OpenAt(project->FindOnSearchPath(ExtractFileName(f->FileName)), f->DeclPosition)) return;
    if (const TVariable *v = store.FindVariable(word))
      if (OpenAt(project->FindOnSearchPath(ExtractFileName(v->FileName)), v->DeclPosition)) return;
  }
  const std::string unit = project->FindOnSearchPath(word + ".zeul");
  if (unit.empty()) return;
  // Two sources of the unit's name in other letter case: neither is the
  // unit (a build refuses it), so neither is opened for it.
  if (const std::vector<std::string> twins = UnitFileTwins(unit); !twins.empty()) {
    FMain.Presenter().MessageDlg(UnitTwinsText(word, twins) + ".", TMsgKind::Warning, mbOK);
    return;
  }
  FMain.OpenFile(unit);
}

// ---------------------------------------------------------------- actions

void TCodeModelWindows::ToggleRoutineList() {
  TfrmProcsList &list = RoutineList();
  if (list.isVisible()) {
    list.close();
    return;
  }
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page) return;
  list.Settings = &FMain.SettingsIni();
  list.SetRoutines(page->SharedParser());
  // Goes to the page active when a routine is chosen, and gives its editor the focus so that
  // typing continues there.
  list.GotoLine = [this](int line) {
    TfrmCodeEditor *active = FMain.Pages().ActiveEditor();
    if (!active) return;
    active->GotoLineCentred(line);
    active->SynEdit1->setFocus();
  };
  list.show();
  list.raise();
  list.activateWindow();
}

void TCodeModelWindows::AttachActions() {
  TActionManager &a = FMain.Actions();
  a.Attach("actFindDeclaration", [this] { FindDeclaration(); }, [this] { return FMain.Pages().PageCount() > 0; });
  // The list's check mark follows the list; a Routine List without a page
  // to list shows nothing and leaves the mark off.
  QAction *routines = a.Action("actFrmList");
  CheckMarkFollows(routines, &RoutineList());
  a.Attach("actFrmList", [this, routines] {
    ToggleRoutineList();
    if (routines) routines->setChecked(RoutineList().isVisible());
  });
}

// ---------------------------------------------------------------- start-up rows

QWidget *CreateCodeExplorer(TfrmMain &main) {
  // The explorer is returned without a parent, for the caller to place; the TCodeModelWindows
  // needs no pointer kept, since the main window owns it as a child.
  auto *explorer = new TCeForm(main.ExeDir);
  new TCodeModelWindows(main, *explorer);
  return explorer;
}

QWidget *CreateRoutineList(TfrmMain &main) { return new TfrmProcsList(&main); }
