// The program entry of kolvaIDE and the table of its start-up windows: the
// singleton windows the program creates once, in this order, before the
// event loop runs. Each is reached through the global of its name
// (StartupWindow("frmMessage")); the main window also through frmMain.
//
// A window joins the start-up by giving its row a Create function; until
// then its row only keeps its place in the order. Tool windows (Kind
// ToolWindow) are put into a named dock of the main window at their default
// place (Area, Visible); the dock's name is the row's Global, which is also
// its key in DockInfo.ini.
#pragma once
#include <QString>
#include <Qt>
#include <string>
#include <vector>

class QWidget;
class TfrmMain;
struct TIdeContext;

enum class TStartupKind { Main, Dialog, ToolWindow, Link };

struct TStartupWindow {
  int Number;
  const char *Class;
  const char *Global;
  TStartupKind Kind;
  // Creates the window (a tool window's content); nullptr: not built yet.
  QWidget *(*Create)(TfrmMain &main);
  Qt::DockWidgetArea Area;  // tool windows: default place
  bool Visible;             // tool windows: shown by default
};

extern const TStartupWindow StartupWindowRows[];
extern const int StartupWindowRowCount;

// Creates the start-up windows of `rows` in order (the main window first,
// from `context`) and registers their globals. Returns the main window,
// owned by the caller; the other windows belong to it.
TfrmMain *CreateStartupWindows(const TIdeContext &context, const std::vector<TStartupWindow> &rows);
std::vector<TStartupWindow> DefaultStartupWindows();
// A start-up window by its global name; nullptr when not created.
QWidget *StartupWindow(const std::string &global);

// The running program's side of a later start (IdeSingleInstance.h): the
// files it hands over that exist are opened in `main`, in their order, once
// the start-up has ended, no dialog or question is open and no build runs.
class TIdeInstance;
void AttachCommandLine(TIdeInstance &instance, TfrmMain &main);

// What `kolvaIDE --help` prints.
std::string KolvaIdeUsage();

// What a start says (on standard error, and in a box on a display) when a
// running kolvaIDE of the user holds the socket but does not take the
// start's files in time; the start then ends with status 1.
extern const char *const IdeNotAnsweringText;

// The program: kolvaIDE [--simulate] [FILE...] (--simulate: the in-circuit
// debugger on the simulated debugger). Environment: KOLVA_DATA_DIR (data root),
// KOLVA_IDE_EXIT_AFTER_STARTUP=1 (closes the program once the start-up has
// finished; for tests of an installed program).
int KolvaIdeMain(int argc, char **argv);
