// A user's first edits in the real kolvaIDE on a virtual X server, keys
// sent with xdotool: Alt chords with letters that no menu owns, Alt+P and
// Alt+V while the window is not the active one, the "end." and Return that
// end a program, completion in a project of another device after a build
// (each file saved is read back and holds exactly what was typed), and
// Alt+D and Alt+B in a simulator session; a Save All leaves no lock file
// in the project's folder. Screenshots go to the build tree's screenshots/
// folder.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "XJourney.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {

// kolvaIDE on a virtual X server, examples/first and examples/blink18 in
// the test's own folder.
class EditingJourney : public TIdeOnXJourney {};

}  // namespace

// examples/first: a click into the source, Alt+K, Alt+Q, Alt+Z; Alt+P and
// Alt+V sent to the window while it is not the active one; then "end." and
// Return at the end of the file, and Ctrl+S. The file holds what was typed:
// no letter of a chord, no completed name after "end.".
TEST_F(EditingJourney, AltChordsAndTheLastEndTypeOnlyWhatWasTyped) {
  const std::string unit = Work.File("first/first.zeul");
  const std::string original = ReadFileBytes(unit);
  const std::string window = StartIde(Work.File("first/first.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();
  EXPECT_TRUE(X.Screenshot("journey_editing_first_open.png"));

  // The editor fills the middle of the window: a click there puts the
  // caret in the source.
  const std::string geometry = X.Xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> g;
  for (const std::string &line : Lines(geometry))
    if (const size_t eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  ASSERT_GT(g["WIDTH"], 600) << geometry;
  ClickInto(window, g["WIDTH"] / 2, g["HEIGHT"] * 2 / 5);
  Keys({"ctrl+End"});
  Keys({"alt+k", "alt+q", "alt+z"});
  Settle();
  EXPECT_TRUE(X.Screenshot("journey_editing_first_alt_chords.png"));

  // The window loses the focus (the screen's root takes it); keys still
  // sent to it reach its editor, whose window is not the active one.
  const std::vector<std::string> roots = Lines(X.Xdotool({"search", "--maxdepth", "0", ""}));
  ASSERT_FALSE(roots.empty());
  X.Xdotool({"windowfocus", "--sync", roots[0]});
  Settle();
  X.Xdotool({"key", "--window", window, "alt+p", "alt+v"});
  Settle();
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();

  Type("end.");
  Settle(1200);
  EXPECT_TRUE(X.Screenshot("journey_editing_first_end_dot.png"));
  Keys({"Return"});
  Keys({"ctrl+s"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(unit) != original; }, 30000))
      << "the page was not saved";
  EXPECT_EQ(ReadFileBytes(unit), original + "end.\n");
  EXPECT_TRUE(X.Screenshot("journey_editing_first_saved.png"));
}

// examples/first, the caret at the start of the page: Ctrl+L brings up the
// Routine List, Ctrl+D looks for a declaration, Ctrl+T brings up the USART
// Terminal (each closed again with Esc), none of them touching the text;
// then, before the program's "end.", lines with a "." in a comment, a brace
// comment and a string, each ended with Return, and Ctrl+S. The file holds what it held and the lines
// typed, byte for byte: no line cut, duplicated or swapped, no completed
// name after a ".".
TEST_F(EditingJourney, ShortcutsAndDotsInCommentsAndStringsChangeOnlyWhatWasTyped) {
  const std::string unit = Work.File("first/first.zeul");
  const std::string original = ReadFileBytes(unit);
  const std::string window = StartIde(Work.File("first/first.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();
  const std::string geometry = X.Xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> g;
  for (const std::string &line : Lines(geometry))
    if (const size_t eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  ASSERT_GT(g["WIDTH"], 600) << geometry;
  ClickInto(window, g["WIDTH"] / 2, g["HEIGHT"] * 2 / 5);
  const std::string pid = std::to_string(Ide.processId());
  auto shown = [&] { return Lines(X.Xdotool({"search", "--onlyvisible", "--pid", pid})).size(); };
  const char *const shots[] = {"journey_editing_ctrl_l.png", "journey_editing_ctrl_d.png", "journey_editing_ctrl_t.png"};
  int n = 0;
  for (const char *key : {"ctrl+l", "ctrl+d", "ctrl+t"}) {
    SCOPED_TRACE(key);
    X.Xdotool({"windowfocus", "--sync", window});
    Settle();
    Keys({"ctrl+Home"});
    Keys({key});
    if (std::string(key) != "ctrl+d")
      EXPECT_TRUE(ProcessEventsUntil([&] { return shown() >= 2; }, 10000)) << key << " brought up no window";
    Settle();
    EXPECT_TRUE(X.Screenshot(shots[n++]));
    if (shown() >= 2) Keys({"Escape"});
    EXPECT_TRUE(ProcessEventsUntil([&] { return shown() == 1; }, 10000)) << "Esc left a window up";
  }
  // In the main body, where the list has names to offer: before "end.".
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();
  Keys({"ctrl+End", "Up", "Home"});
  const char *const lines[] = {"// turn it on.", "{ see above. }", "s := 'Done. Next';"};
  std::string typed;
  for (const char *line : lines) {
    Type(line);
    Settle(900);
    Keys({"Return"});
    typed += std::string(line) + "\n";
  }
  Settle(1200);
  EXPECT_TRUE(X.Screenshot("journey_editing_dots_typed.png"));
  Keys({"ctrl+s"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(unit) != original; }, 30000))
      << "the page was not saved";
  const size_t end = original.rfind("end.");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(ReadFileBytes(unit), original.substr(0, end) + typed + original.substr(end));
}

// A build of examples/first (PIC16F877A), then examples/blink18 (PIC18F452)
// handed to the running window from the command line: Ctrl+Space after
// "IND" offers nothing of the PIC16F877A (its INDF), so Return ends the
// line, and the saved file holds exactly what was typed.
TEST_F(EditingJourney, CompletionFollowsTheDeviceOfTheProjectOpened) {
  const std::string window = StartIde(Work.File("first/first.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();
  Keys({"ctrl+F9"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Work.File("first/first.hex")); }, 180000))
      << ReadFileBytes(Work.File("ide.err"));
  Settle(1500);

  // The compiled units of the PIC16F877A serve first's page.
  const std::string firstUnit = Work.File("first/first.zeul");
  const std::string firstText = ReadFileBytes(firstUnit);
  X.Xdotool({"windowfocus", "--sync", window});
  Keys({"ctrl+End"});
  Type("IND");
  Keys({"ctrl+space"});
  Settle(1200);
  EXPECT_TRUE(X.Screenshot("journey_editing_first_completion_after_build.png"));
  Keys({"Return", "ctrl+s"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(firstUnit) != firstText; }, 30000));
  EXPECT_EQ(ReadFileBytes(firstUnit), firstText + "INDF") << "the PIC16F877A's INDF was not offered";

  // blink18 opens in the running window.
  const std::string blinkUnit = Work.File("blink18/blink18.zeul");
  const std::string blinkText = ReadFileBytes(blinkUnit);
  TRunOptions options;
  options.Env = X.Env();
  options.TimeoutSeconds = 60;
  std::string out;
  ASSERT_EQ(RunProgram({KOLVA_IDE, Work.File("blink18/blink18.zuv")}, &out, options), 0) << out;
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return X.Xdotool({"getwindowname", window}).find("blink18") != std::string::npos; }, 60000))
      << X.Xdotool({"getwindowname", window});
  Settle(1500);
  X.Xdotool({"windowfocus", "--sync", window});
  Keys({"ctrl+End"});
  Type("IND");
  Keys({"ctrl+space"});
  Settle(1200);
  EXPECT_TRUE(X.Screenshot("journey_editing_blink18_completion.png"));
  Keys({"Return", "ctrl+s"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(blinkUnit) != blinkText; }, 30000))
      << "the page was not saved";
  EXPECT_EQ(ReadFileBytes(blinkUnit), blinkText + "IND\n");
}

// examples/first built and running in the simulator: Alt+D switches to the
// disassembly and back (Qt finds one owner for the key, not two), and
// Alt+B opens the Debugger menu.
TEST_F(EditingJourney, AltDSwitchesDisassemblyViewAndAltBOpensTheDebuggerMenu) {
  const std::string window = StartIde(Work.File("first/first.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", window});
  Settle();
  Keys({"ctrl+F9"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Work.File("first/first.hex")); }, 180000))
      << ReadFileBytes(Work.File("ide.err"));
  Settle(1500);
  X.Xdotool({"windowfocus", "--sync", window});
  Keys({"F9"});
  Settle(3000);
  EXPECT_TRUE(X.Screenshot("journey_editing_simulator_source.png"));
  X.Xdotool({"windowfocus", "--sync", window});
  Keys({"alt+d"});
  Settle(1500);
  EXPECT_TRUE(X.Screenshot("journey_editing_simulator_disassembly.png"));
  Keys({"alt+d"});
  Settle(1500);
  EXPECT_EQ(ReadFileBytes(Work.File("ide.err")).find("Ambiguous shortcut"), std::string::npos)
      << ReadFileBytes(Work.File("ide.err"));

  // The Debugger menu drops down: a second window of the program shows.
  const std::string pid = std::to_string(Ide.processId());
  Keys({"alt+b"});
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Lines(X.Xdotool({"search", "--onlyvisible", "--pid", pid})).size() >= 2; }, 10000))
      << "Alt+B opened no menu";
  Settle();
  EXPECT_TRUE(X.Screenshot("journey_editing_debugger_menu.png"));
  Keys({"Escape"});
  Keys({"ctrl+F2"});
  Settle();
}

// examples/first: a line typed into the page, then the logout's SIGTERM.
// kolvaIDE ends at once by the signal and writes nothing over the project's
// files; the next start asks about the kept text, Yes puts it into the
// page, and Save All writes what was typed.
TEST_F(EditingJourney, ALogoutKeepsTheTypedTextAndTheNextStartOffersIt) {
  const std::string unit = Work.File("first/first.zeul"), project = Work.File("first/first.zuv");
  const std::string original = ReadFileBytes(unit), projectBytes = ReadFileBytes(project);
  const std::string window = StartIde(project);
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", window});
  const std::string geometry = X.Xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> g;
  for (const std::string &line : Lines(geometry))
    if (const size_t eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  ClickInto(window, g["WIDTH"] / 2, g["HEIGHT"] * 2 / 5);
  Keys({"ctrl+End"});
  Type("x := 1;");
  Settle(1200);
  EXPECT_TRUE(X.Screenshot("journey_logout_typed.png"));

  Ide.terminate();
  ASSERT_TRUE(Ide.waitForFinished(30000));
  EXPECT_EQ(Ide.exitStatus(), QProcess::CrashExit) << "ended by the signal";
  EXPECT_NE(ReadFileBytes(Work.File("ide.err")).find("the text of 1 modified page is kept"), std::string::npos)
      << ReadFileBytes(Work.File("ide.err"));
  EXPECT_EQ(ReadFileBytes(unit), original);
  EXPECT_EQ(ReadFileBytes(project), projectBytes);

  // The next start: the question, once the project is open.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : X.Env()) env.insert(QString::fromStdString(k), QString::fromStdString(v));
  Ide.setProcessEnvironment(env);
  Ide.start(QStringLiteral(KOLVA_IDE), {QString::fromStdString(project)});
  ASSERT_TRUE(Ide.waitForStarted(10000));
  std::string box;
  ProcessEventsUntil(
      [&] {
        const std::vector<std::string> found = Lines(X.Xdotool({"search", "--onlyvisible", "--name", "^Confirm"}));
        box = found.empty() ? "" : found[0];
        return !box.empty() || Ide.state() == QProcess::NotRunning;
      },
      120000);
  ASSERT_FALSE(box.empty()) << "no question came; " << ReadFileBytes(Work.File("ide.err"));
  Settle();
  EXPECT_TRUE(X.Screenshot("journey_logout_offer.png"));
  X.Xdotool({"windowfocus", "--sync", box});
  Keys({"alt+y"});
  Settle(1500);
  EXPECT_TRUE(X.Screenshot("journey_logout_restored.png"));
  const std::vector<std::string> main = Lines(X.Xdotool({"search", "--onlyvisible", "--name", "first.zuv"}));
  ASSERT_EQ(main.size(), 1u) << "the question is gone, the main window shows";
  X.Xdotool({"windowfocus", "--sync", main[0]});
  Settle();
  const TFileIdentity projectBefore = FileIdentity(project);
  Keys({"shift+ctrl+s"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(unit) != original; }, 30000))
      << "the page was not saved; " << ReadFileBytes(Work.File("ide.err"));
  EXPECT_EQ(ReadFileBytes(unit), original + "x := 1;");
  // Save All wrote the project too, and the project's folder holds the
  // user's files and the folder's one lock file only: no lock file of a
  // file's own beside them, no temporary file left.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !(FileIdentity(project) == projectBefore); }, 30000));
  for (const auto &e : fs::directory_iterator(Work.File("first"))) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.size() > 5 && name.substr(name.size() - 5) == ".lock") << name;
    EXPECT_TRUE(name.rfind(".kolva-", 0) != 0 || name == ".kolva-lock") << name;
  }
}
