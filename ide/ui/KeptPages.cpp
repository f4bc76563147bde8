#include "KeptPages.h"

#include <QSocketNotifier>
#include <filesystem>
#include <set>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EditorPages.h"
#include "MainWindow.h"
#include "ide/unIdeFolders.h"
#include "ide/unPageRecovery.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// The signal handler only writes the signal's number into this pair's
// first end; the event loop reads it from the second.
int SignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t SignalPending = 0;

void OnEndSignal(int signal) {
  if (SignalPending) {
    // The first one was not handled yet: the program is stuck, or the user
    // insists.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  SignalPending = signal;
  const char number = char(signal);
  (void)!::write(SignalPipe[0], &number, 1);
}

const int EndSignals[] = {SIGTERM, SIGHUP};

// Where the last recovery set of this process was written ("" for none).
std::string KeptIn;

void EndBySignal(int signal) {
  // The folders the program used in place of a settings or cache folder
  // that may not be used go with it, as at a normal end (but for one that
  // now holds the kept pages).
  RemoveFallbackFolders(KeptIn);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  ::_exit(128 + signal);
}

// The page's name as one line of the list: a line break in it (a file's
// name may hold one) shows as "\n" or "\r".
std::string PageName(const TRecoveredPage &page) {
  std::string shown;
  for (char c : page.FileName.empty() ? page.Caption : page.FileName)
    shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  return shown;
}

// Why the kept page's file cannot take its text back ("" when it can): it
// is not there any more, something that is no file took its place (a
// folder), or it cannot be read.
std::string WhyNoFile(const std::string &fileName) {
  bool missing = false;
  std::string why = NonRegularFileReason(fileName, &missing);
  if (missing) return "it is not there any more";
  if (!why.empty()) return why;
  std::string bytes;
  if (!ReadRegularFile(fileName, bytes, why)) return why.empty() ? "it cannot be read" : why;
  return {};
}

// Puts the kept text into its page; false when no page could take it. The
// text of a file that cannot take it back (WhyNoFile; `moved` then says
// why) goes to a new page under the file's name, not saved yet, so that
// nothing is written where the file was.
bool RestorePage(TfrmMain &main, const TRecoveredPage &page, std::string &moved) {
  TEditorPages &pages = main.Pages();
  TfrmCodeEditor *editor = nullptr;
  moved = page.FileName.empty() ? std::string() : WhyNoFile(page.FileName);
  if (!page.FileName.empty() && moved.empty()) {
    main.OpenFile(page.FileName);
    editor = pages.FindEditorPage(page.FileName);
  } else {
    pages.ActNew();
    editor = pages.ActiveEditor();
    const std::string caption = page.FileName.empty() ? page.Caption : ExtractFileName(page.FileName);
    if (editor && !caption.empty()) pages.SetPageCaption(pages.ActivePage(), caption);
  }
  if (!editor || editor->ReadOnly()) return false;
  editor->SetBytes(page.Bytes);
  editor->SetModified(true);
  return true;
}

}  // namespace

TEndOnSignal::TEndOnSignal(TfrmMain &main) : QObject(&main), End(EndBySignal), FMain(main) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
  ::fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
  FNotifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    char number = 0;
    if (::read(SignalPipe[1], &number, 1) == 1) Handle(number);
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : EndSignals) ::sigaction(s, &action, nullptr);
}

TEndOnSignal::~TEndOnSignal() {
  for (int s : EndSignals) std::signal(s, SIG_DFL);
  for (int &fd : SignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool TEndOnSignal::KeepModifiedPages() {
  std::vector<TRecoveredPage> kept;
  TEditorPages &pages = FMain.Pages();
  for (int i = 0; i < pages.PageCount(); ++i) {
    TEditorTabSheet *sheet = pages.Page(i);
    TfrmCodeEditor *editor = sheet ? sheet->CodeEditor : nullptr;
    if (!editor || !editor->Modified()) continue;
    kept.push_back({editor->FullPath, sheet->Caption, editor->Bytes()});
  }
  if (kept.empty()) return false;
  std::string error;
  const std::string folder = WriteRecoverySet(RecoveryRoot(FMain.ConfigDir), kept, error);
  KeptIn = folder;
  if (folder.empty())
    std::fprintf(stderr, "kolvaIDE: the pages' text could not be kept: %s\n", error.c_str());
  else
    std::fprintf(stderr, "kolvaIDE: the text of %zu modified page%s is kept in %s\n", kept.size(),
                 kept.size() == 1 ? "" : "s", folder.c_str());
  return !folder.empty();
}

void TEndOnSignal::Handle(int signal) {
  KeepModifiedPages();
  if (End) End(signal);
}

void OfferKeptPages(TfrmMain &main) {
  // The settings folder's kept text, and that of an earlier start whose
  // settings folder was one of its own in the temporary folder (the one
  // in place of a settings folder that may not be used), which no later
  // start uses again.
  struct TRoot {
    std::string Path, StaleFolder;
  };
  std::vector<TRoot> roots = {{RecoveryRoot(main.ConfigDir), {}}};
  for (const std::string &folder : StaleFallbackFolders("settings"))
    roots.push_back({RecoveryRoot(FallbackConfigDir(folder, IdeProgramName)), folder});
  std::vector<TRecoverySet> sets;
  std::vector<std::string> keptIn;  // each set's root
  for (const TRoot &root : roots)
    for (TRecoverySet &set : ReadRecoverySets(root.Path)) {
      sets.push_back(std::move(set));
      keptIn.push_back(root.Path);
    }
  auto removeAll = [&] {
    for (const TRoot &root : roots) {
      RemoveRecoverySets(root.Path);
      std::error_code ec;
      if (!root.StaleFolder.empty()) fs::remove_all(root.StaleFolder, ec);
    }
  };
  // (A set whose writing was cut off is never offered: an earlier start's
  // folder that holds only such goes.)
  if (sets.empty()) {
    for (const TRoot &root : roots) {
      std::error_code ec;
      if (!root.StaleFolder.empty()) fs::remove_all(root.StaleFolder, ec);
    }
    return;
  }
  std::string names;
  for (const TRecoverySet &set : sets)
    for (const TRecoveredPage &page : set.Pages) names += "    " + PageName(page) + "\r\n";
  const TModalResult answer = main.Presenter().AskAboutText(
      "kolvaIDE was ended (by a logout or a closed terminal) while these pages had changes that were not "
      "saved; their text was kept:\r\n" +
          names +
          "\r\nDo you want to open the kept text again? No discards it; Cancel keeps it for the next start.",
      TMsgKind::Confirmation, mbYes | mbNo | mbCancel, TModalResult::Cancel);
  if (answer == TModalResult::No) return removeAll();
  if (answer != TModalResult::Yes) return;
  std::string lost, moved;
  std::set<std::string> lostIn;
  for (size_t i = 0; i < sets.size(); ++i)
    for (const TRecoveredPage &page : sets[i].Pages) {
      std::string why;
      if (!RestorePage(main, page, why)) {
        lost += "    " + PageName(page) + "\r\n";
        lostIn.insert(keptIn[i]);
      } else if (!why.empty()) {
        moved += "    " + PageName(page) + ": " + why + "\r\n";
      }
    }
  if (!moved.empty())
    main.Presenter().MessageDlg("The kept text of these pages is open in new pages that are not saved yet, since "
                                "their files cannot take it back:\r\n" +
                                    moved + "\r\nSave As gives each page a file.",
                                TMsgKind::Warning, mbOK);
  if (!lost.empty()) {
    std::string where;
    for (const std::string &root : lostIn) where += (where.empty() ? "\"" : "\", \"") + root;
    main.Presenter().MessageDlg("The kept text of these pages could not be opened; it stays in " + where +
                                    "\":\r\n" + lost,
                                TMsgKind::Error, mbOK);
    return;
  }
  removeAll();
  main.StateChanged();
}

void AttachKeptPages(TfrmMain &main) {
  QObject::connect(&main, &TfrmMain::StartupFinished, &main, [&main] { OfferKeptPages(main); });
}
