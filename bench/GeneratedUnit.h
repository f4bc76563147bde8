// Generated units of the dialect for the editor's benchmarks and journeys:
// a unit heading and a uses clause, then blocks of 20 lines, each a
// constant section, a record type and a routine (parameters, locals, a for
// loop, an if, a case statement with a repeat, a while, an asm block), and
// "end." at the end. Every block holds the word "total" six times and the
// comment line "  // note" in its routine's body (where typing benchmarks
// type).
#pragma once
#include <string>

constexpr int GeneratedBlockLines = 20;
constexpr int GeneratedTotalsPerBlock = 6;

// The number of blocks of a unit of about `lines` lines.
inline int GeneratedBlocks(int lines) { return (lines - 3 + GeneratedBlockLines - 1) / GeneratedBlockLines; }

// A unit of about `lines` lines with CR LF line ends.
inline std::string GeneratedUnit(int lines) {
  std::string t = "unit bench;\r\nuses delays, lcd;\r\n";
  const int blocks = GeneratedBlocks(lines);
  t.reserve(size_t(blocks) * 640);
  for (int r = 0; r < blocks; ++r) {
    const std::string i = std::to_string(r);
    t += "const LIMIT" + i + " = " + i + " * 2 + 1; TABLE" + i + " = (1, 2, (3, 4));\r\n"
         "type TRec" + i + " = record lo, hi: byte; buf: array[0..7] of word end;\r\n"
         "procedure Step" + i + "(var total: word; sample: byte; const scale: word);\r\n"
         "var k, j: byte; r: TRec" + i + ";\r\n"
         "begin\r\n"
         "  // note\r\n"
         "  for k := 0 to $1F do\r\n"
         "  begin\r\n"
         "    total := total + sample * %101 + r.buf[k and 7];\r\n"
         "    if (total > 1000) and not (k = 3) then total := 0 else j := j + 1;\r\n"
         "  end;\r\n"
         "  case sample of\r\n"
         "    1, 2: SetBit(PORTB, 1);\r\n"
         "    3: repeat j := j - 1 until j = 0;\r\n"
         "  else Delay_ms(10);\r\n"
         "  end;\r\n"
         "  while TestBit(PORTA, 0) = 1 do Step" + i + "(total, sample, scale);\r\n"
         "  asm movlw 5 end;\r\n"
         "end;\r\n"
         "\r\n";
  }
  return t + "end.\r\n";
}

// The line (from 1) of the comment "  // note" of block `block`.
inline int GeneratedNoteLine(int block) { return 2 + block * GeneratedBlockLines + 6; }
