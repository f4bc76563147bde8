/*
 * Formats one history line purely from the values passed in; it needs no debugger and keeps no
 * state.
 */
#include "unHistorySource.h"

#include <cstdio>

#include "compiler/unQobFile.h"

std::string HistoryLineText(int32_t pc, const TQOBStructure *record, const std::string &text) {
  char number[16];
  std::snprintf(number, sizeof number, "%04X", uint32_t(pc));
  return std::string("PC = 0x") + number + "\tOpcode = " + (record ? record->Strs[5].str() : std::string()) + "\t" +
         text;
}
