// The texts of the completion list, the parameter hint and the word hint,
// and the QHelp file shipped in the data root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "compiler/IdeClasses.h"
#include "compiler/unKolvaProcessor.h"
#include "editor/unPascalTokenSource.h"
#include "ide/unCodeCompletion.h"

namespace {

std::unique_ptr<TPascalParser30> Parse(const std::string &text) {
  auto p = std::make_unique<TPascalParser30>();
  p->SourceStream = text;
  p->Parse();
  return p;
}

const char *const Unit =
    "program p;\r\n"                                       // 1
    "const LIMIT = 10;\r\n"                                // 2
    "  TWENTY_CHARS_X = 123;\r\n"                          // 3: "TWENTY_CHARS_X = 123" has 20
    "  TWENTYONE_CHARS = 123;\r\n"                         // 4: 21
    "var count: byte;\r\n"                                 // 5
    "procedure Delay_ms(ticks: byte);\r\n"                 // 6
    "var left: word;\r\n"                                  // 7
    "begin\r\n"                                            // 8
    "end;\r\n"                                             // 9
    "function Twice(var x: byte; y: word): word;\r\n"      // 10
    "begin\r\n"                                            // 11
    "end;\r\n"                                             // 12
    "procedure Idle;\r\n"                                  // 13
    "begin\r\n"                                            // 14
    "end;\r\n"                                             // 15
    "begin\r\n"                                            // 16
    "end.\r\n";                                            // 17

// Compiled units' elements as the symbol store builds them.
void FillSymbolTree(TElementList &tree) {
  TElement *main = tree.AddNew();
  main->Name = "p16f877a_main";
  main->Kind = ekProcedure;
  for (auto [name, kind, scope] : {std::tuple{"PORTB", ekVariable, esNone}, {"tmp", ekVariable, esLocal},
                                   {"CLOCK", ekConstant, esNone}}) {
    TElement *c = main->Children.AddNew();
    c->Name = name;
    c->Kind = uint8_t(kind);
    c->Scope = uint8_t(scope);
    c->TypeText = "byte";
  }
  TElement *write = tree.AddNew();
  write->Name = "Usart_Write";
  write->Kind = ekProcedure;
  TElement *data = write->Children.AddNew();
  data->Name = "Data";
  data->Kind = ekVariable;
  data->Scope = esParameter;
  data->TypeText = "byte";
  TElement *type = tree.AddNew();
  type->Name = "TThing";
  type->Kind = ekType;
}

struct TFakeSession : IDebugSessionInfo {
  std::vector<TWatchClass> Vars;
  int32_t Pc = 0;
  int VariableCount() const override { return int(Vars.size()); }
  const TWatchClass &Variable(int i) const override { return Vars[size_t(i)]; }
  int32_t PC() const override { return Pc; }
  std::string WatchValueText(const TWatchClass &w) const override { return "v(" + w.Name + ")"; }
};

TWatchClass Watch(const char *name, int32_t address, int32_t from, int32_t to) {
  TWatchClass w;
  w.Name = name;
  w.Address = address;
  w.ValidFrom = from;
  w.ValidTo = to;
  return w;
}

std::vector<std::string> Inserts(const std::vector<TCompletionRow> &rows) {
  std::vector<std::string> v;
  for (const auto &r : rows) v.push_back(r.Insert);
  return v;
}

}  // namespace

TEST(CompletionHints, BuiltinTables) {
  std::vector<std::string> inserts, items;
  AddBuiltinRoutines(inserts, items);
  ASSERT_EQ(inserts.size(), 29u);
  EXPECT_EQ(inserts[3], "TestBit(");
  EXPECT_EQ(items[0], "\\color{4227140} procedure  \\color{-4227140} \\column{} \\style{+B}Reset\\style{-B} ;");
  EXPECT_EQ(items[22], "\\color{136} function  \\color{-136} \\column{} \\style{+B}Clock_MHz\\style{-B}: Word;");
  EXPECT_EQ(inserts.back(), "GetDateTime");
  struct {
    const char *Name, *Hint;
  } hints[] = {{"SETBIT", "\"Register: byte;\" \"Position: byte\""},
               {"clearbit", "\"Register: byte;\" \"Position: byte\""},
               {"Delay_ms", "Time_In_ms: word"},
               {"hi", "\"Argument: Word..LongInt\""},
               {"DisableContextSaving", "** no parameters expected **"},
               {"soft_spi_config", "\"Port: Byte\", \"SDI: Byte\", \"SDO: Byte\", \"SCL: Byte\""},
               {"length", "\"Register: array of char\""},
               {"set", ""},
               {"bit", ""},
               {"", ""}};
  for (const auto &h : hints) EXPECT_EQ(BuiltinParameterHint(h.Name), h.Hint) << h.Name;
}

// The parameter hint's edge cases as one table: the line up to the caret,
// whether the popup shows, the parameter index and the call tip with the
// marked piece in [brackets].
TEST(CompletionHints, ParameterHintTable) {
  const auto page = Parse(Unit);
  TElementList tree;
  FillSymbolTree(tree);
  struct TCase {
    const char *Line;
    bool Store;
    bool Show;
    int Index;
    const char *Tip;
  } cases[] = {
      {"  Delay_us(", false, true, 0, "[Time_In_us: word]"},
      {"  SetBit(PORTB,", false, true, 1, "Register: byte; [Position: byte]"},
      {"  SetBit(PORTB, ", false, true, 1, "Register: byte; [Position: byte]"},
      {"  SetBit(Lo(x), ", false, true, 1, "Register: byte; [Position: byte]"},
      {"  x := (a + ", false, false, 0, "[* no parameters expected *]"},
      {"  DisableContextSaving(", false, true, 0, "** no parameters expected **"},
      {"  Delay_ms(", false, true, 0, "[ticks: byte]"},  // the page's routine comes first
      {"  y := Twice(count, ", false, true, 1, " var x: byte [y: word]"},
      {"  Idle(", false, true, 0, "[* no parameters expected *]"},
      {"  Usart_Write(", true, true, 0, "[Data: byte]"},
      {"  Usart_Write(", false, false, 0, "[* no parameters expected *]"},
      {"", false, false, 0, "[* no parameters expected *]"},
      {"  Soft_SPI_Config(PORTB, 1, 2,", false, true, 3, "Port: Byte, SDI: Byte, SDO: Byte, [SCL: Byte]"},
  };
  for (const TCase &c : cases) {
    const std::string line = c.Line;
    const TParamHint hint = ParamHintScanner(line, int(line.size()) + 1, page.get(), c.Store ? &tree : nullptr);
    SCOPED_TRACE(line);
    EXPECT_EQ(hint.Show, c.Show);
    EXPECT_EQ(hint.Index, c.Index);
    const TCallTip tip = CallTipFor(hint.Text, hint.Index);
    std::string shown = tip.Text;
    if (tip.HighlightStart >= 0) {
      shown.insert(size_t(tip.HighlightEnd), "]");
      shown.insert(size_t(tip.HighlightStart), "[");
    }
    EXPECT_EQ(shown, c.Tip);
  }
  // Delay_ms of the built-in table has no quoted piece: nothing is marked.
  const TParamHint builtin = ParamHintScanner("Delay_ms(", 10, nullptr, nullptr);
  EXPECT_EQ(builtin.Text, "Time_In_ms: word");
  EXPECT_EQ(CallTipFor(builtin.Text, 0).HighlightStart, -1);
  // A caret column past the line end is taken as the line end; the scan
  // stops at the line start.
  EXPECT_EQ(ParamHintScanner("SetBit(a,", 99, nullptr, nullptr).Index, 1);
  EXPECT_FALSE(ParamHintScanner(")))(((", 7, nullptr, nullptr).Show);
}

TEST(CompletionHints, CompletionRowsByCaretPlace) {
  const auto page = Parse(Unit);
  // Inside Delay_ms: its declarations, the unit's, then the routines
  // declared up to its end; no built-ins before the first build.
  EXPECT_EQ(Inserts(CompletionRows(page.get(), 8, nullptr)),
            (std::vector<std::string>{"ticks", "left", "LIMIT", "TWENTY_CHARS_X", "TWENTYONE_CHARS", "count"}));
  EXPECT_EQ(Inserts(CompletionRows(page.get(), 11, nullptr)),
            (std::vector<std::string>{"x", "y", "LIMIT", "TWENTY_CHARS_X", "TWENTYONE_CHARS", "count", "Delay_ms"}));
  // In the main body: the unit's declarations and every routine.
  EXPECT_EQ(Inserts(CompletionRows(page.get(), 16, nullptr)),
            (std::vector<std::string>{"LIMIT", "TWENTY_CHARS_X", "TWENTYONE_CHARS", "count", "Delay_ms", "Twice", "Idle"}));
  // After a build: the compiled units' routines and the main program's
  // globals (not its locals), then the 29 built-in routines.
  TElementList tree;
  FillSymbolTree(tree);
  const auto rows = CompletionRows(page.get(), 16, &tree);
  ASSERT_EQ(rows.size(), 7u + 3u + 29u);
  EXPECT_EQ(rows[7].Insert, "PORTB");
  EXPECT_EQ(rows[8].Insert, "CLOCK");
  EXPECT_EQ(rows[9].Insert, "Usart_Write");
  EXPECT_EQ(rows[10].Insert, "Reset");
  EXPECT_EQ(rows.back().Insert, "GetDateTime");
  // Display texts are the elements' completion texts.
  EXPECT_EQ(rows[3].Display, CompletionItemText(*page->GlobalElement->Children[3]));
  EXPECT_EQ(rows[5].Display.find("\\color{136}"), 0u);
  EXPECT_NE(PlainText(rows[5].Display).find("Twice ( var x: byte; y: word): word"), std::string::npos);
  // Without a page only what the build adds.
  EXPECT_EQ(CompletionRows(nullptr, 1, &tree).size(), 3u + 29u);
  EXPECT_TRUE(CompletionRows(nullptr, 1, nullptr).empty());
}

// A typed "." opens the list where a name may follow: not after a reserved
// word (the "end." of a program) nor after a number, and never inside a
// comment or a string, also one the line did not open (the scanner's state
// at the line's start says so).
TEST(CompletionHints, DotOpensTheListAfterANameOnly) {
  struct TCase {
    const char *TextToCaret;
    bool Opens;
    int LineStartState = -1;
  } cases[] = {
      {"end.", false},          {"  END.", false},       {"end .", false},       {"begin.", false},
      {"x := 3.", false},       {"x := 3.1.", false},    {"a: array[0..", false}, {"a: array[0.", false},
      {"x := $FF.", false},     {"x := %101.", false},   {"c := #13.", false},    {"PORTB.", true},
      {"  rec.field.", true},   {"rec .", true},         {"f(x).", true},         {"a[1].", true},
      {"x := 'a'.", true},      {".", true},             {"endx.", true},         {"end_.", true},
      {"", false},              {"end", false},
      // Comments and strings: the "." is text.
      {"// turn it on.", false}, {"  PORTB := 0; // off.", false}, {"{ see above.", false},
      {"{ see above. } x.", true}, {"(* one.", false},  {"(* one *) rec.", true}, {"{$I defs.", false},
      {"s := 'Done.", false},   {"s := 'it''s.", false}, {"s := 'a.b' + rec.", true},
      // A comment opened on an earlier line, and one closed on this one.
      {"  see above.", false, prsBor}, {"  still (* here.", false, prsAnsi}, {"} PORTB.", true, prsBor},
      {"*) rec.", true, prsAnsi},      {"PORTB.", true, prsDefault},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(DotOpensCompletion(c.TextToCaret, c.LineStartState), c.Opens)
        << c.TextToCaret << " (state " << c.LineStartState << ")";
}

TEST(CompletionHints, WordHintTable) {
  const auto page = Parse(Unit);
  TFakeSession session;
  session.Pc = 0x40;
  session.Vars = {Watch("left", 0x30, 0x20, 0x50), Watch("gone", 0x31, 0x60, 0x70), Watch("count", 0x20, 0, 0),
                  Watch("portb", 6, 0, 0), Watch("nowhere", -1, 0, 0)};
  struct TCase {
    const char *Word;
    bool Session;
    TWordHint::TAction Action;
    const char *Text;
  } cases[] = {
      {"limit", false, TWordHint::Show, "LIMIT = 10"},
      {"TWENTY_CHARS_X", false, TWordHint::Show, "TWENTY_CHARS_X = 123"},
      {"TWENTYONE_CHARS", false, TWordHint::Show, "TWENTYONE_CHARS..."},
      {"count", false, TWordHint::Keep, ""},
      {"", false, TWordHint::Close, ""},
      {"", true, TWordHint::Close, ""},
      {"LEFT", true, TWordHint::Show, "[0x0030] LEFT = v(left)"},
      {"gone", true, TWordHint::Close, ""},
      {"count", true, TWordHint::Show, "[0x0020] count = v(count)"},
      {"_portb", true, TWordHint::Show, "[0x0006] _portb = v(portb)"},
      {"nowhere", true, TWordHint::Close, ""},
      {"LIMIT", true, TWordHint::Show, "LIMIT = 10"},
  };
  for (const TCase &c : cases) {
    const TWordHint hint = WordHintText(c.Word, page.get(), c.Session ? &session : nullptr);
    EXPECT_EQ(hint.Action, c.Action) << c.Word;
    EXPECT_EQ(hint.Text, c.Text) << c.Word;
  }
  EXPECT_EQ(WordHintText("LIMIT", nullptr, nullptr).Action, TWordHint::Keep) << "no page";
}

TEST(CompletionHints, MarkupRuns) {
  const auto runs =
      PrettyRuns("\\color{136} function  \\color{-136} \\column{} \\style{+B}Lo\\style{-B} (x): byte;\\style;");
  std::string shown;
  for (const TPrettyRun &r : runs)
    shown += std::to_string(r.Column) + (r.Bold ? "B" : "") + (r.Colour >= 0 ? "#" + std::to_string(r.Colour) : "") +
             "[" + r.Text + "]";
  // 136 = 0x000088 blue-green-red: dark red.
  EXPECT_EQ(shown, "0#8912896[ function  ]0[ ]1[ ]1B[Lo]1[ (x): byte;]");
  EXPECT_EQ(PlainText("a\\unknown b"), "a\\unknown b");
}

// "built_in.txt" in the data root is this text; regenerate it with
// KOLVA_UPDATE_GOLDEN=1.
TEST(CompletionHints, ShippedBuiltInHelpMatchesTheTables) {
  const std::string text = BuiltInHelpText();
  EXPECT_NE(text.find("Procedures\r\n\tReset\r\n\t\tprocedure Reset;\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tSetBit\r\n\t\tprocedure SetBit(var Register: byte; Position: byte);\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tusart_init\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\tbyte\r\n"), std::string::npos) << "type casts are no routines";
  const std::string file = std::string(KOLVA_DATA_DIR) + "/built_in.txt";
  const char *update = std::getenv("KOLVA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") std::ofstream(file, std::ios::binary) << text;
  std::ifstream in(file, std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shipped, text) << "run with KOLVA_UPDATE_GOLDEN=1 to rewrite " << file;
}
