/*
 * These string, table and index helpers keep no state, and callers can use them in any order. The
 * two tables pair action names with the data each action needs, and readers walk them with the
 * counts defined beside them.
 */
#include "unTextActions.h"

#include <cstring>

#include "platform/StrUtils.h"

namespace {
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// The characters after which a title-case word starts.
bool StartsWordAfter(char c) { return c != '\0' && std::strchr("\t\n\r \"(),./:;[\\]{}", c) != nullptr; }
}  // namespace

std::string TitleCaseText(std::string_view text) {
  std::string out = LowerCase(text);
  // Looking back at a letter already upper-cased is harmless, since separators are never changed.
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || StartsWordAfter(out[i - 1])) out[i] = ToUpper(out[i]);
  return out;
}

// clang-format off
const TCompanionTool CompanionTools[] = {
  {"actBootloader", "kolvaBootloader", "kolvaBootloader", "Bootloader"},
  {"actHIDTerminal", "USB Terminal", "HIDterminal", "USB"},
  {"actUDPTerminal", "UDP Terminal", "UDPTerminal", "Terminal"},
  {"actGLCDEditor", "Graphic LCD editor", "glcd_editor", "GLCD Bitmap Editor"},
  {"actLcdCustomChar", "Custom LCD Character", "lcd_char", ""},
};
const TWebAction WebActions[] = {
  {"actWeb", "Web_Page", "web.htm"},
  {"actForum", "Support_Forum", "support.htm"},
  {"actCheckForUpdate", "Check_For_Update", "updates.htm"},
};
// clang-format on
const int CompanionToolCount = int(sizeof CompanionTools / sizeof CompanionTools[0]);
// The count has to be computed here, where the array's size is known; the header declares the
// array without one.
const int WebActionCount = int(sizeof WebActions / sizeof WebActions[0]);

std::string CompanionToolPath(const std::string &dataRoot, const TCompanionTool &tool) {
  return dataRoot + "Tools/" + tool.Folder + "/" + tool.Program;
}

int SteppedPageIndex(int index, int count, int step) {
  if (count <= 0) return -1;
  if (index < 0 || index >= count) return step > 0 ? 0 : count - 1;
  // The added count undoes a negative remainder: index 0, step -1, count 5 gives -1, then 4.
  return ((index + step) % count + count) % count;
}
