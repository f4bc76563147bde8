// The five user tools as the Preferences keep them: their slots, the file
// "Tools.ini", the shortcut of a tool (a 16-bit code: a virtual key in the
// low byte, Shift 0x2000, Ctrl 0x4000, Alt 0x8000) and its text, and the
// start of a tool's command (ide/unUserTools.h) as a detached process
// without a shell.
//
// Shortcut texts are Qt's portable key-sequence texts ("Ctrl+Shift+F7");
// reading ignores letter case. A text names one key with its modifiers; a
// sequence of keys, the Meta key and keys without a virtual-key code are
// refused.
#pragma once
#include <QKeySequence>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "ide/unUserTools.h"

constexpr int UserToolSlots = 5;
using TToolSlots = std::array<TTool, UserToolSlots>;

// nullopt for a text that names no shortcut; 0 for an empty text.
std::optional<uint16_t> TextToShortCut(const std::string &text);
// '' for 0 or a code without a key.
std::string ShortCutToText(uint16_t shortCut);
QKeySequence ShortCutToKeySequence(uint16_t shortCut);

// Reads "Tools.ini": the slots from "Count" tools (at most five); the other
// slots are emptied. Returns the number of tools.
int LoadToolsIni(const std::string &fileName, TToolSlots &tools);
// Writes "Count" and the keys of the first `count` slots; false when the
// file cannot be written (the old file stays).
bool SaveToolsIni(const std::string &fileName, const TToolSlots &tools, int count, std::string *error = nullptr);
// Removes the tool of `row` among `count` tools: the later tools move up and
// the slot after the last one left is emptied.
void RemoveToolSlot(TToolSlots &tools, int count, int row);

// Starts the command as a detached process at normal priority; false with
// the system's reason in `error` when it cannot be started.
bool StartToolProcess(const TToolCommand &command, std::string *error = nullptr);
