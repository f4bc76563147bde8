// The actions of kolvaIDE's main window as data: one row per action with its
// caption, shortcuts, hint, its places in the menus, the two tool bars of the
// main window, the watch window's tool bar and the two context menus, its
// state at start and the part of the program that owns its behaviour.
// TActionManager (ActionManager.h) builds the QActions, the menu bar, the
// tool bars and the context menus from these rows, so a place or a caption
// changes here and nowhere else.
//
// Columns:
//   Name          the action's name (QAction::objectName), used to attach it
//   Caption       shown wherever the place gives no caption of its own
//   Shortcuts     key sequences in Qt's portable text, several separated by
//                 ", "; "" none
//   Hint          tool tip and status-bar hint; "" = the caption without "&"
//                 and a trailing "..."
//   Menu          "" none, or the menu path ("&Run", "&Edit/Ad&vanced") as the
//                 menu table below names it
//   MenuPos       order in that menu, from 1; negative: a separator line
//                 goes before the entry
//   MenuCaption   the menu entry's caption; "" = Caption
//   FileBar, DebugBar, WatchBar, EditorMenu, PageMenu
//                 order on the file tool bar (top), the debugger tool bar
//                 (right edge), the watch window's tool bar, the editor's and
//                 the page tabs' context menu; 0 = not placed, negative = a
//                 separator goes before it
//   Flags         TActionFlag bits: state at start and shortcut scope
//   Owner         which part of the program supplies the handler and the
//                 enable rule
//
// Handlers and enable rules. An action starts disabled and without effect
// until its owner attaches a handler, usually when the owner's window or
// engine is created:
//
//   main.Actions().Attach("actFind",
//       [this] { ShowSearchDialog(false, WordAtCaret()); },  // execute
//       [this] { return PageCount() > 0; });                  // enable rule
//
// A rule returns whether the action may run now. The manager evaluates every
// rule on a 100 ms timer and at each TfrmMain::StateChanged(), enables or
// disables the action accordingly, and evaluates the rule once more when the
// action is triggered (menu, tool bar or shortcut): a rule that fails then
// disables the action and the handler does not run. An action with a
// handler and no rule is always enabled. Check marks: rows with afCheckable
// toggle their mark before the handler runs; handlers read isChecked().
// Visibility may be changed by handlers with QAction::setVisible; a hidden
// action is also disabled (its shortcuts do nothing) until it is shown.
#pragma once
#include <cstdint>
#include <string>

enum TActionFlag : unsigned {
  afHidden = 1u << 0,         // hidden at start
  afCheckable = 1u << 1,      // carries a check mark
  afChecked = 1u << 2,        // checked at start (implies afCheckable)
  afEditorArea = 1u << 3,     // its shortcuts act only while the editor area has the focus
  afNoHandler = 1u << 4,      // never gets a handler (stays disabled)
  afRecentFiles = 1u << 5,    // its file tool-bar button drops down the recent files
  afRecentProjects = 1u << 6,  // ... the recent projects
  afRadio = 1u << 7            // one of the exclusive choices of its menu (a radio item)
};

// The part of the program that gives an action its behaviour.
enum class TActionOwner : uint8_t {
  MainWindow,     // this window: status bar, Exit, tool-bar views, hidden actions
  EditorPages,    // editor pages and file actions, go to line, view assembly
  Project,        // project file actions
  Build,          // build driver, history window
  Preferences,    // the Preferences dialog
  UserTools,      // the five user tools
  ViewTools,      // view, tool and text actions, companion programs
  Search,         // find and replace in the editor
  CodeModel,      // find declaration, routine list, code explorer
  HelpPrint,      // help viewer, printing
  Debugger,       // debugger front of the main window
  Icd,            // in-circuit debugger actions
  Programmer,     // programmer launch and build + program
  ToolWindows,    // ASCII chart, terminal, statistics
};

struct TActionRow {
  const char *Name;
  const char *Caption;
  const char *Shortcuts;
  const char *Hint;
  const char *Menu;
  int MenuPos;
  const char *MenuCaption;
  int FileBar, DebugBar, WatchBar, EditorMenu, PageMenu;
  unsigned Flags;
  TActionOwner Owner;
};

// A menu of the menu bar or a sub-menu. Top menus have no "/" in Path and
// are ordered by Pos; a sub-menu sits in its parent menu at Pos (negative:
// a separator goes before it) with the caption after the last "/".
// Sub-menus without actions (recent files, recent projects) are filled by
// their owners at run time.
struct TMenuRow {
  const char *Path;
  int Pos;
};

extern const TActionRow ActionRows[];
extern const int ActionRowCount;
extern const TMenuRow MenuRows[];
extern const int MenuRowCount;

// The row of an action name; nullptr when there is none.
const TActionRow *FindActionRow(const char *name);
// The row's hint: Hint, else the caption without "&" and a trailing "...".
std::string ActionHint(const TActionRow &row);
