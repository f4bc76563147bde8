// The help's examples compile as written: every Pascal example (a <pre>
// block) of the language pages and of the first project builds with
// kolva-build on both families (the device's own units and the library).
// A fragment is built where it stands in a program: declarations before the
// main body, statements in it, with the names it uses declared around it; a
// unit is used by a program. A new example without a row here fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

enum class TPlace { Program, Unit, Declarations, Statements };

struct TExample {
  const char *Page;
  int Block;  // its <pre> block on the page, from 0
  TPlace Place;
  const char *Around;  // declarations the fragment uses
};

const TExample Examples[] = {
    {"lang_asm.htm", 0, TPlace::Program, ""},
    {"lang_overview.htm", 0, TPlace::Program, ""},
    {"lang_overview.htm", 1, TPlace::Unit, ""},
    // (the file the last line includes is the reader's own: the test leaves
    // that line out)
    {"lang_preprocessor.htm", 0, TPlace::Statements, ""},
    {"lang_routines.htm", 0, TPlace::Declarations, ""},
    {"lang_routines.htm", 1, TPlace::Declarations, ""},
    {"lang_routines.htm", 2, TPlace::Declarations, "var ticks: byte;\n"},
    {"lang_statements.htm", 0, TPlace::Statements,
     "type TPoint = record px: byte; py: word; end;\nvar x, y, i, sum, key, mode: byte; pt: TPoint;\n"},
    {"lang_types.htm", 0, TPlace::Declarations, ""},
    {"lang_types.htm", 1, TPlace::Declarations, ""},
    {"lang_types.htm", 2, TPlace::Declarations, ""},
    {"first_project.htm", 0, TPlace::Program, ""},
};

std::string Unescape(std::string Text) {
  Text = std::regex_replace(Text, std::regex("<[^>]+>"), "");
  const std::pair<const char *, const char *> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities) Text = std::regex_replace(Text, std::regex(from), to);
  return Text;
}

std::vector<std::string> Blocks(const std::string &Page) {
  std::ifstream in(std::string(KOLVA_DATA_DIR) + "/help/" + Page);
  EXPECT_TRUE(in.good()) << Page;
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  std::vector<std::string> blocks;
  const std::regex pre("<pre>([\\s\\S]*?)</pre>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pre); it != std::sregex_iterator(); ++it)
    blocks.push_back(Unescape((*it)[1]));
  return blocks;
}

std::string ProgramText(const std::string &Declarations, const std::string &Body) {
  return "program main;\n" + Declarations + "\nbegin\n" + Body + "\nend.\n";
}

std::string Source(const TExample &E, std::string Block) {
  Block = std::regex_replace(Block, std::regex("\\{\\$I [^}]*\\}[^\\n]*"), "");
  switch (E.Place) {
    case TPlace::Program:
    case TPlace::Unit:
      return Block;
    case TPlace::Declarations:
      return ProgramText(std::string(E.Around) + Block, "");
    case TPlace::Statements:
      return ProgramText(E.Around, Block);
  }
  return Block;
}

}  // namespace

TEST(HelpExamples, EveryExampleBuilds) {
  std::map<std::string, int> rows;
  for (const TExample &e : Examples) {
    const std::vector<std::string> blocks = Blocks(e.Page);
    ASSERT_LT(e.Block, int(blocks.size())) << e.Page;
    ++rows[e.Page];
    const std::string source = Source(e, blocks[size_t(e.Block)]);
    for (const char *device : {"P16F877A", "P18F452"}) {
      SCOPED_TRACE(std::string(e.Page) + " #" + std::to_string(e.Block) + " on " + device + ":\n" + source);
      TTempDir dir;
      const TE2eBuild b =
          e.Place == TPlace::Unit
              ? BuildFiles(dir, device, 8, {{"helpers.zeul", source}, {"main.zeul", "program main;\nuses helpers;\nbegin\n  Beep;\nend.\n"}},
                           "main.zeul")
              : BuildProgram(dir, device, 8, source);
      EXPECT_EQ(b.Status, 0) << b.Output;
    }
  }
  // Every Pascal example of these pages has its row.
  for (const auto &[page, count] : rows) EXPECT_EQ(int(Blocks(page).size()), count) << page;
}
