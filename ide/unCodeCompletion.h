// What the main window's completion list, parameter hint and word hint show,
// as functions of the page's code model, the compiled units' element tree
// (the symbol store's, after the first build), the caret and the debugger
// session. The popups (ide/ui/CompletionPopup) only draw these texts.
//
// Texts use the popups' markup: "\color{n}" sets colour n (decimal, bytes
// blue-green-red), "\color{-n}" restores the default, "\style{+B}" and
// "\style{-B}" switch bold, "\column{}" moves to the next column. In a
// parameter hint each double-quoted piece is one parameter.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/PascalParser30.h"

class TWatchClass;

// A debugging session as the word hint reads it; the debugger front
// implements it while a session runs.
class IDebugSessionInfo {
public:
  virtual ~IDebugSessionInfo() = default;
  virtual int VariableCount() const = 0;
  virtual const TWatchClass &Variable(int Index) const = 0;
  virtual int32_t PC() const = 0;
  // The watch window's value text of a variable.
  virtual std::string WatchValueText(const TWatchClass &Watch) const = 0;
};

// One row of the completion list: what completing inserts, what it shows.
struct TCompletionRow {
  std::string Insert;
  std::string Display;
};

// The compiler's built-in routines offered by completion, in list order.
struct TBuiltinRoutine {
  const char *Insert;     // "SetBit(" inserts the bracket too
  bool Function;
  const char *Signature;  // markup after the bold name
};
extern const TBuiltinRoutine BuiltinRoutines[29];

// Appends the 29 built-in routines to the two lists of the popup.
void AddBuiltinRoutines(std::vector<std::string> &InsertList, std::vector<std::string> &ItemList);
// The parameter hint of a built-in routine (name in any case); "" for any
// other name.
std::string BuiltinParameterHint(const std::string &Name);

// The completion rows for a caret on CaretLine of a page whose model is
// Parser (nullptr: no page): the caret routine's declarations, the unit's,
// the routines declared up to the caret routine's end, then, when
// SymbolTree is set (a build has run), the compiled units' routines and
// main-program globals and the built-in routines.
std::vector<TCompletionRow> CompletionRows(const TPascalParser30 *Parser, int CaretLine,
                                           const TElementList *SymbolTree);

// Whether a "." just typed opens the completion list. TextToCaret is the
// caret line up to the caret, the "." last; LineStartState the Pascal
// scanner's range state at the line's start (a comment opened on an earlier
// line), -1 for none. After a reserved word ("end.") or a number ("3.",
// "0..") nothing can be completed, and inside a comment ("{ }", "(* *)",
// "//") or a string the "." is text; after anything else (a name, a
// closing bracket) the list opens.
bool DotOpensCompletion(std::string_view TextToCaret, int LineStartState = -1);

// The parameter hint for a caret at CaretColumn (from 1) of Line: the
// routine whose argument list holds the caret, found by scanning left over
// commas and bracketed groups to the "(" and the name before it; the
// page's routines are searched first, then the compiled units', then the
// built-in table.
struct TParamHint {
  bool Show = false;   // the popup may show
  int Index = 0;       // the current parameter (commas before the caret)
  std::string Text;    // the hint, quoted pieces one per parameter
  std::string Name;    // the last name looked up, lower case
  const TElement *Routine = nullptr;
};
TParamHint ParamHintScanner(const std::string &Line, int CaretColumn, const TPascalParser30 *Parser,
                            const TElementList *SymbolTree);
extern const char *const NoParametersHint;  // "\"* no parameters expected *\""

// What a call tip shows of a hint: the text without its quote characters
// and the range (byte offsets, end exclusive) of piece Index; -1 when the
// text has no such piece.
struct TCallTip {
  std::string Text;
  int HighlightStart = -1, HighlightEnd = -1;
};
TCallTip CallTipFor(const std::string &HintText, int Index);

// The word hint for the word under the mouse pointer. Close: the hint
// closes; Keep: nothing changes (an open hint stays); Show: Text is shown.
struct TWordHint {
  enum TAction { Keep, Close, Show } Action = Keep;
  std::string Text;
};
// Session: the running debugging session, nullptr outside one.
TWordHint WordHintText(const std::string &Word, const TPascalParser30 *Parser, const IDebugSessionInfo *Session);

// One run of markup text: its plain text, colour (0xRRGGBB, -1 default),
// weight and column (from 0).
struct TPrettyRun {
  std::string Text;
  int32_t Colour = -1;
  bool Bold = false;
  int Column = 0;
};
std::vector<TPrettyRun> PrettyRuns(const std::string &Markup);
std::string PlainText(const std::string &Markup);

// The QHelp tree's text ("built_in.txt"): the built-in procedures and
// functions with their signatures, then the compiler's other built-in
// names.
std::string BuiltInHelpText();
