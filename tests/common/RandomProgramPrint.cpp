// The text of a random program for a device: declarations, routines, the
// interrupt and the main line, with the device's timer set-up around them.
// Every nested operation is parenthesised and every branch and loop body is
// a begin ... end block, so that the text parses as the tree reads.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "RandomProgram.h"

namespace randomprog {
namespace {

// The shortest text that reads back as v: fixed point, or with an exponent
// for the magnitudes far from 1 (the reals at the format's edges).
std::string RealText(long double v) {
  // Holds the longest fixed text, under 50 characters: a sign, 16 digits, the point and 29
  // decimals. Larger magnitudes take the exponent form.
  char text[64];
  const bool exponent = v != 0 && (std::fabs(v) < 1e-3L || std::fabs(v) >= 1e15L);
  // Tries more decimals until the text reads back as the same value: 0.375 fails as 0.4 and 0.38
  // and stops at 0.375. Starting at 1 keeps a digit behind the point, so 2 becomes 2.0. If no
  // length matches, the text with 29 decimals is returned.
  for (int digits = 1; digits < 30; ++digits) {
    std::snprintf(text, sizeof text, exponent ? "%.*Le" : "%.*Lf", digits, v);
    if (std::stold(text) == v) break;
  }
  return text;
}

// Op picks the spelling: ord(65), $FF for 255 under "$", or plain decimal. The order of the tests
// matters: a negative ord value needs no second pair of parentheses, and the unsigned cast for "$"
// must not see a negative value, which would print as sixteen digits.
std::string NumberText(const TExpr &e) {
  // The constant built-in ord(n) is n itself.
  if (e.Op == "ord") return "ord(" + std::to_string(e.Int) + ")";
  if (e.Int < 0) return "(" + std::to_string(e.Int) + ")";
  if (e.Op == "$") {
    char text[32];
    std::snprintf(text, sizeof text, "$%llX", (unsigned long long)e.Int);
    return text;
  }
  return std::to_string(e.Int);
}

// A value of a constant table or a named constant: no parentheses.
std::string ConstantText(const TExpr &e) {
  if (e.Kind == TExprKind::Real) return RealText(e.RealValue);
  return e.Int < 0 ? std::to_string(e.Int) : NumberText(e);
}

std::string Capitals(std::string Text) {
  for (char &c : Text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// The text of an asm line as its spelling asks (PIC16 has no movff: a
// byte is copied through W).
std::vector<std::string> AsmText(const TAsmLine &l, bool pic18) {
  // Spelling is a set of bits that change the look and not the meaning: 1 puts the mnemonic in
  // capitals, 2 the operand name, 4 writes a zero offset as +0, 8 names the destination W or F in
  // place of 0 or 1. Spelling 9 gives ADDWF x, W where Spelling 0 gives addwf x, 0.
  auto mnemonic = [&](const std::string &op) { return (l.Spelling & 1 ? Capitals(op) : op) + " "; };
  auto operand = [&](const std::string &name, int offset) {
    const std::string text = l.Spelling & 2 ? Capitals(name) : name;
    if (offset != 0) return text + "+" + std::to_string(offset);
    return l.Spelling & 4 ? text + "+0" : text;
  };
  auto destination = [&](bool toW) {
    if (l.Spelling & 8) return std::string(toW ? "W" : "F");
    return std::string(toW ? "0" : "1");
  };
  if (l.Op == "movff") {
    if (pic18) return {mnemonic("movff") + operand(l.Name, l.Offset) + ", " + operand(l.Name2, l.Offset2)};
    // The copy needs the W destination: with F the movf would write the byte back to its own
    // register and the movwf would store whatever W held. Unlike a movff, the pair changes W and
    // the Z flag.
    return {mnemonic("movf") + operand(l.Name, l.Offset) + ", " + destination(true),
            mnemonic("movwf") + operand(l.Name2, l.Offset2)};
  }
  if (l.Op == "movlw") return {mnemonic(l.Op) + std::to_string(l.Value)};
  if (l.Op == "movwf" || l.Op == "clrf") return {mnemonic(l.Op) + operand(l.Name, l.Offset)};
  if (l.Op == "bsf" || l.Op == "bcf" || l.Op == "btfsc" || l.Op == "btfss")
    return {mnemonic(l.Op) + operand(l.Name, l.Offset) + ", " + std::to_string(l.Value)};
  // What is left is taken to have a file register and a destination, so a new Op of another form
  // needs its own branch above.
  return {mnemonic(l.Op) + operand(l.Name, l.Offset) + ", " + destination(l.ToW)};
}

class TPrinter {
public:
  TPrinter(const TProgram &program, const TDevice &device, bool volatileInputs)
      : P(program), D(device), FVolatile(volatileInputs) {}
  std::string Text();

private:
  const TProgram &P;
  const TDevice &D;
  bool FVolatile;
  // Line() appends here and nothing clears it, so a printer gives its text once: a second Text()
  // would append the whole program again.
  std::ostringstream FOut;

  // With top set the caller has already delimited the expression (brackets, an argument list, the
  // right side of :=), so a binary operation or comparison drops its outer parentheses. The other
  // kinds ignore the flag.
  std::string Expr(const TExpr &e, bool top = false);
  std::string Place(const TPlace &p);
  void Line(int indent, const std::string &text) { FOut << std::string(size_t(2 * indent), ' ') << text << "\n"; }
  void Block(int indent, const std::vector<TStmt> &stmts, const std::string &after);
  void Statements(int indent, const std::vector<TStmt> &stmts);
  void Statement(int indent, const TStmt &s, const std::string &after);
  void Declarations();
  void Routine(const TRoutine &r);
  std::string TypeText(const TVarDecl &v) const;
  bool Uses(int check) const;
};

std::string TPrinter::Place(const TPlace &p) {
  switch (p.Kind) {
    case TPlaceKind::Variable:
      return p.Name;
    case TPlaceKind::Element:
    case TPlaceKind::Table:
      return p.Name + "[" + Expr(p.Index.at(0), true) + "]";
    case TPlaceKind::Deref:
      return p.Name + "^";
    case TPlaceKind::Field:
      return p.Name + "." + p.Field;
    case TPlaceKind::ElementField:
      return p.Name + "[" + Expr(p.Index.at(0), true) + "]." + p.Field;
    case TPlaceKind::DerefField:
      return p.Name + "^." + p.Field;
    case TPlaceKind::Text:
      return "'" + p.Name + "'";
    case TPlaceKind::StringCall:
      return p.Name + "(" + Expr(p.Index.at(0), true) + ")";
    case TPlaceKind::Chain: {
      std::string text;
      for (const TPlace &q : p.Parts) text += (text.empty() ? "" : " + ") + Place(q);
      return "(" + text + ")";
    }
  }
  return p.Name;
}

std::string TPrinter::Expr(const TExpr &e, bool top) {
  switch (e.Kind) {
    case TExprKind::Number:
      return NumberText(e);
    case TExprKind::Real: {
      const std::string text = RealText(e.RealValue);
      return e.RealValue < 0 ? "(" + text + ")" : text;
    }
    case TExprKind::Constant:
      return e.Op;
    case TExprKind::Read: {
      // Several places: a string chain passed to a var parameter.
      std::string text = Place(e.Place.at(0));
      for (size_t k = 1; k < e.Place.size(); ++k) text += " + " + Place(e.Place[k]);
      return text;
    }
    case TExprKind::Negate:
    case TExprKind::Not: {
      const TExpr &a = e.Args.at(0);
      // An atom can stand right behind the operator: it is a single name, a call, or text that
      // brings its own parentheses, as a negative Number does. Other operands get a pair here, and
      // are printed with top set so that a sum gives -(a + b) and not -((a + b)).
      const bool atom = a.Kind == TExprKind::Read || a.Kind == TExprKind::Constant || a.Kind == TExprKind::Call ||
                        (a.Kind == TExprKind::Bit && a.Op == "testbit") || a.Kind == TExprKind::TableAddress ||
                        a.Kind == TExprKind::Convert || a.Kind == TExprKind::Select || a.Kind == TExprKind::ToReal ||
                        a.Kind == TExprKind::Number ||
                        (a.Kind == TExprKind::Real && a.RealValue >= 0);
      const std::string operand = atom ? Expr(a) : "(" + Expr(a, true) + ")";
      return (e.Kind == TExprKind::Negate ? "-" : "not ") + operand;
    }
    case TExprKind::Binary:
    case TExprKind::Compare: {
      // The operands are printed without top, so a nested operation keeps its parentheses: a + (b
      // * c). The text then does not lean on the target language's precedence.
      const std::string text = Expr(e.Args.at(0)) + " " + e.Op + " " + Expr(e.Args.at(1));
      return top ? text : "(" + text + ")";
    }
    case TExprKind::Convert:
    case TExprKind::Select:
      return e.Op + "(" + Expr(e.Args.at(0), true) + ")";
    case TExprKind::ToReal:
      return "real(" + Expr(e.Args.at(0), true) + ")";
    case TExprKind::Bit: {
      const std::string bit = e.Args.empty() ? std::to_string(e.Int) : Expr(e.Args[0], true);
      if (e.Op == ".") return Place(e.Place.at(0)) + "." + bit;
      return "testbit(" + Place(e.Place.at(0)) + ", " + bit + ")";
    }
    case TExprKind::TableAddress:
      return e.Op + "(@" + Place(e.Place.at(0)) + ")";
    case TExprKind::Call: {
      std::string text = e.Op + "(";
      for (size_t k = 0; k < e.Args.size(); ++k) text += (k ? ", " : "") + Expr(e.Args[k], true);
      return text + ")";
    }
  }
  return "?";
}

void TPrinter::Block(int indent, const std::vector<TStmt> &stmts, const std::string &after) {
  Line(indent, "begin");
  Statements(indent + 1, stmts);
  Line(indent, "end" + after);
}

void TPrinter::Statements(int indent, const std::vector<TStmt> &stmts) {
  for (const TStmt &s : stmts) Statement(indent, s, ";");
}

// The text in after closes the statement and goes on its last line; earlier lines write their own
// semicolons. A kind that prints several statements, such as While or Delay, relies on standing
// inside a begin ... end block, which the callers provide.
void TPrinter::Statement(int indent, const TStmt &s, const std::string &after) {
  switch (s.Kind) {
    case TStmtKind::Assign:
      Line(indent, Place(s.Place.at(0)) + " := " + Expr(s.Exprs.at(0), true) + after);
      return;
    case TStmtKind::If:
      Line(indent, "if " + Expr(s.Exprs.at(0), true) + " then");
      // A semicolon before else would end the if, so the then block gets none when an else part
      // follows.
      if (s.Else.empty()) {
        Block(indent, s.Body, after);
      } else {
        Block(indent, s.Body, "");
        Line(indent, "else");
        Block(indent, s.Else, after);
      }
      return;
    case TStmtKind::Case: {
      Line(indent, "case " + Expr(s.Exprs.at(0), true) + " of");
      for (size_t a = 0; a < s.Arms.size(); ++a) {
        std::string labels;
        for (int64_t l : s.Arms[a].Labels) labels += (labels.empty() ? "" : ", ") + std::to_string(l);
        Line(indent + 1, labels + ":");
        // The last arm before an else part ends without a semicolon.
        Block(indent + 1, s.Arms[a].Body, a + 1 == s.Arms.size() && !s.Else.empty() ? "" : ";");
      }
      if (!s.Else.empty()) {
        Line(indent + 1, "else");
        Block(indent + 1, s.Else, ";");
      }
      Line(indent, "end" + after);
      return;
    }
    case TStmtKind::For:
      Line(indent, "for " + Place(s.Place.at(0)) + " := " + Expr(s.Exprs.at(0), true) + (s.Down ? " downto " : " to ") +
                       Expr(s.Exprs.at(1), true) + " do");
      Block(indent, s.Body, after);
      return;
    case TStmtKind::While: {
      // The counter bounds the loop whatever the extra condition does: with Count 3 the body runs
      // for 0, 1 and 2. That condition is joined with "and", so it can end the loop early but not
      // prolong it. The body must leave the counter alone.
      const std::string k = Place(s.Place.at(0));
      Line(indent, k + " := 0;");
      std::string condition = k + " < " + std::to_string(s.Count);
      if (!s.Exprs.empty()) condition = "(" + condition + ") and (" + Expr(s.Exprs[0], true) + ")";
      Line(indent, "while " + condition + " do");
      Line(indent, "begin");
      Statements(indent + 1, s.Body);
      Line(indent + 1, k + " := " + k + " + 1;");
      Line(indent, "end" + after);
      return;
    }
    case TStmtKind::Repeat: {
      const std::string k = Place(s.Place.at(0));
      Line(indent, k + " := 0;");
      Line(indent, "repeat");
      Statements(indent + 1, s.Body);
      Line(indent + 1, k + " := " + k + " + 1;");
      // The until condition says when to stop, so the extra one is joined with "or", where While
      // uses "and". The body runs before the test: Count 3 gives at most three passes, and Count 0
      // still gives one.
      std::string condition = k + " >= " + std::to_string(s.Count);
      if (!s.Exprs.empty()) condition = "(" + condition + ") or (" + Expr(s.Exprs[0], true) + ")";
      Line(indent, "until " + condition + after);
      return;
    }
    case TStmtKind::Call: {
      std::string text = s.Name + "(";
      for (size_t k = 0; k < s.Exprs.size(); ++k) text += (k ? ", " : "") + Expr(s.Exprs[k], true);
      Line(indent, text + ")" + after);
      return;
    }
    case TStmtKind::PointTo:
      Line(indent, Place(s.Place.at(0)) + " := @" + Place(s.Target.at(0)) + after);
      return;
    case TStmtKind::ChangeBit:
      Line(indent, s.Name + "(" + Place(s.Place.at(0)) + ", " + Expr(s.Exprs.at(0), true) + ")" + after);
      return;
    case TStmtKind::Step:
      Line(indent, s.Name + "(" + Place(s.Place.at(0)) + ")" + after);
      return;
    case TStmtKind::RowCopy:
      Line(indent, Place(s.Place.at(0)) + " := " + Place(s.Target.at(0)) + after);
      return;
    case TStmtKind::Asm:
      Line(indent, "asm");
      for (const TAsmLine &l : s.Asm)
        for (const std::string &text : AsmText(l, D.Pic18)) Line(indent + 1, text);
      Line(indent, "end" + after);
      return;
    case TStmtKind::Text: {
      std::string value;
      for (const TPlace &p : s.Target) value += (value.empty() ? "" : " + ") + Place(p);
      Line(indent, Place(s.Place.at(0)) + " := " + value + after);
      return;
    }
    case TStmtKind::Delay:
      // Interrupts are held off, so that the delay takes its own time only.
      if (P.HasIsr) Line(indent, "INTCON.GIE := 0;");
      // The assignment comes before the first mark, so that working out its value is not part of
      // the marked stretch. Between vdm := 1 and vdm := 2 stands the delay call alone, and between
      // 2 and 3 nothing, which shows what a mark costs by itself.
      Line(indent, Place(s.Place.at(0)) + " := " + Expr(s.Exprs.at(0), true) + ";");
      Line(indent, "vdm := 1;");
      Line(indent, s.Name + "(" + std::to_string(s.Count) + ");");
      Line(indent, "vdm := 2;");
      Line(indent, std::string("vdm := 3") + (P.HasIsr ? ";" : after));
      // GIE is set rather than restored, so this kind belongs where interrupts were already on; in
      // the Prologue it would switch them on before their set-up.
      if (P.HasIsr) Line(indent, "INTCON.GIE := 1" + after);
      return;
    case TStmtKind::Register: {
      // Interrupts are held off, so that the work takes a known time.
      if (P.HasIsr) Line(indent, "INTCON.GIE := 0;");
      // The three checks share one shape: give the timer a start value or note the one it has,
      // spend time, then store in dest whether the timer byte differs. A byte has 256 values, so
      // the work must not last just long enough to bring it back to its start.
      const std::string dest = Place(s.Place.at(0));
      const char *timer = s.Check == rcTimer0Written ? "TMR0" : "TMR1L";
      if (s.Check == rcTimer1Twice)
        Line(indent, std::string("vopq := ") + timer + ";");
      else
        Line(indent, std::string(timer) + (s.Check == rcTimer1Written ? " := 0;" : " := 5;"));
      for (int k = 0; k < s.Count; ++k) Line(indent, "vwork := vwork * 7 + 1;");
      if (s.Check == rcTimer1Twice) {
        Line(indent, dest + " := " + timer + " <> vopq;");
      } else if (s.Check == rcTimer0Written) {
        Line(indent, std::string("vopq := ") + timer + ";");
        Line(indent, dest + " := vopq <> 5;");
      } else {
        Line(indent, dest + " := " + timer + " <> 0;");
      }
      if (P.HasIsr) Line(indent, "INTCON.GIE := 1" + after);
      return;
    }
  }
}

std::string TPrinter::TypeText(const TVarDecl &v) const {
  // Built for every shape but used by the two array shapes alone; Count 8 gives array[0..7].
  const std::string range = "array[0.." + std::to_string(v.Count - 1) + "] of ";
  if (!v.Named.empty()) return v.Named;
  switch (v.Shape) {
    case TShape::Scalar:
      return TypeName(v.Type);
    case TShape::Array:
      return range + TypeName(v.Type);
    case TShape::Record:
      return P.Records.at(size_t(v.Record)).Name;
    case TShape::RecordArray:
      return range + P.Records.at(size_t(v.Record)).Name;
    case TShape::Pointer:
      return "^" + TypeName(v.Type);
    case TShape::RecordPointer:
      return "^" + P.Records.at(size_t(v.Record)).Name;
    case TShape::String:
      return "string[" + std::to_string(v.Count) + "]";
  }
  return "byte";
}

// Tells whether a Register statement with this check stands in the main body or a routine, however
// deeply nested, so that Text() sets up just the timers in use. Prologue, Isr and Refused are not
// searched: a check placed there would not bring its set-up.
bool TPrinter::Uses(int check) const {
  bool found = false;
  std::function<void(const std::vector<TStmt> &)> walk = [&](const std::vector<TStmt> &stmts) {
    for (const TStmt &s : stmts) {
      if (s.Kind == TStmtKind::Register && s.Check == check) found = true;
      walk(s.Body);
      walk(s.Else);
      for (const TCaseArm &a : s.Arms) walk(a.Body);
    }
  };
  walk(P.Body);
  for (const TRoutine &r : P.Routines) walk(r.Body);
  return found;
}

void TPrinter::Declarations() {
  for (const TRecordType &r : P.Records) {
    Line(0, "type");
    Line(1, r.Name + " = record");
    for (const auto &[name, type] : r.Fields) Line(2, name + ": " + TypeName(type) + ";");
    Line(1, "end;");
    Line(0, "");
  }
  for (const TTable &t : P.Tables) {
    if (t.Columns == 0) continue;
    Line(0, "type");
    Line(1, t.RowType + " = array[0.." + std::to_string(t.Columns - 1) + "] of " + TypeName(t.Type) + ";");
    Line(0, "");
  }
  if (!P.Tables.empty() || !P.Constants.empty() || !P.TypedConstants.empty() || !P.Declared.empty()) {
    Line(0, "const");
    for (const TTable &t : P.Tables) {
      std::string values;
      if (t.Columns > 0) {
        // A row opens when k is a multiple of Columns. With Columns 2 and the values 1 to 4, k = 0
        // gives "(1", k = 1 adds ", 2", k = 2 adds "), (3" and k = 3 adds ", 4"; the bracket after
        // the loop closes the last row: (1, 2), (3, 4).
        for (size_t k = 0; k < t.Values.size(); ++k)
          values += std::string(k % size_t(t.Columns) == 0 ? (k ? "), (" : "(") : ", ") + ConstantText(t.Values[k]);
        values += ")";
        // Six values in rows of two give array[0..2]. The values must fill whole rows, at least
        // one, as the count is unsigned and 0 - 1 would wrap.
        Line(1, t.Name + ": array[0.." + std::to_string(t.Values.size() / size_t(t.Columns) - 1) + "] of " + t.RowType +
                    " = (" + values + ");");
        continue;
      }
      for (const TExpr &v : t.Values) values += (values.empty() ? "" : ", ") + ConstantText(v);
      Line(1, t.Name + ": array[0.." + std::to_string(t.Values.size() - 1) + "] of " + TypeName(t.Type) + " = (" +
                  values + ");");
    }
    for (const auto &[name, value] : P.Constants) Line(1, name + " = " + ConstantText(value) + ";");
    for (const TTypedConstant &c : P.TypedConstants)
      Line(1, c.Name + ": " + TypeName(c.Type) + " = " + std::to_string(c.Value) + ";");
    for (const auto &[name, value] : P.Declared) Line(1, name + " = " + Expr(value, true) + ";");
    Line(0, "");
  }
  // Volatile variables come first: a volatile modifier reaches back to
  // every variable declared since the last one a modifier settled.
  Line(0, "var");
  for (const TVarDecl &v : P.Globals)
    if (v.Role == TRole::Work || v.Role == TRole::IsrCount) Line(1, v.Name + ": " + TypeText(v) + "; volatile;");
  for (const TVarDecl &v : P.Globals) {
    // Inputs form the second group, behind the variables that are volatile in any case. With
    // FVolatile off they are declared plain, and the modifiers above do not reach them because
    // they come later.
    const bool input = v.Role == TRole::Input || v.Role == TRole::Index || v.Role == TRole::IsrInput ||
                       v.Role == TRole::IsrIndex;
    if (input) Line(1, v.Name + ": " + TypeText(v) + (FVolatile ? "; volatile;" : ";"));
  }
  char address[16];
  std::snprintf(address, sizeof address, "$%X", unsigned(D.AbsoluteAddress));
  for (const TVarDecl &v : P.Globals) {
    // Names the roles the two loops above have declared, and Device, which gets no declaration
    // here. A role added to one of those loops must be added here too, or its variables would be
    // declared twice.
    const bool listed = v.Role == TRole::Work || v.Role == TRole::IsrCount || v.Role == TRole::Input ||
                        v.Role == TRole::Index || v.Role == TRole::IsrInput || v.Role == TRole::IsrIndex ||
                        v.Role == TRole::Device;
    if (listed) continue;
    Line(1, v.Name + ": " + TypeText(v) + (v.Absolute ? std::string("; absolute ") + address + ";" : ";"));
  }
  Line(0, "");
}

void TPrinter::Routine(const TRoutine &r) {
  // Each parameter goes into a temporary TVarDecl so that TypeText can name its type; the role
  // Data is a filler that TypeText does not read.
  std::string params;
  for (const TParam &p : r.Params)
    params += (params.empty() ? "" : "; ") + std::string(p.ByRef ? "var " : "") + p.Name + ": " +
              TypeText({p.Name, p.Shape, p.Type, p.Record, p.Count, TRole::Data});
  const std::string head = (r.IsFunction ? "function " : "procedure ") + r.Name + (params.empty() ? "" : "(" + params + ")");
  // ResultChars above 0 means a string result of that length. The text is made for a procedure
  // too, but printed for a function alone.
  const std::string result = r.ResultChars > 0 ? "string[" + std::to_string(r.ResultChars) + "]" : TypeName(r.Result);
  Line(0, head + (r.IsFunction ? ": " + result : "") + ";");
  if (!r.Locals.empty()) {
    Line(0, "var");
    for (const TVarDecl &l : r.Locals) Line(1, l.Name + ": " + TypeText(l) + ";");
  }
  Block(0, r.Body, ";");
  Line(0, "");
}

std::string TPrinter::Text() {
  Line(0, "program randprog;");
  if (!P.UnitConstants.empty()) Line(0, std::string("uses ") + UnitName + ";");
  Line(0, "");
  Declarations();
  for (const auto &[name, type] : P.Readers) {
    Line(0, "function " + name + "(const p: ^" + TypeName(type) + "): " + TypeName(type) + ";");
    Line(0, "begin");
    Line(1, "result := p^;");
    Line(0, "end;");
    Line(0, "");
  }
  // No forward declarations are written, so a routine that calls another depends on the order of
  // P.Routines.
  for (const TRoutine &r : P.Routines) Routine(r);
  if (P.HasIsr) {
    Line(0, "procedure interrupt;");
    Line(0, "begin");
    Line(1, "if INTCON.T0IF then");
    Line(1, "begin");
    Statements(2, P.Isr);
    // The count stops at 250, so however many interrupts come it does not wrap and fall below the
    // 2 that the main line waits for.
    Line(2, "if icnt < 250 then icnt := icnt + 1;");
    // The next overflow comes a whole period after this one's work: a work
    // that ends just before the timer overflows again would leave the main
    // line a few cycles per interrupt (a PIC16 divides in software).
    Line(2, D.Timer0Restart);
    // Cleared after the work and the restart: a flag still set on return would enter the interrupt
    // again at once. An overflow that came during the work is dropped here.
    Line(2, "INTCON.T0IF := 0;");
    Line(1, "end;");
    Line(0, "end;");
    Line(0, "");
  }
  Line(0, "begin");
  // The prologue runs before the timers and interrupts are set up, so the interrupt does not see
  // variables the prologue has yet to fill.
  Statements(1, P.Prologue);
  if (P.HasIsr || Uses(rcTimer0Written)) Line(1, D.Timer0Setup);
  if (Uses(rcTimer1Written) || Uses(rcTimer1Twice)) Line(1, "T1CON := $31;");
  if (P.HasIsr) {
    // GIE goes on last: the count, the cleared INTCON and the timer's own enable bit must be in
    // place before the first interrupt can come.
    Line(1, "icnt := 0;");
    Line(1, "INTCON := 0;");
    Line(1, "INTCON.T0IE := 1;");
    Line(1, "INTCON.GIE := 1;");
  }
  Statements(1, P.Body);
  Statements(1, P.Refused);
  if (P.HasIsr) {
    // At least two interrupts ran before the results are read.
    Line(1, "while icnt < 2 do nop;");
    // With interrupts off, the interrupt's results no longer change once vdone is written.
    Line(1, "INTCON.GIE := 0;");
  }
  Line(1, "vdone := 165;");
  Line(0, "end.");
  return FOut.str();
}

}  // namespace

std::string Print(const TProgram &program, const TDevice &device, bool volatileInputs) {
  return TPrinter(program, device, volatileInputs).Text();
}

const char *const UnitName = "kunit";

// Gives the unit's text, or an empty string for a program without unit constants. With alike set,
// the unit's name differs from UnitName in its capitals alone, and the added constant tells the
// two texts apart.
std::string PrintUnit(const TProgram &program, bool alike) {
  if (program.UnitConstants.empty()) return {};
  std::string text = std::string("unit ") + (alike ? "KUnit" : UnitName) + ";\n\nconst\n";
  for (const TTypedConstant &c : program.UnitConstants)
    text += "  " + c.Name + ": " + TypeName(c.Type) + " = " + std::to_string(c.Value) + ";\n";
  // The other unit declares one constant more: the program means the same
  // with either, which the build must not choose between.
  if (alike) text += "  kalike: byte = 77;\n";
  return text + "\nimplementation\n\nend.\n";
}

std::vector<std::pair<std::string, std::string>> SourceFiles(const TProgram &program, const TDevice &device,
                                                             bool volatileInputs, const std::string &folder) {
  // An empty folder gives bare names; a slash added anyway would point at the root folder.
  const std::string in = folder.empty() ? "" : folder + "/";
  std::vector<std::pair<std::string, std::string>> files = {{in + "randprog.zeul", Print(program, device, volatileInputs)}};
  if (!program.UnitConstants.empty()) files.push_back({in + UnitName + ".zeul", PrintUnit(program)});
  return files;
}

}  // namespace randomprog
