// The user tools: their shortcut texts, "Tools.ini", the Tools page of the
// Preferences (five slots, "&Add...", "&Remove", "&Insert", the shortcut
// edit) and the actions T1..T5 starting a stand-in program with its
// arguments.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <sys/stat.h>

#include "PreferencesFixture.h"
#include "compiler/IdeClasses.h"
#include "ide/ui/UserTools.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {

// Each test sets up a Tools.ini or starts without one, opens the main window with Begin, and then
// works the Preferences page from a callback given to Run. What the page holds is checked inside
// the callback; the file and the actions are checked after Run has returned, when the edits have
// reached them. Slots are numbered from 1 in the file and in the action names, but from 0 in the
// dialog's Tools, so Tool(1) belongs to d.Tools[0].
class UserTools : public PreferencesFixture {
protected:
  TTempDir Files;
  // An executable shell script that writes each argument on a line of `out`.
  std::string StandIn(const std::string &name, const std::string &out) {
    // The script writes to a ".part" file and renames it when done, so a test that waits for `out`
    // to exist finds it complete. The quoted "$@" keeps an argument with blanks on one line. `out`
    // stands in single quotes in the script, so it must not contain one.
    const std::string path = Files.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                                                   ".part'\nmv '" + out + ".part' '" + out + "'\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Makes the text for slots 1 to `count`: slot 2 gets /bin/tool2, "-n 2", "Tool 2" and Ctrl+F2.
  // The tests using it do not start these programs, so the paths are only names.
  std::string ToolsIni(int count) {
    std::string text = "[Tools]\r\nCount=" + std::to_string(count) + "\r\n";
    for (int i = 1; i <= count; ++i)
      text += "FileName" + std::to_string(i) + "=/bin/tool" + std::to_string(i) + "\r\nParameters" +
              std::to_string(i) + "=-n " + std::to_string(i) + "\r\nName" + std::to_string(i) + "=Tool " +
              std::to_string(i) + "\r\nShortCut" + std::to_string(i) + "=Ctrl+F" + std::to_string(i) + "\r\n";
    return text;
  }
  QAction *Tool(int n) { return Main->Actions().Action("actTool" + std::to_string(n)); }
  // StateChanged comes first so that the answer fits the present tools, not an earlier refresh.
  bool Enabled(int n) {
    Main->StateChanged();
    return Tool(n)->isEnabled();
  }
};

}  // namespace

TEST(UserToolShortCuts, TextsAndCodes) {
  struct Case {
    const char *Text;
    uint16_t Code;
    // The normal form: modifiers in the order Ctrl, Alt, Shift and names in fixed case, whatever
    // order and case Text had.
    const char *Written;
  };
  // The low byte is the key and the high bits are the modifiers: 0x2000 Shift, 0x4000 Ctrl, 0x8000
  // Alt. Ctrl+Shift+F7 is thus 0x4000 + 0x2000 + 0x76 = 0x6076. The slash of the keypad (0x6F) and
  // that of the main keys (0xBF) must stay apart.
  const Case cases[] = {
      {"Ctrl+Shift+F7", 0x4000 | 0x2000 | 0x76, "Ctrl+Shift+F7"},
      {"ctrl+shift+f7", 0x6076, "Ctrl+Shift+F7"},
      {"SHIFT+CTRL+ALT+K", 0x8000 | 0x4000 | 0x2000 | 'K', "Ctrl+Alt+Shift+K"},
      {"Alt+F12", 0x8000 | 0x7B, "Alt+F12"},
      {"F24", 0x87, "F24"},
      {"Ctrl+9", 0x4000 | '9', "Ctrl+9"},
      {"Ctrl+Ins", 0x4000 | 0x2D, "Ctrl+Ins"},
      {"Shift+PgDown", 0x2000 | 0x22, "Shift+PgDown"},
      {"Ctrl+Space", 0x4000 | 0x20, "Ctrl+Space"},
      {"Ctrl+-", 0x4000 | 0xBD, "Ctrl+-"},
      {"Ctrl+/", 0x4000 | 0xBF, "Ctrl+/"},
      {"Ctrl+Num+/", 0x4000 | 0x6F, "Ctrl+Num+/"},
      {"Num+5", 0x65, "Num+5"},
      {"", 0, ""},
  };
  for (const Case &c : cases) {
    // The optional separates an empty text, which is valid and gives 0, from an unreadable one,
    // which gives nullopt.
    EXPECT_EQ(TextToShortCut(c.Text), std::optional<uint16_t>(c.Code)) << c.Text;
    EXPECT_EQ(ShortCutToText(c.Code), c.Written) << c.Text;
    // The text Qt itself writes for the same keys.
    EXPECT_EQ(ShortCutToKeySequence(c.Code), QKeySequence::fromString(c.Written, QKeySequence::PortableText))
        << c.Text;
  }
  // In turn: a sequence of two chords, an unknown key, a modifier that has no bit, two keys in one
  // chord, and a modifier without a key.
  for (const char *bad : {"Ctrl+K, Ctrl+B", "Ctrl+Foo", "Meta+A", "Ctrl+Shift+A+B", "Shift+"})
    EXPECT_EQ(TextToShortCut(bad), std::nullopt) << bad;
  // A modifier bit without a key gives no text, not "Ctrl+".
  EXPECT_EQ(ShortCutToText(0x4000), "");
}

TEST_F(UserTools, ToolsIniRoundTripThroughTheToolsPage) {
  const std::string program = StandIn("flasher.sh", Files.File("out.txt"));
  Begin();
  EXPECT_FALSE(Enabled(1));
  Run([&](TfrmOptionsDlg &d) {
    // Takes the place of the file dialog, which would otherwise wait for a user.
    d.ChooseProgram = [&] { return std::optional<std::string>(program); };
    QTest::mouseClick(d.AddToolButton, Qt::LeftButton);
    // The proposed name is the file's name without folder and extension.
    EXPECT_EQ(d.Edit4->text().toStdString(), "flasher");
    d.MacroCombo->setCurrentText("%HEX_FILE_NAME");
    QTest::mouseClick(d.JvXPButton5, Qt::LeftButton);
    // Inserting a macro puts a blank before it even when the parameters are empty; that blank must
    // survive saving and loading.
    EXPECT_EQ(d.Edit3->text().toStdString(), " %HEX_FILE_NAME");
    d.Edit4->setText("Flash it");
    d.Edit5->setFocus();
    QTest::keyClicks(d.Edit5, "ctrl+shift+f7");
    // While typing, the box only raises the letters; the normal form "Ctrl+Shift+F7" appears in
    // the file.
    EXPECT_EQ(d.Edit5->text().toStdString(), "CTRL+SHIFT+F7");
  });
  // Compares the whole file, so the order of the keys, the line ends and the absence of further
  // slots count too.
  EXPECT_EQ(Config("Tools.ini"), "[Tools]\r\nCount=1\r\nFileName1=" + program +
                                     "\r\nParameters1= %HEX_FILE_NAME\r\nName1=Flash it\r\nShortCut1=Ctrl+Shift+F7\r\n");
  EXPECT_TRUE(Enabled(1));
  EXPECT_FALSE(Enabled(2));
  EXPECT_EQ(Tool(1)->text().toStdString(), "Flash it");
  EXPECT_EQ(Tool(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F7")));
  // A slot without a tool keeps its plain caption.
  EXPECT_EQ(Tool(2)->text().toStdString(), "T2");
  // Closing and beginning again makes the values below come from the file, not from memory.
  Close();
  Begin();
  EXPECT_EQ(Tool(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F7")));
  EXPECT_EQ(Tool(1)->toolTip().toStdString(), "Flash it");
  Run([&](TfrmOptionsDlg &d) {
    ASSERT_EQ(d.ToolsListView->topLevelItemCount(), 1);
    EXPECT_EQ(d.ToolsListView->topLevelItem(0)->text(0).toStdString(), "Flash it");
    EXPECT_EQ(d.Tools[0].Parameters, " %HEX_FILE_NAME");
    EXPECT_EQ(d.Tools[0].ShortCut, 0x6076);
  }, {"CancelButton"});
}

TEST_F(UserTools, TheSixthAddIsRefused) {
  WriteConfig("Tools.ini", ToolsIni(5));
  Begin();
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(Enabled(n)) << n;
  // Set by the chooser, to prove that the limit is checked before the user is asked for a program.
  bool asked = false;
  Run([&](TfrmOptionsDlg &d) {
    d.ChooseProgram = [&] {
      asked = true;
      return std::optional<std::string>("/bin/sh");
    };
    QTest::mouseClick(d.AddToolButton, Qt::LeftButton);
    EXPECT_EQ(d.ToolsListView->topLevelItemCount(), 5);
  });
  EXPECT_FALSE(asked);
  ASSERT_FALSE(Presenter.Shown.empty());
  EXPECT_EQ(Presenter.Shown[0].Text, "Only five tools are currently supported");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Warning);
}

TEST_F(UserTools, RemovingAToolShiftsTheSlots) {
  WriteConfig("Tools.ini", ToolsIni(3));
  Begin();
  Run([&](TfrmOptionsDlg &d) {
    d.ToolsListView->setCurrentItem(d.ToolsListView->topLevelItem(0));
    EXPECT_EQ(d.Edit4->text().toStdString(), "Tool 1");
    QTest::mouseClick(d.RemoveToolButton, Qt::LeftButton);
    EXPECT_EQ(d.Tools[0].Name, "Tool 2");
    EXPECT_EQ(d.Tools[1].Name, "Tool 3");
    // The slots are a fixed row: tools 2 and 3 move up one, and the last slot, now free, is
    // emptied.
    EXPECT_TRUE(d.Tools[2].FileName.empty());
    // The last row is selected.
    EXPECT_EQ(d.Edit4->text().toStdString(), "Tool 3");
  });
  const TIniFile ini(ConfigDir() + "Tools.ini");
  EXPECT_EQ(ini.ReadInteger("Tools", "Count", -1), 2);
  EXPECT_EQ(ini.ReadString("Tools", "Name1", ""), "Tool 2");
  // The shortcut moves with its tool: the former third tool now fills slot 2 and still has
  // Ctrl+F3.
  EXPECT_EQ(ini.ReadString("Tools", "ShortCut2", ""), "Ctrl+F3");
  // The keys of the vacated slot must not stay behind in the file.
  EXPECT_FALSE(ini.ValueExists("Tools", "Name3"));
  EXPECT_EQ(Tool(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+F2")));
  EXPECT_FALSE(Enabled(3));
  Run([&](TfrmOptionsDlg &d) {
    // No row is chosen before either click, so this relies on the page selecting a remaining one
    // by itself.
    for (int i = 0; i < 2; ++i) QTest::mouseClick(d.RemoveToolButton, Qt::LeftButton);
    EXPECT_EQ(d.Edit2->text().toStdString(), "");
    EXPECT_FALSE(d.RemoveToolButton->isEnabled());
  });
  // The default of -1 tells a written count of 0 from a missing one.
  EXPECT_EQ(TIniFile(ConfigDir() + "Tools.ini").ReadInteger("Tools", "Count", -1), 0);
  EXPECT_FALSE(Enabled(1));
}

TEST_F(UserTools, AnInvalidShortcutIsZeroWithAMessageAndAFileMustBeAProgram) {
  WriteConfig("Tools.ini", ToolsIni(1));
  const std::string text = Files.Write("notes.txt", "x");
  Begin();
  Run([&](TfrmOptionsDlg &d) {
    d.ToolsListView->setCurrentItem(d.ToolsListView->topLevelItem(0));
    d.Edit5->setFocus();
    d.Edit5->clear();
    QTest::keyClicks(d.Edit5, "ctrl+k, ctrl+b");
    // Return commits the typed text; the two chords are refused and the old Ctrl+F1 becomes 0.
    QTest::keyClick(d.Edit5, Qt::Key_Return);
    EXPECT_EQ(d.Tools[0].ShortCut, 0);
    d.ChooseProgram = [&] { return std::optional<std::string>(text); };
    QTest::mouseClick(d.AddToolButton, Qt::LeftButton);
    EXPECT_EQ(d.ToolsListView->topLevelItemCount(), 1);
  });
  ASSERT_GE(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Invalid shortcut.");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_EQ(Presenter.Shown[1].Text, "\"" + text + "\" is not a program.");
  EXPECT_TRUE(Tool(1)->shortcut().isEmpty());
}

// The tool gets its arguments as written, without a shell: blanks in paths
// stay inside their arguments and a value holding a macro name stays as it
// is.
TEST_F(UserTools, AStandInProgramRecordsItsArguments) {
  const std::string out = Files.File("argv.txt");
  const std::string program = StandIn("my tools/rec ord.sh", out);
  // The folder itself holds a macro name, blanks and shell syntax. It must reach the tool
  // unchanged, so an inserted value is not searched for macros again.
  const std::string folder = Files.Path() + "/work %CHIP_NAME $(x)/";
  const std::string unit = Files.Write("work %CHIP_NAME $(x)/led unit.zeul", "begin\r\n  PORTB := 1;\r\nend.\r\n");
  // %HEX_FILE_NAME is unquoted though its folder has blanks, and still arrives as one argument:
  // the text is split before the values go in. Double quotes group and vanish, while the two
  // single quotes arrive as they are.
  WriteConfig("Tools.ini", "[Tools]\r\nCount=1\r\nFileName1=" + program +
                               "\r\nParameters1=\"%UNIT_FILE_NAME\" %ROW:%COLUMN -p%CHIP_NAME %HEX_FILE_NAME "
                               "--clock=%CLOCK \"%WORD_AT_CURSOR;echo\" ''\r\nName1=Rec\r\n");
  Begin();
  // The HEX name comes from the project file: led.zuv gives led.hex in the same folder.
  Main->Project->ProjectFile = folder + "led.zuv";
  Main->Project->Device = "P16F877A";
  Main->Project->Clock = 3.6864;
  Main->OpenFile(unit);
  Pages().ActiveEditor()->SetCaret(2, 5);
  Main->Actions().Trigger("actTool1");
  // Triggering does not wait for the tool, so the test waits for its output.
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(out); }, 20000)) << "the tool did not run";
  EXPECT_EQ(ReadFileBytes(out), unit + "\n5:2\n-pPIC16F877A\n" + folder + "led.hex\n--clock=3.6864\nPORTB;echo\n''\n");
  EXPECT_TRUE(Presenter.Shown.empty());
}

TEST_F(UserTools, AProgramThatCannotStartIsReported) {
  WriteConfig("Tools.ini", "[Tools]\r\nCount=1\r\nFileName1=" + Files.File("missing") + "\r\nName1=Gone\r\n");
  Begin();
  Main->Actions().Trigger("actTool1");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  // rfind with position 0 tests the beginning only; the reason after the colon is left open.
  EXPECT_EQ(Presenter.Shown[0].Text.rfind("Cannot start \"" + Files.File("missing") + "\": ", 0), 0u)
      << Presenter.Shown[0].Text;
}
