// The hexadecimal edits of the device forms (ID locations, calibration and
// OSCCAL words): their key filter, the value of their text and the caption
// a message names them by.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The key filter of the hexadecimal edits: upper-cases the key in place;
// true for backspace, 0-9 and A-F, false (the key is dropped) otherwise.
bool HexKeyFilter(char &key);
// The value of an edit's text: one to four hexadecimal digits, either case.
std::optional<uint16_t> HexEditValue(std::string_view text);
// The caption the user knows an edit by ("ID Location 2", "OSCCAL Location").
std::string EditCaption(const std::string &edit);
