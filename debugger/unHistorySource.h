// What the history window reads of a debugger for each trace line: the
// program counter and the code record of the instruction at it. The
// simulators implement it (through TAbstractDebuger); tests use a fake.
#pragma once
#include <cstdint>
#include <string>

class TQOBStructure;

class THistorySource {
public:
  virtual ~THistorySource() = default;
  virtual int32_t HistoryPC() const = 0;
  // The code record at the program counter; nullptr beyond the program.
  virtual const TQOBStructure *HistoryRecord() const = 0;
};

// One line of the history: "PC = 0x" with the program counter in at least
// four upper-case hexadecimal digits, a tab, "Opcode = " with the record's
// opcode text (its string 5; empty without a record), a tab, then `text`.
std::string HistoryLineText(int32_t pc, const TQOBStructure *record, const std::string &text);
