/*
 * Tests a byte for word characters, leaving out signs 215 and 247.
 */
#include "unTokenSource.h"

bool TTokenSource::IsIdentifierCharacter(unsigned char C) {
  if (TokenChars::IsWordChar(C)) return true;
  return (C >= 192 && C <= 214) || (C >= 216 && C <= 246) || C >= 248;
}
