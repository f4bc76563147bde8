/*
 * Holds the program's menus and actions as constant tables and answers two questions about them:
 * which row carries a given name, and which tip text a row yields. An action row finds its menu
 * through the path text, so the path must be spelled alike in both tables, ampersands included:
 * "&Edit/Ad&vanced" and "&Edit/Advanced" are different strings. Nothing here writes to the tables
 * after start, which is why the lookup can hand out pointers into them. The row counts are worked
 * out next to the arrays, because code that sees only the header's declarations cannot measure
 * arrays of unknown length.
 */
#include "ActionTable.h"

#include <cstring>

namespace {
using O = TActionOwner;
// These short names keep each row on one line and are private to this file. CC sets two bits, 2 |
// 4 = 6, because the afChecked bit does not by itself contain the afCheckable bit. In the Select
// Debugger menu the simulator row has CC | R = 134 and the other row C | R = 130, so exactly one
// of the exclusive choices starts with the mark; a further choice there should use C | R. E
// belongs on editing keys such as Ctrl+C and Del, which other input fields need for themselves
// when they have the focus.
constexpr unsigned H = afHidden, C = afCheckable, CC = afCheckable | afChecked, E = afEditorArea, N = afNoHandler,
                   RF = afRecentFiles, RP = afRecentProjects, R = afRadio;
}  // namespace

// Menu accelerators and shortcuts share the keys: Alt+D is Disassembly
// View's, so the Debugger menu opens with Alt+B.
// clang-format off
const TMenuRow MenuRows[] = {
  {"&File", 1}, {"&Edit", 2}, {"&View", 3}, {"&Project", 4}, {"De&bugger", 5}, {"&Run", 6}, {"&Tools", 7},
  {"&Help", 8},
  {"&File/&Recent Files", 3},
  {"&Edit/Ad&vanced", -12},
  {"&View/&Debug Windows", -7},
  {"&Project/&Recent Projects", 7},
  {"De&bugger/&Select Debugger", 1},
};

// Name, Caption, Shortcuts, Hint,
//   Menu, MenuPos, MenuCaption,
//   FileBar, DebugBar, WatchBar, EditorMenu, PageMenu, Flags, Owner
const TActionRow ActionRows[] = {
  // File
  {"actNew", "New", "Ctrl+N", "", "&File", 1, "&New", 1, 0, 0, 0, 0, 0, O::EditorPages},
  {"actFileOpen", "&Open...", "Ctrl+O", "", "&File", 2, "&Open...", 2, 0, 0, 0, 0, RF, O::EditorPages},
  {"actSave", "&Save", "Ctrl+S", "", "&File", -4, "&Save", 3, 0, 0, 0, -3, 0, O::EditorPages},
  {"actSaveAs", "Save &As...", "", "", "&File", 5, "Save &As...", 0, 0, 0, 0, 4, 0, O::EditorPages},
  {"actSaveAll", "Save All", "Shift+Ctrl+S", "", "&File", 6, "Sa&ve All", 4, 0, 0, 0, 0, 0, O::EditorPages},
  {"actClose", "Close", "Ctrl+F4", "", "&File", -8, "C&lose", 0, 0, 0, 0, 1, 0, O::EditorPages},
  {"actCloseAll", "Close All", "Shift+Ctrl+F4", "", "&File", 9, "Clos&e All", 5, 0, 0, 0, 2, 0, O::EditorPages},
  {"actPrint", "&Print...", "Ctrl+P", "", "&File", -7, "&Print...", 0, 0, 0, 0, 0, 0, O::HelpPrint},
  {"FileExit1", "E&xit", "", "", "&File", -10, "E&xit", 0, 0, 0, 0, 0, 0, O::MainWindow},
  // Edit
  {"actUndo", "&Undo", "Ctrl+Z", "", "&Edit", 1, "&Undo", -9, 0, 0, 0, 0, E, O::EditorPages},
  {"actRedo", "&Redo", "Shift+Ctrl+Z", "", "&Edit", 2, "&Redo", 10, 0, 0, 0, 0, E, O::EditorPages},
  {"actCut", "Cu&t", "Ctrl+X", "", "&Edit", -3, "Cu&t", -6, 0, 0, -10, 0, E, O::EditorPages},
  {"actCopy", "&Copy", "Ctrl+C", "", "&Edit", 4, "&Copy", 7, 0, 0, 11, 0, E, O::EditorPages},
  {"actPaste", "&Paste", "Ctrl+V", "", "&Edit", 5, "&Paste", 8, 0, 0, 12, 0, E, O::EditorPages},
  {"actSelectAll", "Select &All", "Ctrl+A", "", "&Edit", -6, "Select &All", 0, 0, 0, -13, 0, E, O::EditorPages},
  {"actDelete", "&Delete", "Del", "", "&Edit", 7, "&Delete", 0, 0, 0, 0, 0, E, O::EditorPages},
  {"actFind", "&Find...", "Ctrl+F", "", "&Edit", -8, "&Find...", 0, 0, 0, 0, 0, 0, O::Search},
  {"actFindNext", "Find &Next", "F3", "", "&Edit", 9, "Find &Next", 0, 0, 0, 0, 0, 0, O::Search},
  {"actFindPrevious", "Find Previous", "Shift+F3", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actReplace", "&Replace...", "Ctrl+H", "", "&Edit", 10, "R&eplace", 0, 0, 0, 0, 0, 0, O::Search},
  {"actFindInFiles", "Find In Files...", "Alt+F3, Shift+Ctrl+F", "", "&Edit", 11, "F&ind In Files...", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actIncrementalSearch", "Incremental Search", "Ctrl+E", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actGotoLine", "&Goto Line", "Ctrl+G", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::EditorPages},
  {"actFindDeclaration", "Find Declaration", "Ctrl+D", "", "&Edit/Ad&vanced", -4, "&Find Declaration", 0, 0, 0, 2, 0, 0, O::CodeModel},
  {"actUpperCase", "Uppercase", "Ctrl+Alt+U", "", "&Edit/Ad&vanced", 1, "U&ppercase", 0, 0, 0, -3, 0, 0, O::ViewTools},
  {"actLowercase", "Lowercase", "Ctrl+Alt+L", "", "&Edit/Ad&vanced", 2, "&Lowercase", 0, 0, 0, 4, 0, 0, O::ViewTools},
  {"actTitleCase", "Titlecase", "Ctrl+Alt+T", "", "&Edit/Ad&vanced", 3, "T&itlecase", 0, 0, 0, 5, 0, 0, O::ViewTools},
  {"actComment", "Comment", "Shift+Ctrl+.", "", "&Edit/Ad&vanced", -6, "&Comment", 0, 1, 0, -6, 0, 0, O::EditorPages},
  {"actUncomment", "Uncomment", "Shift+Ctrl+,", "", "&Edit/Ad&vanced", 7, "&Uncomment", 0, 2, 0, 7, 0, 0, O::EditorPages},
  {"actCommentLine", "Comment Current Line", "Ctrl+Num+/", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actIdent", "In", "", "", "", 0, "", 0, 3, 0, 0, 0, 0, O::ViewTools},
  {"actOutdent", "Out", "", "", "", 0, "", 0, 4, 0, 0, 0, 0, O::ViewTools},
  {"actGotoDelimiter", "Goto Delimiter", "Alt+G", "", "&Edit/Ad&vanced", -8, "&Goto Delimiter", 0, 6, 0, -8, 0, 0, O::EditorPages},
  {"actSelectDelimiter", "Select To Delimiter", "Shift+Alt+G", "", "&Edit/Ad&vanced", 9, "&Select To Delimiter", 0, -5, 0, 9, 0, 0, O::EditorPages},
  {"actNextTab", "Next Tab", "Ctrl+Tab", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actPrevTab", "Previous Tab", "Shift+Ctrl+Tab", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  // View
  {"actFrmList", "Routine List", "Ctrl+L", "", "&View", 1, "R&outine List", 0, 0, 0, 0, 0, 0, O::CodeModel},
  {"actViewConvertor", "Quick Convertor", "", "", "&View", -2, "&Quick Convertor", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actProjectSetup", "Project Setup", "", "", "&View", 3, "P&roject Setup", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actViewCodeExplorer", "Code Explorer", "", "", "&View", 4, "&Code Explorer", 0, 0, 0, 0, 0, 0, O::CodeModel},
  {"actViewMessages", "Messages", "", "", "&View", 5, "&Messages", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actViewFindInFiles", "Search Results", "", "", "&View", 6, "&Search Results", 0, 0, 0, 0, 0, afCheckable, O::ViewTools},
  {"actViewWatchValues", "Watch Window", "Shift+F5", "", "&View/&Debug Windows", 1, "&Watch Window", -27, 0, 0, 0, 0, 0, O::ViewTools},
  {"actViewRAM", "RAM", "", "", "&View/&Debug Windows", 2, "&RAM", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actViewICDEEPROM", "EEPROM", "", "", "&View/&Debug Windows", 3, "&EEPROM", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actViewHistory", "&History", "", "", "&View/&Debug Windows", 4, "&History", 0, 0, 0, 0, 0, C, O::Build},
  {"actViewCode", "Code", "", "", "&View/&Debug Windows", 5, "&Code", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actViewClock", "Stopwatch", "", "", "&View/&Debug Windows", 6, "&Stopwatch", 28, 0, 0, 0, 0, 0, O::ViewTools},
  {"actAddWatch", "Add To Watch List", "Ctrl+F5", "", "&Edit/Ad&vanced", 5, "&Add To Watch List", 0, 0, 0, 1, 0, 0, O::ViewTools},
  {"actAddAllWatch", "Add All", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::MainWindow},
  {"actViewStatistics", "View Statistics", "", "", "&View", -8, "&View Statistics", 18, 0, 0, 0, 0, 0, O::ToolWindows},
  {"actViewAssembly", "View Assembly", "", "", "&View", 9, "V&iew Assembly", 17, 0, 0, 0, 0, 0, O::EditorPages},
  // Project
  {"actBuild", "Build", "Ctrl+F9", "", "&Project", 1, "&Build", -16, 0, 0, 0, 0, 0, O::Build},
  {"actDobuildAll", "Build All", "Shift+F9", "", "&Project", 2, "B&uild All", 0, 0, 0, 0, 0, 0, O::Programmer},
  {"actBuildAndRun", "Build + Program", "Ctrl+F11", "", "&Project", 3, "Bu&ild + Program", 0, 10, 0, 0, 0, 0, O::Programmer},
  {"actNewProject", "&New Project...", "", "", "&Project", -4, "&New Project...", -11, 0, 0, 0, 0, 0, O::Project},
  {"actNewFilterProject", "New Filter Project...", "", "", "&Project", 5, "Ne&w Filter Project...", 0, 0, 0, 0, 0, H, O::ViewTools},
  {"actOpenProject", "&Open Project", "Shift+Ctrl+O", "", "&Project", 6, "&Open Project", 12, 0, 0, 0, 0, RP, O::Project},
  {"actEditProject", "&Edit Project...", "Shift+Ctrl+E", "", "&Project", 8, "&Edit Project...", 14, 0, 0, 0, 0, 0, O::Project},
  {"actSaveProject", "Save Project", "", "", "&Project", 9, "&Save Project", 13, 0, 0, 0, 0, 0, O::Project},
  {"actSaveProjectAs", "Save Project As...", "", "", "&Project", 10, "S&ave Project As...", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actCloseProject", "&Close Project", "", "", "&Project", -11, "&Close Project", 15, 0, 0, 0, 0, 0, O::Project},
  {"actAddFileToProject", "Add To Project...", "", "", "", 0, "", 0, 0, 0, 0, 0, H, O::MainWindow},
  {"actRemoveFileFromProject", "Remove From Project...", "", "", "", 0, "", 0, 0, 0, 0, 0, H, O::MainWindow},
  // Debugger and Run
  {"actSimulator", "Software PIC simulator", "", "", "De&bugger/&Select Debugger", 1, "&Software PIC simulator", 0, 0, 0, 0, 0, CC | R, O::Debugger},
  {"actICDDebuggerSelect", "kolvaICD debugger", "", "", "De&bugger/&Select Debugger", 2, "&kolvaICD debugger", 0, 0, 0, 0, 0, C | R, O::Debugger},
  {"actDisAssemblyView", "&Disassembly View", "Alt+D", "", "De&bugger", 2, "&Disassembly View", 0, 0, 11, 0, 0, C, O::Debugger},
  {"actStartDebugger", "&Start Debugger", "F9", "", "&Run", 1, "&Start Debugger", -19, 0, 1, 0, 0, 0, O::Debugger},
  {"actPauseDebugger", "Pause Debugger", "F6", "Run/Pause Debugger", "&Run", 2, "&Pause Debugger", 20, 0, 2, 0, 0, 0, O::Debugger},
  {"actStopDebugger", "Stop Debugger", "Ctrl+F2", "", "&Run", 3, "S&top Debugger", 21, 0, 3, 0, 0, 0, O::Debugger},
  {"actStepOver", "Step Over", "F8", "", "&Run", -4, "Step &Over", -22, 0, 5, 0, 0, 0, O::Debugger},
  {"actStepInto", "Step Into", "F7", "", "&Run", 7, "St&ep Into", 25, 0, -4, 0, 0, 0, O::Debugger},
  {"actStepOut", "Step Out", "Ctrl+F8", "", "&Run", 5, "Step O&ut", 23, 0, 6, 0, 0, 0, O::Debugger},
  {"actRunToCursor", "Run To Cursor", "F4", "", "&Run", 6, "&Run To Cursor", 24, 0, 7, 0, 0, 0, O::Debugger},
  {"actJumpToInterrupt", "Jump To Interrupt", "F2", "", "", 0, "", 26, 0, 8, 0, 0, 0, O::Debugger},
  {"actJumpToLowInterrupt", "Jump To Low Interrupt", "", "", "", 0, "", 0, 0, 9, 0, 0, H, O::Debugger},
  {"actToggleBreakpoint", "Toggle Breakpoint", "F5", "", "&Run", -8, "To&ggle Breakpoint", -29, 0, -12, 0, 0, 0, O::Debugger},
  {"actClearBreakPoints", "Clear Breakpoints", "Shift+Ctrl+F5", "", "&Run", 9, "&Clear Breakpoints", 30, 0, 14, 0, 0, 0, O::Debugger},
  {"actViewBreakpoints", "View Breakpoints", "Shift+F4", "", "&Run", 10, "&View Breakpoints", 31, 0, 13, 0, 0, 0, O::Debugger},
  {"actAdvBreakPoints", "Advanced Breakpoints", "Shift+Ctrl+A", "", "&Run", 11, "Advanced Breakpoints", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actFlushRam", "Write RAM", "", "", "", 0, "", 0, 0, 10, 0, 0, 0, O::Icd},
  {"actReadRam", "Read RAM", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actReadEEPROM", "Read EEprom", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actWriteEEPROM", "Write EEPROM", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::Icd},
  {"actReadCode", "Read Code", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::Icd},
  // Tools
  {"actTervantoProgrammer", "Kq Programmer", "F11", "", "&Tools", 1, "Kq &Programmer", 0, 9, 0, 0, 0, 0, O::Programmer},
  {"actAsciiChart", "Ascii Chart", "", "", "&Tools", -2, "&Ascii Chart", 0, 8, 0, 0, 0, C, O::ToolWindows},
  {"actTerminal", "USART Terminal", "Ctrl+T", "", "&Tools", 3, "&USART Terminal", 0, -7, 0, 0, 0, 0, O::ToolWindows},
  {"actBootloader", "kolvaBootloader", "", "", "&Tools", 4, "&kolvaBootloader", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actEEDump", "EEprom Editor", "", "", "&Tools", 5, "&EEprom Editor", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actExportToHTML", "Export Code To HTML", "", "", "&Tools", -6, "E&xport Code To HTML", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actFilterDesigner", "Filter Designer Tool", "", "", "&Tools", 7, "&Filter Designer Tool", 0, 0, 0, 0, 0, H, O::ViewTools},
  {"actHIDTerminal", "HID Terminal", "", "", "&Tools", 8, "&HID Terminal", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actUDPTerminal", "UDP Terminal", "", "", "&Tools", 11, "U&DP Terminal", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actGLCDEditor", "GLCD Bitmap Editor", "", "", "&Tools", 9, "&GLCD Bitmap Editor", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"act7Seg", "Seven Segment Decoder", "", "", "&Tools", 10, "&Seven Segment Decoder", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actLcdCustomChar", "Lcd Custom Character", "", "", "&Tools", 12, "&Lcd Custom Character", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actRecursiveBuild", "Recursive Build", "", "", "&Tools", 13, "Recurs&ive Build", 0, 0, 0, 0, 0, H, O::ViewTools},
  {"actOpenDefFile", "Open Definiton File", "Ctrl+Alt+D", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actTool1", "T1", "", "", "&Tools", -14, "T&1", 0, -11, 0, 0, 0, 0, O::UserTools},
  {"actTool2", "T2", "", "", "&Tools", 15, "T&2", 0, 12, 0, 0, 0, 0, O::UserTools},
  {"actTool3", "T3", "", "", "&Tools", 16, "T&3", 0, 13, 0, 0, 0, 0, O::UserTools},
  {"actTool4", "T4", "", "", "&Tools", 17, "T&4", 0, 14, 0, 0, 0, 0, O::UserTools},
  {"actTool5", "T5", "", "", "&Tools", 18, "T&5", 0, 15, 0, 0, 0, 0, O::UserTools},
  {"actOptions", "Pre&ferences...", "F12", "", "&Tools", -19, "P&references...", -32, 0, 0, 0, 0, 0, O::Preferences},
  // Help
  {"actHelp", "&Help", "F1", "", "&Help", 1, "&Help", -33, 0, 0, 0, 0, 0, O::HelpPrint},
  {"actCheckForUpdate", "Check For Update", "", "", "&Help", -2, "&Check For Update", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actWeb", "Quillmark WEB page", "", "", "&Help", -3, "&Quillmark WEB page", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actForum", "Quillmark support forums", "", "", "&Help", 4, "Q&uillmark support forums", 0, 0, 0, 0, 0, 0, O::ViewTools},
  {"actAbout", "About", "", "", "&Help", -5, "A&bout", 0, 0, 0, 0, 0, 0, O::ViewTools},
  // Not placed
  {"actStatusBarUpdate", "Statusbar Update", "", "", "", 0, "", 0, 0, 0, 0, 0, 0, O::MainWindow},
  {"actViewEditToolbar", "Edit Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actViewFileToolbar", "File Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actViewDebugToolbar", "Debug Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actViewProjectToolbar", "Project Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actViewEditorAddOns", "Editor Add-Ons Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actViewToolsToolbar", "Tools Toolbar", "", "", "", 0, "", 0, 0, 0, 0, 0, H | C, O::MainWindow},
  {"actCustomize", "&Customize Toolbars", "", "", "", 0, "", 0, 0, 0, 0, 0, H | N, O::MainWindow},
  {"actViewStatusBar", "Status Bar", "", "", "", 0, "", 0, 0, 0, 0, 0, N, O::MainWindow},
  {"actAskToRebuild", "actAskToRebuild", "", "", "", 0, "", 0, 0, 0, 0, 0, N, O::MainWindow},
};
// clang-format on

const int ActionRowCount = int(sizeof ActionRows / sizeof ActionRows[0]);
// The division follows the table, so a new row needs no second edit; with the rows above it gives
// 13, top menus and sub-menus together. A sub-menu's Pos shares one number sequence with the
// action rows of its parent menu: Recent Projects at 7 fills the gap between Open Project at 6 and
// Edit Project at 8, and Advanced at -12 follows Find In Files at 11 with a separator between
// them. Before adding an entry, check both tables for a free number, ignoring the sign. Row order
// in the file does not decide the place: UDP Terminal, 11, is listed before GLCD Bitmap Editor, 9.
const int MenuRowCount = int(sizeof MenuRows / sizeof MenuRows[0]);

// Compares whole names, with case, from the top of the table down. "actFind" therefore does not
// stop at actFindNext, and "actfind" finds nothing. If two rows had the same name, the lower one
// could never be reached, so names must stay unique. The argument must be a real C string, since
// strcmp has no defined result for a null pointer. The cost grows with the number of rows, which
// matters little for work done while building the window but is worth knowing before calling it in
// a tight loop.
const TActionRow *FindActionRow(const char *name) {
  // The loop variable has to be a reference. The address returned below is then that of the table
  // element itself, which lives as long as the program; with a copy it would point at a local that
  // is gone after the return. The range loop compiles here because the array's length is known in
  // this file.
  for (const TActionRow &row : ActionRows)
    if (std::strcmp(row.Name, name) == 0) return &row;
  // Reached for an unknown name and also for an empty one, as no row has an empty Name. Callers
  // have to test the pointer before they read a column through it.
  return nullptr;
}

// Builds the tip from the row alone, so it can be called at any time and gives the same text each
// time. It reads Caption and not MenuCaption, and the two can differ: actOptions has
// "Pre&ferences..." as Caption and "P&references..." in the menu, though both end up as
// "Preferences". Changing only a menu caption therefore leaves the tip as it was.
std::string ActionHint(const TActionRow &row) {
  // Tests the first character, so "" means no hint of its own; the column must hold "" and not a
  // null pointer, which could not be read here. A hint that is present is returned exactly as
  // written, with no ampersand or dots removed: actPauseDebugger yields "Run/Pause Debugger"
  // although its caption is "Pause Debugger".
  if (*row.Hint) return row.Hint;
  // Collects a cleaned copy, because the caption in the table is constant and is still needed with
  // its ampersand for the accelerator key. If the caption is empty too, the string stays empty and
  // is returned like that.
  std::string hint;
  // Copies character by character and leaves out each '&', wherever it stands: "Cu&t" becomes
  // "Cut" and "&Open..." becomes "Open...". A doubled "&&", Qt's way to show a real ampersand,
  // loses both characters as well, so a caption that needs a visible one has to come with its own
  // Hint.
  for (const char *p = row.Caption; *p; ++p)
    if (*p != '&') hint += *p;
  // Runs after the ampersands are gone, so it measures the text as the user would read it.
  // "Open..." has 7 characters; the 3 from index 4 are dots, and the string is cut to 4, "Open".
  // The size test comes first because size() is unsigned: for a shorter text the subtraction would
  // wrap to a huge index and compare would throw std::out_of_range. Being "greater than" 3, it
  // also keeps a caption that consists of just three dots from turning into an empty tip. One
  // group of dots is removed, not several.
  if (hint.size() > 3 && hint.compare(hint.size() - 3, 3, "...") == 0) hint.resize(hint.size() - 3);
  // The caller gets a string of its own, with no tie to the table, and may change or keep it
  // freely.
  return hint;
}
