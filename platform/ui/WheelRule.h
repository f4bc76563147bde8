// The mouse wheel changes no setting while the user scrolls: a combo box,
// a spin box or a slider takes the wheel only when it has the keyboard
// focus; otherwise the wheel goes on to what holds it, so a scrollable
// panel scrolls over its controls. A click or Tab gives such a control the
// focus (the wheel alone no longer does), and then the wheel changes it as
// before. Scroll bars and lists scroll as they always do.
//
// One rule for the whole program: every window that holds such controls
// calls InstallWheelRule when it is made (TERVANTO's main window, kolvaIDE's
// project wizard, setup panel and Preferences); the first call installs it
// on the application, later ones do nothing.
#pragma once

class QWidget;

void InstallWheelRule();
// True when the wheel over `w` changes a value of it (a combo box, spin box
// or slider that is no scroll bar).
bool WheelChangesValue(const QWidget *w);
