/*
 * Handles hexadecimal edits in two stages: a filter judges single keys as they are typed, and
 * HexEditValue judges the finished text, with EditCaption naming the edit for a message.
 */
#include "unHexEdit.h"

bool HexKeyFilter(char &key) {
  if (key >= 'a' && key <= 'z') key = char(key - 'a' + 'A');
  return key == '\b' || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
}

std::optional<uint16_t> HexEditValue(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint16_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return std::nullopt;
    // Four digits at most, so no bit is shifted out: "3F" gives 0x3, then 0x3F.
    v = uint16_t(v << 4 | d);
  }
  return v;
}

std::string EditCaption(const std::string &edit) {
  if (edit.rfind("Edit_ID", 0) == 0) return "ID Location " + edit.substr(7);
  if (edit == "Edit_CALW1") return "Calibration Word 1";
  if (edit == "Edit_CALW2") return "Calibration Word 2";
  if (edit == "Edit_OSCCAL") return "OSCCAL Location";
  if (edit == "Edit_OSCCALbkp") return "OSCCAL Loc. backup";
  return edit;
}
