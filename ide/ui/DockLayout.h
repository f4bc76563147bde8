// "DockInfo.ini": the layout of the main window's tool windows and tool bars
// (QMainWindow::saveState) and the window's geometry, base64 in the section
// [DockInfo] with the program's name and a format number. A missing,
// unreadable, corrupt or foreign file (another program's, another format)
// leaves the window as it is and reports false; the caller then shows the
// default layout. Writing goes through a temporary file and a rename.
#pragma once
#include <string>

class QMainWindow;

bool SaveDockLayout(const QMainWindow &window, const std::string &fileName);
bool LoadDockLayout(QMainWindow &window, const std::string &fileName);

// The source editor (the central widget) keeps at least half the window's
// width: when the tool windows docked left and right of it take more, each
// of the two areas gives up width in proportion to its own (no dock below
// its minimum width). Returns true when it resized docks. Works on a shown
// window, whose layout it brings up to date first.
bool KeepCentralHalfWidth(QMainWindow &window);
