// The rules of the view, tool and text actions that need no window: case
// conversion, tab stepping and the companion programs' places.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ide/unTextActions.h"
#include "platform/StrUtils.h"

TEST(TextActions, CaseConversionsChangeAsciiLettersOnly) {
  struct TCase {
    const char *Text, *Upper, *Lower, *Title;
  };
  const TCase cases[] = {
      {"hello world.test(x)", "HELLO WORLD.TEST(X)", "hello world.test(x)", "Hello World.Test(X)"},
      {"PORTB := pattern SHR 1;", "PORTB := PATTERN SHR 1;", "portb := pattern shr 1;", "Portb := Pattern Shr 1;"},
      // Every separator of title case, each followed by a letter.
      {"a\tb\nc\rd e\"f(g)h,i.j/k:l;m[n\\o]p{q}r", nullptr, nullptr,
       "A\tB\nC\rD E\"F(G)H,I.J/K:L;M[N\\O]P{Q}R"},
      // Not separators: digits, "_", "-", "'" and "=" run on.
      {"x1y_z-w'v=u", nullptr, nullptr, "X1y_z-w'v=u"},
      // Latin-1 letters (u with diaeresis, e acute) stay as they are; the
      // letter after one is no word start.
      {"\xFC" "ber \xE9t\xE9 \xDC" "X", "\xFC" "BER \xE9T\xE9 \xDC" "X", "\xFC" "ber \xE9t\xE9 \xDC" "x",
       "\xFC" "ber \xE9t\xE9 \xDC" "x"},
      {"", "", "", ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Upper) {
      EXPECT_EQ(UpperCase(c.Text), c.Upper);
    }
    if (c.Lower) {
      EXPECT_EQ(LowerCase(c.Text), c.Lower);
    }
    EXPECT_EQ(TitleCaseText(c.Text), c.Title);
  }
}

TEST(TextActions, SteppedPageIndexWrapsAtBothEnds) {
  struct TCase {
    int Index, Count, Step, Expected;
  };
  const TCase cases[] = {
      {0, 3, 1, 1}, {2, 3, 1, 0}, {0, 3, -1, 2}, {1, 3, -1, 0}, {0, 1, 1, 0},
      {0, 1, -1, 0}, {-1, 3, 1, 0}, {-1, 3, -1, 2}, {0, 0, 1, -1},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(SteppedPageIndex(c.Index, c.Count, c.Step), c.Expected)
        << c.Index << " of " << c.Count << " step " << c.Step;
}

TEST(TextActions, CompanionProgramsLieUnderToolsWithoutExtension) {
  std::set<std::string> actions;
  for (int i = 0; i < CompanionToolCount; ++i) {
    const std::string path = CompanionToolPath("/usr/share/kolva/", CompanionTools[i]);
    EXPECT_EQ(path.rfind("/usr/share/kolva/Tools/", 0), 0u) << path;
    EXPECT_EQ(path.find(".exe"), std::string::npos) << path;
    EXPECT_TRUE(actions.insert(CompanionTools[i].Action).second);
  }
  EXPECT_EQ(CompanionToolPath("/d/", CompanionTools[0]), "/d/Tools/kolvaBootloader/kolvaBootloader");
}
