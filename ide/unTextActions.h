// The rules behind the main window's view, tool and text actions that need
// no window: the case conversions of a selection, the companion programs
// and where they live under the data root, the addresses of the web
// actions, and tab stepping.
#pragma once
#include <string>
#include <string_view>

// Upper and lower case of a selection are the platform's UpperCase and
// LowerCase (ASCII letters only). Title case: lower case, then the first character and every character after a TAB, LF,
// CR, blank or one of " ( ) , . / : ; [ \ ] { } in upper case; ASCII letters
// only. "hello world.test(x)" gives "Hello World.Test(X)".
std::string TitleCaseText(std::string_view text);

// A companion program of the Tools menu: its action, the folder under the
// data root's "Tools/" and the program's file name there.
struct TCompanionTool {
  const char *Action;
  const char *Folder;
  const char *Program;
  const char *HelpKeyword;  // "" none
};
extern const TCompanionTool CompanionTools[];
extern const int CompanionToolCount;
// dataRoot (with its trailing separator) + "Tools/<folder>/<program>".
std::string CompanionToolPath(const std::string &dataRoot, const TCompanionTool &tool);

// The web actions: the key of their address in settings.ini (section
// "frmMain") and the page of the help that stands in when no address is
// kept there.
struct TWebAction {
  const char *Action;
  const char *Key;
  const char *DefaultPage;  // relative to the help folder
};
extern const TWebAction WebActions[];
extern const int WebActionCount;

// The page after (step 1) or before (step -1) `index` among `count` pages,
// wrapping at both ends; -1 without pages.
int SteppedPageIndex(int index, int count, int step);
