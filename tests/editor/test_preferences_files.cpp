// What the Preferences write without a window: scheme names and
// "AutoComplete.act".
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/unColorScheme.h"
#include "editor/unEditorTemplates.h"

namespace {

// Scheme names and template text are checked as plain values: a new name takes the first free
// number, and templates are written, compared with a golden file and read back.
TEST(PreferencesFiles, SchemeNames) {
  EXPECT_EQ(NewSchemeName({}), "NewScheme1");
  EXPECT_EQ(NewSchemeName({"kolvaDream", "NewScheme1"}), "NewScheme2");
  // The first gap counts, not the highest number plus one: with only NewScheme2 taken, the result
  // is NewScheme1.
  EXPECT_EQ(NewSchemeName({"NewScheme2"}), "NewScheme1");
  std::vector<std::string> all;
  for (int i = 1; i <= 99; ++i) all.push_back("NewScheme" + std::to_string(i));
  // With 1 to 99 all taken the result is empty, so callers must treat an empty name as none
  // available.
  EXPECT_EQ(NewSchemeName(all), "");
  for (const char *name : {"kolvaDream", "KOLVADREAM", "nightcoast"}) EXPECT_TRUE(IsBuiltInScheme(name)) << name;
  EXPECT_FALSE(IsBuiltInScheme("kolvaDream2"));
  for (char c : std::string("aZ09_")) EXPECT_TRUE(IsSchemeNameCharacter(c));
  for (char c : std::string(" .-/\\")) EXPECT_FALSE(IsSchemeNameCharacter(c));
}

TEST(PreferencesFiles, AutoCompleteFileWithCrLfAndItsReading) {
  std::vector<TAutoCompleteTemplate> items = {
      {"forb", "for loop", "for i := 0 to | do\r\nbegin\r\nend;   \r\n\r\n"},
      {"ife", "if then else", "if | then\r\nelse"},
      {"empty", "", ""},
  };
  const std::string text = TAutoCompleteTemplates::FileText(items);
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "AutoComplete.act", text));
  TAutoCompleteTemplates read;
  read.LoadFromText(text);
  // Stops the test here on a wrong count, since the lines below index up to item 2.
  ASSERT_EQ(read.Items().size(), 3u);
  // The round trip drops the spaces and line breaks after the last "end;" but keeps the inner CR
  // LF pairs.
  EXPECT_EQ(read.Items()[0].Code, "for i := 0 to | do\r\nbegin\r\nend;");
  EXPECT_EQ(read.Items()[1].Description, "if then else");
  EXPECT_EQ(read.Items()[2].Code, "");
  EXPECT_EQ(TAutoCompleteTemplates::FileText({}), "");
}

}  // namespace
