// A drop-down list that opens with a given number of rows: the style's own
// menu-like list of a combo box that takes no typed text shows every entry
// up to the height of the screen, whatever its row count says.
#pragma once

class QComboBox;

// The box's list drops down `rows` entries (fewer when it holds fewer) and
// scrolls through the rest. It adds to the box's style sheet: call it after
// the box got its own.
void SetDropDownRows(QComboBox &box, int rows);
