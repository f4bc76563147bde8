/*
 * Turns the program's help requests into records for the help control, and reads a help's text
 * files into searchable lists. The display methods share one path: without a manager they return,
 * then HelpFile picks an existing file, and a request with its command goes to FControl.
 * THelpFiles stands apart from that path: Load has to run first, and the lookups then scan the
 * lists it filled. SplitTopicUrl undoes the joining that DisplayTopic does.
 */
#include "unHtmlHelp.h"

#include <algorithm>
#include <filesystem>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

const char *const HelpFileName = "kolvaPascal_pic.toc";

namespace {

bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The lines of a help list that are not comments or blank; false when the
// file cannot be read.
bool EntryLines(const std::string &path, std::vector<std::string> &lines) {
  std::string bytes;
  // Emptied before the read, so an unreadable file leaves no lines. Load passes the same vector
  // for three files and would otherwise take contents lines for index entries.
  lines.clear();
  if (!ReadWholeFile(path, bytes)) return false;
  for (std::string &line : SplitLines(bytes)) {
    const std::string_view t = TrimView(line);
    if (t.empty() || t[0] == '#') continue;
    lines.push_back(std::move(line));
  }
  return true;
}

// "text<TAB>page": false without a tab or with an empty part.
bool SplitEntry(const std::string &line, std::string &text, std::string &page) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  // The left end stays untrimmed because Load counts a title's leading blanks to get its level.
  text = TrimRight(line.substr(0, tab));
  page = Trim(line.substr(tab + 1));
  // Refusing a text of mere blanks lets Load use find_first_not_of without checking for npos.
  return !Trim(text).empty() && !page.empty();
}

}  // namespace

// --- THxHelpViewer

TStringList THxHelpViewer::GetHelpStrings(const std::string &keyword) const {
  TStringList list;
  list.Add(GetViewerName() + ": " + keyword);
  return list;
}

// The fallbacks replace an empty name, not a missing file: a given name or a current help file
// that does not exist yields "" and the application's file is not tried.
std::string THxHelpViewer::HelpFile(const std::string &name) const {
  std::string file = name;
  if (file.empty() && HelpManager) file = HelpManager->CurrentHelpFile;
  if (file.empty() && HelpManager) file = HelpManager->ApplicationHelpFile;
  return IsFile(file) ? file : std::string();
}

void THxHelpViewer::ShowTableOfContents() {
  if (!Ready()) return;
  const std::string file = HelpFile("");
  if (file.empty()) return;
  FControl.HtmlHelp({HH_DISPLAY_TOC, file, {}, 0});
}

void THxHelpViewer::ShowHelp(const std::string &keyword) {
  if (!Ready()) return;
  const std::string file = HelpFile("");
  if (file.empty()) return;
  THhRequest r{HH_KEYWORD_LOOKUP, file, {}, 0};
  r.Link.pszKeywords = keyword;
  r.Link.pszUrl = keyword;
  FControl.HtmlHelp(r);
}

void THxHelpViewer::DisplayTopic(const std::string &topic) {
  if (!Ready()) return;
  const std::string file = HelpFile("");
  if (file.empty()) return;
  // The " ::/" mark must stay the one SplitTopicUrl searches for.
  FControl.HtmlHelp({HH_DISPLAY_TOPIC, file + " ::/" + topic, {}, 0});
}

void THxHelpViewer::DisplayHelpContext(int32_t contextId, const std::string &helpFile) {
  if (!Ready()) return;
  const std::string file = HelpFile(helpFile);
  if (file.empty()) return;
  // A negative number wraps around: -1 becomes 4294967295.
  FControl.HtmlHelp({HH_HELP_CONTEXT, file, {}, uint32_t(contextId)});
}

// Unlike the display methods this does not ask Ready, so the close request goes out even without a
// manager.
void THxHelpViewer::SoftShutDown() { FControl.HtmlHelp({HH_CLOSE_ALL, "", {}, 0}); }

void THxHelpViewer::ShutDown() {
  SoftShutDown();
  HelpManager = nullptr;
}

// --- THelpFiles

bool THelpFiles::Load(const std::string &helpFile) {
  // The old lists go first, so a failed load leaves no entries of the previous help; the folder is
  // already the new one by then.
  FContents.clear();
  FIndex.clear();
  FMap.clear();
  FFolder = ExtractFilePath(helpFile);
  std::vector<std::string> lines;
  if (!EntryLines(helpFile, lines)) return false;
  for (const std::string &line : lines) {
    std::string title, page;
    if (!SplitEntry(line, title, page)) continue;
    const size_t indent = title.find_first_not_of(' ');
    // Two blanks make one level and an odd one is dropped: 5 blanks give level 2.
    FContents.push_back({int(indent / 2), title.substr(indent), page});
  }
  const std::string base = ChangeFileExt(helpFile, "");
  // The result is ignored because the index is optional; without it the loop below has no lines.
  // The map further down is treated the same way.
  EntryLines(base + ".idx", lines);
  for (const std::string &line : lines) {
    std::string keyword, page;
    if (SplitEntry(line, keyword, page)) FIndex.push_back({Trim(keyword), page});
  }
  // The index reads in alphabetical order; one keyword's topics keep theirs.
  std::stable_sort(FIndex.begin(), FIndex.end(),
                   [](const THelpIndexEntry &a, const THelpIndexEntry &b) { return CompareText(a.Keyword, b.Keyword) < 0; });
  EntryLines(base + ".map", lines);
  for (const std::string &line : lines) {
    std::string number, page;
    if (!SplitEntry(line, number, page)) continue;
    // Entries whose number does not parse or is negative are skipped without failing the load.
    if (auto n = TryTextToInt(Trim(number)); n && *n >= 0) FMap.push_back({uint32_t(*n), page});
  }
  return true;
}

std::string THelpFiles::DefaultPage() const { return FContents.empty() ? std::string() : FContents.front().Page; }

std::vector<std::string> THelpFiles::Lookup(const std::string &keywords) const {
  std::vector<std::string> pages;
  size_t start = 0;
  // The bound is inclusive so that a last part of length zero is still a valid substr. For "a;b"
  // (size 3) the parts end at 1 and 3, then start becomes 4 and the loop stops. Empty parts are
  // skipped, and a keyword named twice gives its pages twice.
  while (start <= keywords.size()) {
    size_t end = keywords.find(';', start);
    if (end == std::string::npos) end = keywords.size();
    const std::string keyword = Trim(keywords.substr(start, end - start));
    if (!keyword.empty())
      for (const THelpIndexEntry &e : FIndex)
        if (SameText(e.Keyword, keyword)) pages.push_back(e.Page);
    start = end + 1;
  }
  return pages;
}

std::vector<THelpIndexEntry> THelpFiles::Filtered(const std::string &filter) const {
  std::vector<THelpIndexEntry> out;
  const std::string f = Trim(filter);
  for (const THelpIndexEntry &e : FIndex)
    if (f.empty() || ContainsText(e.Keyword, f)) out.push_back(e);
  return out;
}

// When the map holds a number twice, the entry that comes first in the file wins.
std::string THelpFiles::ContextPage(uint32_t context) const {
  for (const auto &[number, page] : FMap)
    if (number == context) return page;
  return {};
}

void SplitTopicUrl(const std::string &url, std::string &file, std::string &topic) {
  const size_t mark = url.find(" ::/");
  if (mark == std::string::npos) {
    file = url;
    topic.clear();
  } else {
    file = url.substr(0, mark);
    // The mark is 4 characters long: in "help.toc ::/a.htm" it is found at 8 and the topic starts
    // at 12.
    topic = url.substr(mark + 4);
  }
}
