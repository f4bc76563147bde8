/*
 * Shows the help's pages and routes help requests to them. A request reaches TIdeHelp::HtmlHelp,
 * which creates the window when needed and passes the request on; the window loads the help file,
 * then picks a page by contents, topic, keyword or context number. Page changes made by the window
 * go through ShowPage, and the browser's sourceChanged signal then updates the current page, the
 * tree selection and the title, so Back and Forward keep them in step too. F1 is caught by an
 * event filter on the application, which looks up a keyword and hands it to the viewer.
 */
#include "HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <filesystem>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "ide/unTextActions.h"

namespace fs = std::filesystem;

const char *const HelpKeywordProperty = "helpKeyword";

namespace {

// Set by the constructor and cleared by the destructor of the same object; Instance returns it.
TIdeHelp *TheHelp = nullptr;

// Contents and index entries both keep their page under this role, as a path relative to the help
// folder with an optional "#anchor".
const int PageRole = Qt::UserRole + 1;

bool IsExternal(const QUrl &url) {
  const QString s = url.scheme().toLower();
  return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto") ||
         s == QLatin1String("ftp");
}

// The page's file inside `folder`; "" when it lies outside or is missing.
std::string PageFile(const std::string &folder, const std::string &page) {
  // Both paths are made canonical before they are compared, so links and ".." are resolved first.
  // With the folder /h, the page "../x.htm" becomes /x.htm, whose relative path starts with ".."
  // and is refused. An empty page names the folder itself, which is no regular file, and gives ""
  // as well.
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  const fs::path file = fs::weakly_canonical(fs::path(folder) / page, ec);
  if (ec || !fs::is_regular_file(file, ec)) return {};
  const auto rel = file.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return {};
  return file.string();
}

}  // namespace

// --- THelpWindow

THelpWindow::THelpWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("kolvaPascal for PIC Help"));
  OpenExternal = [](const QUrl &url) { QDesktopServices::openUrl(url); };

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("HelpToolBar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  layout->addWidget(bar);

  auto *split = new QSplitter(this);
  layout->addWidget(split, 1);
  Tabs = new QTabWidget(split);
  Tabs->setObjectName(QStringLiteral("HelpTabs"));
  ContentsTree = new QTreeWidget(Tabs);
  ContentsTree->setObjectName(QStringLiteral("HelpContents"));
  ContentsTree->setHeaderHidden(true);
  Tabs->addTab(ContentsTree, QStringLiteral("&Contents"));

  auto *indexPage = new QWidget(Tabs);
  auto *indexLayout = new QVBoxLayout(indexPage);
  indexLayout->addWidget(new QLabel(QStringLiteral("Type in the keyword to find:"), indexPage));
  IndexEdit = new QLineEdit(indexPage);
  IndexEdit->setObjectName(QStringLiteral("HelpIndexEdit"));
  IndexEdit->setClearButtonEnabled(true);
  indexLayout->addWidget(IndexEdit);
  IndexList = new QListWidget(indexPage);
  IndexList->setObjectName(QStringLiteral("HelpIndexList"));
  indexLayout->addWidget(IndexList, 1);
  auto *display = new QPushButton(QStringLiteral("&Display"), indexPage);
  indexLayout->addWidget(display, 0, Qt::AlignRight);
  Tabs->addTab(indexPage, QStringLiteral("&Index"));

  Browser = new QTextBrowser(split);
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  // The browser must not follow links itself: anchorClicked hands them to LinkClicked, which sorts
  // web addresses from help pages.
  Browser->setOpenLinks(false);
  split->addWidget(Tabs);
  split->addWidget(Browser);
  // Index 1 is the browser, so a wider window gives its extra width to the page and not to the
  // tabs.
  split->setStretchFactor(1, 3);
  split->setSizes({300, 660});

  QStyle *st = style();
  QAction *back = bar->addAction(st->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
  QAction *forward = bar->addAction(st->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
  QAction *home = bar->addAction(st->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"));
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QAction::triggered, Browser, &QTextBrowser::backward);
  connect(forward, &QAction::triggered, Browser, &QTextBrowser::forward);
  connect(Browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  connect(home, &QAction::triggered, this, [this] { ShowPage(FFiles.DefaultPage()); });

  connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { LinkClicked(url); });
  connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
    // Back and Forward move the browser itself: the page follows it.
    const fs::path file = url.toLocalFile().toStdString();
    std::error_code ec;
    // The folder is made canonical because PageFile returns canonical paths. With the folder /h,
    // the file /h/a/b.htm and the fragment "x" give "a/b.htm#x".
    FPage = fs::path(file).lexically_relative(fs::weakly_canonical(FFiles.Folder(), ec)).generic_string();
    if (!url.fragment().isEmpty()) FPage += "#" + url.fragment().toStdString();
    SelectContentsEntry(FPage);
    setWindowTitle(Browser->documentTitle().isEmpty()
                       ? QStringLiteral("kolvaPascal for PIC Help")
                       : QStringLiteral("kolvaPascal for PIC Help - ") + Browser->documentTitle());
  });
  // One click can raise both itemActivated and itemClicked; the second ShowPage finds the page
  // already shown and returns. An entry without a page changes nothing.
  connect(ContentsTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
    ShowPage(item->data(0, PageRole).toString().toStdString());
  });
  connect(ContentsTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
    ShowPage(item->data(0, PageRole).toString().toStdString());
  });
  // A tab chosen (Alt+C, Alt+I, a click) takes the keys: the contents
  // tree to walk with the arrows or the first letters of a title, the
  // index's keyword edit to type into.
  connect(Tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 0) ContentsTree->setFocus();
    if (index == 1) IndexEdit->setFocus();
  });
  // textEdited reports only the user's edits, so the setText inside FilterIndex does not call it
  // again.
  connect(IndexEdit, &QLineEdit::textEdited, this, [this](const QString &t) { FilterIndex(t); });
  connect(IndexEdit, &QLineEdit::returnPressed, this, [this] { IndexChosen(); });
  connect(IndexList, &QListWidget::itemActivated, this, [this] { IndexChosen(); });
  connect(IndexList, &QListWidget::itemDoubleClicked, this, [this] { IndexChosen(); });
  connect(display, &QPushButton::clicked, this, [this] { IndexChosen(); });
  resize(960, 660);
}

bool THelpWindow::LoadFile(const std::string &helpFile) {
  // Asking again for the loaded file keeps the tree, the index and the current page as they are.
  if (helpFile == FLoadedFile) return true;
  if (!FFiles.Load(helpFile)) return false;
  FLoadedFile = helpFile;
  // An empty FPage tells HtmlHelp that no page of this file has been shown yet, so it falls back
  // to the default page.
  FPage.clear();
  FillContents();
  FilterIndex(IndexEdit->text());
  return true;
}

void THelpWindow::FillContents() {
  ContentsTree->clear();
  std::vector<QTreeWidgetItem *> parents;
  for (const THelpEntry &e : FFiles.Contents()) {
    // parents holds the path from the top level to the last entry, and cutting it to the entry's
    // level leaves that entry's parent at the back. Levels 0, 1, 1, 0 give a top entry, two
    // children and a new top entry. A level that skips ahead is clamped: 3 straight after 0
    // becomes 1, a direct child.
    const size_t level = std::min(size_t(e.Level), parents.size());
    parents.resize(level);
    auto *item = parents.empty() ? new QTreeWidgetItem(ContentsTree) : new QTreeWidgetItem(parents.back());
    item->setText(0, QString::fromStdString(e.Title));
    item->setData(0, PageRole, QString::fromStdString(e.Page));
    parents.push_back(item);
  }
  ContentsTree->expandToDepth(0);
}

void THelpWindow::FilterIndex(const QString &text) {
  if (IndexEdit->text() != text) IndexEdit->setText(text);
  IndexList->clear();
  for (const THelpIndexEntry &e : FFiles.Filtered(text.toStdString())) {
    auto *item = new QListWidgetItem(QString::fromStdString(e.Keyword), IndexList);
    item->setData(PageRole, QString::fromStdString(e.Page));
  }
  // Preselecting the first match lets Enter in the edit show it at once; with no match there is no
  // current item and IndexChosen does nothing.
  if (IndexList->count() > 0) IndexList->setCurrentRow(0);
}

void THelpWindow::IndexChosen() {
  if (QListWidgetItem *item = IndexList->currentItem())
    ShowPage(item->data(PageRole).toString().toStdString());
}

void THelpWindow::SelectContentsEntry(const std::string &page) {
  // Anchors are ignored on both sides, so "a.htm#x" selects the first entry in tree order that
  // points into a.htm. Without a match the old selection stays. Setting the current item raises
  // neither of the signals that call ShowPage, so this does not loop.
  const QString p = QString::fromStdString(page.substr(0, page.find('#')));
  for (QTreeWidgetItemIterator it(ContentsTree); *it; ++it)
    if ((*it)->data(0, PageRole).toString().section('#', 0, 0) == p) {
      ContentsTree->setCurrentItem(*it);
      return;
    }
}

void THelpWindow::ShowPage(const std::string &page) {
  const size_t hash = page.find('#');
  const std::string file = PageFile(FFiles.Folder(), page.substr(0, hash));
  if (file.empty()) return;
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(page.substr(hash + 1)));
  if (Browser->source() == url) return;
  // FPage is not set here; the sourceChanged handler does it during this call, which lets HtmlHelp
  // test FPage right after ShowPage.
  Browser->setSource(url);
}

void THelpWindow::LinkClicked(const QUrl &url) {
  if (IsExternal(url)) {
    if (OpenExternal) OpenExternal(url);
    return;
  }
  // The link is taken relative to the current page: from /h/a/b.htm, "../c.htm#x" leads to
  // /h/c.htm#x and is passed on as "c.htm#x". A target outside the help folder is turned down by
  // PageFile.
  const QUrl target = Browser->source().resolved(url);
  if (!target.isLocalFile()) return;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(FFiles.Folder(), ec);
  std::string page = fs::path(target.toLocalFile().toStdString()).lexically_relative(folder).generic_string();
  if (!target.fragment().isEmpty()) page += "#" + target.fragment().toStdString();
  ShowPage(page);
}

void THelpWindow::HtmlHelp(const THhRequest &request) {
  // Closing comes first because it needs no help file.
  if (request.Command == HH_CLOSE_ALL) {
    close();
    return;
  }
  std::string file, topic;
  SplitTopicUrl(request.File, file, topic);
  // When the file cannot be loaded the window is left as it was, and a hidden one stays hidden.
  if (!LoadFile(file)) return;
  switch (request.Command) {
    case HH_DISPLAY_TOC:
      Tabs->setCurrentIndex(0);
      // The tab's own handler sets the focus only when the tab changes, so it is set here for a
      // tab that was already in front.
      ContentsTree->setFocus();
      if (FPage.empty()) ShowPage(FFiles.DefaultPage());
      break;
    case HH_DISPLAY_TOPIC:
      ShowPage(topic.empty() ? FFiles.DefaultPage() : topic);
      break;
    case HH_KEYWORD_LOOKUP: {
      const std::vector<std::string> pages = FFiles.Lookup(request.Link.pszKeywords);
      // One match is simply shown. With two or more the first is shown and the index lists the
      // rest. With none and no fIndexOnFail, the current page stays.
      if (!pages.empty()) ShowPage(pages.front());
      // Several topics, or none (the record asks for the index then): the
      // index, filtered to the keyword, offers them.
      if (pages.size() > 1 || (pages.empty() && request.Link.fIndexOnFail)) {
        Tabs->setCurrentIndex(1);
        FilterIndex(QString::fromStdString(request.Link.pszKeywords));
        IndexEdit->setFocus();
      }
      if (FPage.empty()) ShowPage(FFiles.DefaultPage());
      break;
    }
    case HH_HELP_CONTEXT: {
      const std::string page = FFiles.ContextPage(request.Context);
      ShowPage(page.empty() ? FFiles.DefaultPage() : page);
      break;
    }
    default:
      return;
  }
  // Reached only by the commands handled above; show opens a hidden window, while raise and
  // activateWindow bring forward one that is already open.
  show();
  raise();
  activateWindow();
}

// --- TIdeHelp

TIdeHelp::TIdeHelp(TfrmMain &main) : QObject(&main), FMain(main) {
  setObjectName(QStringLiteral("IdeHelp"));
  Manager.ApplicationHelpFile = main.ExeDir + "help/" + HelpFileName;
  Viewer.HelpManager = &Manager;
  Viewer.NotifyID(1);
  TheHelp = this;
  // A filter on the application sees a key event before its receiver does, so one filter covers
  // the controls of every window.
  qApp->installEventFilter(this);
  // The main window's close closes every help window.
  connect(&main, &TfrmMain::Closed, this, [this] { Viewer.SoftShutDown(); });
  AttachActions(main);
}

TIdeHelp::~TIdeHelp() {
  // A later instance may have taken the pointer over, so only its own entry is cleared.
  if (TheHelp == this) TheHelp = nullptr;
  Viewer.ShutDown();
}

TIdeHelp *TIdeHelp::Instance() { return TheHelp; }

void TIdeHelp::HtmlHelp(const THhRequest &request) {
  if (request.Command == HH_CLOSE_ALL) {
    // A close request must not create a window just to close it.
    if (FWindow) FWindow->HtmlHelp(request);
    return;
  }
  // The main window owns the help window. Closing it only hides it, so its page and contents are
  // still there at the next request; the QPointer turns null if it is deleted, and a new one is
  // made then.
  if (!FWindow) FWindow = new THelpWindow(&FMain);
  FWindow->HtmlHelp(request);
}

std::string TIdeHelp::KeywordOf(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QString k = w->property(HelpKeywordProperty).toString();
    if (!k.isEmpty()) return k.toStdString();
  }
  return {};
}

std::string TIdeHelp::F1Keyword(QObject *receiver) const {
  if (auto *menu = qobject_cast<QMenu *>(receiver)) {
    QAction *a = menu->activeAction();
    if (!a) return {};
    // A menu's own caption is a twin of the action ("<name>_menu").
    QString k = a->property(HelpKeywordProperty).toString();
    // The suffix has five characters: "actHelp_menu" is cut to "actHelp", and that action's
    // keyword is used when the menu entry has none of its own.
    if (k.isEmpty() && a->objectName().endsWith(QLatin1String("_menu")))
      if (QAction *own = FMain.Actions().Action(a->objectName().chopped(5).toStdString()))
        k = own->property(HelpKeywordProperty).toString();
    return k.toStdString();
  }
  auto *w = qobject_cast<QWidget *>(receiver);
  // Key events also pass through receivers that are not widgets, such as the native QWindow; those
  // give "" and the event travels on to the focused widget.
  return w ? KeywordOf(w) : std::string();
}

bool TIdeHelp::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type t = event->type();
  // Both of these types are delivered as QKeyEvent, which the cast below relies on.
  if (t != QEvent::ShortcutOverride && t != QEvent::KeyPress) return false;
  auto *key = static_cast<QKeyEvent *>(event);
  // The keypad flag is ignored, but F1 with Shift, Ctrl or Alt is left to others.
  if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  const std::string keyword = F1Keyword(watched);
  // Without a keyword the event goes on untouched, so the "&Help" shortcut can still fire.
  if (keyword.empty()) return false;
  event->accept();
  // The override keeps the "&Help" shortcut off; the press shows the topic.
  if (t == QEvent::KeyPress) Viewer.ShowHelp(keyword);
  return true;
}

void TIdeHelp::AttachActions(TfrmMain &main) {
  main.Actions().Attach("actHelp", [this, &main] {
    // A selection is preferred to the word at the caret; the contents open in either case, also
    // with no page open.
    if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) {
      TEditorControl &c = *page->SynEdit1;
      if (c.hasSelectedText()) {
        page->HelpKeyword = c.selectedText().toLatin1().toStdString();
      } else {
        page->GetWordAtCaret(page->HelpKeyword);
      }
    }
    Viewer.ShowTableOfContents();
  });
  // The companion programs' actions carry their topics for F1 in the menu.
  for (int i = 0; i < CompanionToolCount; ++i)
    if (*CompanionTools[i].HelpKeyword)
      if (QAction *a = main.Actions().Action(CompanionTools[i].Action))
        a->setProperty(HelpKeywordProperty, QString::fromUtf8(CompanionTools[i].HelpKeyword));
}
