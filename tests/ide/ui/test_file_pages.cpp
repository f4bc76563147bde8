// The main window's editor pages with fake file dialogs: opening, finding
// and closing pages, read-only listings, Save / Save As / Save All, the
// auto-save tick and its wait while a question is open, unreadable files,
// Goto Line, View Assembly, the status panels, the close query, colour
// schemes at show, and a screenshot of pages as a user sees them.
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/GotoLine.h"
#include "platform/FileDate.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;
using SB = QsciScintillaBase;

namespace {

class TFakeDialogs : public TFileDialogs {
public:
  struct TSaveCall {
    std::string Title, Filter, FileName, DefaultExt;
  };
  std::vector<std::vector<std::string>> OpenAnswers;
  std::vector<std::optional<std::string>> SaveAnswers;
  std::vector<TSaveCall> SaveCalls;
  int OpenCalls = 0;
  std::vector<std::string> OpenFiles(const std::string &, const std::string &) override {
    ++OpenCalls;
    if (OpenAnswers.empty()) return {};
    auto a = OpenAnswers.front();
    OpenAnswers.erase(OpenAnswers.begin());
    return a;
  }
  std::optional<std::string> SaveFile(const std::string &title, const std::string &filter,
                                      const std::string &fileName, const std::string &defaultExt) override {
    SaveCalls.push_back({title, filter, fileName, defaultExt});
    if (SaveAnswers.empty()) return std::nullopt;
    auto a = SaveAnswers.front();
    SaveAnswers.erase(SaveAnswers.begin());
    return a;
  }
};

class FilePages : public MainWindowFixture {
protected:
  TTempDir Files;
  TFakeDialogs *Dialogs = nullptr;

  TfrmMain &Open(std::vector<std::string> parameters = {}) {
    Create(std::move(parameters));
    // The real page handler instead of the fixture's recorder.
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    auto dialogs = std::make_unique<TFakeDialogs>();
    Dialogs = dialogs.get();
    Main->Pages().Dialogs = std::move(dialogs);
    Show();
    return *Main;
  }
  TEditorPages &Pages() { return Main->Pages(); }
  bool Enabled(const char *action) {
    Main->StateChanged();
    return Main->Actions().Action(action)->isEnabled();
  }
  void Trigger(const char *action) { Main->Actions().Trigger(action); }
  std::string Caption(int i) { return Pages().Page(i)->Caption; }
  std::string TabText(int i) { return Pages().TabBar()->tabText(i).toStdString(); }
  void Type(const char *text) {
    Pages().ActiveEditor()->SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(std::strlen(text)), text);
  }
};

}  // namespace

TEST_F(FilePages, OpeningAFileTwiceActivatesItsPageAndMovesItToTheTopOfTheRecentFiles) {
  Open();
  const std::string a = Files.Write("alpha.zeul", "program alpha;\r\nbegin\r\nend.\r\n");
  const std::string b = Files.Write("beta.zeul", "unit beta;\r\nend.\r\n");
  Main->OpenFile(a);
  Main->OpenFile(b);
  ASSERT_EQ(Pages().PageCount(), 2);
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, b);
  EXPECT_EQ(Main->RecentFiles[0], b);
  Main->OpenFile(a);
  EXPECT_EQ(Pages().PageCount(), 2);
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, a);
  EXPECT_EQ(Pages().TabBar()->currentIndex(), 0);
  EXPECT_EQ(Caption(0), "alpha.zeul");
  EXPECT_EQ(Main->RecentFiles[0], a);
  EXPECT_EQ(Main->RecentFiles[1], b);
  QMenu *recent = Main->Actions().Menu("&File/&Recent Files");
  ASSERT_EQ(recent->actions().size(), 2);
  EXPECT_EQ(recent->actions()[0]->text().toStdString(), "&0: " + a);
  EXPECT_EQ(recent->actions()[1]->text().toStdString(), "&1: " + b);
  // The recent entry reopens (here: activates) its file.
  recent->actions()[1]->trigger();
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, b);
  // The project's other files hold both, once each.
  EXPECT_EQ(Main->Project->OtherFiles.Count(), 2);
  EXPECT_NE(Pages().FindEditorByName("ALPHA.ZEUL"), nullptr);
  EXPECT_EQ(Pages().FindEditorPage(Files.File("gamma.zeul")), nullptr);
}

TEST_F(FilePages, AMissingFileGivesAPageCaptionedWithTheNameWithoutExtension) {
  Open();
  const std::string missing = Files.File("newunit.zeul");
  Main->OpenFile(missing);
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Caption(0), "newunit");
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, "");
  EXPECT_FALSE(fs::exists(missing));
  Type("x");
  ASSERT_TRUE(Enabled("actSave"));
  // "&Save" on a page without a file runs Save As, proposing the caption.
  Dialogs->SaveAnswers = {Files.File("saved.zeul")};
  Trigger("actSave");
  ASSERT_EQ(Dialogs->SaveCalls.size(), 1u);
  EXPECT_EQ(Dialogs->SaveCalls[0].FileName, "newunit");
  EXPECT_EQ(Dialogs->SaveCalls[0].Title, "Save newunit as");
  EXPECT_EQ(Dialogs->SaveCalls[0].DefaultExt, ".zeul");
  EXPECT_EQ(Caption(0), "saved.zeul");
  EXPECT_EQ(TabText(0), "saved.zeul");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Files.File("saved.zeul"), bytes));
  EXPECT_EQ(bytes, "x");
}

TEST_F(FilePages, ListingsAndMemoryMapsAreReadOnlyAndListingsUseAssemblyColours) {
  Open();
  const std::string asmFile = Files.Write("prog.asm", "main:\r\n\tmovlw 5 ; five\r\n");
  const std::string qdmFile = Files.Write("P16F877A.qdm", "#pragma x\r\n");
  Main->OpenFile(asmFile);
  TfrmCodeEditor *page = Pages().ActiveEditor();
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_EQ(page->Highlighter(), &Pages().PicAsmSyn);
  page->SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  EXPECT_EQ(int(page->SynEdit1->SendScintilla(SB::SCI_GETSTYLEAT, 8UL)), Pages().PicAsmSyn.AttributeIndex("Reserved Word"));
  Main->UpdateStatusBar();
  EXPECT_EQ(Main->StatusPanel(2)->text().toStdString(), "Read Only");
  Main->OpenFile(qdmFile);
  EXPECT_TRUE(Pages().ActiveEditor()->ReadOnly());
  EXPECT_EQ(Pages().ActiveEditor()->Highlighter(), &Pages().PascalSyn);
  // Typing changes nothing.
  QTest::keyClicks(Pages().ActiveEditor()->SynEdit1, "abc");
  EXPECT_EQ(Pages().ActiveEditor()->Bytes(), "#pragma x\r\n");
}

TEST_F(FilePages, AModifiedUnnamedPageClosedWithYesAndACancelledSaveAsStaysOpen) {
  Open();
  Trigger("actNew");
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Caption(0), "Unit2.zeul") << "the first new page of a run, a unit";
  EXPECT_EQ(TabText(0), "Unit2.zeul *") << "a new page is modified";
  Presenter.Answers = {TModalResult::Yes};
  EXPECT_EQ(Pages().ClosePage(), 2);
  EXPECT_EQ(Pages().PageCount(), 1);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Do you want to save changes to Unit2.zeul");
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo | mbCancel));
  ASSERT_EQ(Dialogs->SaveCalls.size(), 1u);
  EXPECT_EQ(Dialogs->SaveCalls[0].FileName, "Unit2.zeul");
  // Cancel on the question keeps it too; No closes without saving.
  Presenter.Answers = {TModalResult::Cancel};
  EXPECT_EQ(Pages().ClosePage(), 2);
  Presenter.Answers = {TModalResult::No};
  EXPECT_EQ(Pages().ClosePage(), 0);
  EXPECT_EQ(Pages().PageCount(), 0);
  EXPECT_FALSE(Pages().PageControl()->parentWidget()->isVisible());
}

TEST_F(FilePages, SaveAllIsDisabledWithoutPagesEvenForAModifiedProject) {
  Open();
  Main->Project->Modified = 1;
  EXPECT_FALSE(Enabled("actSaveAll"));
  EXPECT_FALSE(Enabled("actSave"));
  EXPECT_FALSE(Enabled("actClose"));
  EXPECT_FALSE(Enabled("actGotoLine"));
  Main->OpenFile(Files.Write("a.zeul", "a\r\n"));
  EXPECT_TRUE(Enabled("actSaveAll")) << "the project is modified";
  Main->Project->Modified = 0;
  EXPECT_FALSE(Enabled("actSaveAll"));
  Type("b");
  EXPECT_TRUE(Enabled("actSaveAll"));
  // While Save is enabled the build marks are cleared.
  Main->CompiledMark = Main->ProgrammedMark = true;
  EXPECT_TRUE(Enabled("actSave"));
  EXPECT_FALSE(Main->CompiledMark);
  EXPECT_FALSE(Main->ProgrammedMark);
}

// A tick saves the modified pages that have a file and a modified project
// file. A page without a file waits for the user's own Save: the tick opens
// no Save As dialog of its own (it would take the keys being typed).
TEST_F(FilePages, AutoSaveSavesThePagesThatHaveAFileAndTheProject) {
  Open();
  ASSERT_TRUE(Main->OptionFlags & 0x80) << "auto-save is on at a first start";
  const std::string project =
      Files.Write("p.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=a.zeul\r\n");
  const std::string a = Files.Write("a.zeul", "a\r\n");
  Main->OpenFile(project);
  ASSERT_EQ(Main->Project->ProjectFile, project);
  Type("1");
  Trigger("actNew");
  Type("2");
  // The project changed too (its clock), and is not saved by hand.
  Main->Project->SetClock(20);
  Main->Project->Modified = 1;
  Clock.Advance(Milliseconds(3 * 60000));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(a, bytes));
  EXPECT_EQ(bytes, "1a\r\n");
  EXPECT_TRUE(Dialogs->SaveCalls.empty()) << "a Save As of the tick's own";
  EXPECT_TRUE(Pages().ActiveEditor()->Modified()) << "the page without a file waits for the user";
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, "");
  EXPECT_NE(ReadFileBytes(project).find("[DeviceClock]\r\nValue=20\r\n"), std::string::npos) << ReadFileBytes(project);
  EXPECT_FALSE(Main->Project->Modified);
  EXPECT_FALSE(Main->AutoSaveBusy);
  // The next tick is free to save again.
  Pages().ActivatePage(0);
  Type("3");
  Clock.Advance(Milliseconds(3 * 60000));
  ASSERT_TRUE(ReadWholeFile(a, bytes));
  EXPECT_EQ(bytes, "13a\r\n");
  EXPECT_TRUE(Dialogs->SaveCalls.empty());
  // A tick while a Save All runs does nothing.
  Main->AutoSaveBusy = true;
  Pages().ActivatePage(0);
  Type("4");
  Pages().AutoSaveTimerTimer();
  ASSERT_TRUE(ReadWholeFile(a, bytes));
  EXPECT_EQ(bytes, "13a\r\n");
  Main->AutoSaveBusy = false;
  Pages().AutoSaveTimerTimer();
  ASSERT_TRUE(ReadWholeFile(a, bytes));
  EXPECT_EQ(bytes, "134a\r\n");
  // An unmodified project file is not written again.
  fs::remove(project);
  Clock.Advance(Milliseconds(3 * 60000));
  EXPECT_FALSE(fs::exists(project));
}

// The tick skips its turn while the user is being asked something or a
// dialog is open: a page the user then answers No for keeps its file as it
// was, and the other pages are not written behind the question either.
TEST_F(FilePages, AutoSaveWaitsWhileAQuestionOrADialogIsOpen) {
  Open();
  const std::string a = Files.Write("a.zeul", "a\r\n");
  const std::string b = Files.Write("b.zeul", "b\r\n");
  Main->OpenFile(a);
  Type("1");
  Main->OpenFile(b);
  Type("2");
  {
    SCOPED_TRACE("the close question, answered No after the time of a tick");
    Presenter.WhileOpen = [this](const TScriptedPresenter::TShown &) { Clock.Advance(Milliseconds(3 * 60000)); };
    Presenter.Answers = {TModalResult::No};
    ASSERT_EQ(Pages().ClosePage(), 0);
    Presenter.WhileOpen = nullptr;
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "Do you want to save changes to " + b);
    EXPECT_EQ(ReadFileBytes(b), "b\r\n");
    EXPECT_EQ(ReadFileBytes(a), "a\r\n");
  }
  {
    SCOPED_TRACE("a modal dialog");
    QDialog dialog(Main.get());
    QTimer::singleShot(0, &dialog, [&] {
      Clock.Advance(Milliseconds(3 * 60000));
      dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(ReadFileBytes(a), "a\r\n");
  }
  // With nothing open the next tick saves.
  Clock.Advance(Milliseconds(3 * 60000));
  EXPECT_EQ(ReadFileBytes(a), "1a\r\n");
  EXPECT_TRUE(Dialogs->SaveCalls.empty());
}

TEST_F(FilePages, AFileThatCannotBeReadOpensNoPage) {
  Open();
  // A folder with a unit's name exists but cannot be read as a file.
  fs::create_directories(Files.File("folder.zeul"));
  Main->OpenFile(Files.File("folder.zeul"));
  EXPECT_EQ(Pages().PageCount(), 0);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Error opening \"" + Files.File("folder.zeul") + "\".\r\nIs a directory");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
}

// A unit's name on which stands no file (a FIFO, a device, a loop of
// symbolic links) opens no page, and the box says what is there: a FIFO is
// not opened to wait on a writer, and a loop is no missing file that a
// blank page would take the place of.
TEST_F(FilePages, WhatIsNoFileOpensNoPageAndIsSaidAsWhatItIs) {
  Open();
  const std::string fifo = Files.File("fifo.zeul"), device = Files.File("device.zeul"), loop = Files.File("loop.zeul");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", device);
  fs::create_symlink(loop, loop);
  const std::pair<std::string, const char *> cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {device, "it is a character device, not a regular file"},
      {loop, "it is a loop of symbolic links, not a regular file"},
  };
  for (const auto &[path, reason] : cases) {
    SCOPED_TRACE(reason);
    Presenter.Shown.clear();
    Main->OpenFile(path);
    EXPECT_EQ(Pages().PageCount(), 0);
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "Error opening \"" + path + "\".\r\n" + reason);
    EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Root reads files without read permission: as root the check runs again
// as the user "nobody".
TEST_F(FilePages, AFileWithoutReadPermissionOpensNoPage) {
  const char *given = std::getenv("KOLVA_LOCKED_FILE");
  const std::string locked = given ? given : Files.Write("locked.zeul", "secret\r\n");
  if (!given) fs::permissions(locked, fs::perms::none);
  if (::geteuid() == 0) {
    if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": root reads files without read permission";
    fs::permissions(Files.Path(), fs::perms(0755));
    std::string output;
    EXPECT_EQ(RunSelfAsNobody("FilePages.AFileWithoutReadPermissionOpensNoPage",
                              {{"KOLVA_LOCKED_FILE", locked}, {"QT_QPA_PLATFORM", "offscreen"}}, &output),
              0)
        << output;
    return;
  }
  Open();
  Main->OpenFile(locked);
  EXPECT_EQ(Pages().PageCount(), 0);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  if (!given) fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(FilePages, AFailedSaveKeepsTheOldFileAndSaysSo) {
  Open();
  const std::string a = Files.Write("a.zeul", "old\r\n");
  Main->OpenFile(a);
  Type("new ");
  EXPECT_FALSE(Pages().SaveActivePageAs(Files.File("no/such/folder/a.zeul")));
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "File \"" + Files.File("no/such/folder/a.zeul") + "\" is not saved.\r\nNo such file or directory");
  EXPECT_EQ(Presenter.Shown[0].Caption, "Error saving file");
  EXPECT_TRUE(Pages().ActiveEditor()->Modified());
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, a);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(a, bytes));
  EXPECT_EQ(bytes, "old\r\n");
}

// A page of a unit the user may not write is not saved over it: the box
// gives the system's reason, the page stays modified and the file keeps
// every byte.
TEST_F(FilePages, AReadOnlyUnitIsNotSavedOver) {
  KOLVA_RUN_AS_ORDINARY_USER({"QT_QPA_PLATFORM", "offscreen"});
  Open();
  const std::string a = Files.Write("a.zeul", "old\r\n");
  ::chmod(a.c_str(), 0444);
  Main->OpenFile(a);
  Type("new ");
  Trigger("actSave");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "File \"" + a + "\" is not saved.\r\nPermission denied");
  EXPECT_EQ(Presenter.Shown[0].Caption, "Error saving file");
  EXPECT_TRUE(Pages().ActiveEditor()->Modified());
  EXPECT_EQ(ReadFileBytes(a), "old\r\n");
  EXPECT_EQ(fs::status(a).permissions(), fs::perms(0444));
}

// A unit opened through a symbolic link is saved into the file the link
// points to (a shared unit in another folder); the link stays a link.
TEST_F(FilePages, AUnitOpenedThroughALinkSavesItsTarget) {
  Open();
  const std::string shared = Files.Write("shared/lib.zeul", "unit lib;\r\n");
  fs::create_directories(Files.File("project"));
  const std::string link = Files.File("project/lib.zeul");
  fs::create_symlink("../shared/lib.zeul", link);
  Main->OpenFile(link);
  Type("{ x } ");
  Trigger("actSave");
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_FALSE(Pages().ActiveEditor()->Modified());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(shared), "{ x } unit lib;\r\n");
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(Files.File("shared"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"lib.zeul"});
}

TEST_F(FilePages, OpenAndSaveKeepEveryByte) {
  Open();
  std::string bytes = "a\r\nb\nc\x80\xA9\xFF";
  bytes += '\0';
  bytes += "d\r\n";
  const std::string f = Files.Write("bytes.zeul", bytes);
  Main->OpenFile(f);
  Type("");
  ASSERT_TRUE(Pages().SaveActivePageAs(f));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(f, back));
  EXPECT_EQ(back, bytes);
}

TEST_F(FilePages, GotoLineViewAssemblyAndTheStatusPanels) {
  Open();
  Main->UpdateStatusBar();
  for (int panel : {0, 1, 2, 4}) EXPECT_EQ(Main->StatusPanel(panel)->text().toStdString(), "") << panel;
  std::string text;
  for (int i = 1; i <= 2000; ++i) text += "x := " + std::to_string(i) + ";\r\n";
  const std::string f = Files.Write("long.zeul", text);
  Main->OpenFile(f);
  int answer = 1234;
  Pages().GotoLinePrompt = [&answer] { return answer; };
  Trigger("actGotoLine");
  TfrmCodeEditor *page = Pages().ActiveEditor();
  EXPECT_EQ(page->CaretLine(), 1234);
  EXPECT_EQ(page->CaretColumn(), 1);
  page->SetCaret(1234, 7);
  Main->UpdateStatusBar();
  EXPECT_EQ(Main->StatusPanel(0)->text().toStdString(), "   1234:  7 ");
  EXPECT_EQ(Main->StatusPanel(1)->text().toStdString(), "");
  EXPECT_EQ(Main->StatusPanel(2)->text().toStdString(), "Insert");
  // The path's end with the whole file name; the whole path in the tip.
  EXPECT_EQ(Main->StatusPanel(4)->toolTip().toStdString(), f);
  EXPECT_TRUE(Main->StatusPanel(4)->text().endsWith(QStringLiteral("/long.zeul")))
      << Main->StatusPanel(4)->text().toStdString();
  Type("z");
  Main->UpdateStatusBar();
  EXPECT_EQ(Main->StatusPanel(1)->text().toStdString(), "Modified");
  // 0 (OK on an empty edit) and -1 (Cancel) move nothing.
  for (int none : {0, -1}) {
    answer = none;
    Trigger("actGotoLine");
    EXPECT_EQ(page->CaretLine(), 1234);
  }

  EXPECT_FALSE(Enabled("actViewAssembly"));
  Main->Project->AsmFile = Files.File("long.asm");
  EXPECT_FALSE(Enabled("actViewAssembly"));
  Files.Write("long.asm", "\tnop\r\n");
  EXPECT_TRUE(Enabled("actViewAssembly"));
  Trigger("actViewAssembly");
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, Main->Project->AsmFile);
  EXPECT_TRUE(Pages().ActiveEditor()->ReadOnly());
  EXPECT_EQ(Pages().ActiveEditor()->Highlighter(), &Pages().PicAsmSyn);
}

TEST_F(FilePages, TheGotoLineEditTakesOnlyDigits) {
  TfrmGotoLine dialog;
  dialog.show();
  QLineEdit *edit = dialog.Edit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "12a-3");
  EXPECT_EQ(edit->text().toStdString(), "123") << "selected \"0\" replaced, letters dropped";
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text().toStdString(), "123") << "Backspace does nothing";
  edit->selectAll();
  QTest::keyClicks(edit, "45");
  EXPECT_EQ(edit->text().toStdString(), "45");
  EXPECT_EQ(edit->alignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "GotoLine");
}

TEST_F(FilePages, ClosingTheWindowAsksAboutEveryModifiedPage) {
  Open();
  Main->OpenFile(Files.Write("a.zeul", "a\r\n"));
  Type("1");
  Main->OpenFile(Files.Write("b.zeul", "b\r\n"));
  Type("2");
  Presenter.Answers = {TModalResult::No, TModalResult::Cancel};
  EXPECT_FALSE(Main->FormCloseQuery());
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  Presenter.Answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_TRUE(Main->FormCloseQuery());
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Files.File("b.zeul"), bytes));
  EXPECT_EQ(bytes, "2b\r\n");
  ASSERT_TRUE(ReadWholeFile(Files.File("a.zeul"), bytes));
  EXPECT_EQ(bytes, "a\r\n");
}

TEST_F(FilePages, UnitsOnTheCommandLineOpenAndTheColourSchemeAppliesAtShow) {
  // Comment red, String green on black, in the file's blue-green-red order.
  WriteConfig("kolvaDream.col",
              "[Comment]\r\nBackground=0\r\nForeground=255\r\nStyle=2\r\n\r\n"
              "[String]\r\nBackground=0\r\nForeground=65280\r\nStyle=0\r\n");
  const std::string unit = Files.Write("cmd.zeul", "begin end.\r\n");
  Open({unit, Files.File("not-there.zeul")});
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, unit);
  const TSchemeAttribute &comment = Pages().PascalSyn.Attribute(Pages().PascalSyn.AttributeIndex("Comment"));
  EXPECT_EQ(comment.Foreground, 0xFF0000);
  const TSchemeAttribute &special =
      Pages().PicAsmSyn.Attribute(Pages().PicAsmSyn.AttributeIndex("Special Comment"));
  EXPECT_EQ(special.Foreground, 0x00FF00) << "special comments take the Pascal string colours";
  EXPECT_EQ(special.Background, 0);
  EXPECT_EQ(Pages().BasicSyn.Attribute(Pages().BasicSyn.AttributeIndex("Comment")).Foreground, 0xFF0000);
}

TEST_F(FilePages, ScreenshotOfEditorPages) {
  // The shipped schemes and templates, as a first start seeds them.
  for (const char *f : {"kolvaDream.col", "AutoComplete.act"}) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(std::string(KOLVA_DATA_DIR) + "/defaults/" + f, bytes));
    WriteConfig(f, bytes);
  }
  Open();
  Main->resize(1100, 760);
  const std::string unit = std::string(KOLVA_SOURCE_DIR) + "/examples/blink16/blink16.zeul";
  Main->OpenFile(Files.Write("prog.asm", ";  blink16\r\nmain:\r\n\tmovlw 0x00\r\n\tmovwf TRISB\r\n^ PORTB := 0;\r\n\tclrf PORTB\r\n"
                                           "loop:\r\n\tbsf PORTB, 0\r\n\tcall delay_ms ; 250 ms\r\n\tgoto loop\r\n"));
  Main->OpenFile(unit);
  TfrmCodeEditor *page = Pages().ActiveEditor();
  auto mark = [](TEditorLines &list, int line) {
    auto *info = new TLineInfo;
    info->Line = line;
    list.AddObject(std::to_string(line), info);
  };
  for (int l : {12, 13, 14, 15, 17, 18, 19, 20, 21, 22}) mark(*page->CodeLines, l);
  mark(*page->Breakpoints, 18);
  mark(*page->Breakpoints, 16);
  page->SetExecutionLine(20);
  page->SetCaret(13, 3);
  page->RefreshMarks();
  ProcessEventsUntil([] { return false; }, 100);
  Main->UpdateStatusBar();
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(Main->grab().save(dir + "/kolvaIDE-editor-pages.png"));
  Pages().ActivatePage(0);
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(Main->grab().save(dir + "/kolvaIDE-editor-asm.png"));
}

// Typing into a page whose file changed on disk: the reload check runs from
// the editor's own change notice (the page turns modified), while the
// editor is still inserting the typed character. The reload must wait until
// that insertion has returned, then take place; the page then holds an
// edit, so "Always" asks too, and Yes reloads.
TEST_F(FilePages, TypingIntoAPageWhoseFileChangedReloadsOnlyAfterTheKeystroke) {
  for (const bool ask : {false, true}) {
    SCOPED_TRACE(ask ? "asking" : "reloading without asking");
    const std::string file = Files.Write(ask ? "asked.zeul" : "unit1.zeul", "program p;\r\nbegin\r\nend.\r\n");
    Open();
    TfrmCodeEditor *page = nullptr;
    Pages().OpenFile(file);
    page = Pages().ActiveEditor();
    ASSERT_NE(page, nullptr);
    page->ReloadOption = ask ? 0 : 1;
    Presenter.Answers.push_back(TModalResult::Yes);
    // Changed by another program, with a date of its own.
    WriteFileSafely(file, "program q;\r\nbegin\r\nend.\r\n");
    SetFileModificationTime(file, std::time(nullptr) + 120);
    page->SynEdit1->setFocus();
    QTest::keyClick(page->SynEdit1, Qt::Key_X);
    QCoreApplication::processEvents();
    Main->StateChanged();
    EXPECT_EQ(page->Bytes(), "program q;\r\nbegin\r\nend.\r\n");
    EXPECT_FALSE(page->Modified());
    int questions = 0;
    for (const auto &shown : Presenter.Shown) questions += shown.Text.find("date/time has changed") != std::string::npos;
    EXPECT_EQ(questions, 1);
    Presenter.Shown.clear();
    Close();
  }
}

// A save into the page's own file that another program wrote since the
// page read it (here with the same size and date, as a write within one
// tick of the clock leaves it) asks first: No leaves the other program's
// text and the page modified, Yes writes the page's. The auto-save leaves
// such a page to the user's own save; Save As, whose dialog asked, writes.
TEST_F(FilePages, ASaveOverAFileAnotherProgramChangedAsksFirst) {
  Open();
  const std::string a = Files.Write("a.zeul", "program a;\r\n");
  Main->OpenFile(a);
  Type("1");
  const auto date = fs::last_write_time(a);
  ASSERT_TRUE(WriteFileSafely(a, "program b;\r\n"));
  fs::last_write_time(a, date);
  Presenter.Answers = {TModalResult::No};
  Trigger("actSave");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, ChangedOnDiskQuestion(a));
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo | mbDefaultNo));
  EXPECT_EQ(ReadFileBytes(a), "program b;\r\n");
  EXPECT_TRUE(Pages().ActiveEditor()->Modified());
  Pages().AutoSaveTimerTimer();
  EXPECT_EQ(Presenter.Shown.size(), 1u) << "the auto-save asks nothing";
  EXPECT_EQ(ReadFileBytes(a), "program b;\r\n");
  Presenter.Answers = {TModalResult::Yes};
  Trigger("actSave");
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(ReadFileBytes(a), "1program a;\r\n");
  EXPECT_FALSE(Pages().ActiveEditor()->Modified());
  // The page's own saves are no change of another program's.
  Type("2");
  Trigger("actSave");
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(ReadFileBytes(a), "12program a;\r\n");
  // Save As onto the same file: its dialog asked.
  ASSERT_TRUE(WriteFileSafely(a, "program c;\r\n"));
  Type("3");
  Dialogs->SaveAnswers = {a};
  Trigger("actSaveAs");
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(ReadFileBytes(a), "123program a;\r\n");
}

// A page whose file went from the disk holds the only copy of its text:
// Ctrl+F4 and the window's close ask about it as about a modified page,
// also before the reload check has said it; Yes writes the file again.
TEST_F(FilePages, APageWhoseFileWentAsksBeforeItCloses) {
  Open();
  const std::string a = Files.Write("a.zeul", "program a;\r\n");
  Main->OpenFile(a);
  fs::remove(a);
  Presenter.Answers = {TModalResult::Cancel};
  EXPECT_FALSE(Main->FormCloseQuery());
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Do you want to save changes to " + a);
  Presenter.Answers = {TModalResult::Cancel};
  EXPECT_EQ(Pages().ClosePage(), 2);
  EXPECT_EQ(Pages().PageCount(), 1);
  Presenter.Answers = {TModalResult::Yes};
  EXPECT_EQ(Pages().ClosePage(), 0);
  EXPECT_EQ(ReadFileBytes(a), "program a;\r\n");
  // The reload check said it and the user let the page go: it closes
  // without a second question.
  Main->OpenFile(a);
  fs::remove(a);
  Presenter.Shown.clear();
  Presenter.Answers = {TModalResult::No};
  Pages().ActivePageChanged();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Pages().PageCount() == 0; }, 5000));
  EXPECT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_FALSE(fs::exists(a));
}
