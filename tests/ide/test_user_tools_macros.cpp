// A user tool's command: the parameters split into arguments first, then
// each macro replaced inside each argument and the program path, once.
#include <gtest/gtest.h>

#include "compiler/IdeClasses.h"
#include "ide/unUserTools.h"

namespace {

TToolMacroValues Project() {
  TToolMacroValues v;
  v.ProjectFile = "/work/led/blink.zuv";
  v.Device = "P16F877A";
  v.Clock = 20;
  v.HasPage = true;
  v.UnitFileName = "/work/led/blink.zeul";
  v.CaretLine = 12;
  v.CaretColumn = 5;
  v.WordAtCursor = "PORTB";
  return v;
}

// The hex, asm and lst names come from ProjectFile with its extension exchanged. In "%%ROW%" the
// first and last percent signs begin no macro and are copied, giving "%5%".
TEST(UserToolsMacros, EachMacroAsTheToolsPageListsIt) {
  struct Case {
    const char *Text;
    const char *Expected;
  };
  // "%ROW" is the caret's position in its line, "%COLUMN" its line.
  const Case cases[] = {
      {"%HEX_FILE_NAME", "/work/led/blink.hex"},
      {"%ASM_FILE_NAME", "/work/led/blink.asm"},
      {"%LIST_FILE_NAME", "/work/led/blink.lst"},
      {"%PROJECT_FILE_NAME", "/work/led/blink.zuv"},
      {"%CHIP_NAME", "PIC16F877A"},
      {"%CLOCK", "20"},
      {"%UNIT_FILE_NAME", "/work/led/blink.zeul"},
      {"%ROW", "5"},
      {"%COLUMN", "12"},
      {"%WORD_AT_CURSOR", "PORTB"},
      {"-p%CHIP_NAME@%CLOCK", "-pPIC16F877A@20"},
      {"%ROW:%COLUMN", "5:12"},
      {"%%ROW%", "%5%"},
      {"%row", "%row"},  // case-sensitive
      {"%CHIP", "%CHIP"},
  };
  for (const Case &c : cases) EXPECT_EQ(ReplaceToolMacros(c.Text, Project()), c.Expected) << c.Text;
  // The Tools page's list holds every macro once.
  ASSERT_EQ(ToolMacroCount, 10);
  // A listed name the replacer did not know would come back unchanged and fail here. This needs
  // HasPage set, since the editor macros are otherwise left as written.
  for (int i = 0; i < ToolMacroCount; ++i)
    EXPECT_NE(ReplaceToolMacros(ToolMacroNames[i], Project()), ToolMacroNames[i]) << ToolMacroNames[i];
}

// Clock is a double, so a fixed six-decimal format would fail with "4.000000" for 4.
TEST(UserToolsMacros, ClockInItsShortestDecimalForm) {
  TToolMacroValues v = Project();
  for (const auto &[mhz, text] : std::vector<std::pair<double, const char *>>{
           {4, "4"}, {3.6864, "3.6864"}, {0.032768, "0.032768"}, {48, "48"}}) {
    v.Clock = mhz;
    EXPECT_EQ(ReplaceToolMacros("%CLOCK", v), text);
  }
}

// The second P in "P16LF1P8" must survive, and a name without a P comes back unchanged.
TEST(UserToolsMacros, OnlyTheFirstPOfTheDeviceBecomesPic) {
  EXPECT_EQ(ChipName("P16F84A"), "PIC16F84A");
  EXPECT_EQ(ChipName("P18F4550"), "PIC18F4550");
  EXPECT_EQ(ChipName("P16LF1P8"), "PIC16LF1P8");
  EXPECT_EQ(ChipName("X16"), "X16");
  EXPECT_EQ(ChipName(""), "");
}

TEST(UserToolsMacros, WithoutAPageTheEditorMacrosStayAsWritten) {
  TToolMacroValues v = Project();
  // The page fields keep their values, so the flag alone decides; the chip name needs no page and
  // is still replaced.
  v.HasPage = false;
  EXPECT_EQ(ReplaceToolMacros("%UNIT_FILE_NAME %ROW %COLUMN %WORD_AT_CURSOR %CHIP_NAME", v),
            "%UNIT_FILE_NAME %ROW %COLUMN %WORD_AT_CURSOR PIC16F877A");
}

TEST(UserToolsMacros, WithoutAProjectTheFileMacrosAreBareExtensions) {
  // With ProjectFile empty, the project macro becomes nothing, hence no text after the last bar.
  TToolMacroValues v;
  EXPECT_EQ(ReplaceToolMacros("%HEX_FILE_NAME|%ASM_FILE_NAME|%LIST_FILE_NAME|%PROJECT_FILE_NAME", v),
            ".hex|.asm|.lst|");
}

// A value is never read again: a folder named like a macro stays as it is.
TEST(UserToolsMacros, AnInsertedValueIsNeverExpandedAgain) {
  TToolMacroValues v = Project();
  v.ProjectFile = "/work/%CHIP_NAME %CLOCK/p.zuv";
  v.WordAtCursor = "%ROW";
  EXPECT_EQ(ReplaceToolMacros("%PROJECT_FILE_NAME", v), "/work/%CHIP_NAME %CLOCK/p.zuv");
  EXPECT_EQ(ReplaceToolMacros("%HEX_FILE_NAME", v), "/work/%CHIP_NAME %CLOCK/p.hex");
  // Replacing continues behind the inserted "%ROW", so only the following "%COLUMN" becomes 12.
  EXPECT_EQ(ReplaceToolMacros("%WORD_AT_CURSOR%COLUMN", v), "%ROW12");
}

// Quotes are dropped and may open inside an argument. An empty pair standing alone still yields an
// empty argument, and an unclosed quote runs to the end of the text.
TEST(UserToolsMacros, BlanksSeparateArgumentsAndQuotesGroup) {
  struct Case {
    const char *Parameters;
    std::vector<std::string> Arguments;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"-w -p x", {"-w", "-p", "x"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"-f\"a b.hex\"", {"-fa b.hex"}},
      {"\"\" x", {"", "x"}},
      {"\"open end", {"open end"}},
      {"a\"\"b", {"ab"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitToolParameters(c.Parameters), c.Arguments) << c.Parameters;
}

// Splitting comes first, so a value with blanks stays one argument, and
// macros in the program path are replaced too.
TEST(UserToolsMacros, CommandFromProgramPathAndParameters) {
  TToolMacroValues v = Project();
  v.ProjectFile = "/home/me/my projects/blink.zuv";
  TTool tool;
  tool.FileName = "/opt/%CHIP_NAME tools/flash";
  tool.Parameters = "-f %HEX_FILE_NAME \"-d %CHIP_NAME\" %ROW:%COLUMN";
  // Replacing before splitting would cut the hex path at the blank in "my projects" and give five
  // arguments instead of four.
  const TToolCommand c = ExpandToolMacros(tool, v);
  EXPECT_EQ(c.Program, "/opt/PIC16F877A tools/flash");
  EXPECT_EQ(c.Arguments,
            (std::vector<std::string>{"-f", "/home/me/my projects/blink.hex", "-d PIC16F877A", "5:12"}));
}

}  // namespace
