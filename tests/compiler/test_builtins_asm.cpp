// Inline assembler blocks: golden assembly lines with their flags for both
// families (labels, comments, numbers in each base, variables and offsets,
// relative jumps, table reads), the unknown mnemonics reported, and the
// source lines the lines are stamped with.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TAsmLine, builtins::TBuiltinCase;
using frontend::ProgramText;

namespace {

const char *const Decls = "var x, y: byte; w: word; buf: array[0..7] of byte;\n";

TBuiltinCase Block(const std::string &Name, const std::string &Lines, const std::string &After = "") {
  return {Name, ProgramText(Decls, "asm\n" + Lines + "\nend;" + After)};
}

}  // namespace

TEST(BuiltinAsm, GoldenTable) {
  const std::vector<TBuiltinCase> cases = {
      {"empty block", ProgramText(Decls, "asm end;\nx := 1;")},
      Block("two instructions", "  MOVLW 5\n  MOVWF PORTB"),
      Block("lower case is upper-cased", "  movlw 5\n  movwf portb"),
      Block("comments", "  ; a whole line of comment\n  movlw 7 ; load seven\n  // line comment\n"
                        "  { brace comment } movwf y\n  (* old style *)"),
      Block("labels, with and without a comment holding the word end",
            "loop:\n  decfsz x, f\n  goto loop\ndone: ; the end\n  nop"),
      Block("numbers in each base", "  movlw 10\n  movlw $1F\n  movlw 0x1f\n  movlw %1010\n  movlw 'A'\n"
                                    "  movlw #66\n  movlw #$43"),
      Block("variables and offsets", "  movf _w+1, w\n  movwf _x\n  movwf _buf + 3\n  clrf _y"),
      Block("variables by their names", "  movf w+1, w\n  movwf X\n  movwf buf + 3\n  movlw @buf+1\n  bsf y, 2\n"
                                        "  incf buf+0, f\n  movwf w+k"),
      Block("address bytes", "  movlw @_buf\n  movlw #main"),
      Block("relative jumps", "  btfss PORTB, 0\n  goto $-1\n  goto $+2\n  nop"),
      Block("bit instructions", "  bsf STATUS, 5\n  bcf STATUS, RP0"),
      Block("table reads", "  tblrd*+\n  tblwt*-\n  movf TABLAT, w"),
      Block("two-operand moves", "  movff _x, _y\n  lfsr 0, _buf"),
      {"instruction and end on one line", ProgramText(Decls, "asm\n  clrf _x end;\nx := 2;")},
      Block("unknown mnemonics", "  foo 5\n  nop\n  loop\n  reset", "\nx := 3;"),
      {"missing end", "program test;\nbegin\nasm\n  nop\n"},
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_asm.txt", BuiltinGoldenText(cases)));
}

// The flag of an instruction line is 1 + the mnemonic's number in the
// family's table, so every line is non-zero; a label line has flag 1.
TEST(BuiltinAsm, FlagsAreOnePlusTheMnemonicNumber) {
  const TBuiltinCase c = Block("", "here:\n  MOVLW 5\n  MOVWF PORTB\n  nop");
  EXPECT_EQ(CompileBuiltinCase(c, Pic16).Asm,
            (std::vector<TAsmLine>{{"HERE:", 1}, {"MOVLW 5", 30}, {"MOVWF PORTB", 13}, {"NOP", 14},
                                   {"GOTO\ttest_L_1", 0}}));
  EXPECT_EQ(CompileBuiltinCase(c, Pic18).Asm,
            (std::vector<TAsmLine>{{"HERE:", 1}, {"MOVLW 5", 65}, {"MOVWF PORTB", 19}, {"NOP", 51},
                                   {"GOTO\ttest_L_1", 0}}));
}

// Each assembly line carries the source line it was written on, also when a
// blank line follows it.
TEST(BuiltinAsm, LinesAreStampedWithTheirSourceLine) {
  frontend::TFrontEnd f(Pic16);
  f.Compile("program test;\nbegin\n  asm\n    movlw 1\n    movwf PORTB\n\n    nop\n  end;\nend.\n");
  std::vector<std::pair<std::string, int32_t>> lines;
  for (int i = 0; i < f.C->Mir->Count(); ++i)
    if ((*f.C->Mir)[i]->Kind == mirAsmText && (*f.C->Mir)[i]->OperationType != 0)
      lines.emplace_back((*f.C->Mir)[i]->Target, (*f.C->Mir)[i]->Line);
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, int32_t>>{{"MOVLW 1", 4}, {"MOVWF PORTB", 5}, {"NOP", 7}}));
}
