// kolvaIDE's help system without a window: the help viewer THxHelpViewer
// that every help request of the program goes through (the "&Help" action,
// F1 on a control that carries a help keyword, a topic, a context number),
// the help manager that names the help file, and the reader of the help's
// contents, keyword index and context map.
//
// The help is a folder of HTML pages. The help file that the program names
// is its contents file ("kolvaPascal_pic.toc"); beside it, with the same
// base name, lie the keyword index (".idx") and the context map (".map").
// All three are UTF-8 text, one entry a line, "#" starting a comment line:
//   contents  two blanks of indent per level, the title, a TAB, the page
//   index     the keyword, a TAB, the page (several lines may share one
//             keyword; a page may carry "#anchor")
//   map       the context number, a TAB, the page
//
// The viewer resolves the help file for every request and hands the request
// to a THtmlHelpControl, the part that shows pages (the help window, or a
// test's recorder). A request whose help file does not exist does nothing
// and reports nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/TStringList.h"

extern const char *const HelpFileName;  // "kolvaPascal_pic.toc"

// The commands of the help control.
enum THhCommand : uint32_t {
  HH_DISPLAY_TOPIC = 0,
  HH_DISPLAY_TOC = 1,
  HH_KEYWORD_LOOKUP = 13,
  HH_HELP_CONTEXT = 15,
  HH_CLOSE_ALL = 18,
};

// The keyword record of HH_KEYWORD_LOOKUP.
struct THhAkLink {
  int32_t cbStruct = 32;
  bool fReserved = false;
  std::string pszKeywords;  // keywords separated by ";"
  std::string pszUrl;
  std::string pszMsgText, pszMsgTitle, pszWindow;
  bool fIndexOnFail = true;  // show the index when no keyword matches
};

// One request to the help control. File: the help file, and for
// HH_DISPLAY_TOPIC the file followed by " ::/" and the topic; empty for
// HH_CLOSE_ALL.
struct THhRequest {
  THhCommand Command = HH_DISPLAY_TOC;
  std::string File;
  THhAkLink Link;        // HH_KEYWORD_LOOKUP
  uint32_t Context = 0;  // HH_HELP_CONTEXT
};

class THtmlHelpControl {
public:
  virtual ~THtmlHelpControl() = default;
  virtual void HtmlHelp(const THhRequest &request) = 0;
};

// The help manager of the program: the application's help file and the
// help file of the current context (the window that asked, empty when it
// names none).
struct THelpManager {
  std::string ApplicationHelpFile;
  std::string CurrentHelpFile;
};

class THxHelpViewer {
public:
  explicit THxHelpViewer(THtmlHelpControl &control) : FControl(control) {}

  // The manager's interface, handed over when the viewer is registered;
  // nullptr before that and after ShutDown. Without it nothing is shown.
  THelpManager *HelpManager = nullptr;
  int32_t ViewerID = 0;

  std::string GetViewerName() const { return "HtmlHelp"; }
  int32_t UnderstandsKeyword(const std::string &) const { return 1; }
  // The one entry "HtmlHelp: <keyword>".
  TStringList GetHelpStrings(const std::string &keyword) const;
  bool CanShowTableOfContents() const { return true; }
  void ShowTableOfContents();
  void ShowHelp(const std::string &keyword);
  void NotifyID(int32_t viewerId) { ViewerID = viewerId; }
  void SoftShutDown();
  void ShutDown();
  bool UnderstandsTopic(const std::string &) const { return true; }
  void DisplayTopic(const std::string &topic);
  bool UnderstandsContext(int32_t, const std::string &) const { return true; }
  void DisplayHelpContext(int32_t contextId, const std::string &helpFile);
  bool CallWinHelp(uintptr_t, const std::string &, uint16_t, intptr_t) const { return false; }

  // The given name, else the manager's current file, else the
  // application's; empty unless that file exists.
  std::string HelpFile(const std::string &name) const;

private:
  bool Ready() const { return HelpManager != nullptr; }
  THtmlHelpControl &FControl;
};

// The contents, keyword index and context map of one help file.
struct THelpEntry {
  int Level = 0;
  std::string Title;
  std::string Page;
};
struct THelpIndexEntry {
  std::string Keyword;
  std::string Page;
};

class THelpFiles {
public:
  // Reads the contents file and whatever index and map lie beside it;
  // false when the contents file cannot be read.
  bool Load(const std::string &helpFile);
  const std::string &Folder() const { return FFolder; }  // with a trailing separator
  const std::vector<THelpEntry> &Contents() const { return FContents; }
  const std::vector<THelpIndexEntry> &Index() const { return FIndex; }
  // The first page of the contents ("" without contents).
  std::string DefaultPage() const;
  // The pages of a keyword (case-insensitive, blanks at the ends ignored),
  // in index order; of "a;b" the pages of each in turn.
  std::vector<std::string> Lookup(const std::string &keywords) const;
  // The index entries whose keyword contains `filter` (case-insensitive),
  // in index order.
  std::vector<THelpIndexEntry> Filtered(const std::string &filter) const;
  // The page of a context number; "" when the map lacks it.
  std::string ContextPage(uint32_t context) const;

private:
  std::string FFolder;
  std::vector<THelpEntry> FContents;
  std::vector<THelpIndexEntry> FIndex;
  std::vector<std::pair<uint32_t, std::string>> FMap;
};

// Splits "<file> ::/<topic>" into its two parts (topic "" when absent).
void SplitTopicUrl(const std::string &url, std::string &file, std::string &topic);
