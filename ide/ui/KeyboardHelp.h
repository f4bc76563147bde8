// The text of the code explorer's Keyboard tree ("shortcuts.txt" in the data
// root): the main window's shortcuts from the action table, grouped by menu,
// then the editor's own keys. The shipped file is this text (a test keeps
// them equal), so it never lists a key the program does not have.
#pragma once
#include <string>

// Tree view text: a group per line, its entries indented by one tab, as
// "Caption: Keys"; CR LF line ends.
std::string KeyboardHelpText();
