// The QScintilla adapter over the token sources: every byte of a fixture in
// each language gets its token's attribute as style, line states carry
// multi-line comments, and colour schemes reach the widget with their
// blue-green-red colours converted.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <memory>

#include "QtTestSupport.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/KolvaLexer.h"

namespace {
using SB = QsciScintillaBase;

struct TLanguageFixture {
  TLanguage Language;
  std::string Text;
};

const TLanguageFixture Fixtures[] = {
    {TLanguage::Pascal,
     "program p;\r\n{ a comment\r\n  over lines }\r\nvar x: byte; // note\r\nbegin\r\n  x := $1F + %101 + 1.5e3;\r\n"
     "  asm\r\n    movlw 5 (* asm comment *)\r\n  end;\r\n  s := 'it''s' + #13;\r\nLoop:\r\nend.\r\n"},
    {TLanguage::C,
     "#include <x.h>\r\n/* block\r\n   comment */\r\nint main(void) {\r\n  char c = 'a';\r\n  return 0x1F + 017 + 1.5;"
     " // done\r\n}\r\n"},
    {TLanguage::Basic, "Rem header\r\nstart: Dim x As Byte\r\nx = $FF + 0b101 + 1.5e-3 ' note\r\nasm\r\n#raw#\r\nend\r\n"
                       "goto start\r\n"},
    {TLanguage::PicAsm, "main:\r\n\tMOVLW 0x1F ; load\r\n\tmovwf PORTB, 0\r\n^ special\r\n\tgoto main\r\n"},
    {TLanguage::DsPicAsm, "start:\n  MOV [W0], W1 { open\n  still } ADD #1F, W0 ; c\n  BRA start\n"},
};

std::unique_ptr<TfrmCodeEditor> NewPage(THighlighter &h, const std::string &text) {
  auto page = std::make_unique<TfrmCodeEditor>();
  page->resize(600, 400);
  page->SetHighlighter(&h);
  page->SetBytes(text);
  return page;
}

void ColouriseAll(TfrmCodeEditor &page) { page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L); }

int StyleAt(TfrmCodeEditor &page, long pos) {
  return int(page.SynEdit1->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)pos));
}

// The attribute of every byte, from the token source read line by line as
// the editor reads it.
std::vector<int> ExpectedStyles(THighlighter &h, const std::string &text) {
  std::vector<int> styles;
  auto source = h.NewSource();
  source->ResetRangeState();
  size_t pos = 0;
  int line = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos)
      end = text.size();
    else
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    const std::string_view l(text.data() + pos, end - pos);
    source->SetLine(l, line++);
    for (; !source->IsLineEnd(); source->NextToken())
      for (int i = source->TokenStart(); i < source->TokenEnd(); ++i) styles.push_back(source->TokenAttribute());
    pos = end;
  }
  return styles;
}

}  // namespace

TEST(LexerAdapter, EveryByteGetsItsTokensAttributeInAllFiveLanguages) {
  for (const TLanguageFixture &f : Fixtures) {
    THighlighter h(f.Language);
    auto page = NewPage(h, f.Text);
    ColouriseAll(*page);
    const std::vector<int> expected = ExpectedStyles(h, f.Text);
    ASSERT_EQ(expected.size(), f.Text.size()) << h.LanguageName();
    int wrong = 0;
    for (size_t i = 0; i < f.Text.size() && wrong < 5; ++i)
      if (StyleAt(*page, long(i)) != expected[i]) {
        ++wrong;
        ADD_FAILURE() << h.LanguageName() << " byte " << i << " '" << f.Text[i] << "': style " << StyleAt(*page, long(i))
                      << ", expected " << expected[i];
      }
    // Style numbers are attribute indexes, described by the attributes' names.
    for (int s = 0; s < h.AttributeCount(); ++s)
      EXPECT_EQ(page->Lexer()->description(s).toStdString(), h.Attribute(s).Name);
  }
}

TEST(LexerAdapter, OpeningABraceOnLineOneRestylesLineFiveAndClosingRestoresIt) {
  THighlighter h(TLanguage::Pascal);
  auto page = NewPage(h, "x := 1;\r\ny := 2;\r\nz := 3;\r\nw := 4;\r\nbegin v := 5; end;\r\n");
  ColouriseAll(*page);
  const int comment = h.AttributeIndex("Comment"), key = h.AttributeIndex("Reserved Word");
  const long line5 = page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 4UL);
  ASSERT_EQ(StyleAt(*page, line5), key);
  // Typing "{" at the start of line 1.
  page->SynEdit1->SendScintilla(SB::SCI_GOTOPOS, 0L);
  page->SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(1), "{");
  ColouriseAll(*page);
  const long line5b = page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 4UL);
  EXPECT_EQ(StyleAt(*page, line5b), comment);
  EXPECT_EQ(StyleAt(*page, line5b + 6), comment);
  // Deleting it restores line 5.
  page->SynEdit1->SendScintilla(SB::SCI_DELETERANGE, 0UL, 1L);
  ColouriseAll(*page);
  EXPECT_EQ(StyleAt(*page, line5), key);
  EXPECT_EQ(int(page->SynEdit1->SendScintilla(SB::SCI_GETLINESTATE, 4UL)), 8);
}

TEST(LexerAdapter, StylesOnlyTheLinesScintillaAsksFor) {
  THighlighter h(TLanguage::Pascal);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "x := x + 1; { step }\r\n";
  auto page = NewPage(h, text);
  ColouriseAll(*page);
  const long before = page->Lexer()->StyledLines();
  // A keystroke on line 1000, then the lines around it are asked for.
  const long pos = page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 999UL);
  page->SynEdit1->SendScintilla(SB::SCI_GOTOPOS, pos);
  page->SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(1), "y");
  page->SynEdit1->SendScintilla(SB::SCI_COLOURISE, (unsigned long)pos,
                                long(page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 1010UL)));
  EXPECT_LE(page->Lexer()->StyledLines() - before, 12);
}

TEST(LexerAdapter, ColourSchemeSetsTheWidgetColoursFromBlueGreenRed) {
  TTempDir dir;
  // Comment: foreground red (0x0000FF in the file's blue-green-red order),
  // italic and underlined; Space: background dark blue (0x400000 in the
  // file); Reserved Word: no foreground colour, bold.
  dir.Write("scheme.col",
            "[Comment]\r\nBackground=536870911\r\nForeground=255\r\nStyle=6\r\n\r\n"
            "[Space]\r\nBackground=4194304\r\nForeground=16777215\r\nStyle=0\r\n\r\n"
            "[Reserved Word]\r\nBackground=536870911\r\nForeground=536870911\r\nStyle=1\r\n\r\n"
            "[Not An Attribute]\r\nBackground=1\r\nForeground=2\r\nStyle=0\r\n");
  THighlighter h(TLanguage::Pascal);
  auto page = NewPage(h, "begin { c } end;\r\n");
  ASSERT_TRUE(h.LoadSchemeFile(dir.Path() + "/scheme.col"));
  const int comment = h.AttributeIndex("Comment"), key = h.AttributeIndex("Reserved Word");
  TKolvaLexer &lexer = *page->Lexer();
  EXPECT_EQ(lexer.color(comment), QColor(0xFF, 0, 0));
  EXPECT_TRUE(lexer.font(comment).italic());
  EXPECT_TRUE(lexer.font(comment).underline());
  EXPECT_FALSE(lexer.font(comment).bold());
  EXPECT_TRUE(lexer.font(key).bold());
  // Every style's paper is the Space background, as the widget draws it
  // (Scintilla keeps colours in blue-green-red order as well).
  for (int s : {comment, key})
    EXPECT_EQ(page->SynEdit1->SendScintilla(SB::SCI_STYLEGETBACK, (unsigned long)s), 0x400000L) << s;
  EXPECT_EQ(lexer.paper(comment), QColor(0, 0, 0x40));
  // A scheme saved from the highlighter reads back the same.
  ASSERT_TRUE(h.Scheme().SaveToFile(dir.Path() + "/back.col"));
  TColorScheme back;
  ASSERT_TRUE(back.LoadFromFile(dir.Path() + "/back.col"));
  ASSERT_NE(back.Find("comment"), nullptr);
  EXPECT_EQ(back.Find("Comment")->Foreground, 0xFF0000);
  EXPECT_EQ(back.Find("Comment")->Style, 6);
  EXPECT_EQ(back.Find("Reserved Word")->Foreground, -1);
  EXPECT_EQ(back.Find("Not An Attribute"), nullptr);
}

TEST(LexerAdapter, ShippedSchemesCoverEveryAttributeOfEveryLanguage) {
  for (const char *name : {"kolvaDream", "Nightcoast"}) {
    TColorScheme scheme;
    ASSERT_TRUE(scheme.LoadFromFile(std::string(KOLVA_DATA_DIR) + "/defaults/" + name + ".col")) << name;
    for (TLanguage l : {TLanguage::Pascal, TLanguage::C, TLanguage::Basic, TLanguage::PicAsm, TLanguage::DsPicAsm}) {
      THighlighter h(l);
      for (int i = 0; i < h.AttributeCount(); ++i) {
        const TSchemeAttribute *a = scheme.Find(h.Attribute(i).Name);
        ASSERT_NE(a, nullptr) << name << ": " << h.Attribute(i).Name;
        EXPECT_GE(a->Foreground, 0) << name << ": " << a->Name;
        EXPECT_GE(a->Background, 0) << name << ": " << a->Name;
      }
    }
  }
}

// The gutter (line numbers and marks) takes the scheme's light: Nightcoast's
// dark paper gives a dark gutter, a shade off the paper, with light numbers;
// kolvaDream's light paper a light one with dark numbers. A scheme loaded
// later recolours the shown page's gutter.
TEST(LexerAdapter, TheGutterFollowsTheSchemesPaper) {
  THighlighter pascal(TLanguage::Pascal);
  TfrmCodeEditor page;
  page.SetHighlighter(&pascal);
  page.SetBytes("program x;\r\nbegin\r\nend.\r\n");
  auto style = [&](int which) {
    const long bgr = page.SynEdit1->SendScintilla(which, (unsigned long)SB::STYLE_LINENUMBER);
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
  };
  auto dark = [](const QColor &c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() < 128; };
  for (const char *name : {"Nightcoast", "kolvaDream", "Nightcoast"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pascal.LoadSchemeFile(std::string(KOLVA_DATA_DIR) + "/defaults/" + name + ".col"));
    const QColor paper = pascal.Paper(), back = style(SB::SCI_STYLEGETBACK), fore = style(SB::SCI_STYLEGETFORE);
    EXPECT_EQ(dark(paper), std::string(name) == "Nightcoast");
    EXPECT_EQ(dark(back), dark(paper)) << back.name().toStdString() << " on paper " << paper.name().toStdString();
    EXPECT_NE(dark(fore), dark(back)) << fore.name().toStdString() << " on " << back.name().toStdString();
    for (int channel : {back.red() - paper.red(), back.green() - paper.green(), back.blue() - paper.blue()})
      EXPECT_LE(std::abs(channel), 32) << "a shade off the paper";
    EXPECT_EQ(back, pascal.GutterBackground());
  }
}
