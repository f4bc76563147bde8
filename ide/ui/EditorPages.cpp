#include "EditorPages.h"

#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <Qsci/qscicommand.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ActionManager.h"
#include "GotoLine.h"
#include "MainWindow.h"
#include "StartupWindows.h"
#include "StatusText.h"
#include "compiler/IdeClasses.h"
#include "platform/Clock.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {
const char *const OpenFilter = "kolvaPascal Unit (*.zeul)|*.zeul|kolvaPascal (*.zuv)|*.zuv|All Files (*.*)|*.*";
const char *const SaveAsFilter = "kolvaPascal for PIC Unit (*.zeul)|*.zeul|All Files (*.*)|*.*";
const char *const RecentFilesKey = "Software\\Quillmark\\kolvaPascal\\Recent Files";
const char *const RecentMenuPath = "&File/&Recent Files";
const char *const DefaultScheme = "kolvaDream";

std::string Extension(const std::string &fileName) { return LowerCase(ExtractFileExt(fileName)); }

// The edits that an action of the table makes with the editor's own
// command on the same key: that command stays on the key, so the key edits
// as before where the action is off (Del with nothing selected deletes the
// character after the caret).
bool SameEdit(const QString &action, int command) {
  static const std::pair<const char *, QsciCommand::Command> edits[] = {
      {"actUndo", QsciCommand::Undo},         {"actCut", QsciCommand::SelectionCut},
      {"actCopy", QsciCommand::SelectionCopy}, {"actPaste", QsciCommand::Paste},
      {"actSelectAll", QsciCommand::SelectAll}, {"actDelete", QsciCommand::Delete}};
  for (const auto &[name, edit] : edits)
    if (action == QLatin1String(name)) return command == int(edit);
  return false;
}

// The file a page without one is saved to first: its caption, a unit.
std::string UnitFileName(const std::string &caption) {
  return Extension(caption) == ".zeul" ? caption : caption + ".zeul";
}

std::string NameWithoutExtension(const std::string &fileName) {
  return ChangeFileExt(ExtractFileName(fileName), "");
}

// The pages' tab bar: each tab ends in a close mark that closes its page
// (tabCloseRequested). The marks are drawn and clicked here rather than
// being a button widget per tab, whose placement lays out every tab again
// for each tab added: a project of thousands of pages gets its tab bar
// laid out once.
//
// A tab's size depends on its text only (the tabs have no icons), and each
// tab added lays all tabs out: the sizes are kept by text until the font or
// the style changes.
class TPageTabBar : public QTabBar {
public:
  explicit TPageTabBar(QWidget *parent) : QTabBar(parent) { setMouseTracking(true); }

protected:
  QSize tabSizeHint(int index) const override {
    const QString text = tabText(index);
    if (const auto known = FSizes.constFind(text); known != FSizes.constEnd()) return *known;
    QSize size = QTabBar::tabSizeHint(index);
    size.rwidth() += CloseSize().width() + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) / 2;
    FSizes.insert(text, size);
    return size;
  }
  void changeEvent(QEvent *event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FSizes.clear();
    QTabBar::changeEvent(event);
  }
  void initStyleOption(QStyleOptionTab *option, int index) const override {
    QTabBar::initStyleOption(option, index);
    option->rightButtonSize = CloseSize();
  }
  void paintEvent(QPaintEvent *event) override {
    QTabBar::paintEvent(event);
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
      const QRect mark = CloseRect(i);
      if (!mark.isValid() || !event->rect().intersects(mark)) continue;
      QStyleOption o;
      o.initFrom(this);
      o.rect = mark;
      o.state |= QStyle::State_AutoRaise;
      if (i == FHovered) o.state |= QStyle::State_MouseOver | QStyle::State_Raised;
      if (i == FPressed && i == FHovered) o.state |= QStyle::State_Sunken;
      if (i == currentIndex()) o.state |= QStyle::State_Selected;
      style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &o, &painter, this);
    }
  }
  void mousePressEvent(QMouseEvent *event) override {
    FPressed = event->button() == Qt::LeftButton ? MarkAt(event->position().toPoint()) : -1;
    if (FPressed >= 0) {
      update(CloseRect(FPressed));
      return;
    }
    QTabBar::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (FPressed < 0) return QTabBar::mouseReleaseEvent(event);
    const int pressed = FPressed;
    FPressed = -1;
    if (event->button() == Qt::LeftButton && MarkAt(event->position().toPoint()) == pressed)
      emit tabCloseRequested(pressed);
    update();
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    const int hovered = MarkAt(event->position().toPoint());
    if (hovered != FHovered) {
      FHovered = hovered;
      update();
    }
    if (FPressed < 0) QTabBar::mouseMoveEvent(event);
  }
  void leaveEvent(QEvent *event) override {
    FHovered = -1;
    update();
    QTabBar::leaveEvent(event);
  }

private:
  QSize CloseSize() const {
    return {style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this)};
  }
  QRect CloseRect(int index) const {
    if (index < 0 || index >= count()) return {};
    QStyleOptionTab option;
    initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_TabBarTabRightButton, &option, this);
  }
  int MarkAt(const QPoint &point) const {
    const int index = tabAt(point);
    return index >= 0 && CloseRect(index).contains(point) ? index : -1;
  }
  int FHovered = -1, FPressed = -1;
  mutable QHash<QString, QSize> FSizes;
};
}  // namespace

TEditorPages::TEditorPages(TfrmMain &main) : QObject(&main), FMain(main) {
  for (THighlighter *h : {&PascalSyn, &CSyn, &BasicSyn, &PicAsmSyn, &DsPicSyn}) h->setParent(this);
  Dialogs = std::make_unique<TQtFileDialogs>(&main);
  GotoLinePrompt = [this] {
    auto *dialog = qobject_cast<TfrmGotoLine *>(StartupWindow("frmGotoLine"));
    if (dialog) return dialog->Ask();
    TfrmGotoLine own(&FMain);
    return own.Ask();
  };

  // The tab bar above the page stack, inside the editor area.
  QWidget *area = main.EditorArea();
  auto *layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FBox = new QWidget(area);
  FBox->setObjectName(QStringLiteral("EditorPages"));
  auto *box = new QVBoxLayout(FBox);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  FTabBar = new TPageTabBar(FBox);
  FTabBar->setObjectName(QStringLiteral("JvTabBar1"));
  FTabBar->setDocumentMode(true);
  FTabBar->setExpanding(false);
  FTabBar->setContextMenuPolicy(Qt::CustomContextMenu);
  FPages = new QStackedWidget(FBox);
  FPages->setObjectName(QStringLiteral("pctrlMain"));
  box->addWidget(FTabBar);
  box->addWidget(FPages, 1);
  layout->addWidget(FBox);
  FBox->hide();
  connect(FTabBar, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index < FPages->count() && FPages->currentIndex() != index) {
      FPages->setCurrentIndex(index);
      if (FBatch > 0) return;
      ActivePageChanged();
      FMain.StateChanged();
    }
  });
  // The page menu opens at the selected tab's bottom-right corner.
  connect(FTabBar, &QTabBar::customContextMenuRequested, this, [this](const QPoint &pos) {
    const int index = FTabBar->tabAt(pos);
    if (index >= 0) FTabBar->setCurrentIndex(index);
    if (FTabBar->currentIndex() < 0) return;
    FMain.Actions().PageContextMenu()->popup(FTabBar->mapToGlobal(FTabBar->tabRect(FTabBar->currentIndex()).bottomRight()));
  });
  // A tab's close mark closes that page (it becomes the active one first).
  connect(FTabBar, &QTabBar::tabCloseRequested, this, [this](int index) {
    ActivatePage(index);
    ClosePage();
  });

  // "AutoComplete.act" of the user's folder (seeded from the defaults).
  AutoComplete.LoadFromFile(main.ConfigDir + "AutoComplete.act");
  main.OpenFileHandler = [this](const std::string &f) { OpenFile(f); };
  main.ActiveEditorStatus = [this] { return Status(); };
  main.ActivePageChanged = [this] { ActivePageChanged(); };
  AttachActions();
}

TEditorPages::~TEditorPages() { FMain.Clock().Cancel(FAutoSaveTimer); }

// --- pages

int TEditorPages::PageCount() const { return FPages->count(); }

TEditorTabSheet *TEditorPages::Page(int index) const { return qobject_cast<TEditorTabSheet *>(FPages->widget(index)); }

TEditorTabSheet *TEditorPages::ActivePage() const { return qobject_cast<TEditorTabSheet *>(FPages->currentWidget()); }

TfrmCodeEditor *TEditorPages::ActiveEditor() const {
  TEditorTabSheet *p = ActivePage();
  return p ? p->CodeEditor : nullptr;
}

TEditorControl *TEditorPages::ActiveEditorControl() const {
  TEditorTabSheet *p = ActivePage();
  return p ? p->SynEdit : nullptr;
}

bool TEditorPages::ActiveEditorModified() const {
  TfrmCodeEditor *e = ActiveEditor();
  return e && e->Modified();
}

TfrmCodeEditor *TEditorPages::FindEditorPage(const std::string &fileName) const {
  for (int i = 0; i < PageCount(); ++i)
    if (TfrmCodeEditor *e = Page(i)->CodeEditor; e && !e->FullPath.empty() && SameText(e->FullPath, fileName)) return e;
  return nullptr;
}

TfrmCodeEditor *TEditorPages::FindEditorByName(const std::string &name) const {
  for (int i = 0; i < PageCount(); ++i)
    if (TfrmCodeEditor *e = Page(i)->CodeEditor; e && SameText(e->ShortName, name)) return e;
  return nullptr;
}

void TEditorPages::ActivatePage(int index) {
  if (index < 0 || index >= PageCount()) return;
  FPages->setCurrentIndex(index);
  // The tab bar follows at the end of a batch (making a tab current lays
  // out the tabs that changed).
  if (FBatch > 0) return;
  FTabBar->setCurrentIndex(index);
  if (TEditorControl *c = ActiveEditorControl()) c->setFocus();
  ActivePageChanged();
  FMain.StateChanged();
}

// While the pages' box is hidden, the tab bar only notes that its layout is
// due and a page made current lays out nothing around it. The page stack
// turns its updates off and on around each change of its current page,
// which walks every page's widgets: off for the whole batch, it does not.
TEditorPages::TBatch::TBatch(TEditorPages &Pages) : FOwner(Pages) {
  if (FOwner.FBatch++ > 0) return;
  FOwner.FBox->hide();
  FOwner.FPages->setUpdatesEnabled(false);
}

TEditorPages::TBatch::~TBatch() {
  TEditorPages &p = FOwner;
  if (--p.FBatch > 0) return;
  p.FPages->setUpdatesEnabled(true);
  p.FTabBar->setCurrentIndex(p.FPages->currentIndex());
  p.FBox->setVisible(p.PageCount() > 0);
  if (p.FRecentFilesChanged) {
    p.FRecentFilesChanged = false;
    TRegistry registry;
    p.FMain.RecentFiles.SaveToRegistry(registry, RecentFilesKey);
    p.RefreshRecentMenus();
  }
  if (p.PageCount() > 0)
    p.ActivatePage(p.FPages->currentIndex());
  else
    p.FMain.StateChanged();
}

void TEditorPages::UpdateTab(TEditorTabSheet *sheet) {
  const int index = FPages->indexOf(sheet);
  if (index < 0) return;
  const bool modified = sheet->CodeEditor && sheet->CodeEditor->Modified();
  // The Modified mark: a star after the caption.
  FTabBar->setTabText(index, QString::fromLocal8Bit((sheet->Caption + (modified ? " *" : "")).c_str()));
  FTabBar->setTabToolTip(index, QString::fromLocal8Bit(
                                    (sheet->CodeEditor && !sheet->CodeEditor->FullPath.empty() ? sheet->CodeEditor->FullPath
                                                                                               : sheet->Caption)
                                        .c_str()));
}

void TEditorPages::SetPageCaption(TEditorTabSheet *sheet, const std::string &caption) {
  if (!sheet) return;
  sheet->Caption = caption;
  UpdateTab(sheet);
}

TEditorTabSheet *TEditorPages::NewEditorPage() {
  auto *sheet = new TEditorTabSheet(FPages);
  ++FMain.PageCounter;
  auto *form = new TfrmCodeEditor(sheet);
  sheet->layout()->addWidget(form);
  sheet->CodeEditor = form;
  sheet->SynEdit = form->SynEdit1;
  form->SetHighlighter(&PascalSyn);
  form->Presenter = &FMain.Presenter();
  form->ApplicationTitle = ApplicationTitle;
  form->AutoCorrect = &AutoCorrect;
  form->AutoComplete = &AutoComplete;
  // The window's actions own their keys in the page too: the editor's own
  // commands on those keys go (Ctrl+L cuts no line where it opens the
  // Routine List), but for the same edits the actions make.
  form->SynEdit1->ActionKey = [this](QKeyCombination key) { return FMain.Actions().ActionOfKey(key) != nullptr; };
  form->SynEdit1->ReleaseCommands([this](QKeyCombination key, int command) {
    const QAction *action = FMain.Actions().ActionOfKey(key);
    return action && !SameEdit(action->objectName(), command);
  });
  form->SynEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(form->SynEdit1, &QWidget::customContextMenuRequested, this, [this, form](const QPoint &pos) {
    FMain.Actions().EditorContextMenu()->popup(form->SynEdit1->mapToGlobal(pos));
  });
  ApplyPageOptions(*form);
  // Incremental search: the main window's mode and text, panel 1 shows it.
  form->IncrementalSearchActive = &FMain.IncrementalSearchActive;
  form->IncrementalSearchText = &FMain.IncrementalSearchText;
  form->OnIncrementalSearch = [this](const std::string &text) {
    FMain.StatusPanel(1)->setText(QStringLiteral("Searching for: ") + QString::fromStdString(text));
  };
  // The debugger front binds the gutter click (toggle breakpoint).
  form->OnModifiedChanged = [this, sheet](bool) {
    UpdateTab(sheet);
    if (FBatch == 0) FMain.StateChanged();
  };
  // A character the page cannot hold, refused: the word goes to the status
  // bar's free room.
  form->OnTextRefused = [this](const std::string &reason) {
    FMain.statusBar()->showMessage(QString::fromStdString(reason), 10000);
  };
  // The page's file went and the user let the page go: it closes once the
  // check that asked has returned.
  form->OnCloseWithoutQuestion = [this, page = QPointer<TEditorTabSheet>(sheet)] {
    QMetaObject::invokeMethod(
        this,
        [this, page] {
          if (page) DropPage(page);
        },
        Qt::QueuedConnection);
  };
  if (OnNewPage) OnNewPage(*sheet);
  const int index = FPages->addWidget(sheet);
  FTabBar->insertTab(index, QString());
  if (FBatch == 0) FBox->show();
  FPages->setCurrentIndex(index);
  return sheet;
}

void TEditorPages::ApplyPageOptions(TfrmCodeEditor &form) {
  form.AutoCorrectCase = FMain.Settings.AutoCorrectCase;
  form.SetCommentStyle(FMain.CommentStyle);
  const uint32_t flags = FMain.OptionFlags;
  if (flags & 0x400) form.ReloadOption = 0;
  if (flags & 0x800) form.ReloadOption = 1;
  if (flags & 0x1000) form.ReloadOption = 2;
  form.HighlightPairs = flags & 0x100;
  form.HighlightBrackets = flags & 0x200;
  EditorOptions.Apply(*form.SynEdit1);
  form.UpdateHighlights();
}

void TEditorPages::ApplyPreferences() {
  for (int i = 0; i < PageCount(); ++i)
    if (TfrmCodeEditor *e = Page(i)->CodeEditor) ApplyPageOptions(*e);
}

void TEditorPages::OpenFile(const std::string &fileName) {
  if (Extension(fileName) == ".zuv") {
    // A running build uses the open project: no other one opens meanwhile.
    // The project's opening closes the open one and its pages once it has
    // read the new file (a file it cannot read closes nothing).
    if (!FMain.BuildInProgress && FMain.LoadProjectHandler) FMain.LoadProjectHandler(fileName);
    return;
  }
  if (TfrmCodeEditor *existing = FindEditorPage(fileName)) {
    for (int i = 0; i < PageCount(); ++i)
      if (Page(i)->CodeEditor == existing) ActivatePage(i);
  } else {
    // Something there that is no file (a FIFO, a device, a loop of links)
    // is no missing file either: it is said as what it is.
    bool missing = false;
    const std::string kind = NonRegularFileReason(fileName, &missing);
    const bool exists = !missing;
    std::string bytes;
    // A file that is there but cannot be read opens no page: a blank page
    // saved over it would destroy it. A FIFO is never opened to wait on it.
    std::string why;
    if (exists && !ReadRegularFile(fileName, bytes, why)) {
      // A folder keeps the system's words; a loop of links is said as what
      // it is rather than as "Too many levels of symbolic links".
      if (!kind.empty() && why != std::strerror(EISDIR)) why = kind;
      FMain.Presenter().MessageDlg("Error opening \"" + fileName + "\"." + (why.empty() ? "" : "\r\n" + why),
                                   TMsgKind::Error, mbOK);
      return;
    }
    TEditorTabSheet *sheet = NewEditorPage();
    TfrmCodeEditor &form = *sheet->CodeEditor;
    if (exists) {
      const std::string ext = Extension(fileName);
      if (ext == ".asm") {
        form.SetHighlighter(&PicAsmSyn);
        EditorOptions.Apply(*form.SynEdit1);
      }
      form.LoadFromFile(fileName);
      form.SetFileName(fileName);
      if (ext == ".qdm" || ext == ".asm") form.SetReadOnly(true);
      sheet->Caption = form.ShortName;
      if (FMain.Project && FMain.Project->OtherFiles.IndexOf(fileName) < 0) {
        FMain.Project->OtherFiles.Add(fileName);
        FMain.Project->Modified = 1;
      }
    } else {
      form.NewFile();
      sheet->Caption = NameWithoutExtension(fileName);
    }
    UpdateTab(sheet);
    form.SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE, long(QsciScintillaBase::CARETSTYLE_LINE));
    ActivatePage(FPages->indexOf(sheet));
    form.RefreshGutter();
  }
  AddRecentFile(fileName);
}

void TEditorPages::AddRecentFile(const std::string &fileName) {
  FMain.RecentFiles.Add(fileName);
  FRecentFilesChanged = FBatch > 0;
  if (FRecentFilesChanged) return;
  TRegistry registry;
  FMain.RecentFiles.SaveToRegistry(registry, RecentFilesKey);
  RefreshRecentMenus();
}

void TEditorPages::RefreshRecentMenus() {
  QMenu *menu = FMain.Actions().Menu(RecentMenuPath);
  if (!menu) return;
  menu->clear();
  const std::vector<std::string> &items = FMain.RecentFiles.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string path = items[i];
    QAction *a = menu->addAction(QString::fromLocal8Bit(("&" + std::to_string(i) + ": " + path).c_str()));
    a->setObjectName(QStringLiteral("Action%1").arg(i + 1));
    connect(a, &QAction::triggered, this, [this, path] { FMain.OpenFile(path); });
  }
  menu->setEnabled(!items.empty());
}

// --- saving

std::string NotSavedText(const std::string &file, const std::string &reason) {
  return "File \"" + file + "\" is not saved." + (reason.empty() ? "" : "\r\n" + reason);
}

std::string ChangedOnDiskQuestion(const std::string &file) {
  return "\"" + file + "\" was changed on the disk by another program since it was read or saved here.\r\n\r\n" +
         "Do you want to save the page's text over it? What the other program wrote is then lost.";
}

bool TEditorPages::SavePage(TfrmCodeEditor &page, const std::string &fileName, TDiskCheck check, bool quiet) {
  const std::string target = fileName.empty() ? page.FullPath : fileName;
  // A save into the page's own file looks at the file first: another
  // program's text is never overwritten without a question.
  if (check != TDiskCheck::None && !page.FullPath.empty() && target == page.FullPath && page.FileChangedOnDisk()) {
    if (check == TDiskCheck::Skip) return false;
    if (FMain.Presenter().AskAboutText(ChangedOnDiskQuestion(target), TMsgKind::Warning, mbYes | mbNo | mbDefaultNo,
                                       TModalResult::No) != TModalResult::Yes)
      return false;
  }
  if (page.SaveToFile(target)) {
    if (!quiet)
      FMain.Presenter().MessageDlg(NotSavedText(target, page.SaveError()), TMsgKind::Error, mbOK, "Error saving file");
    return false;
  }
  if (TEditorTabSheet *sheet = qobject_cast<TEditorTabSheet *>(page.parentWidget())) UpdateTab(sheet);
  FMain.StateChanged();
  return true;
}

void TEditorPages::ActNew() {
  TEditorTabSheet *sheet = NewEditorPage();
  sheet->Caption = "Unit" + std::to_string(FMain.PageCounter) + ".zeul";
  sheet->CodeEditor->NewFile();
  sheet->CodeEditor->SetModified(true);
  UpdateTab(sheet);
  ActivatePage(FPages->indexOf(sheet));
}

void TEditorPages::ActOpen() {
  // Filter 0 is "Open Project"'s request for the projects' filter (the
  // second); any other run starts with the units' (the first).
  Dialogs->FilterIndex = Dialogs->FilterIndex == 0 ? 2 : 1;
  const std::vector<std::string> files = Dialogs->OpenFiles("Open", OpenFilter);
  TBatch batch(*this);
  for (const std::string &f : files) FMain.OpenFile(f);
}

void TEditorPages::ActSave() {
  TfrmCodeEditor *e = ActiveEditor();
  if (!e) return;
  if (!e->FullPath.empty())
    SavePage(*e, e->FullPath);
  else
    ActSaveAs();
}

bool TEditorPages::ActSaveAs() {
  TEditorTabSheet *sheet = ActivePage();
  if (!sheet) return false;
  const std::optional<std::string> chosen =
      Dialogs->SaveFile("Save " + sheet->Caption + " as", SaveAsFilter, sheet->Caption, ".zeul");
  if (!chosen) return false;
  // The dialog asked before a file is replaced.
  if (!SavePage(*sheet->CodeEditor, *chosen, TDiskCheck::None)) return false;
  SetPageCaption(sheet, sheet->CodeEditor->ShortName);
  return true;
}

bool TEditorPages::SaveActivePageAs(const std::string &fileName) {
  // The page takes the file's name as its caption, as Save As gives it.
  TfrmCodeEditor *e = ActiveEditor();
  return e && SaveEditorAs(*e, fileName);
}

bool TEditorPages::SaveEditorAs(TfrmCodeEditor &page, const std::string &fileName) {
  if (!SavePage(page, fileName)) return false;
  if (auto *sheet = qobject_cast<TEditorTabSheet *>(page.parentWidget())) SetPageCaption(sheet, page.ShortName);
  return true;
}

int TEditorPages::SaveAll(const std::function<bool(const TfrmCodeEditor &page)> &quiet) {
  FMain.AutoSaveBusy = true;
  for (int i = PageCount() - 1; i >= 0; --i) {
    TfrmCodeEditor *e = Page(i)->CodeEditor;
    if (!e->Modified()) continue;
    if (!e->FullPath.empty()) {
      SavePage(*e, e->FullPath, TDiskCheck::Ask, quiet && quiet(*e));
    } else {
      ActivatePage(i);
      ActSaveAs();
    }
  }
  FMain.AutoSaveBusy = false;
  int result = FMain.SaveProjectHandler ? FMain.SaveProjectHandler() : 0;
  for (int i = 0; i < PageCount(); ++i)
    if (Page(i)->CodeEditor->Modified()) return result + 1;
  return result;
}

bool TEditorPages::AnyPageModified() const {
  if (PageCount() == 0) return false;
  for (int i = 0; i < PageCount(); ++i)
    if (Page(i)->CodeEditor->Modified()) return true;
  return FMain.Project && FMain.Project->Modified;
}

// While "Save All" is enabled: every modified page that has a file, and a
// modified project. A page without a file waits for the user's own Save
// (a Save As dialog of its own would take the keys being typed), and the
// tick skips its turn while a dialog or a question is open: the answer
// (No to "Do you want to save changes") must find the file as it was.
void TEditorPages::AutoSaveTimerTimer() {
  if (FMain.AutoSaveBusy || FMain.DialogOpen() || !AnyPageModified()) return;
  FMain.AutoSaveBusy = true;
  for (int i = PageCount() - 1; i >= 0; --i) {
    TfrmCodeEditor *e = Page(i)->CodeEditor;
    // A file another program changed waits for the user's own save, which
    // asks.
    if (e->Modified() && !e->FullPath.empty()) SavePage(*e, e->FullPath, TDiskCheck::Skip);
  }
  if (FMain.Project && FMain.Project->Modified && FMain.SaveProjectHandler) FMain.SaveProjectHandler();
  FMain.AutoSaveBusy = false;
}

void TEditorPages::ArmAutoSave() {
  FMain.Clock().Cancel(FAutoSaveTimer);
  FAutoSaveTimer = 0;
  if (FMain.OptionFlags & 0x80) AutoSaveTick();
}

void TEditorPages::AutoSaveTick() {
  FAutoSaveTimer = FMain.Clock().After(Milliseconds(int64_t(AutoSaveMinutes) * 60000), [this] {
    AutoSaveTimerTimer();
    AutoSaveTick();
  });
}

// --- closing

void TEditorPages::RemovePage(TEditorTabSheet *sheet) {
  const int index = FPages->indexOf(sheet);
  if (index < 0) return;
  if (OnPageClosing) OnPageClosing(*sheet);
  FPages->removeWidget(sheet);
  FTabBar->removeTab(index);
  sheet->deleteLater();
  sheet->hide();
  if (PageCount() == 0) {
    FBox->hide();
    FMain.EditorArea()->update();
  } else {
    ActivatePage(std::max(0, FTabBar->currentIndex()));
  }
}

int TEditorPages::ClosePage() {
  TEditorTabSheet *sheet = ActivePage();
  if (!sheet) return 1;
  TfrmCodeEditor &e = *sheet->CodeEditor;
  // A page whose file went holds the only copy of its text.
  if (e.Modified() || e.FileGone()) {
    const std::string name = e.FullPath.empty() ? sheet->Caption : e.FullPath;
    // The page asked about is in view, also in a batch.
    const bool hidden = FBox->isHidden();
    if (hidden) FBox->show();
    const TModalResult answer = FMain.Presenter().AskAboutText(
        "Do you want to save changes to " + name, TMsgKind::Confirmation, mbYes | mbNo | mbCancel, TModalResult::Cancel);
    if (hidden && FBatch > 0) FBox->hide();
    if (answer == TModalResult::Yes) {
      if (!e.FullPath.empty()) {
        if (!SavePage(e, e.FullPath)) return 1;
      } else {
        const std::optional<std::string> chosen =
            Dialogs->SaveFile("Save " + sheet->Caption + " as", SaveAsFilter, UnitFileName(sheet->Caption), ".zeul");
        if (!chosen) return 2;
        if (!SavePage(e, *chosen)) return 1;
      }
    } else if (answer != TModalResult::No) {
      return 2;
    }
  }
  DropPage(sheet);
  return 0;
}

void TEditorPages::DropPage(TEditorTabSheet *sheet) {
  if (FPages->indexOf(sheet) < 0) return;
  TfrmCodeEditor &e = *sheet->CodeEditor;
  if (FMain.Project && !e.FullPath.empty()) {
    for (int i = FMain.Project->OtherFiles.Count() - 1; i >= 0; --i)
      if (SameText(FMain.Project->OtherFiles[i], e.FullPath)) {
        FMain.Project->OtherFiles.Delete(i);
        FMain.Project->Modified = 1;
      }
  }
  RemovePage(sheet);
  if (FBatch == 0) FMain.StateChanged();
}

void TEditorPages::CloseAllPages() {
  if (FMain.CloseProjectHandler) FMain.CloseProjectHandler();
  TBatch batch(*this);
  while (PageCount() > 0) {
    ActivatePage(PageCount() - 1);
    if (ClosePage() != 0) break;
  }
}

bool TEditorPages::CloseQuery() {
  // The pages are asked about as they are (a page whose file went among
  // them): no reload check while each comes into view.
  struct TRestore {
    bool &Flag;
    bool Was;
    ~TRestore() { Flag = Was; }
  } restore{FClosing, FClosing};
  FClosing = true;
  for (int i = PageCount() - 1; i >= 0; --i) {
    TEditorTabSheet *sheet = Page(i);
    TfrmCodeEditor &e = *sheet->CodeEditor;
    if (!e.Modified() && !e.FileGone()) continue;
    ActivatePage(i);
    const std::string name = e.FullPath.empty() ? sheet->Caption : e.FullPath;
    const TModalResult answer = FMain.Presenter().AskAboutText(
        "Do you want to save changes to " + name, TMsgKind::Confirmation, mbYes | mbNo | mbCancel, TModalResult::Cancel);
    if (answer == TModalResult::No) continue;
    if (answer != TModalResult::Yes) return false;
    if (!e.FullPath.empty()) {
      if (!SavePage(e, e.FullPath)) return false;
    } else if (!ActSaveAs()) {
      return false;
    }
  }
  return true;
}

// --- page change, status

void TEditorPages::ActivePageChanged() {
  TfrmCodeEditor *e = ActiveEditor();
  if (FCheckingFile) return;
  if (e && !FClosing && !(FMain.OptionFlags & 0x1000)) {
    // The reload question may run an event loop: no second check meanwhile.
    FCheckingFile = true;
    e->CheckFileChanged();
    FCheckingFile = false;
  }
  // The explorer tree and the completion binding.
  if (OnActivePageChanged) OnActivePageChanged(ActiveEditor());
}

TEditorStatus TEditorPages::Status() const {
  TEditorStatus s;
  TfrmCodeEditor *e = ActiveEditor();
  if (!e) return s;
  s.Exists = true;
  s.Line = e->CaretLine();
  s.Column = e->CaretColumn();
  s.Modified = e->Modified();
  s.ReadOnly = e->ReadOnly();
  s.InsertMode = e->InsertMode();
  s.FileName = e->FullPath;
  return s;
}

void TEditorPages::ActGotoLine() {
  if (!ActiveEditor() || !GotoLinePrompt) return;
  const int line = GotoLinePrompt();
  // OK with an empty edit or 0 moves nothing.
  if (line > 0 && ActiveEditor()) ActiveEditor()->GotoLineCentred(line);
}

// --- first show

std::string TEditorPages::ColourSchemeName() const {
  TIniFile options(FMain.ConfigDir + "options.ini");
  const std::string name = Trim(options.ReadString("frmOptionsDlg", "cbColorScheme.Text", DefaultScheme));
  return name.empty() ? DefaultScheme : name;
}

bool TEditorPages::LoadColourScheme(const std::string &fileName) {
  TColorScheme scheme;
  if (!scheme.LoadFromFile(fileName)) return false;
  for (THighlighter *h : {&PascalSyn, &CSyn, &BasicSyn, &DsPicSyn, &PicAsmSyn}) h->LoadScheme(scheme);
  // Special comments of listings take the Pascal strings' colours.
  const int str = PascalSyn.AttributeIndex("String"), special = PicAsmSyn.AttributeIndex("Special Comment");
  if (str >= 0 && special >= 0) {
    TSchemeAttribute a = PicAsmSyn.Attribute(special);
    a.Background = PascalSyn.Attribute(str).Background;
    a.Foreground = PascalSyn.Attribute(str).Foreground;
    PicAsmSyn.SetAttribute(special, a);
  }
  return true;
}

void TEditorPages::FormShow() {
  // 2: the colour scheme.
  LoadColourScheme(FMain.ConfigDir + ColourSchemeName() + ".col");
  // 3: the recent files.
  RefreshRecentMenus();
  // 4: option flags and the auto-save timer.
  if (FMain.OptionFlags == 0) FMain.OptionFlags = DefaultOptionFlags;
  ArmAutoSave();
  // 5: auto-correct (its list comes with the code model).
  AutoCorrect.Enabled = FMain.OptionFlags & 0x4000;
}

// --- actions

void TEditorPages::AttachActions() {
  TActionManager &a = FMain.Actions();
  auto pages = [this] { return PageCount() > 0; };
  auto editor = [this] { return ActiveEditorControl() != nullptr; };
  auto selection = [this] {
    TEditorControl *c = ActiveEditorControl();
    return c && c->hasSelectedText();
  };
  a.Attach("actNew", [this] { ActNew(); });
  a.Attach("actFileOpen", [this] { ActOpen(); });
  a.Attach("actSave", [this] { ActSave(); }, [this] {
    const bool enabled = ActiveEditorModified();
    if (enabled) FMain.CompiledMark = FMain.ProgrammedMark = false;
    return enabled;
  });
  a.Attach("actSaveAs", [this] { ActSaveAs(); }, pages);
  a.Attach("actSaveAll", [this] { SaveAll(); }, [this] { return AnyPageModified(); });
  a.Attach("actClose", [this] { ClosePage(); }, pages);
  a.Attach("actCloseAll", [this] { CloseAllPages(); }, pages);
  a.Attach("actUndo", [this] { ActiveEditorControl()->undo(); }, [this] {
    TEditorControl *c = ActiveEditorControl();
    return c && c->isUndoAvailable();
  });
  a.Attach("actRedo", [this] { ActiveEditorControl()->redo(); }, [this] {
    TEditorControl *c = ActiveEditorControl();
    return c && c->isRedoAvailable();
  });
  a.Attach("actCut", [this] { ActiveEditorControl()->cut(); }, selection);
  a.Attach("actCopy", [this] { ActiveEditorControl()->copy(); }, selection);
  a.Attach("actDelete", [this] { ActiveEditorControl()->removeSelectedText(); }, selection);
  a.Attach("actPaste", [this] { ActiveEditorControl()->paste(); }, [this] {
    TEditorControl *c = ActiveEditorControl();
    return c && c->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0;
  });
  a.Attach("actSelectAll", [this] { ActiveEditorControl()->selectAll(); }, editor);
  a.Attach("actComment", [this] { ActiveEditor()->CommentSelection(); }, pages);
  a.Attach("actUncomment", [this] { ActiveEditor()->UncommentSelection(); }, pages);
  a.Attach("actGotoDelimiter", [this] { ActiveEditor()->GotoMatchingDelimiter(); }, pages);
  a.Attach("actSelectDelimiter", [this] { ActiveEditor()->SelectToMatchingDelimiter(); }, pages);
  a.Attach("actGotoLine", [this] { ActGotoLine(); }, editor);
  a.Attach("actViewAssembly", [this] { FMain.OpenFile(FMain.Project->AsmFile); }, [this] {
    std::error_code ec;
    return FMain.Project && !FMain.Project->AsmFile.empty() && fs::is_regular_file(FMain.Project->AsmFile, ec);
  });
}
