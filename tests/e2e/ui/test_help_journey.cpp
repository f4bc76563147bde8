// A user reads the help of the real kolvaIDE on a virtual X server, keys
// sent with xdotool: F1 opens the contents; the pages of files and
// settings and of the command line are opened from the contents (Alt+C,
// the first letters of the title, Return) and found from the index (Alt+I,
// a keyword, Return), as are the sections that took in the rules of the
// language, the library, the programmer and the debugger. The help
// window's caption names the page shown; screenshots of each go to the
// build tree's screenshots/ folder.
#include <QProcess>
#include <gtest/gtest.h>

#include "XJourney.h"
#include "platform/SafeFile.h"

namespace {

class HelpJourney : public TIdeOnXJourney {
protected:
  // The caption of the help window `window`.
  std::string Caption(const std::string &window) const {
    std::string name = X.Xdotool({"getwindowname", window});
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }
  // Waits until the help window shows the page titled `title`.
  bool Shows(const std::string &window, const std::string &title) const {
    const std::string want = "kolvaPascal for PIC Help - " + title;
    return ProcessEventsUntil([&] { return Caption(window) == want; }, 10000);
  }
  // In the help window `window`, the contents entry whose title starts with
  // `typed` (the tree's type-ahead), or the first index entry that holds
  // `keyword`, opened with Return.
  void FromContents(const std::string &window, const std::string &typed) {
    X.Xdotool({"windowfocus", "--sync", window});
    Keys({"alt+c", "Home"});
    Settle(600);
    if (!typed.empty()) Type(typed);
    Keys({"Return"});
  }
  void FromIndex(const std::string &window, const std::string &keyword) {
    X.Xdotool({"windowfocus", "--sync", window});
    Keys({"alt+i", "ctrl+a"});
    Type(keyword);
    Keys({"Return"});
  }
};

}  // namespace

TEST_F(HelpJourney, TheNewPagesOpenFromTheContentsAndAreFoundFromTheIndex) {
  const std::string main = StartIde(Work.File("first/first.zuv"));
  ASSERT_FALSE(main.empty()) << ReadFileBytes(Work.File("ide.err"));
  X.Xdotool({"windowfocus", "--sync", main});
  Settle();
  Keys({"F1"});
  std::string help;
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const std::vector<std::string> found =
            Lines(X.Xdotool({"search", "--onlyvisible", "--name", "kolvaPascal for PIC Help"}));
        if (found.size() == 1) help = found[0];
        return !help.empty();
      },
      20000))
      << "F1 opened no help window";
  X.Xdotool({"windowfocus", "--sync", help});
  ASSERT_TRUE(Shows(help, "kolvaPascal for PIC")) << Caption(help);
  EXPECT_TRUE(X.Screenshot("journey_help_contents.png"));

  struct TPage {
    const char *Typed;    // the first letters of its contents entry
    const char *Keyword;  // an index entry that leads to it
    const char *Title;
    const char *Shot;
  };
  const TPage pages[] = {
      {"Files and", "lock files", "Files and settings", "files"},
      {"The command", "unattended programming", "The command line", "command_line"},
  };
  for (const TPage &p : pages) {
    SCOPED_TRACE(p.Title);
    FromContents(help, p.Typed);
    EXPECT_TRUE(Shows(help, p.Title)) << Caption(help);
    EXPECT_TRUE(X.Screenshot(std::string("journey_help_contents_") + p.Shot + ".png"));
    // Back to the first page, then from the index.
    FromContents(help, "");
    ASSERT_TRUE(Shows(help, "kolvaPascal for PIC")) << Caption(help);
    FromIndex(help, p.Keyword);
    EXPECT_TRUE(Shows(help, p.Title)) << Caption(help);
    EXPECT_TRUE(X.Screenshot(std::string("journey_help_index_") + p.Shot + ".png"));
  }

  // The sections that took in the rules the README held, found by their
  // keywords: each opens its page at the section.
  const struct {
    const char *Keyword, *Title, *Shot;
  } sections[] = {
      {"signed and unsigned comparison", "Statements", "rules"},
      {"scratch RAM", "Types and declarations", "limits"},
      {"code page", "Procedures, functions and interrupts", "pages"},
      {"library limits", "Libraries", "library"},
      {"HEX history", "Programming the device", "history"},
      {"simulated debugger", "Debugging", "simulated"},
  };
  for (const auto &[keyword, title, shot] : sections) {
    SCOPED_TRACE(keyword);
    FromIndex(help, keyword);
    EXPECT_TRUE(Shows(help, title)) << Caption(help);
    EXPECT_TRUE(X.Screenshot(std::string("journey_help_section_") + shot + ".png"));
  }
}
