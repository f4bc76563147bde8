/*
 * Binds the main window's named actions to handlers, some with a condition that tells when the
 * action applies. AttachActions runs once, from the constructor; a triggered handler then looks up
 * the active page, the project or the settings through FMain at that moment, so a change of page
 * needs no rebinding. Text handlers work on Scintilla byte positions, and the HTML export gathers
 * text, styles and colours before it writes and opens the result. OpenUrl and StartProgram are the
 * replaceable exits to the system; failed starts and writes are reported through the presenter.
 */
#include "ViewActions.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QProcess>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "StartupWindows.h"
#include "ToolWindowsStartup.h"
#include "compiler/IdeClasses.h"
#include "editor/unHtmlExport.h"
#include "ide/unTextActions.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

using SB = QsciScintillaBase;
namespace fs = std::filesystem;

namespace {

// Copies the bytes from a up to but not including b: a = 3 and b = 7 give 4 bytes. The control's
// pointer holds only until its text changes, hence the copy. An empty or reversed range gives an
// empty string.
std::string Range(QsciScintilla &c, long a, long b) {
  if (b <= a) return {};
  const char *p = reinterpret_cast<const char *>(c.SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)a, long(b - a)));
  return p ? std::string(p, size_t(b - a)) : std::string();
}

// The focus may be at any depth below the window, but isAncestorOf is false for the window itself.
// A null window or no focused widget gives false.
bool HasFocusInside(const char *global) {
  QWidget *window = StartupWindow(global);
  QWidget *focus = QApplication::focusWidget();
  return window && focus && window->isAncestorOf(focus);
}

// Checking for the file first gives a missing program the system's own "no such file" text; other
// failures take QProcess's text. The program is detached, so it outlives the local QProcess.
bool StartDetached(const std::string &program, std::string &error) {
  std::error_code ec;
  if (!fs::exists(program, ec)) {
    error = std::strerror(ENOENT);
    return false;
  }
  QProcess p;
  p.setProgram(QString::fromStdString(program));
  if (p.startDetached()) return true;
  error = p.errorString().toStdString();
  return false;
}

}  // namespace

// The main window becomes the parent and deletes this object. The help buttons wait for
// StartupFinished, because the search for them finds only buttons that exist by then.
TViewActions::TViewActions(TfrmMain &main) : QObject(&main), FMain(main) {
  setObjectName(QStringLiteral("ViewActions"));
  OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  StartProgram = StartDetached;
  AttachActions();
  connect(&main, &TfrmMain::StartupFinished, this, [this] { ShowHelpButtonsAsPictures(); });
}

TfrmCodeEditor *TViewActions::Page() const { return FMain.Pages().ActiveEditor(); }

// --- text actions

void TViewActions::ChangeCase(TCaseChange change) {
  // The quick converter's boxes own the same keys while they have the focus.
  if (HasFocusInside("frmConvertor")) return;
  TfrmCodeEditor *page = Page();
  if (!page || page->ReadOnly()) return;
  QsciScintilla &c = *page->SynEdit1;
  // Both are byte positions, not character counts, and start is never above end whichever way the
  // user dragged.
  const long a = c.SendScintilla(SB::SCI_GETSELECTIONSTART), b = c.SendScintilla(SB::SCI_GETSELECTIONEND);
  const std::string text = Range(c, a, b);
  if (text.empty()) return;
  const std::string changed = change == TCaseChange::Upper   ? UpperCase(text)
                              : change == TCaseChange::Lower ? LowerCase(text)
                                                             : TitleCaseText(text);
  // Without this return, text already in the wanted case would still be replaced, adding an undo
  // step and marking the page as changed.
  if (changed == text) return;
  // The replacement goes through the target with an explicit length, so it does not depend on a
  // terminating zero. Selecting the range again lets another case change follow at once.
  c.SendScintilla(SB::SCI_TARGETFROMSELECTION);
  c.SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(changed.size()), changed.data());
  c.SendScintilla(SB::SCI_SETSEL, (unsigned long)a, long(b));
}

void TViewActions::BlockIndent(bool outdent) {
  if (TfrmCodeEditor *page = Page()) page->BlockIndent(outdent);
}

void TViewActions::CommentLine() {
  TfrmCodeEditor *page = Page();
  if (!page) return;
  QsciScintilla &c = *page->SynEdit1;
  // Collapses any selection to the caret first, so CommentSelection starts without a selected
  // range.
  c.SendScintilla(SB::SCI_SETEMPTYSELECTION, c.SendScintilla(SB::SCI_GETCURRENTPOS));
  page->CommentSelection();
}

// A negative index from SteppedPageIndex means there is no page to go to, and the current one
// stays.
void TViewActions::StepTab(int step) {
  TEditorPages &pages = FMain.Pages();
  const int index = SteppedPageIndex(pages.PageControl()->currentIndex(), pages.PageCount(), step);
  if (index >= 0) pages.ActivatePage(index);
}

// The questions and checks come before the styling work, so a refusal costs nothing and leaves the
// disk untouched.
bool TViewActions::ExportToHtml() {
  TfrmCodeEditor *page = Page();
  if (!page) return false;
  TPresenter &presenter = FMain.Presenter();
  if (page->FullPath.empty()) {
    presenter.MessageDlg("Save the page to a file before exporting it to HTML.", TMsgKind::Information, mbOK);
    return false;
  }
  // A page "demo.zeul" is exported to "demo.html" in the same folder.
  const std::string target = ChangeFileExt(page->FullPath, ".html");
  std::error_code ec;
  if (fs::exists(target, ec) &&
      presenter.AskAboutText("The file \"" + target + "\" already exists. Do you want to replace it?",
                             TMsgKind::Confirmation, mbYes | mbNo, TModalResult::No) != TModalResult::Yes)
    return false;
  QsciScintilla &c = *page->SynEdit1;
  // Scintilla styles text lazily, as it is shown. Styling from 0 to -1, the end, keeps parts never
  // scrolled into view from being exported with stale styles.
  c.SendScintilla(SB::SCI_COLOURISE, 0, long(-1));
  // The text the page shows (a byte order mark is kept apart): the styles
  // are the control's, byte for byte.
  const std::string text = page->Text();
  // One style per byte of text, so a two-byte UTF-8 character takes two entries.
  std::vector<uint8_t> styles(text.size());
  for (size_t i = 0; i < text.size(); ++i) styles[i] = uint8_t(c.SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)i));
  // The styles as the page shows them: the lexer's colours and fonts.
  std::vector<TSchemeAttribute> attributes;
  // Without a highlighter and a lexer the attribute list stays empty and the space style stays 0.
  int space = 0;
  if (THighlighter *h = page->Highlighter(); h && page->Lexer()) {
    const TKolvaLexer &lexer = *page->Lexer();
    for (int i = 0; i < h->AttributeCount(); ++i) {
      const QFont f = lexer.font(i);
      // The index i is both the highlighter's attribute and the lexer's style number, so the order
      // must be kept. The mask drops Qt's alpha byte: opaque red 0xFFFF0000 becomes 0xFF0000.
      attributes.push_back({h->Attribute(i).Name, int32_t(lexer.paper(i).rgb() & 0xFFFFFF),
                            int32_t(lexer.color(i).rgb() & 0xFFFFFF),
                            (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
                                (f.strikeOut() ? fsStrikeOut : 0)});
    }
    space = h->SpaceAttribute();
  }
  std::string error;
  // The leading :: picks the free function; without it the name would find this member, which
  // takes no arguments.
  if (!WriteFileSafely(target, ::ExportToHtml(text, styles, attributes, space, page->FullPath, page->Utf8Text()), &error)) {
    presenter.MessageDlg("Cannot write \"" + target + "\": " + error, TMsgKind::Error, mbOK);
    return false;
  }
  FMain.OpenFile(target);
  return true;
}

// For a device "ABC" the file looked for is "ABCdef.zeul". No device, or no such file on the
// search path, does nothing and shows no message.
void TViewActions::OpenDefinitionFile() {
  TProjectInfo &project = *FMain.Project;
  if (project.Device.empty()) return;
  const std::string file = project.FindOnSearchPath(project.Device + "def" + ".zeul");
  if (!file.empty()) FMain.OpenFile(file);
}

// --- tools and web

void TViewActions::StartCompanion(int index) {
  // The index is used unchecked and must lie from 0 to CompanionToolCount - 1, as the loop in
  // AttachActions ensures.
  const std::string program = CompanionToolPath(FMain.ExeDir, CompanionTools[index]);
  std::string error;
  if (!StartProgram(program, error))
    FMain.Presenter().MessageDlg("Cannot start \"" + program + "\".\n" + error, TMsgKind::Error, mbOK);
}

QUrl TViewActions::WebAddress(int index) const {
  const TWebAction &w = WebActions[index];
  // A missing key reads as empty text, which makes an invalid QUrl and so leads to the local help
  // page.
  const QUrl kept = QUrl(QString::fromStdString(FMain.SettingsIni().ReadString("frmMain", w.Key, "")).trimmed());
  // Only addresses a browser shows: a kept value of another kind is ignored.
  const QString scheme = kept.scheme().toLower();
  // An address kept without a scheme fails this test as well, since its scheme is empty.
  if (kept.isValid() && (scheme == "http" || scheme == "https" || scheme == "file")) return kept;
  return QUrl::fromLocalFile(QString::fromStdString(FMain.ExeDir + "help/" + w.DefaultPage));
}

void TViewActions::ShowHelpButtonsAsPictures() {
  QAction *help = FMain.Actions().Action("actHelp");
  for (QToolButton *b : FMain.findChildren<QToolButton *>())
    if (b->defaultAction() == help && b->toolButtonStyle() != Qt::ToolButtonIconOnly)
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// --- actions

void TViewActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  auto pages = [this] { return FMain.Pages().PageCount() > 0; };
  auto selection = [this] {
    TEditorControl *c = FMain.Pages().ActiveEditorControl();
    return c && c->hasSelectedText();
  };
  AttachDockToggle(FMain, "actViewMessages", "frmMessage");
  AttachDockToggle(FMain, "actProjectSetup", "frmProjectSetup");
  AttachDockToggle(FMain, "actViewCodeExplorer", "CeForm");
  AttachDebugWindows();
  a.Attach("actNextTab", [this] { StepTab(1); }, pages);
  a.Attach("actPrevTab", [this] { StepTab(-1); }, pages);

  a.Attach("actUpperCase", [this] { ChangeCase(TCaseChange::Upper); }, selection);
  a.Attach("actLowercase", [this] { ChangeCase(TCaseChange::Lower); }, selection);
  a.Attach("actTitleCase", [this] { ChangeCase(TCaseChange::Title); }, selection);
  // The indent, comment and definition file actions have no condition, so their handlers must cope
  // with a missing page or device themselves.
  a.Attach("actIdent", [this] { BlockIndent(false); });
  a.Attach("actOutdent", [this] { BlockIndent(true); });
  a.Attach("actCommentLine", [this] { CommentLine(); });
  a.Attach("actExportToHTML", [this] { ExportToHtml(); }, pages);
  a.Attach("actOpenDefFile", [this] { OpenDefinitionFile(); });

  // The loop index is captured by value, because the handler runs long after the loop has ended.
  for (int i = 0; i < CompanionToolCount; ++i) a.Attach(CompanionTools[i].Action, [this, i] { StartCompanion(i); });
  for (int i = 0; i < WebActionCount; ++i) a.Attach(WebActions[i].Action, [this, i] { OpenUrl(WebAddress(i)); });
}

// Watch, RAM and stopwatch windows exist only for a debugging session.
void TViewActions::AttachDebugWindows() {
  TActionManager &a = FMain.Actions();
  // Without the dock the action gets no handler here.
  if (QDockWidget *watch = FMain.ToolWindow(QStringLiteral("frmWatchValues"))) {
    a.Attach("actViewWatchValues", [this, watch] {
      if (watch->isVisible()) {
        watch->close();
      } else {
        watch->show();
        watch->raise();
        watch->activateWindow();
      }
      // The focus goes back to the editor after opening as well as after closing, so typing
      // continues there.
      if (TEditorControl *c = FMain.Pages().ActiveEditorControl()) c->setFocus();
    }, [this] { return FMain.SessionActive; });
    CheckMarkFollows(a.Action("actViewWatchValues"), watch);
  }
  // The condition has a side effect: when it is evaluated as false, it also hides a visible dock.
  // That is how a window left open goes away once its session is over. The captured values are
  // copies, since the lambdas outlive this function.
  auto hiddenWhenOff = [this](const char *action, const char *global, std::function<bool()> allowed) {
    QDockWidget *dock = FMain.ToolWindow(QString::fromUtf8(global));
    QAction *act = FMain.Actions().Action(action);
    if (!dock || !act) return;
    AttachDockToggle(FMain, action, global);
    // Qt flips a checkable action before it reports the trigger, so isChecked already holds the
    // wanted visibility.
    FMain.Actions().Attach(action, [dock, act] { dock->setVisible(act->isChecked()); }, [dock, allowed] {
      const bool on = allowed();
      if (!on && dock->isVisible()) dock->hide();
      return on;
    });
  };
  hiddenWhenOff("actViewRAM", "frmWatchRAMPIC", [this] { return FMain.SessionActive; });
  // The stopwatch counts simulated cycles: not with the in-circuit debugger.
  QAction *icd = a.Action("actICDDebuggerSelect");
  // During a session the stopwatch is allowed while icd is unchecked; checking icd makes the
  // condition false, which hides the window too.
  hiddenWhenOff("actViewClock", "frmWatchClock", [this, icd] { return FMain.SessionActive && !icd->isChecked(); });
}

// The pointer is not kept, because the object belongs to the main window from its construction.
void AttachViewActions(TfrmMain &main) { new TViewActions(main); }
