/*
 * Builds the keyboard help as one string, going through all of ActionRows once for each group, so
 * groups keep the order of MenuRows and entries that of ActionRows.
 */
#include "KeyboardHelp.h"

#include <cstring>
#include <vector>

#include "ActionTable.h"

namespace {

// The editor page's keys that are no actions.
struct TEditorKey {
  const char *Caption, *Keys;
};
constexpr TEditorKey EditorKeys[] = {
    {"Code completion", "Ctrl+Space"},
    {"Parameter hint", "Shift+Ctrl+Space"},
    {"Expand code template", "Ctrl+J"},
    {"Comment or uncomment the line", "Ctrl+/"},
    {"Indent or unindent the selected lines", "Tab, Shift+Tab"},
    {"Close completion or hint", "Esc"},
};

std::string WithoutAmpersands(const char *text) {
  std::string s;
  for (const char *p = text; *p; ++p)
    if (*p != '&') s += *p;
  return s;
}

// Cuts at the first slash, if there is one: "&File/&Reopen" gives "File".
std::string TopMenu(const char *menu) {
  const char *slash = std::strchr(menu, '/');
  return WithoutAmpersands(std::string(menu, slash ? size_t(slash - menu) : std::strlen(menu)).c_str());
}

}  // namespace

std::string KeyboardHelpText() {
  std::vector<std::string> groups;
  // A path without a slash is a top menu; its ampersands go so that it compares equal to TopMenu's
  // result.
  for (int i = 0; i < MenuRowCount; ++i)
    if (!std::strchr(MenuRows[i].Path, '/')) groups.push_back(WithoutAmpersands(MenuRows[i].Path));
  groups.push_back("Other");
  std::string text;
  for (const std::string &group : groups) {
    std::string entries;
    for (int i = 0; i < ActionRowCount; ++i) {
      const TActionRow &row = ActionRows[i];
      if (!*row.Shortcuts || (row.Flags & (afHidden | afNoHandler))) continue;
      // An action whose top menu has no row of its own in MenuRows matches no group and is not
      // listed.
      const std::string top = *row.Menu ? TopMenu(row.Menu) : "Other";
      if (top == group) entries += "\t" + ActionHint(row) + ": " + row.Shortcuts + "\r\n";
    }
    // A group without entries gets no heading.
    if (!entries.empty()) text += group + "\r\n" + entries;
  }
  text += "Editor\r\n";
  for (const TEditorKey &k : EditorKeys) text += std::string("\t") + k.Caption + ": " + k.Keys + "\r\n";
  return text;
}
