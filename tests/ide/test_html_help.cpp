// The help system without a window: the viewer's answers and requests, the
// resolution of the help file, the reading of contents, index and context
// map, and the help that ships in data/help (every page there, every topic
// the program's controls ask for, every link inside the pages).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "TestSupport.h"
#include "ide/unHtmlHelp.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {

// Takes the place of the control and keeps the viewer's requests in call order, so a test can
// check what was asked for and, by an empty list, that nothing was.
class TRecorder : public THtmlHelpControl {
public:
  void HtmlHelp(const THhRequest &request) override { Requests.push_back(request); }
  std::vector<THhRequest> Requests;
};

const std::string ShippedHelp = std::string(KOLVA_DATA_DIR) + "/help/" + HelpFileName;

}  // namespace

TEST(HtmlHelp, ViewerAnswersAndTheRequestsItMakes) {
  TTempDir dir;
  // The file has to exist on disk, since the viewer makes no request for a help file that is
  // missing. A tab parts the title from its page.
  const std::string file = dir.Write("kolvaPascal_pic.toc", "Welcome\tintro.htm\n");
  TRecorder control;
  THelpManager manager;
  manager.ApplicationHelpFile = file;
  THxHelpViewer viewer(control);
  viewer.HelpManager = &manager;

  EXPECT_EQ(viewer.GetViewerName(), "HtmlHelp");
  const TStringList strings = viewer.GetHelpStrings("Step Over");
  ASSERT_EQ(strings.Count(), 1);
  EXPECT_EQ(strings[0], "HtmlHelp: Step Over");
  EXPECT_EQ(viewer.UnderstandsKeyword("anything"), 1);
  EXPECT_FALSE(viewer.CallWinHelp(0, file, 0, 0));

  viewer.DisplayTopic("intro.htm");
  viewer.ShowHelp("first project");
  viewer.ShowTableOfContents();
  viewer.DisplayHelpContext(10, "");
  viewer.SoftShutDown();
  // Each of the five calls makes exactly one request. The ASSERT ends the test on another count,
  // before the indexes below could run past the vector.
  ASSERT_EQ(control.Requests.size(), 5u);
  EXPECT_EQ(control.Requests[0].Command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(control.Requests[0].File, file + " ::/intro.htm") << "the blank before the two colons";
  const THhRequest &lookup = control.Requests[1];
  EXPECT_EQ(lookup.Command, HH_KEYWORD_LOOKUP);
  EXPECT_EQ(lookup.File, file);
  EXPECT_EQ(lookup.Link.cbStruct, 32);
  EXPECT_EQ(lookup.Link.pszKeywords, "first project");
  EXPECT_EQ(lookup.Link.pszUrl, "first project");
  EXPECT_TRUE(lookup.Link.fIndexOnFail);
  EXPECT_TRUE(lookup.Link.pszMsgText.empty() && lookup.Link.pszWindow.empty());
  EXPECT_EQ(control.Requests[2].Command, HH_DISPLAY_TOC);
  EXPECT_EQ(control.Requests[3].Command, HH_HELP_CONTEXT);
  EXPECT_EQ(control.Requests[3].Context, 10u);
  EXPECT_EQ(control.Requests[4].Command, HH_CLOSE_ALL);
  EXPECT_EQ(control.Requests[4].File, "");
}

// The file is chosen in this order: the one given, then the manager's CurrentHelpFile, then its
// ApplicationHelpFile. The last two count only when none is given.
TEST(HtmlHelp, HelpFileResolutionAndMissingFilesAskForNothing) {
  TTempDir dir;
  const std::string app = dir.Write("app.toc", "A\ta.htm\n");
  const std::string current = dir.Write("current.toc", "C\tc.htm\n");
  const std::string given = dir.Write("given.toc", "G\tg.htm\n");
  TRecorder control;
  THelpManager manager;
  THxHelpViewer viewer(control);
  viewer.HelpManager = &manager;
  manager.ApplicationHelpFile = app;
  EXPECT_EQ(viewer.HelpFile(""), app);
  manager.CurrentHelpFile = current;
  EXPECT_EQ(viewer.HelpFile(""), current);
  EXPECT_EQ(viewer.HelpFile(given), given);
  EXPECT_EQ(viewer.HelpFile(dir.File("none.toc")), "") << "a given file that is missing is not replaced";
  // No given.map lies beside given.toc, yet the request goes out: the viewer asks without needing
  // a page for the number.
  viewer.DisplayHelpContext(3, given);
  ASSERT_EQ(control.Requests.size(), 1u);
  EXPECT_EQ(control.Requests[0].File, given);

  // The help deleted after start: every request does nothing.
  control.Requests.clear();
  // given.toc stays on disk, so the last check, which names it, can come out empty only for want
  // of a help manager.
  fs::remove(app);
  fs::remove(current);
  viewer.ShowTableOfContents();
  viewer.ShowHelp("Colors");
  viewer.DisplayTopic("a.htm");
  viewer.DisplayHelpContext(1, "");
  EXPECT_TRUE(control.Requests.empty());
  // Without a help manager nothing is shown either.
  viewer.ShutDown();
  EXPECT_EQ(viewer.HelpManager, nullptr);
  // Drops anything ShutDown may have asked for, so that only the call below is judged.
  control.Requests.clear();
  viewer.DisplayHelpContext(1, given);
  EXPECT_TRUE(control.Requests.empty());
}

TEST(HtmlHelp, ContentsIndexAndMapAreReadLeniently) {
  TTempDir dir;
  // Two leading blanks make one level, so Grandchild with four is at level 2. The comment, the
  // line without a tab and the empty line are skipped, which leaves four entries, and the CR of
  // each line end is not part of the page.
  const std::string toc = dir.Write("h.toc",
                                    "# comment\r\nTop\ttop.htm\r\n  Child\tchild.htm\r\n    Grandchild\tg.htm#part\r\n"
                                    "no tab here\r\n\r\nSecond\tsecond.htm\r\n");
  // Three of the five lines count: the blanks around the second Alpha are trimmed, while the line
  // with no keyword and the one without a tab are dropped.
  dir.Write("h.idx", "Alpha\ta.htm\nalpha beta\tab.htm\n Alpha \ta2.htm\n\tnokeyword.htm\nbroken\n");
  dir.Write("h.map", "10\ttop.htm\nx\tbad.htm\n-3\tneg.htm\n");
  THelpFiles files;
  // Only the contents file is named; the index and the map are found beside it under the same base
  // name.
  ASSERT_TRUE(files.Load(toc));
  EXPECT_EQ(files.Folder(), dir.Path() + "/");
  ASSERT_EQ(files.Contents().size(), 4u);
  EXPECT_EQ(files.Contents()[2].Level, 2);
  EXPECT_EQ(files.Contents()[2].Title, "Grandchild");
  EXPECT_EQ(files.Contents()[2].Page, "g.htm#part");
  EXPECT_EQ(files.Contents()[3].Level, 0);
  EXPECT_EQ(files.DefaultPage(), "top.htm");
  // A lookup ignores letter case but wants the whole keyword, so "alpha beta" is not among the
  // hits. The pages come in file order.
  EXPECT_EQ(files.Lookup("ALPHA"), (std::vector<std::string>{"a.htm", "a2.htm"}));
  // A semicolon parts several keywords; one that is not found, as zebra, adds nothing and does not
  // stop the rest.
  EXPECT_EQ(files.Lookup("zebra; alpha beta"), (std::vector<std::string>{"ab.htm"}));
  EXPECT_TRUE(files.Lookup("").empty());
  // The filter, unlike the lookup, matches text inside a keyword: BETA finds "alpha beta".
  EXPECT_EQ(files.Filtered("BETA").size(), 1u);
  EXPECT_EQ(files.Filtered("").size(), 3u);
  EXPECT_EQ(files.ContextPage(10), "top.htm");
  // The map's line for -3 must not be taken for 3.
  EXPECT_EQ(files.ContextPage(3), "");
  // A failed load also clears what the earlier one read, so no old contents remain.
  EXPECT_FALSE(files.Load(dir.File("missing.toc")));
  EXPECT_TRUE(files.Contents().empty());

  std::string file, topic;
  // Undoes the form DisplayTopic builds: the blank before the colons and the slash after them go,
  // later slashes stay.
  SplitTopicUrl("/x/h.toc ::/a/b.htm", file, topic);
  EXPECT_EQ(file, "/x/h.toc");
  EXPECT_EQ(topic, "a/b.htm");
  // topic still holds "a/b.htm" from the call above, so the empty result shows that it is
  // overwritten.
  SplitTopicUrl("/x/h.toc", file, topic);
  EXPECT_EQ(topic, "");
}

// The shipped help: a topic for every keyword a control carries, every
// page of the contents and index present, every page in the contents and
// found from the index, every link between pages whole (its anchor too).
TEST(HtmlHelp, ShippedHelpHasEveryTopicAndNoBrokenLink) {
  THelpFiles files;
  ASSERT_TRUE(files.Load(ShippedHelp));
  for (const char *keyword : {"first project", "Colors", "Keyboard Shortcuts", "Bootloader", "USB",
                              "GLCD Bitmap Editor", "Terminal"})
    EXPECT_EQ(files.Lookup(keyword).size(), 1u) << keyword;
  std::set<std::string> pages;
  for (const THelpEntry &e : files.Contents()) pages.insert(e.Page);
  // Index entries may name an anchor, which is cut off to leave the file. Without a '#', find
  // gives npos and substr keeps the whole name.
  for (const THelpIndexEntry &e : files.Index()) pages.insert(e.Page.substr(0, e.Page.find('#')));
  for (const char *page : {"web.htm", "support.htm", "updates.htm"}) pages.insert(page);
  // Group 1 is the page, group 2 the anchor with its '#', if there is one. A target with a scheme,
  // as "http:", does not match because of its colon, nor does a link within the same page, which
  // starts with '#'.
  const std::regex link("href=\"([^\"#:]+)(#[^\"]*)?\"");
  std::set<std::string> listed, indexed;
  for (const THelpEntry &e : files.Contents()) listed.insert(e.Page);
  for (const THelpIndexEntry &e : files.Index()) indexed.insert(e.Page.substr(0, e.Page.find('#')));
  // "page#anchor": the page names the anchor.
  std::vector<std::pair<std::string, std::string>> targets;
  for (const THelpIndexEntry &e : files.Index()) targets.emplace_back("the index", e.Page);
  for (const auto &entry : fs::directory_iterator(files.Folder())) {
    if (entry.path().extension() != ".htm") continue;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(listed.count(name)) << name << " is in no contents entry";
    EXPECT_TRUE(indexed.count(name)) << name << " is in no index entry";
    const std::string html = ReadFileBytes(entry.path().string());
    EXPECT_NE(html.find("<title>"), std::string::npos) << name;
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
      EXPECT_TRUE(fs::is_regular_file(files.Folder() + (*it)[1].str())) << name << " links to " << (*it)[1];
      // An unmatched group 2 gives an empty string, so a link without an anchor is stored as the
      // bare page and skipped in the loop below.
      targets.emplace_back(name, (*it)[1].str() + (*it)[2].str());
    }
  }
  for (const auto &[from, target] : targets) {
    const size_t hash = target.find('#');
    if (hash == std::string::npos) continue;
    const std::string html = ReadFileBytes(files.Folder() + target.substr(0, hash));
    // The anchor must be written exactly as a name attribute alone in its tag; an id or a further
    // attribute would not be found.
    EXPECT_NE(html.find("<a name=\"" + target.substr(hash + 1) + "\">"), std::string::npos)
        << from << " leads to " << target << ", an anchor the page does not have";
  }
  for (const std::string &page : pages) EXPECT_TRUE(fs::is_regular_file(files.Folder() + page)) << page;
}
