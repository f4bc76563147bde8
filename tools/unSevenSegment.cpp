/*
 * Writes a segment byte as text: 63 gives "63" or "$3F".
 */
#include "unSevenSegment.h"

#include "platform/NumberText.h"

std::string TSevenSegment::Text(uint8_t Value, bool Hex) { return Hex ? "$" + IntToHex(Value, 2) : IntToText(Value); }
