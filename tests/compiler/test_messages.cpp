/*
 * Pins the message texts of the compiler and the linker word for word, along with the packing of a
 * source position into one integer. A message is looked up by its number in one of three tables,
 * and string arguments are put into its placeholders. The first test compares finished texts and
 * the table sizes, the second feeds wrong numbers and too few arguments, and the third checks a
 * fresh error record and its line and column.
 */
#include <gtest/gtest.h>

#include "compiler/unErrorStructure.h"
#include "compiler/unKolvaConstants.h"

TEST(Messages, TablesHoldTheirExactTexts) {
  // Both strings are built before the loop runs, so a row is just a call and its literal result.
  // Arguments go in exactly as passed: the blanks before 16.67 in hint 18 come from the caller.
  // Error 19 has no placeholder and drops the two arguments it is given.
  struct Case {
    std::string actual, expected;
  } cases[] = {
      {CompilerErrorText(1, "x"), "'x' is not valid identifier"},
      {CompilerErrorText(4, "begin", "end"), "Syntax error: Expected 'begin' but 'end' found"},
      {CompilerErrorText(13, "movx"), "Invalid ASM instruction: \"movx\""},
      {CompilerErrorText(19, "a", "b"), "Not enough RAM"},
      {CompilerErrorText(44, "lcd"), "Error occured while compiling lcd"},
      {CompilerErrorText(53), "Invalid date/time format"},
      {CompilerErrorText(54, "more than 200"), "Too many nested levels (more than 200)"},
      {CompilerErrorText(55, "acc", "Outer"),
       "Local variable 'acc' of the enclosing routine 'Outer' cannot be used in a nested routine"},
      {CompilerErrorText(56, "ub -> ua -> ub"), "Units use each other in a cycle: ub -> ua -> ub"},
      {CompilerErrorText(57, "/p/x.qob", "is not a unit object written by a build"),
       "File '/p/x.qob' is not a unit object written by a build: it is not replaced; rename or remove it, and "
       "the next build compiles the unit to it"},
      {CompilerErrorText(59, "/p/x.qob (No space left on device)"),
       "Could not write the unit object /p/x.qob (No space left on device)"},
      {CompilerHintText(1, "i", "main"), "Hint: Variable 'i' has been declared, but not used in main"},
      {CompilerHintText(5, "x", "u"), "Warning: Identifier \"x\" overrides declaration in unit \"u\""},
      {CompilerHintText(15, "t"), "Warning: Incomplete definition of array \"t\", automatically padded with zeros"},
      {CompilerHintText(16, "short and byte", "short"),
       "Warning: Signed and unsigned comparison (short and byte) is made in short"},
      {CompilerHintText(17, "word", "byte"), "Warning: For loop limit of type word may lie outside the range of byte"},
      {CompilerHintText(18, "333333", "   16.67"), "Warning: Generated I2C clock is 333333 Hz (error =    16.67 percent)"},
      {CompilerErrorText(58, "#13", "a character: ('' + #13) is the string of it"),
       "#13 is not a string: '+' joins strings only (a character: ('' + #13) is the string of it)"},
      {CompilerErrorText(60, "MkP"),
       "A field or element of the result of 'MkP' is not available: assign the result to a variable first"},
      {CompilerHintText(19, "main", "44"),
       "Hint: Temporary strings and results of main take 44 bytes, as many as this statement needs"},
      {CompilerErrorText(61, "word to var byte", "declare it as byte"),
       "Incompatible types (word to var byte): declare it as byte"},
      {CompilerErrorText(62, "/", ""), "Division by zero: the divisor of / is 0"},
      {CompilerErrorText(63, "if statement"),
       "Syntax error: ';' before 'else' ends the if statement: write 'else' without a ';' before it"},
      {CompilerHintText(7), "Hint: Result size may exceed destination array size"},
      {CompilerHintText(20, "275 does not fit in byte", "19"), "Warning: Constant 275 does not fit in byte: 19 is stored"},
      {LinkerMessageText(0, "a", "b"), "Linker error: a b"},
      {LinkerMessageText(8, "lcd.qob"), "File 'lcd.qob' not found"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
  // The sizes tie in with the numbering. Errors and hints count from 1, so 63 entries make 63 the
  // last valid error number, while linker messages count from 0 and their 9 entries end at number
  // 8. A new message needs its size changed here, and for errors and linker messages the first
  // unknown number in the next test as well.
  EXPECT_EQ(CompilerErrorTexts.size(), 63u);
  EXPECT_EQ(CompilerHintTexts.size(), 20u);
  EXPECT_EQ(LinkerMessageTexts.size(), 9u);
}

TEST(Messages, WrongArgumentCountsAndNumbersNeverFault) {
  // A missing argument is filled in as an empty string. A number outside the table, be it 0,
  // negative or one past the end, gives a text that names the number instead of reading beyond the
  // entries.
  EXPECT_EQ(CompilerErrorText(4), "Syntax error: Expected '' but '' found");
  EXPECT_EQ(CompilerErrorText(4, "a"), "Syntax error: Expected 'a' but '' found");
  EXPECT_EQ(CompilerErrorText(0), "Unknown message 0");
  EXPECT_EQ(CompilerErrorText(64), "Unknown message 64");
  EXPECT_EQ(CompilerHintText(-3), "Unknown message -3");
  EXPECT_EQ(LinkerMessageText(9), "Unknown message 9");
  EXPECT_EQ(CompilerErrorText(3, "100%s"), "Identifier '100%s' was not declared") << "arguments are not re-formatted";
}

TEST(Messages, PositionPacking) {
  TErrorStructure e;
  EXPECT_EQ(e.Kind, mkError);
  EXPECT_EQ(e.Position, 0);
  e.Position = PackPosition(12, 5);
  EXPECT_EQ(e.Position, (12 << 16) | 5);
  EXPECT_EQ(e.Line(), 12);
  EXPECT_EQ(e.Column(), 5);
}
