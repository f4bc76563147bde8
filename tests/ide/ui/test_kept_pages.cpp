// The end of kolvaIDE on SIGTERM (a logout) or SIGHUP: the text of every
// modified page is kept, nothing is written over the user's files, and the
// next start offers the text back (Yes opens it, No discards it, Cancel
// keeps it for the start after). The signal's arrival is played by
// TEndOnSignal::Handle; the journey of the real program sends it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>

#include "BuildWindowFixture.h"
#include "ide/ui/KeptPages.h"
#include "ide/unPageRecovery.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

class KeptPages : public BuildWindowFixture {
protected:
  // Every file below a folder with its bytes.
  std::map<std::string, std::string> FilesUnder(const std::string &folder) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadFileBytes(e.path().string());
    return files;
  }
  std::string Root() { return RecoveryRoot(ConfigDir()); }
  void Restart() {
    Main.reset();
    Create({});
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
  }
};

}  // namespace

TEST_F(KeptPages, ASignalKeepsTheModifiedPagesAndTheNextStartOffersThem) {
  const std::string project = CopyExample("first");
  const std::string unit = Work.Path() + "/first/first.zeul";
  OpenProject(project);
  TEditorPages &pages = Main->Pages();
  TfrmCodeEditor *page = pages.FindEditorPage(unit);
  ASSERT_NE(page, nullptr);
  page->SetCaret(3, 1);
  page->SynEdit1->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, uintptr_t(16), "// typed, kept\r\n");
  const std::string typed = page->Bytes();
  pages.ActNew();
  const std::string newCaption = pages.ActivePage()->Caption;
  pages.ActiveEditor()->SetBytes("unit fresh;\r\nend.\r\n");
  const auto before = FilesUnder(Work.Path());
  const std::string settings = ReadFileBytes(ConfigDir() + "settings.ini");

  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    auto *end = new TEndOnSignal(*Main);
    int ended = 0;
    end->End = [&](int s) { ended = s; };
    end->Handle(signal);
    EXPECT_EQ(ended, signal);
    delete end;
  }
  EXPECT_EQ(FilesUnder(Work.Path()), before) << "nothing written over the user's files";
  EXPECT_EQ(ReadFileBytes(ConfigDir() + "settings.ini"), settings);
  const std::vector<TRecoverySet> sets = ReadRecoverySets(Root());
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].Pages.size(), 2u) << "the modified pages only";
  EXPECT_EQ(sets[0].Pages[0].FileName, unit);
  EXPECT_EQ(sets[0].Pages[0].Bytes, typed);
  EXPECT_EQ(sets[0].Pages[1].FileName, "");
  EXPECT_EQ(sets[0].Pages[1].Caption, newCaption);
  EXPECT_EQ(sets[1].Pages.size(), 2u);
  EXPECT_EQ(fs::status(sets[0].Folder).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(sets[1].Folder);

  // The program is gone; the next start opens the last project and asks.
  for (int i = 0; i < pages.PageCount(); ++i) pages.Page(i)->CodeEditor->SetModified(false);
  Main->Project->Modified = 0;
  Presenter.Answers = {TModalResult::Cancel};
  Restart();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_NE(Presenter.Shown[0].Text.find("    " + unit + "\r\n"), std::string::npos) << Presenter.Shown[0].Text;
  EXPECT_NE(Presenter.Shown[0].Text.find("    " + newCaption + "\r\n"), std::string::npos);
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo | mbCancel));
  EXPECT_EQ(ReadRecoverySets(Root()).size(), 1u) << "Cancel keeps the text for the next start";

  Presenter.Shown.clear();
  Presenter.Answers = {TModalResult::Yes};
  Restart();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  TfrmCodeEditor *restored = Main->Pages().FindEditorPage(unit);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->Bytes(), typed);
  EXPECT_TRUE(restored->Modified());
  restored->SynEdit1->undo();
  EXPECT_EQ(restored->Bytes(), before.at("first/first.zeul")) << "Undo shows the file's text";
  TfrmCodeEditor *fresh = nullptr;
  for (int i = 0; i < Main->Pages().PageCount(); ++i)
    if (Main->Pages().Page(i)->Caption == newCaption) fresh = Main->Pages().Page(i)->CodeEditor;
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Bytes(), "unit fresh;\r\nend.\r\n");
  EXPECT_TRUE(fresh->Modified());
  EXPECT_TRUE(ReadRecoverySets(Root()).empty());
  EXPECT_EQ(FilesUnder(Work.Path()), before);

  // Nothing kept: no question.
  for (int i = 0; i < Main->Pages().PageCount(); ++i) Main->Pages().Page(i)->CodeEditor->SetModified(false);
  Main->Project->Modified = 0;
  Presenter.Shown.clear();
  Restart();
  EXPECT_TRUE(Presenter.Shown.empty());
}

// No discards the kept text; a set whose writing was cut off (no index) is
// never offered, and goes with the others.
TEST_F(KeptPages, NoDiscardsTheKeptTextAndACutOffSetIsNotOffered) {
  std::string error;
  ASSERT_FALSE(WriteRecoverySet(Root(), {{"", "Unit5.zeul", "x\r\n"}}, error).empty()) << error;
  fs::create_directories(Root() + "20200101-000000-1");
  std::ofstream(Root() + "20200101-000000-1/page0.txt") << "cut off";
  Presenter.Answers = {TModalResult::No};
  Start();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_NE(Presenter.Shown[0].Text.find("    Unit5.zeul\r\n"), std::string::npos);
  EXPECT_EQ(Presenter.Shown[0].Text.find("cut off"), std::string::npos);
  EXPECT_EQ(Main->Pages().PageCount(), 0);
  EXPECT_TRUE(fs::is_empty(Root()));
}

// A file's name may hold a line break, which no line of the set's index
// holds as it is: the name is kept all the same, the next start lists it
// (the break shown as "\n") and Yes puts the text back into that file's
// page, not into an untitled one.
TEST_F(KeptPages, ANameWithALineBreakIsKeptAndOfferedBack) {
  const std::string name = Work.Path() + "/two\nlines.zeul";
  std::ofstream(name, std::ios::binary) << "program two;\r\nbegin\r\nend.\r\n";
  Restart();
  Main->OpenFile(name);
  TfrmCodeEditor *page = Main->Pages().FindEditorPage(name);
  ASSERT_NE(page, nullptr);
  page->SetBytes("program two; // typed\r\nbegin\r\nend.\r\n");
  page->SetModified(true);
  auto *end = new TEndOnSignal(*Main);
  end->End = [](int) {};
  end->Handle(SIGTERM);
  delete end;
  const std::vector<TRecoverySet> sets = ReadRecoverySets(Root());
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].Pages.size(), 1u);
  EXPECT_EQ(sets[0].Pages[0].FileName, name);
  EXPECT_EQ(sets[0].Pages[0].Caption, "two\nlines.zeul");

  page->SetModified(false);
  Presenter.Shown.clear();
  Presenter.Answers = {TModalResult::Yes};
  Restart();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_NE(Presenter.Shown[0].Text.find("\r\n    " + Work.Path() + "/two\\nlines.zeul\r\n"), std::string::npos)
      << Presenter.Shown[0].Text;
  ASSERT_EQ(Main->Pages().PageCount(), 1);
  TfrmCodeEditor *restored = Main->Pages().FindEditorPage(name);
  ASSERT_NE(restored, nullptr) << "the text went to a page of another name";
  EXPECT_EQ(restored->Bytes(), "program two; // typed\r\nbegin\r\nend.\r\n");
  EXPECT_TRUE(restored->Modified());
  EXPECT_TRUE(ReadRecoverySets(Root()).empty());
}

// Text kept in a settings folder of the program's own (made in the
// temporary folder when the user's settings folder may not be used) stays
// when a later start clears away the ended processes' folders, and that
// start offers it; once it is taken back, its folder goes too. The ended
// processes' folders without kept text go at once, as before.
TEST_F(KeptPages, TextKeptInAFolderOfTheProgramsOwnIsOfferedByTheNextStart) {
  TTempDir tmp;
  const char *was = std::getenv("TMPDIR");
  const std::string saved = was ? was : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  struct TRestore {
    std::string Value;
    bool Had;
    ~TRestore() { Had ? (void)::setenv("TMPDIR", Value.c_str(), 1) : (void)::unsetenv("TMPDIR"); }
  } restore{saved, was != nullptr};

  // The pid of a process that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string pid = std::to_string(ended);
  const std::string kept = tmp.Path() + "/kolva-settings-" + pid + "-a1b2c3";
  const std::string bare = tmp.Path() + "/kolva-settings-" + pid + "-d4e5f6";
  const std::string cache = tmp.Path() + "/kolva-cache-" + pid + "-g7h8i9";
  for (const std::string &f : {kept, bare, cache}) fs::create_directories(f);
  std::ofstream(cache + "/unit.qob") << "x";
  std::string error;
  // Where the program's settings went in that folder: kolva/kolvaIDE/.
  const std::string keptRoot = RecoveryRoot(FallbackConfigDir(kept, "kolvaIDE"));
  EXPECT_EQ(keptRoot, kept + "/kolva/kolvaIDE/Recovery/");
  ASSERT_FALSE(WriteRecoverySet(keptRoot, {{"", "Unit7.zeul", "unit seven;\r\nend.\r\n"}}, error).empty()) << error;
  fs::create_directories(FallbackConfigDir(bare, "kolvaIDE"));
  std::ofstream(FallbackConfigDir(bare, "kolvaIDE") + "settings.ini") << "[Settings]\n";

  RemoveStaleFallbackFolders();
  EXPECT_TRUE(fs::exists(kept)) << "the kept text was removed with its folder";
  EXPECT_FALSE(fs::exists(bare));
  EXPECT_FALSE(fs::exists(cache));

  // Cancel keeps it for the start after; Yes opens it, and its folder goes.
  Presenter.Answers = {TModalResult::Cancel};
  Start();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_NE(Presenter.Shown[0].Text.find("    Unit7.zeul\r\n"), std::string::npos) << Presenter.Shown[0].Text;
  EXPECT_TRUE(fs::exists(kept));
  Presenter.Shown.clear();
  Presenter.Answers = {TModalResult::Yes};
  Restart();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  ASSERT_EQ(Main->Pages().PageCount(), 1);
  EXPECT_EQ(Main->Pages().ActiveEditor()->Bytes(), "unit seven;\r\nend.\r\n");
  EXPECT_TRUE(Main->Pages().ActiveEditor()->Modified());
  EXPECT_FALSE(fs::exists(kept)) << "the folder stays once its text was taken back";

  // A folder that holds only a set whose writing was cut off (no index)
  // stays at the clean-up, offers nothing and goes at the next start.
  const std::string cut = tmp.Path() + "/kolva-settings-" + pid + "-j0k1l2";
  fs::create_directories(RecoveryRoot(FallbackConfigDir(cut, "kolvaIDE")) + "20200101-000000-1");
  std::ofstream(RecoveryRoot(FallbackConfigDir(cut, "kolvaIDE")) + "20200101-000000-1/page0.txt") << "cut off";
  RemoveStaleFallbackFolders();
  ASSERT_TRUE(fs::exists(cut));
  for (int i = 0; i < Main->Pages().PageCount(); ++i) Main->Pages().Page(i)->CodeEditor->SetModified(false);
  Presenter.Shown.clear();
  Restart();
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_FALSE(fs::exists(cut));
}

// Kept text whose file cannot take it back (a folder took the file's
// place, the file went, a FIFO is there) opens in a new page under the
// file's name, not saved yet, and a box says where each file was and what
// is there now; nothing is written where the file was, and the set goes.
// (Yes gave "Error opening ... Is a directory" and left the text in the
// recovery folder.)
TEST_F(KeptPages, TextWhoseFileIsNoFileAnyMoreOpensInANewPage) {
  struct TCase {
    const char *What, *Name;
    std::function<void(const std::string &)> Make;
    std::string Why;
  } cases[] = {
      {"a folder", "x3.zeul", [](const std::string &f) { fs::create_directories(f); },
       "it is a folder, not a regular file"},
      {"gone", "other.zeul", [](const std::string &) {}, "it is not there any more"},
      {"a FIFO", "pipe.zeul", [](const std::string &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = Work.Path() + "/" + c.Name;
    c.Make(file);
    std::string error;
    ASSERT_FALSE(WriteRecoverySet(Root(), {{file, "other.zeul", "unit other; // kept\r\nend.\r\n"}}, error).empty())
        << error;
    Presenter.Shown.clear();
    Presenter.Answers = {TModalResult::Yes};
    Restart();
    ASSERT_EQ(Presenter.Shown.size(), 2u);
    EXPECT_EQ(Presenter.Shown[1].Kind, TMsgKind::Warning);
    EXPECT_NE(Presenter.Shown[1].Text.find("\r\n    " + file + ": " + c.Why + "\r\n"), std::string::npos)
        << Presenter.Shown[1].Text;
    EXPECT_NE(Presenter.Shown[1].Text.find("new pages that are not saved yet"), std::string::npos);
    ASSERT_EQ(Main->Pages().PageCount(), 1);
    TfrmCodeEditor *page = Main->Pages().ActiveEditor();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Main->Pages().ActivePage()->Caption, c.Name);
    EXPECT_EQ(page->FullPath, "") << "the page is not saved yet";
    EXPECT_EQ(page->Bytes(), "unit other; // kept\r\nend.\r\n");
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(ReadRecoverySets(Root()).empty());
    EXPECT_EQ(fs::exists(file), std::string(c.What) != "gone");
    EXPECT_FALSE(fs::is_regular_file(file)) << "something was written where the file was";
    page->SetModified(false);
  }
}
