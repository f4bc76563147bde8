/*
 * Bounds-checks an instruction number before indexing its family's table; returned views never
 * dangle.
 */
#include "unMnemonics.h"

std::string_view InstrMnemonic(bool Pic18, int32_t Kind) {
  if (Kind < 0) return {};
  if (Pic18) return Kind < p18KindCount ? Pic18Mnemonics[size_t(Kind)] : std::string_view();
  return Kind < p16KindCount ? Pic16Mnemonics[size_t(Kind)] : std::string_view();
}
