// The main window's editor pages and the File and Edit actions on them: a
// tab bar (JvTabBar1) over a page stack (pctrlMain), one TEditorTabSheet
// with its TfrmCodeEditor per open file. OpenFile is the one entry point
// that shows a file (the messages window, find in files and the project
// use it too).
//
// The main window owns one highlighter per language here; pages of ".asm"
// files get the PIC assembly colours, all others the Pascal colours. The
// word helpers (auto-correct list, "AutoComplete.act" templates) are shared
// by all pages. File dialogs and the go-to-line question come through
// replaceable members, so tests answer them.
//
// Saving: every save goes through SavePage, which writes a temporary file
// that keeps the old file's permissions and renames it over the file (the
// file a link points to, for a link); a failure (a read-only file among
// them) leaves the old file and the page modified and shows "File "x" is
// not saved." with the system's reason. A save into the page's own file
// that another program changed since (ChangedOnDiskQuestion) asks first;
// the auto-save leaves such a page to the user's own save.
//
// Closing: a page whose file went from the disk holds the only copy of its
// text and is asked about as a modified page is.
#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileDialogs.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/EditorOptions.h"
#include "editor/ui/KolvaLexer.h"
#include "editor/unEditorTemplates.h"

class QStackedWidget;
class QTabBar;
class TfrmMain;
struct TEditorStatus;

// "File "<file>" is not saved." and, on a line of its own, the reason.
std::string NotSavedText(const std::string &file, const std::string &reason);
// The question before a save over a file another program changed.
std::string ChangedOnDiskQuestion(const std::string &file);

// The Preferences' choices of a first start (until the Preferences dialog
// keeps its own): ASM and LIST files and their options, auto-save, pair and
// bracket highlighting, reload "Ask", auto-correct and auto-complete.
constexpr uint32_t DefaultOptionFlags = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 |
                                        0x4000 | 0x8000;
constexpr int DefaultAutoSaveMinutes = 3;

class TEditorPages : public QObject {
  Q_OBJECT
public:
  explicit TEditorPages(TfrmMain &main);
  ~TEditorPages() override;

  // One highlighter per language; only Pascal and PIC assembly colour pages.
  THighlighter PascalSyn{TLanguage::Pascal}, CSyn{TLanguage::C}, BasicSyn{TLanguage::Basic},
      PicAsmSyn{TLanguage::PicAsm}, DsPicSyn{TLanguage::DsPicAsm};
  TAutoCompleteTemplates AutoComplete;
  TAutoCorrect AutoCorrect;
  std::unique_ptr<TFileDialogs> Dialogs;
  // A page was made (before a file is loaded into it).
  std::function<void(TEditorTabSheet &sheet)> OnNewPage;
  // A page closes (before it goes).
  std::function<void(TEditorTabSheet &sheet)> OnPageClosing;
  // The end of ActivePageChanged: the active page's form, nullptr when none.
  std::function<void(TfrmCodeEditor *page)> OnActivePageChanged;
  // The go-to-line question: the line, 0 for nothing, -1 cancelled.
  std::function<int()> GotoLinePrompt;
  int AutoSaveMinutes = DefaultAutoSaveMinutes;
  // The options of every page's editor (the Preferences' editor options).
  TEditorOptions EditorOptions;

  QTabBar *TabBar() const { return FTabBar; }
  QStackedWidget *PageControl() const { return FPages; }

  void OpenFile(const std::string &fileName);
  TEditorTabSheet *NewEditorPage();
  TfrmCodeEditor *FindEditorPage(const std::string &fileName) const;
  TfrmCodeEditor *FindEditorByName(const std::string &name) const;
  int PageCount() const;
  TEditorTabSheet *Page(int index) const;
  TEditorTabSheet *ActivePage() const;
  TfrmCodeEditor *ActiveEditor() const;
  TEditorControl *ActiveEditorControl() const;
  bool ActiveEditorModified() const;
  void ActivatePage(int index);
  // Many pages opened or closed at once (a project's): while a batch lasts
  // the tab bar is not laid out, a page made current takes no focus and
  // tells the window nothing, and the recent files stay in memory; the end
  // of the last batch lays the tab bar out, activates the current page and
  // writes the recent files once. Batches nest.
  class TBatch {
  public:
    explicit TBatch(TEditorPages &Pages);
    ~TBatch();
    TBatch(const TBatch &) = delete;
    TBatch &operator=(const TBatch &) = delete;

  private:
    TEditorPages &FOwner;
  };
  std::string PageCaption(const TEditorTabSheet *sheet) const { return sheet ? sheet->Caption : ""; }
  void SetPageCaption(TEditorTabSheet *sheet, const std::string &caption);

  void ActNew();
  void ActOpen();
  void ActSave();
  // False when the dialog was cancelled or the save failed.
  bool ActSaveAs();
  bool SaveActivePageAs(const std::string &fileName);
  // Writes the page to `fileName`, which becomes its file (and its tab's
  // caption); false (with the error box) when it could not be written.
  bool SaveEditorAs(TfrmCodeEditor &page, const std::string &fileName);
  int ClosePage();  // 0 closed, 1 failed, 2 cancelled
  void CloseAllPages();
  // 0 all saved, 1 a page stayed modified. A page for which `quiet`
  // answers true shows no box when its save fails: the caller says it.
  int SaveAll(const std::function<bool(const TfrmCodeEditor &page)> &quiet = {});
  bool AnyPageModified() const;
  void AutoSaveTimerTimer();
  void ActivePageChanged();
  void ActGotoLine();
  void RefreshRecentMenus();
  // The main window's close: asks about every modified page; false keeps
  // the window open.
  bool CloseQuery();
  // At the window's first show: colours, recent menus, option flags,
  // auto-save and auto-correct.
  void FormShow();
  // Loads ConfigDir + name + ".col" into all five highlighters.
  bool LoadColourScheme(const std::string &fileName);
  std::string ColourSchemeName() const;
  TEditorStatus Status() const;
  // Arms (or stops) the auto-save timer from OptionFlags.
  void ArmAutoSave();
  // The Preferences on a page: editor options, reload choice, pair and
  // bracket highlighting, comment style and auto-correct case.
  void ApplyPageOptions(TfrmCodeEditor &form);
  // ApplyPageOptions on every page.
  void ApplyPreferences();

private:
  void AttachActions();
  void UpdateTab(TEditorTabSheet *sheet);
  // How a save into the page's own file treats a file another program
  // changed since the page read or wrote it: ask before overwriting it,
  // leave the page unsaved, or (the Save As dialog asked) write.
  enum class TDiskCheck { Ask, Skip, None };
  // A failure is said in a box unless `quiet`.
  bool SavePage(TfrmCodeEditor &page, const std::string &fileName, TDiskCheck check = TDiskCheck::Ask,
                bool quiet = false);
  // Closes a page without a question.
  void DropPage(TEditorTabSheet *sheet);
  void AddRecentFile(const std::string &fileName);
  void RemovePage(TEditorTabSheet *sheet);
  void AutoSaveTick();

  TfrmMain &FMain;
  QTabBar *FTabBar = nullptr;
  QStackedWidget *FPages = nullptr;
  QWidget *FBox = nullptr;
  int FAutoSaveTimer = 0;
  bool FCheckingFile = false;
  // The window's close asks about the pages: no reload check meanwhile.
  bool FClosing = false;
  int FBatch = 0;
  bool FRecentFilesChanged = false;
};
