// The command line of a user tool (the Tools menu's T1..T5): the program
// path and the parameters of a TTool with the macros replaced by the
// project's files, the device, the clock and the caret of the active page.
//
// The parameters are split into arguments first: blanks separate them and
// double quotes group (the quotes themselves are dropped). The macros are
// then replaced inside each argument and inside the program path, in one
// pass from left to right: a value put in is never looked at again, so a
// folder or a word holding "%CHIP_NAME" stays as it is. The program is
// started from this list of arguments, never through a shell.
#pragma once
#include <string>
#include <vector>

class TTool;

// The macros in the order of the Tools page's list.
extern const char *const ToolMacroNames[];
extern const int ToolMacroCount;

// What the macros stand for when the tool starts.
struct TToolMacroValues {
  std::string ProjectFile;  // the ".zuv" path; '' without a project
  std::string Device;       // "P16F877A"
  double Clock = 0;         // MHz
  bool HasPage = false;     // without a page the editor macros stay as written
  std::string UnitFileName;
  int CaretLine = 0, CaretColumn = 0;  // from 1
  std::string WordAtCursor;
};

struct TToolCommand {
  std::string Program;
  std::vector<std::string> Arguments;
};

// Blanks (space, tab) separate arguments; "..." groups and may be empty.
std::vector<std::string> SplitToolParameters(const std::string &parameters);
// One argument (or the program path) with its macros replaced.
std::string ReplaceToolMacros(const std::string &text, const TToolMacroValues &values);
TToolCommand ExpandToolMacros(const TTool &tool, const TToolMacroValues &values);
// "PIC" in place of the first "P" of a device name.
std::string ChipName(const std::string &device);
