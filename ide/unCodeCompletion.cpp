/*
 * Gathers what the editor's popups display from the page's parser, the compiled units' element
 * tree and the debugger, and splits the shared markup into styled runs. Declared names get their
 * text from CompletionItemText or ParameterHintText, while built-in routines come from two
 * constant tables: one feeds the completion rows and the help text, the other the parameter hints.
 * ParamHintScanner yields a hint text with a parameter number, and CallTipFor takes such a pair to
 * find the range to highlight. PrettyRuns reads the markup that RoutineRowText writes. Nothing is
 * kept between calls, but a found routine is returned as a pointer into its model.
 */
#include "unCodeCompletion.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <set>

#include "compiler/IdeClasses.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "editor/unPascalTokenSource.h"
#include "editor/unTokenSource.h"
#include "platform/StrUtils.h"

// Columns: insert text, function (else procedure), signature after the name.
// clang-format off
const TBuiltinRoutine BuiltinRoutines[29] = {
  {"Reset", false, "Reset\\style{-B} ;"},
  {"Sleep", false, "Sleep\\style{-B} ;"},
  {"Clrwdt", false, "Clrwdt\\style{-B} ;"},
  {"TestBit(", true, "TestBit\\style{-B} (Register: byte; Position: byte): byte;"},
  {"ClearBit(", false, "ClearBit\\style{-B} (var Register: byte; Position: byte);"},
  {"SetBit(", false, "SetBit\\style{-B} (var Register: byte; Position: byte);"},
  {"Delay_us(", false, "Delay_us\\style{-B} (Time_In_us: word);"},
  {"Delay_ms(", false, "Delay_ms\\style{-B} (Time_In_ms: word);"},
  {"Lo(", true, "Lo\\style{-B} (Argument: Byte..LongInt): byte;"},
  {"Hi(", true, "Hi\\style{-B} (Argument: Word..LongInt): byte;"},
  {"Higher(", true, "Higher\\style{-B} (Argument: LongInt): byte;"},
  {"Highest(", true, "Highest\\style{-B} (Argument: LongInt): byte;"},
  {"Inc(", true, "Inc\\style{-B} (var Argument: Byte..LongInt): Byte..LongInt;"},
  {"Dec(", true, "Dec\\style{-B} (var Argument: Byte..LongInt): Byte..LongInt;"},
  {"Soft_Uart_Init", false, "Soft_Uart_Init\\style{-B} (var Port:Byte; RXbit:byte; TXbit: byte; BaudRate:LongInt; Inverted: byte)"},
  {"Soft_Uart_Write", false, "Soft_Uart_Write\\style{-B} (Data: byte)"},
  {"Soft_Uart_Read(", true, "Soft_Uart_Read\\style{-B} (var Msg_Received: byte): byte;"},
  {"Soft_SPI_Config(", false, "Soft_SPI_Config\\style{-B} (var Port: byte; const SDI, SDO, SCL: byte);"},
  {"Soft_I2C_Config(", false, "Soft_I2C_Config\\style{-B} (var Port: byte; const SDA, SCL: byte);"},
  {"Man_Send_Config(", false, "Man_Send_Config\\style{-B} (var Port:Byte; TxPin:Byte);"},
  {"Man_Receive_Config(", false, "Man_Receive_Config\\style{-B} (var Port:Byte; RxPin:Byte);"},
  {"Clock_kHz", true, "Clock_kHz\\style{-B}: Longint;"},
  {"Clock_MHz", true, "Clock_MHz\\style{-B}: Word;"},
  {"SizeOf", true, "SizeOf\\style{-B}(variable_name: string): Word;"},
  {"DisableContextSaving", false, "DisableContextSaving\\style{-B};"},
  {"SetOrg", false, "SetOrg\\style{-B}(RoutineName: string; Address: LongInt);\\style;"},
  {"OrgAll", false, "OrgAll\\style{-B}(Address: LongInt);\\style;"},
  {"GetVersion", true, "GetVersion\\style{-B}: string;"},
  {"GetDateTime", true, "GetDateTime\\style{-B}: string;"},
};

// Parameter hints of the built-in routines by lower-case name.
const struct { const char *Names; const char *Hint; } BuiltinHints[] = {
  {"testbit setbit clearbit", "\"Register: byte;\" \"Position: byte\""},
  {"delay_us", "\"Time_In_us: word\""},
  {"delay_ms", "Time_In_ms: word"},
  {"length", "\"Register: array of char\""},
  {"lo hi", "\"Argument: Word..LongInt\""},
  {"higher highest", "\"Argument: LongInt\""},
  {"inc dec", "\"var Argument: Byte..LongInt\""},
  {"soft_uart_init", "\"Port:Byte, RXbit:Byte, TXbit:Byte, BaudRate:LongInt: Inverted: byte\""},
  {"soft_uart_write", "\"Data: Byte\""},
  {"soft_uart_read", "\"Msg_Received: Boolean\""},
  {"soft_spi_config", "\"Port: Byte\", \"SDI: Byte\", \"SDO: Byte\", \"SCL: Byte\""},
  {"soft_i2c_config", "\"Port: Byte\", \"SDA: Byte\", \"SCL: Byte\""},
  {"sizeof", "\"variable_name: string\""},
  {"disablecontextsaving", "** no parameters expected **"},
  {"setorg", "\"RoutineName: string\", \"Address: LongInt\""},
  {"orgall", "\"Address: LongInt\""},
};
// clang-format on

const char *const NoParametersHint = "\"* no parameters expected *\"";

namespace {
// Decimal values with blue in the high byte, as the markup expects: 136 is 0x000088, which
// PrettyRuns turns into the red 0x880000.
constexpr int32_t ProcedureColour = 4227140, FunctionColour = 136;

// The bold switched on here is ended by the "\style{-B}" inside Signature, so a table entry
// without it would show its parameters in bold too.
std::string RoutineRowText(const TBuiltinRoutine &r) {
  const std::string c = std::to_string(r.Function ? FunctionColour : ProcedureColour);
  return "\\color{" + c + (r.Function ? "} function  \\color{-" : "} procedure  \\color{-") + c +
         "} \\column{} \\style{+B}" + r.Signature;
}
}  // namespace

// Both lists grow by one entry per routine, so an insert text and its display row share an index
// as long as the lists had equal length before.
void AddBuiltinRoutines(std::vector<std::string> &InsertList, std::vector<std::string> &ItemList) {
  for (const TBuiltinRoutine &r : BuiltinRoutines) {
    InsertList.push_back(r.Insert);
    ItemList.push_back(RoutineRowText(r));
  }
}

std::string BuiltinParameterHint(const std::string &Name) {
  const std::string key = LowerCase(Name);
  for (const auto &row : BuiltinHints) {
    // Blanks around both sides make this a whole-word search: "high" does not match the row
    // "higher highest", but "higher" does.
    const std::string names = std::string(" ") + row.Names + " ";
    if (!key.empty() && names.find(" " + key + " ") != std::string::npos) return row.Hint;
  }
  return "";
}

// ---------------------------------------------------------------- completion

bool DotOpensCompletion(std::string_view TextToCaret, int LineStartState) {
  if (TextToCaret.empty() || TextToCaret.back() != '.') return false;
  auto isNumber = [](int kind) {
    return kind == ptkNumber || kind == ptkFloat || kind == ptkHex || kind == ptkBinary || kind == ptkChar;
  };
  // The text is scanned from the line's start because the "." alone does not tell whether it lies
  // in a comment, a string or a number. The saved state must be set before SetLine, so that a
  // comment opened on an earlier line is still open here.
  TPascalTokenSource source;
  source.ResetRangeState();
  if (LineStartState >= 0) source.SetRangeState(LineStartState);
  source.SetLine(TextToCaret, 0);
  int before = ptkNull;  // the kind of the last token that is not a blank
  for (; !source.IsLineEnd(); source.NextToken()) {
    const int kind = source.TokenKind();
    // A token that ends before the caret only serves as context. Blanks are passed over, so "end
    // ." is treated like "end.".
    if (size_t(source.TokenEnd()) < TextToCaret.size()) {
      if (kind != ptkSpace) before = kind;
      continue;
    }
    // The token that holds the "." ("3." is one number; a comment or a
    // string, also one not closed yet, holds it as text).
    if (isNumber(kind) || kind == ptkComment || kind == ptkDirective || kind == ptkString) return false;
    // In "end." the previous kind is ptkKey and in "0.." it is ptkNumber, so both give false. In
    // "a[1]." it is the symbol "]", which opens the list.
    const std::string_view dot = source.TokenView();
    if (kind == ptkSymbol && (dot == "." || dot == ".."))
      return before != ptkKey && !isNumber(before);
    return true;
  }
  return true;
}

// Rows come out from the innermost scope outwards, and the order of the blocks below is the order
// of the list. Both sources may be null, each dropping its own rows.
std::vector<TCompletionRow> CompletionRows(const TPascalParser30 *Parser, int CaretLine,
                                           const TElementList *SymbolTree) {
  std::vector<TCompletionRow> rows;
  // Declarations without a display text are skipped here, whereas addAlways keeps its row even
  // when the text is empty.
  auto add = [&rows](const TElement &e) {
    std::string text = CompletionItemText(e);
    if (!text.empty()) rows.push_back({e.Name, std::move(text)});
  };
  auto addAlways = [&rows](const TElement &e) { rows.push_back({e.Name, CompletionItemText(e)}); };
  if (Parser) {
    const TElement *unit = Parser->GlobalElement;
    const TElement *routine = Parser->RoutineAtLine(CaretLine);
    if (routine)
      for (const auto &c : routine->Children)
        if (c->Kind != ekUnit) add(*c);
    // In the main body the routine is the unit itself, whose children were added just above; the
    // test keeps them from being listed twice.
    if (unit && routine != unit)
      for (const auto &c : unit->Children) add(*c);
    // The routines declared up to the end of the caret's routine; every
    // routine when the caret is in the main body (or no routine holds it).
    const int32_t last = routine && routine != unit ? routine->EndLine : INT32_MAX;
    for (const auto &r : Parser->RoutineList)
      if (r.get() != routine && r->Line <= last) addAlways(*r);
  }
  if (SymbolTree) {
    for (const auto &e : *SymbolTree) {
      // The main program is not offered as a routine itself; its variables and constants with
      // scope esNone are listed in its place.
      if (e->Kind == ekProcedure && e->Name.find("_main") != std::string::npos) {
        for (const auto &c : e->Children)
          if ((c->Kind == ekVariable || c->Kind == ekConstant) && c->Scope == esNone) add(*c);
      } else if (e->Kind == ekProcedure || e->Kind == ekFunction) {
        addAlways(*e);
      }
    }
    for (const TBuiltinRoutine &r : BuiltinRoutines) rows.push_back({r.Insert, RoutineRowText(r)});
  }
  return rows;
}

// ---------------------------------------------------------------- parameter hint

namespace {
// Expects name in lower case, since the parser's names are lowered and compared exactly. Both
// lists are searched from the end, so of several routines with one name the last is taken, and a
// page routine hides a compiled one.
const TElement *FindRoutine(const std::string &name, const TPascalParser30 *parser, const TElementList *tree) {
  if (parser)
    for (int i = parser->RoutineList.Count() - 1; i >= 0; --i)
      if (LowerCase(parser->RoutineList[i]->Name) == name) return parser->RoutineList[i];
  if (tree)
    for (int i = tree->Count() - 1; i >= 0; --i) {
      const TElement *e = (*tree)[i];
      if ((e->Kind == ekProcedure || e->Kind == ekFunction) && SameText(e->Name, name)) return e;
    }
  return nullptr;
}
}  // namespace

// For "SetBit(PORTB, " with the caret at column 15, the scan starts at 14, counts the comma at 13,
// meets the bracket at 7 and reads "setbit". If no declared routine has that name, the built-in
// table supplies the text, and Index 1 selects "Position: byte".
TParamHint ParamHintScanner(const std::string &Line, int CaretColumn, const TPascalParser30 *Parser,
                            const TElementList *SymbolTree) {
  TParamHint hint;
  // c counts from 1: the character at c is Line[c - 1].
  int c = std::min(CaretColumn - 1, int(Line.size()));
  auto at = [&Line](int i) { return (unsigned char)Line[size_t(i - 1)]; };
  while (c >= 1 && !hint.Routine) {
    const unsigned char ch = at(c);
    if (ch == ',') {
      ++hint.Index;
      --c;
    } else if (ch == ')') {
      // Skips a closed group as a whole, so that commas in a nested call such as "f(a, b)" do not
      // count as parameters of the outer one. Without a matching bracket c runs below 1 and the
      // scan ends.
      int depth = 0;
      for (; c >= 1; --c) {
        if (at(c) == ')') ++depth;
        if (at(c) == '(' && --depth == 0) break;
      }
      --c;
    } else if (ch == '(') {
      // The bracket's place is remembered because c moves on to the name. Any other characters
      // between the two are passed over, so "Foo ((" still leads to Foo.
      const int bracket = c;
      while (c >= 1 && !TTokenSource::IsIdentifierCharacter(at(c))) --c;
      if (c < 1) break;
      int start = c;
      while (start > 1 && TTokenSource::IsIdentifierCharacter(at(start - 1))) --start;
      hint.Name = LowerCase(Line.substr(size_t(start - 1), size_t(c - start + 1)));
      hint.Routine = FindRoutine(hint.Name, Parser, SymbolTree);
      // An unknown name does not stop the scan, which goes on left of this bracket. Name then
      // holds the last name tried, and that is the one looked up in the built-in table.
      if (!hint.Routine) c = bracket - 1;
    } else {
      --c;
    }
  }
  if (hint.Routine) {
    // A declared routine shows its hint even when it has no parameters; a name found nowhere gets
    // the same text but leaves Show false.
    hint.Show = true;
    hint.Text = ParameterHintText(*hint.Routine);
    if (hint.Text.empty()) hint.Text = NoParametersHint;
    return hint;
  }
  hint.Text = BuiltinParameterHint(hint.Name);
  hint.Show = !hint.Text.empty();
  if (!hint.Show) hint.Text = NoParametersHint;
  return hint;
}

// For the text "Register: byte;" "Position: byte" with both pieces quoted, Index 1 gives the range
// 16 to 30: 15 characters and a blank come before it. Offsets count the output, in which the
// quotes are gone.
TCallTip CallTipFor(const std::string &HintText, int Index) {
  TCallTip tip;
  int piece = -1;
  bool inside = false;
  for (char ch : HintText) {
    if (ch != '"') {
      tip.Text += ch;
      continue;
    }
    inside = !inside;
    if (inside) {
      ++piece;
      if (piece == Index) tip.HighlightStart = int(tip.Text.size());
    } else if (piece == Index) {
      tip.HighlightEnd = int(tip.Text.size());
    }
  }
  // A piece whose closing quote is missing extends to the end of the text.
  if (tip.HighlightStart >= 0 && tip.HighlightEnd < 0) tip.HighlightEnd = int(tip.Text.size());
  return tip;
}

// ---------------------------------------------------------------- word hint

TWordHint WordHintText(const std::string &Word, const TPascalParser30 *Parser, const IDebugSessionInfo *Session) {
  TWordHint hint;
  if (Word.empty()) {
    hint.Action = TWordHint::Close;
    return hint;
  }
  // Without a parser the action stays Keep, so a hint that is already open is left alone.
  if (!Parser) return hint;
  for (const auto &r : Parser->RoutineList) {
    if (r->Kind != ekProcedure && r->Kind != ekFunction) continue;
    // Constants are searched in all routines, wherever the word stands, and come before the
    // debugger's variables; the first match wins.
    for (const auto &c : r->Children)
      if (c->Kind == ekConstant && SameText(c->Name, Word)) {
        hint.Text = c->Name + " = " + c->TypeText;
        // The limit counts the name as well: a text of 21 bytes is cut to 15 and three dots, 18 in
        // all.
        if (hint.Text.size() > 20) hint.Text = hint.Text.substr(0, 15) + "...";
        hint.Action = TWordHint::Show;
        return hint;
      }
  }
  if (!Session) return hint;
  const int32_t pc = Session->PC();
  for (int i = 0; i < Session->VariableCount(); ++i) {
    const TWatchClass &w = Session->Variable(i);
    // A variable matches while the program counter lies in its range, both ends included. Its name
    // with a leading underscore matches at any time, as does a variable with the range 0 to 0 and
    // an address that is not negative.
    const bool inScope = pc >= w.ValidFrom && pc <= w.ValidTo && SameText(w.Name, Word);
    const bool linkName = SameText("_" + w.Name, Word);
    const bool global = w.ValidFrom == 0 && w.ValidTo == 0 && w.Address >= 0 && SameText(w.Name, Word);
    if (!inScope && !linkName && !global) continue;
    char address[16];
    // Only the low 16 bits are shown, with at least four digits: address 32 becomes "0020".
    std::snprintf(address, sizeof address, "%04X", unsigned(w.Address) & 0xFFFFu);
    hint.Text = "[0x" + std::string(address) + "] " + Word + " = " + Session->WatchValueText(w);
    hint.Action = TWordHint::Show;
    return hint;
  }
  hint.Action = TWordHint::Close;
  return hint;
}

// ---------------------------------------------------------------- markup

std::vector<TPrettyRun> PrettyRuns(const std::string &Markup) {
  // Starts with one run, so that back() is valid throughout and the result is never empty, even
  // for empty markup.
  std::vector<TPrettyRun> runs(1);
  // A new run copies the current style and is begun only if the current one has text. Commands
  // that follow each other directly therefore change one run and leave no empty ones between.
  auto next = [&runs](auto change) {
    if (!runs.back().Text.empty()) {
      TPrettyRun copy = runs.back();
      copy.Text.clear();
      runs.push_back(copy);
    }
    change(runs.back());
  };
  size_t i = 0;
  while (i < Markup.size()) {
    if (Markup[i] != '\\') {
      runs.back().Text += Markup[i++];
      continue;
    }
    auto command = [&](const char *name) { return Markup.compare(i + 1, std::strlen(name), name) == 0; };
    // The brace found here may belong to a later command; the tests below include "{" in the name,
    // so arg is used only when the brace follows it directly.
    const size_t open = Markup.find('{', i);
    const size_t close = open == std::string::npos ? std::string::npos : Markup.find('}', open);
    const std::string arg = close == std::string::npos ? "" : Markup.substr(open + 1, close - open - 1);
    if (command("color{") && close != std::string::npos) {
      int32_t bgr = -1;
      // A leading minus selects the default whatever number follows, so "\color{-136}" ends
      // "\color{136}".
      if (!arg.empty() && arg[0] != '-') bgr = int32_t(std::strtol(arg.c_str(), nullptr, 10));
      const int32_t rgb = bgr < 0 ? -1 : ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
      next([rgb](TPrettyRun &r) { r.Colour = rgb; });
      i = close + 1;
    } else if (command("style{") && close != std::string::npos) {
      const bool bold = arg == "+B";
      // Other style arguments are removed from the text without changing the weight.
      if (arg == "+B" || arg == "-B") next([bold](TPrettyRun &r) { r.Bold = bold; });
      i = close + 1;
    } else if (command("column{") && close != std::string::npos) {
      next([](TPrettyRun &r) { ++r.Column; });
      i = close + 1;
    } else if (command("style;")) {
      i += 7;  // a style command without its braces: nothing
    } else {
      // An unknown command, or one without a closing brace, is kept as plain text; taking the
      // backslash here moves i forward, so the loop cannot hang.
      runs.back().Text += Markup[i++];
    }
  }
  // Drops the run that a command at the very end opened, as no text came after it.
  if (runs.size() > 1 && runs.back().Text.empty()) runs.pop_back();
  return runs;
}

std::string PlainText(const std::string &Markup) {
  std::string s;
  for (const TPrettyRun &r : PrettyRuns(Markup)) s += r.Text;
  return s;
}

// ---------------------------------------------------------------- QHelp

std::string BuiltInHelpText() {
  std::string text;
  std::set<std::string> listed;
  // Removes the blank that the table keeps before the bracket or semicolon: "Reset ;" becomes
  // "Reset;".
  auto signature = [](const TBuiltinRoutine &r) {
    std::string s = PlainText(r.Signature);
    for (const char *fix : {" ;", " ("}) {
      const size_t at = s.find(fix);
      if (at != std::string::npos) s.erase(at, 1);
    }
    return std::string(r.Function ? "function " : "procedure ") + s;
  };
  for (bool functions : {false, true}) {
    text += functions ? "Functions\r\n" : "Procedures\r\n";
    for (const TBuiltinRoutine &r : BuiltinRoutines) {
      if (r.Function != functions) continue;
      std::string name = r.Insert;
      if (!name.empty() && name.back() == '(') name.pop_back();
      // Remembered in lower case, so that the last section does not list the routine again.
      listed.insert(LowerCase(name));
      text += "\t" + name + "\r\n\t\t" + signature(r) + "\r\n";
    }
  }
  // The compiler's other built-in names; type casts, keywords and internal
  // names left out.
  const std::set<std::string> casts = {"byte", "short", "word", "integer", "longint", "real", "dword", "longword"};
  TPascalCompilerPic compiler;
  // Fills BuiltinNames, which the loop below reads.
  compiler.InitBuiltinNames();
  // The set sorts the remaining names and drops duplicates.
  std::set<std::string> others;
  for (int i = 0; i < compiler.BuiltinNames.Count(); ++i) {
    const std::string name = compiler.BuiltinNames[i];
    if (name.empty() || name[0] == '_' || casts.count(name) || listed.count(name)) continue;
    if (TPascalScanner::KeywordKind(name) != syIdent) continue;
    others.insert(name);
  }
  text += "Other built-in routines\r\n";
  for (const std::string &name : others) text += "\t" + name + "\r\n";
  return text;
}
