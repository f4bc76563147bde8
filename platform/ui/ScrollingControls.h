// A window's controls at their size wherever the window is placed: in a
// place lower or narrower than they ask for (a tool window docked on a low
// screen or beside others, a dialog on a small screen) the window scrolls
// them rather than squeeze them, which drew buttons over each other, ran
// texts into each other and shrank boxes to lines.
#pragma once

class QScrollArea;
class QString;
class QWidget;

// What the window's layout holds moves into a scroll area that fills the
// window; the window stays what it was (its name, parent, actions, events
// and Tab order; the scroll area takes no focus, and the control that Tab
// reaches is scrolled into view). The controls get the place's size, but
// never less than their layout's least size. A window whose controls
// scroll already is left as it is; one without a layout gets an empty
// area to lay out its controls in (ScrolledControls). Returns the area,
// named `name` when one is given.
QScrollArea *ScrollControls(QWidget &window, const QString &name);
QScrollArea *ScrollControls(QWidget &window);
// The widget inside the area that holds the window's controls; null for a
// window whose controls do not scroll.
QWidget *ScrolledControls(const QWidget &window);
