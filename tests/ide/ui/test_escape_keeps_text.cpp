// Every box that asks about text saved nowhere else, answered by the Escape
// key and by the box's close button: the answer is the one that keeps the
// text. Closing a page, closing the window, a file another program changed
// (the reload question and the save over it), a page whose file a folder
// replaced, the kept text of an ended program, and the project's own
// changes. (Escape on the box of a page whose file went answered No, which
// closed the page and lost its text.) The boxes are the program's own,
// shown by its Qt presenter, and the keys go to them as the user's do.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/KeptPages.h"
#include "ide/ui/QtPresenter.h"
#include "ide/unPageRecovery.h"
#include "platform/FileDate.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;
using SB = QsciScintillaBase;

namespace {

// How the user leaves a box without choosing a button.
enum class TLeave { Escape, CloseButton };

// The program's Qt boxes, each left as `Leave` says as soon as it shows;
// what each said, and what each answered.
class TLeavingPresenter : public TPresenter {
public:
  TLeave Leave = TLeave::Escape;
  std::vector<std::string> Texts;
  std::vector<TModalResult> Results;
  // Boxes that stayed open after the key (closed by the test, so that it
  // does not hang).
  int Stuck = 0;

  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption) override {
    return Record(text, [&] { return FBoxes.MessageDlg(text, kind, buttons, caption); });
  }
  TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                            const std::string &caption) override {
    return Record(text, [&] { return FBoxes.AskAboutText(text, kind, buttons, keeps, caption); });
  }

private:
  template <class F>
  TModalResult Record(const std::string &text, F show) {
    Texts.push_back(text);
    QTimer::singleShot(0, [this] { LeaveTheBox(); });
    const TModalResult result = show();
    Results.push_back(result);
    return result;
  }
  void LeaveTheBox() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(10, [this] { LeaveTheBox(); });
      return;
    }
    if (Leave == TLeave::Escape)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->close();
    QCoreApplication::processEvents();
    if (box->isVisible()) {
      ++Stuck;
      box->buttons().constFirst()->click();
    }
  }
  TQtPresenter FBoxes;
};

class EscapeKeepsText : public MainWindowFixture {
protected:
  TTempDir Files;
  TLeavingPresenter Leaving;

  void SetUp() override { Boxes = &Leaving; }
  TfrmMain &Open(std::vector<std::string> parameters = {}) {
    Create(std::move(parameters));
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    return *Main;
  }
  TEditorPages &Pages() { return Main->Pages(); }
  // A page of a new file with `typed` typed at its start.
  TfrmCodeEditor &TypedPage(const std::string &name, const char *typed) {
    Main->OpenFile(Files.Write(name, "program p;\r\nend.\r\n"));
    TfrmCodeEditor &page = *Pages().ActiveEditor();
    page.SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(std::strlen(typed)), typed);
    return page;
  }
  // Nothing left to ask about: the window closes without a box.
  void NothingLeftToAsk() {
    for (int i = 0; i < Pages().PageCount(); ++i) Pages().Page(i)->CodeEditor->SetModified(false);
    Main->Project->Modified = 0;
  }
};

}  // namespace

TEST_F(EscapeKeepsText, EveryBoxAboutUnsavedTextKeepsItOnEscapeAndOnItsCloseButton) {
  for (const TLeave leave : {TLeave::Escape, TLeave::CloseButton}) {
    SCOPED_TRACE(leave == TLeave::Escape ? "Escape" : "the close button");
    Leaving.Texts.clear();
    Leaving.Results.clear();
    Leaving.Leave = leave;
    Open();

    // Ctrl+F4 on a modified page.
    TfrmCodeEditor *page = &TypedPage("close.zeul", "X3TEXT");
    EXPECT_EQ(Pages().ClosePage(), 2);
    ASSERT_EQ(Pages().PageCount(), 1);
    EXPECT_EQ(page->Bytes(), "X3TEXTprogram p;\r\nend.\r\n");
    EXPECT_EQ(Leaving.Texts.back(), "Do you want to save changes to " + Files.File("close.zeul"));
    EXPECT_EQ(Leaving.Results.back(), TModalResult::Cancel);

    // The window closed with it.
    EXPECT_FALSE(Main->FormCloseQuery());
    EXPECT_EQ(Pages().PageCount(), 1);
    EXPECT_EQ(ReadFileBytes(Files.File("close.zeul")), "program p;\r\nend.\r\n");

    // Another program changed the file: the reload question keeps the
    // page's text, and the save over the other program's asks and keeps
    // that one's.
    page->ReloadOption = 0;
    WriteFileSafely(Files.File("close.zeul"), "program other;\r\nend.\r\n");
    SetFileModificationTime(Files.File("close.zeul"), std::time(nullptr) + 120);
    const size_t before = Leaving.Texts.size();
    Pages().ActivePageChanged();
    ASSERT_EQ(Leaving.Texts.size(), before + 1);
    EXPECT_NE(Leaving.Texts.back().find("date/time has changed"), std::string::npos);
    EXPECT_EQ(page->Bytes(), "X3TEXTprogram p;\r\nend.\r\n");
    EXPECT_TRUE(page->Modified());
    WriteFileSafely(Files.File("close.zeul"), "program third;\r\nend.\r\n");
    Main->Actions().Trigger("actSave");
    EXPECT_EQ(Leaving.Texts.back(), ChangedOnDiskQuestion(Files.File("close.zeul")));
    EXPECT_EQ(ReadFileBytes(Files.File("close.zeul")), "program third;\r\nend.\r\n");
    EXPECT_TRUE(page->Modified());

    // A folder took the file's place: the page and its text stay, marked
    // changed.
    const std::string x3 = Files.File("x3.zeul");
    page = &TypedPage("x3.zeul", "X3TEXT");
    fs::remove(x3);
    fs::create_directories(x3);
    Pages().ActivePageChanged();
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_NE(Leaving.Texts.back().find("is not on the disk any more"), std::string::npos) << Leaving.Texts.back();
    EXPECT_EQ(Leaving.Results.back(), TModalResult::Yes);
    ASSERT_EQ(Pages().PageCount(), 2);
    EXPECT_EQ(Pages().FindEditorPage(x3), page);
    EXPECT_EQ(page->Bytes(), "X3TEXTprogram p;\r\nend.\r\n");
    EXPECT_TRUE(page->Modified());

    // The project's own changes, asked about at the close.
    Main->Project->SetProjectFile(Files.File("p.zuv"));
    Main->Project->Modified = 1;
    EXPECT_FALSE(Main->FormCloseQuery());
    EXPECT_EQ(Leaving.Results.back(), TModalResult::Cancel);
    EXPECT_EQ(Main->Project->ProjectFile, Files.File("p.zuv")) << "the project was closed";
    EXPECT_FALSE(fs::exists(Files.File("p.zuv")));
    EXPECT_EQ(Pages().PageCount(), 2);
    EXPECT_EQ(Leaving.Stuck, 0) << "a box stayed open";

    // The program ends on a signal; the next start offers the kept text.
    auto *end = new TEndOnSignal(*Main);
    end->End = [](int) {};
    end->Handle(SIGTERM);
    delete end;
    NothingLeftToAsk();
    Main->Project->SetProjectFile("");
    Close();
    const std::string root = RecoveryRoot(ConfigDir());
    ASSERT_EQ(ReadRecoverySets(root).size(), 1u);
    Leaving.Texts.clear();
    Open();
    ASSERT_EQ(Leaving.Texts.size(), 1u);
    EXPECT_NE(Leaving.Texts[0].find("Do you want to open the kept text again?"), std::string::npos);
    EXPECT_EQ(Leaving.Results.back(), TModalResult::Cancel);
    EXPECT_EQ(ReadRecoverySets(root).size(), 1u) << "the kept text was discarded";
    EXPECT_EQ(Leaving.Stuck, 0) << "a box stayed open";
    RemoveRecoverySets(root);
    NothingLeftToAsk();
    Close();
    fs::remove_all(x3);
  }
}
