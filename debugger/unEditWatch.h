// Number formats shared by the debug windows and the number converter: the
// 32-bit PIC float layout, binary digit texts, the character names of the
// dump windows, and the logic of the watch-value edit dialog (what its edit
// box shows and how a typed text is read back).
//
// PIC float (byte 0 at the lowest address): bits 24-31 exponent (bias 127),
// bit 23 sign, bits 0-22 fraction with an implicit leading 1 - an IEEE
// single whose sign moved from bit 31 to bit 23.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "compiler/IdeClasses.h"
#include "platform/Presenter.h"

class EInvalidBinaryNumber : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

int32_t FloatToPicFloat(double Value);
long double PicFloatToFloat(int32_t Value);
// Binary digits, most significant first; any other character (a blank too)
// raises EInvalidBinaryNumber "Not a valid binary number: 0b" + S. "" is 0.
int64_t BinStrToInt(const std::string &S);
// The low Digits bits in groups of four, each group followed by a blank;
// 0 gives "0000 0000" (8, 16 and 32 digits, no trailing blank) or "".
std::string IntToBinStr(int64_t Value, int64_t Digits);
// A value formatted "%.7e" as the debug windows show floats:
// "1.0000000E+000"; "NAN", "INF", "-INF".
std::string FloatText7e(long double Value);
// The character text of the low byte: "." for 0, "<SOH>".."<US>" (7 is
// "<BELL>"), "<SPC>", else the byte itself (Latin-1).
std::string ControlCharName(int32_t Value);
// Every blank removed.
std::string RemoveBlanks(const std::string &S);

// Display formats of a watch (the dialog's representations).
enum TShowType : int32_t { stDecimal = 0, stHex = 1, stBinary = 2, stFloat = 3, stChar = 4 };

// The state of the watch-value edit dialog without its widgets.
class TEditWatchModel {
public:
  TWatchClass *Watch = nullptr;  // not owned
  int64_t Value = 0;
  int32_t ChosenType = -1;
  bool Signed = false;
  // The chosen representation; the watch's format when the dialog opens on
  // one, else the one chosen last.
  int32_t Representation = stHex;

  // The edit box's text for the current representation; ReadOnly for a
  // structured watch ("{...}").
  std::string ShowValue(bool &ReadOnly) const;
  // Reads Text in the chosen representation. A text that does not parse
  // shows its error through Presenter, sets Value -1 and returns false
  // (ChosenType stays -1).
  bool ParseValue(const std::string &Text, TPresenter &Presenter);
};
