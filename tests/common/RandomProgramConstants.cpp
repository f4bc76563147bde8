// Constants in every place the random programs write variables (see
// AddConstants in RandomProgram.h): a pass over a generated program,
// drawing from a random stream of its own, that adds procedures computing
// with constants where they stand: declarations, negations, dividends,
// conditions and case selectors, for loops' bounds. Each result stands
// beside its twin, the same computation of variables of the same types
// holding the same values: what the compiler works out from constants must
// be what the chip computes from variables. Both are compared with the
// rules, and with each other (TProgram::Twins).
//
// A declaration has no destination and folds exactly; its twin computes
// the expression of variables into a longint, where every operation the
// pass draws is exact (its values stay within 32 bits, and where a dword
// takes part they are not negative), and a not of a constant, computed in
// the constant's type, stands in a conversion to that type.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "RandomProgram.h"

namespace randomprog {

namespace {

constexpr TType IntTypes[] = {tByte, tShort, tWord, tInteger, tDword, tLongint};
const char *const Relations[] = {"<", "<=", "=", "<>", ">", ">="};

TExpr Number(int64_t v) {
  TExpr e;
  e.Kind = TExprKind::Number;
  e.Int = v;
  return e;
}

TPlace Variable(const std::string &name) {
  TPlace p;
  p.Kind = TPlaceKind::Variable;
  p.Name = name;
  return p;
}

TExpr Read(const std::string &name) {
  TExpr e;
  e.Kind = TExprKind::Read;
  e.Place.push_back(Variable(name));
  return e;
}

TExpr Named(const std::string &name) {
  TExpr e;
  e.Kind = TExprKind::Constant;
  e.Op = name;
  return e;
}

TExpr Unary(TExprKind kind, TExpr a, const std::string &op = "") {
  TExpr e;
  e.Kind = kind;
  e.Op = op;
  e.Args.push_back(std::move(a));
  return e;
}

TExpr Apply(const std::string &op, TExpr a, TExpr b) {
  TExpr e;
  const bool compare = op == "<" || op == "<=" || op == "=" || op == "<>" || op == ">" || op == ">=";
  e.Kind = compare ? TExprKind::Compare : TExprKind::Binary;
  e.Op = op;
  e.Args.push_back(std::move(a));
  e.Args.push_back(std::move(b));
  return e;
}

TStmt Assign(const std::string &name, TExpr e) {
  TStmt s;
  s.Kind = TStmtKind::Assign;
  s.Place.push_back(Variable(name));
  s.Exprs.push_back(std::move(e));
  return s;
}

bool InInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Whether two expressions of the pass are written alike.
bool Same(const TExpr &a, const TExpr &b) {
  if (a.Kind != b.Kind || a.Op != b.Op || a.Int != b.Int || a.Args.size() != b.Args.size() ||
      a.Place.size() != b.Place.size())
    return false;
  for (size_t k = 0; k < a.Place.size(); ++k) {
    const TPlace &p = a.Place[k], &q = b.Place[k];
    if (p.Kind != q.Kind || p.Name != q.Name || p.Index.size() != q.Index.size()) return false;
    for (size_t i = 0; i < p.Index.size(); ++i)
      if (!Same(p.Index[i], q.Index[i])) return false;
  }
  for (size_t k = 0; k < a.Args.size(); ++k)
    if (!Same(a.Args[k], b.Args[k])) return false;
  return true;
}

// A constant as the pass writes it and its twin: a variable (or an
// expression of variables) of the same type holding the same value.
struct TOperand {
  TExpr Constant, Twin;
  TType Type = tByte;  // the constant's type (an untyped one's by its value)
  int64_t Value = 0;   // exact, for an expression of a declaration
  bool Dword = false;  // a dword takes part (its values must not be negative)
};

class TConstantsPass {
public:
  explicit TConstantsPass(TProgram &program) : P(program), FRng(program.Seed * 0xD1B54A32D192ED03ULL + 0xC0C5) {}

  // Probes of the kinds drawn in turn while `fits` holds (a probe that
  // would take more is left out, and after a few the pass ends), at most
  // `probes`.
  bool Run(int probes, const std::function<bool(const TProgram &)> &fits) {
    int drawn = 0;
    for (int k = 0, misses = 0; k < probes && misses < 3; ++k) {
      const TProgram before = P;
      const TState saved = S;
      // The results' names say the kind: vqrd, vqtd (declarations), n
      // (negations), q (quotients of 0), e (conditions at 32 bits), f (for
      // loops' bounds).
      switch (Below(5)) {
        case 0: FKind = 'd'; Declaration(); break;
        case 1: FKind = 'n'; Negation(); break;
        case 2: FKind = 'q'; ZeroDividend(); break;
        case 3: FKind = 'e'; EdgeCondition(); break;
        default: FKind = 'f'; ForBound(); break;
      }
      if (fits(P)) {
        ++drawn;
        continue;
      }
      P = before;
      S = saved;
      ++misses;
    }
    Close();
    DropUnused();
    if (!P.UnitConstants.empty() && Chance(20)) P.UnitsAlike = 1 + Below(2);
    return drawn > 0;
  }

private:
  TProgram &P;
  std::mt19937_64 FRng;
  char FKind = 'd';  // of the probe being drawn
  // What the pass has written: names, the values of its constants and
  // variables as the rules see them (to pick case labels and loop starts,
  // and to leave out what the rules do not define), the declared constants
  // (name, twin variable, exact value), the procedure being written.
  struct TDeclared {
    std::string Name, Twin;
    int64_t Value;
  };
  struct TState {
    int Names = 0, Routines = 0;
    std::map<std::string, TValue> Values;
    std::map<std::pair<int, int64_t>, std::string> Inputs, Typed, UnitTyped;
    std::map<int64_t, std::string> Untyped;
    std::map<int, std::string> Zeros;
    std::vector<TDeclared> Declared;
    std::vector<TStmt> Body;
  } S;

  int Below(int n) { return n <= 1 ? 0 : int(FRng() % uint64_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  std::string Name(const std::string &prefix) { return prefix + std::to_string(S.Names++); }

  // A value of t: an edge of its range, one next to an edge, or a small one.
  int64_t ValueOf(TType t) {
    const int64_t low = Row(t).Low, high = Row(t).High;
    switch (Below(6)) {
      case 0: return low;
      case 1: return high;
      case 2: return low + 1;
      case 3: return high - 1;
      case 4: return Below(9) - (low < 0 ? 4 : 0);
      default: return low + int64_t(FRng() % uint64_t(high - low + 1));
    }
  }

  // The statements go into procedures of their own, a new one after every
  // dozen (a PIC16 routine must fit a code page), called by the main line.
  void Emit(TStmt s) { S.Body.push_back(std::move(s)); }
  void EndProbe() {
    if (S.Body.size() >= 12) Close();
  }
  void Close() {
    if (S.Body.empty()) return;
    TRoutine r;
    r.Name = "pq" + std::to_string(S.Routines++);
    r.Body = std::move(S.Body);
    S.Body.clear();
    P.Routines.push_back(r);
    TStmt call;
    call.Kind = TStmtKind::Call;
    call.Name = r.Name;
    P.Body.push_back(call);
  }

  // ------------------------------------------------------------ names

  static void Names(const TExpr &e, std::set<std::string> &out) {
    if (e.Kind == TExprKind::Constant) out.insert(e.Op);
    for (const TPlace &p : e.Place) {
      out.insert(p.Name);
      for (const TExpr &i : p.Index) Names(i, out);
    }
    for (const TExpr &a : e.Args) Names(a, out);
  }
  static void Names(const std::vector<TStmt> &stmts, std::set<std::string> &out) {
    for (const TStmt &s : stmts) {
      for (const TExpr &e : s.Exprs) Names(e, out);
      for (const TPlace &p : s.Place) {
        out.insert(p.Name);
        for (const TExpr &i : p.Index) Names(i, out);
      }
      Names(s.Body, out);
      Names(s.Else, out);
      for (const TCaseArm &a : s.Arms) Names(a.Body, out);
    }
  }
  // The constants, tables and inputs the pass drew for forms it did not
  // write go again (a unit nothing uses is not declared).
  void DropUnused() {
    std::set<std::string> used;
    Names(P.Body, used);
    Names(P.Refused, used);
    for (const TRoutine &r : P.Routines) Names(r.Body, used);
    for (const auto &[name, value] : P.Declared) Names(value, used);
    auto own = [&](const std::string &name, const char *prefix) {
      return name.rfind(prefix, 0) == 0 && !used.count(name);
    };
    std::erase_if(P.TypedConstants, [&](const TTypedConstant &c) { return own(c.Name, "kq"); });
    std::erase_if(P.UnitConstants, [&](const TTypedConstant &c) { return own(c.Name, "ku"); });
    std::erase_if(P.Constants, [&](const auto &c) { return own(c.first, "kn"); });
    std::erase_if(P.Tables, [&](const TTable &t) { return own(t.Name, "ctk"); });
    std::erase_if(P.Globals, [&](const TVarDecl &v) { return own(v.Name, "vqi") || own(v.Name, "vqz"); });
    std::erase_if(P.Prologue, [&](const TStmt &s) {
      return s.Kind == TStmtKind::Assign && (own(s.Place.at(0).Name, "vqi") || own(s.Place.at(0).Name, "vqz"));
    });
  }

  TExpr Input(TType t, int64_t v) {
    std::string &name = S.Inputs[{int(t), v}];
    if (name.empty()) {
      name = Name("vqi");
      P.Globals.push_back({name, TShape::Scalar, t, -1, 0, TRole::Input});
      P.Prologue.push_back(Assign(name, Number(v)));
      S.Values[name] = IntValue(t, v);
    }
    return Read(name);
  }
  // A variable holding 0, volatile in every build: where the compiler
  // sees that a divisor holds 0 it refuses the division.
  TExpr Zero(TType t) {
    std::string &name = S.Zeros[int(t)];
    if (name.empty()) {
      name = Name("vqz");
      P.Globals.push_back({name, TShape::Scalar, t, -1, 0, TRole::Work});
      P.Prologue.push_back(Assign(name, Number(0)));
      S.Values[name] = IntValue(t, 0);
    }
    return Read(name);
  }
  std::string Result(TType t, const char *prefix) {
    const std::string name = Name(prefix + std::string(1, FKind));
    P.Globals.push_back({name, TShape::Scalar, t, -1, 0, TRole::Data});
    return name;
  }
  TExpr Typed(TType t, int64_t v, bool unit) {
    std::string &name = (unit ? S.UnitTyped : S.Typed)[{int(t), v}];
    if (name.empty()) {
      name = Name(unit ? "ku" : "kq");
      (unit ? P.UnitConstants : P.TypedConstants).push_back({name, t, v});
      TValue c = IntValue(t, v, true);
      c.TypedConstant = true;
      S.Values[name] = c;
    }
    return Named(name);
  }
  TExpr Untyped(int64_t v) {
    std::string &name = S.Untyped[v];
    if (name.empty()) {
      name = Name("kn");
      P.Constants.emplace_back(name, Number(v));
      S.Values[name] = LiteralValue(v);
    }
    return Named(name);
  }
  // An element of a constant array of t holding v, at a constant index or
  // at one an input holds.
  TExpr Element(TType t, int64_t v) {
    TTable table;
    table.Name = Name("ctk");
    table.Type = t;
    const int count = 2 + Below(3), at = Below(count);
    for (int k = 0; k < count; ++k) {
      const int64_t other = ValueOf(t);
      table.Values.push_back(Number(k == at ? v : other));
    }
    P.Tables.push_back(table);
    TPlace element;
    element.Kind = TPlaceKind::Table;
    element.Name = table.Name;
    element.Index.push_back(Chance(50) ? Number(at) : Input(tByte, at));
    TExpr e;
    e.Kind = TExprKind::Read;
    e.Place.push_back(element);
    return e;
  }

  // The value the rules give e in `context`, as the evaluator computes it.
  TValue Rule(const TExpr &e, TContext context) const {
    switch (e.Kind) {
      case TExprKind::Number:
        return LiteralValue(e.Int);
      case TExprKind::Constant:
        return S.Values.at(e.Op);
      case TExprKind::Read: {
        const TPlace &p = e.Place.at(0);
        if (p.Kind != TPlaceKind::Table) return S.Values.at(p.Name);
        for (const TTable &t : P.Tables)
          if (t.Name == p.Name) {
            const TValue i = Rule(p.Index.at(0), TContext::None());
            TValue v = Store(Rule(t.Values.at(size_t(i.Int)), TContext::For(t.Type)), t.Type);
            v.Literal = false;
            return v;
          }
        throw std::logic_error("no table " + p.Name);
      }
      case TExprKind::Negate: {
        const TExpr &a = e.Args.at(0);
        if (a.Kind == TExprKind::Number && a.Int >= 0) return NegativeNumber(a.Int);
        return Negate(Rule(a, context), context);
      }
      case TExprKind::Not:
        return Complement(Rule(e.Args.at(0), context), context);
      case TExprKind::Binary:
        return Binary(e.Op, Rule(e.Args.at(0), context), Rule(e.Args.at(1), context), context);
      case TExprKind::Compare:
        return Compare(e.Op, Rule(e.Args.at(0), TContext::Condition()), Rule(e.Args.at(1), TContext::Condition()),
                       context);
      case TExprKind::Convert: {
        const TType t = *IntegerTypeNamed(e.Op);
        return Convert(Rule(e.Args.at(0), TContext::For(t)), t);
      }
      default:
        throw std::logic_error("not an expression of the constants pass");
    }
  }
  // Whether the rules define both forms under `context` and give them one
  // value (the pass writes only such pairs).
  bool Agree(const TExpr &constant, const TExpr &twin, TContext context) const {
    try {
      const TValue a = Rule(constant, context), b = Rule(twin, context);
      if (!a.Ruled || !b.Ruled) return false;
      if (context.Kind == TContext::kTarget) return Image(Store(a, context.Target)) == Image(Store(b, context.Target));
      return Image(a) == Image(b) && a.Type == b.Type;
    } catch (const EUndefined &) {
      return false;
    }
  }

  // ------------------------------------------------------------ operands

  enum TForm : uint8_t { fTyped, fUnit, fUntyped, fNumber, fElement };

  // v of t as a typed constant of the program or of the unit, an untyped
  // constant or a number (where t is the type v's value gives; a short 0
  // is written -0) or, outside a declaration, a constant array's element.
  TOperand Operand(TType t, int64_t v, bool declaration) {
    std::vector<TForm> forms = {fTyped, fUnit};
    const bool byValue = TypeOfLiteral(v) == t;
    if (byValue) forms.push_back(fUntyped);
    if (byValue || (t == tShort && v == 0)) forms.push_back(fNumber);
    if (!declaration) forms.push_back(fElement);
    const TForm form = forms[size_t(Below(int(forms.size())))];
    TOperand o;
    o.Type = t;
    o.Value = v;
    o.Dword = t == tDword;
    o.Twin = Input(t, v);
    switch (form) {
      case fTyped:
      case fUnit:
        o.Constant = Typed(t, v, form == fUnit);
        break;
      case fUntyped:
        o.Constant = Untyped(v);
        break;
      case fNumber:
        o.Constant = byValue ? Number(v) : Unary(TExprKind::Negate, Number(0));
        break;
      case fElement:
        o.Constant = Element(t, v);
        break;
    }
    return o;
  }

  // A leaf of a declaration: an operand of a type drawn (a dword no larger
  // than a longint holds), or a constant declared before.
  TOperand DeclarationLeaf() {
    if (!S.Declared.empty() && Chance(20)) {
      const TDeclared &d = S.Declared[size_t(Below(int(S.Declared.size())))];
      TOperand o;
      o.Constant = Named(d.Name);
      o.Twin = Read(d.Twin);
      o.Value = d.Value;
      o.Type = TypeOfLiteral(d.Value);
      return o;
    }
    const TType t = IntTypes[Below(6)];
    int64_t v = ValueOf(t);
    if (v > INT32_MAX) v -= int64_t(1) << 31;
    return Operand(t, v, true);
  }

  // An expression of a declaration, `depth` operations deep at the most,
  // with its exact value; false where a value leaves 32 bits (or is
  // negative where a dword takes part) or a divisor is 0.
  bool DeclarationExpr(int depth, TOperand &out) {
    if (depth <= 0) {
      out = DeclarationLeaf();
      return true;
    }
    const int choice = Below(100);
    if (choice < 12) {
      TOperand a;
      if (!DeclarationExpr(depth - 1, a)) return false;
      out = a;
      out.Constant = Unary(TExprKind::Negate, a.Constant);
      out.Twin = Unary(TExprKind::Negate, a.Twin);
      out.Value = -a.Value;
    } else if (choice < 22) {
      // not of a constant, in its type: its twin converts to that type, so
      // that a wider destination does not widen it.
      const TOperand a = DeclarationLeaf();
      out = a;
      out.Constant = Unary(TExprKind::Not, a.Constant);
      out.Twin = Unary(TExprKind::Convert, Unary(TExprKind::Not, a.Twin), TypeName(a.Type));
      out.Value = Fit(~a.Value, a.Type);
    } else {
      static const char *const ops[] = {"+", "-", "*", "div", "mod", "and", "or", "xor", "shl", "shr"};
      const std::string op = ops[Below(int(std::size(ops)))];
      TOperand a, b;
      if (!DeclarationExpr(depth - 1 - Below(2), a)) return false;
      if (op == "shl" || op == "shr") {
        static const TType countTypes[] = {tByte, tShort, tWord, tInteger};
        const TType t = countTypes[Below(4)];
        const int64_t count = Below(13);
        b = Operand(t, count, true);
      } else if (!DeclarationExpr(depth - 1 - Below(2), b)) {
        return false;
      }
      const int64_t x = a.Value, y = b.Value;
      int64_t v = 0;
      if (op == "+") v = x + y;
      else if (op == "-") v = x - y;
      else if (op == "*") v = x * y;
      else if (op == "div" || op == "mod") {
        if (y == 0) return false;
        v = op == "div" ? x / y : x % y;
      } else if (op == "and") v = x & y;
      else if (op == "or") v = x | y;
      else if (op == "xor") v = x ^ y;
      else if (op == "shl") v = int64_t(uint64_t(x) << y);
      else v = x >> y;
      out.Constant = Apply(op, a.Constant, b.Constant);
      out.Twin = Apply(op, a.Twin, b.Twin);
      out.Value = v;
      out.Dword = a.Dword || b.Dword;
      out.Type = TypeOfLiteral(v);
    }
    out.Type = TypeOfLiteral(out.Value);
    return InInt32(out.Value) && !(out.Dword && out.Value < 0);
  }

  // ------------------------------------------------------------ pairs

  void Pair(TType dest, TExpr constant, TExpr twin) {
    if (!Agree(constant, twin, TContext::For(dest))) return;
    const std::string r = Result(dest, "vqr");
    const std::string t = Result(dest, "vqt");
    Emit(Assign(r, std::move(constant)));
    Emit(Assign(t, std::move(twin)));
    P.Twins.emplace_back(r, t);
  }

  TStmt Branch(const TExpr &condition, const std::string &result) {
    TStmt s;
    s.Kind = TStmtKind::If;
    s.Exprs.push_back(condition);
    s.Body.push_back(Assign(result, Number(1)));
    s.Else.push_back(Assign(result, Number(2)));
    return s;
  }

  // Each condition of constants and the twin's, as branches that set a
  // byte each.
  void Branches(const std::vector<TExpr> &constants, const TExpr &twin) {
    std::vector<const TExpr *> agreeing;
    for (const TExpr &c : constants)
      if (Agree(c, twin, TContext::Condition())) agreeing.push_back(&c);
    if (agreeing.empty()) return;
    const std::string t = Result(tByte, "vqt");
    Emit(Branch(twin, t));
    for (const TExpr *c : agreeing) {
      const std::string r = Result(tByte, "vqr");
      Emit(Branch(*c, r));
      P.Twins.emplace_back(r, t);
    }
  }

  // A case of the selector of constants and the twin's: labels the
  // selector's type holds, its value among them with its readings in other
  // types of its width.
  void Cases(const TExpr &constant, const TExpr &twin) {
    if (!Agree(constant, twin, TContext::Condition())) return;
    const TValue selector = Rule(twin, TContext::Condition());
    const TType type = selector.Type;
    std::vector<int64_t> labels = {selector.Int};
    auto add = [&](int64_t label) {
      if (labels.size() < 3 && label >= Row(type).Low && label <= Row(type).High &&
          std::find(labels.begin(), labels.end(), label) == labels.end())
        labels.push_back(label);
    };
    for (TType t : IntTypes) add(Fit(selector.Int, t));
    add(selector.Int + 1);
    add(selector.Int - 1);
    // The value's own arm is not always the first.
    std::swap(labels[0], labels[size_t(Below(int(labels.size())))]);
    auto write = [&](const TExpr &e, const std::string &result) {
      TStmt s;
      s.Kind = TStmtKind::Case;
      s.Exprs.push_back(e);
      for (size_t k = 0; k < labels.size(); ++k) {
        TCaseArm arm;
        arm.Labels.push_back(labels[k]);
        arm.Body.push_back(Assign(result, Number(int64_t(k) + 1)));
        s.Arms.push_back(arm);
      }
      s.Else.push_back(Assign(result, Number(9)));
      Emit(s);
    };
    const std::string t = Result(tByte, "vqt");
    write(twin, t);
    const std::string r = Result(tByte, "vqr");
    write(constant, r);
    P.Twins.emplace_back(r, t);
  }

  // ------------------------------------------------------------ kinds

  // A constant declared from an expression of constants; stored into its
  // own type beside its twin (the expression of variables computed into a
  // longint), into other types, and used in an expression and a condition.
  void Declaration() {
    TOperand e;
    bool drawn = false;
    for (int tries = 0; tries < 20 && !drawn; ++tries) drawn = DeclarationExpr(1 + Below(2), e);
    if (!drawn) return;
    const std::string name = Name("kd");
    const TType type = TypeOfLiteral(e.Value);
    S.Values[name] = Declared(Rule(e.Constant, TContext::None()));
    if (S.Values[name].Int != e.Value) {
      S.Values.erase(name);
      return;
    }
    const TExpr computed = Unary(TExprKind::Convert, e.Twin, "longint");
    if (!Agree(Named(name), computed, TContext::For(type))) {
      S.Values.erase(name);
      return;
    }
    P.Declared.emplace_back(name, e.Constant);
    const std::string twin = Result(type, "vqt");
    const std::string own = Result(type, "vqr");
    Emit(Assign(own, Named(name)));
    Emit(Assign(twin, computed));
    P.Twins.emplace_back(own, twin);
    S.Values[twin] = IntValue(type, e.Value);
    S.Declared.push_back({name, twin, e.Value});
    const int use = Below(3);
    if (use == 0) {
      // Stored into another type: cut to its bits.
      const TType other = IntTypes[Below(6)];
      Pair(other, Named(name), Read(twin));
    } else {
      // In an operation with a constant of another form, stored or in a
      // condition.
      static const char *const ops[] = {"+", "-", "*", "div", "mod", "and", "or", "xor", "shl", "shr"};
      const std::string op = ops[Below(int(std::size(ops)))];
      const bool shift = op == "shl" || op == "shr";
      const TType t = shift ? tByte : IntTypes[Below(6)];
      int64_t v = shift ? Below(9) : ValueOf(t);
      if ((op == "div" || op == "mod") && v == 0) v = Row(t).Low < 0 ? -3 : 3;
      const TOperand x = Operand(t, v, false);
      if (use == 1 || shift) {
        const TType dest = IntTypes[Below(6)];
        Pair(dest, Apply(op, Named(name), x.Constant), Apply(op, Read(twin), x.Twin));
      } else {
        const std::string relation = Relations[Below(6)];
        const int64_t k = Below(3) - 1;
        Branches({Apply(relation, Apply(op, Named(name), x.Constant), Number(k))},
                 Apply(relation, Apply(op, Read(twin), x.Twin), Number(k)));
      }
    }
    EndProbe();
  }

  // A negation of a constant (untyped, typed, a negative number in
  // parentheses, a constant expression, a declared constant): stored, in
  // an operation, in a condition and as a case selector, beside the
  // negation of its twin.
  void Negation() {
    TOperand x;
    const int form = Below(5);
    if (form == 0 || form == 1) {
      const TType t = IntTypes[Below(6)];
      const int64_t v = ValueOf(t);
      x.Type = form == 0 ? TypeOfLiteral(v) : t;
      x.Value = v;
      x.Twin = Input(x.Type, v);
      x.Constant = form == 0 ? Untyped(v) : Typed(t, v, Chance(40));
    } else if (form == 2) {
      static const int64_t negative[] = {-1, -7, -127, -128, -129, -255, -32767, -32768, -32769, INT32_MIN + 1, INT32_MIN};
      const int64_t v = negative[Below(int(std::size(negative)))];
      x.Type = TypeOfLiteral(v);
      x.Value = v;
      x.Twin = Input(x.Type, v);
      x.Constant = Number(v);
    } else if (form == 3 || S.Declared.empty()) {
      static const char *const ops[] = {"+", "-", "*", "xor", "and", "or"};
      const std::string op = ops[Below(int(std::size(ops)))];
      const TType ta = IntTypes[Below(6)];
      const int64_t va = ValueOf(ta);
      const TOperand a = Operand(ta, va, true);
      const TType tb = Chance(50) ? ta : IntTypes[Below(6)];
      const int64_t vb = ValueOf(tb);
      const TOperand b = Operand(tb, vb, true);
      x.Constant = Apply(op, a.Constant, b.Constant);
      x.Twin = Apply(op, a.Twin, b.Twin);
    } else {
      const TDeclared &d = S.Declared[size_t(Below(int(S.Declared.size())))];
      x.Constant = Named(d.Name);
      x.Twin = Read(d.Twin);
    }
    const TExpr negated = Unary(TExprKind::Negate, x.Constant), twin = Unary(TExprKind::Negate, x.Twin);
    {
      const int use = Below(5);
      if (use == 0) {
        Pair(IntTypes[Below(6)], negated, twin);
      } else if (use == 1) {
        static const std::pair<const char *, int64_t> ops[] = {{"div", 2}, {"*", 20}, {"shr", 1}, {"mod", 3},
                                                               {"div", -3}, {"+", 1}, {"-", 200}};
        const auto &[op, c] = ops[Below(int(std::size(ops)))];
        const TType dest = IntTypes[Below(6)];
        Pair(dest, Apply(op, negated, Number(c)), Apply(op, twin, Number(c)));
      } else if (use == 2 || use == 3) {
        static const int64_t ks[] = {-1, 0, 1, 127, 128, -128, 255, 32768};
        const std::string relation = Relations[Below(6)];
        const int64_t k = ks[Below(int(std::size(ks)))];
        if (use == 2)
          Branches({Apply(relation, negated, Number(k))}, Apply(relation, twin, Number(k)));
        else
          Branches({Apply(relation, Apply("div", negated, Number(2)), Number(k))},
                   Apply(relation, Apply("div", twin, Number(2)), Number(k)));
      } else {
        Cases(negated, twin);
      }
    }
    EndProbe();
  }

  // A constant dividend 0 (typed, untyped, a number, -0, an element of a
  // constant array) over a variable holding 0: all ones, and the dividend
  // as the remainder, as for a variable dividend 0.
  void ZeroDividend() {
    const TType t = IntTypes[Below(6)];
    const TOperand d = Operand(Chance(30) ? (Chance(50) ? tByte : tShort) : t, 0, false);
    const TExpr z = Zero(IntTypes[Below(6)]);
    const std::string op = Chance(60) ? "div" : "mod";
    const TType dest = IntTypes[Below(6)];
    Pair(dest, Apply(op, d.Constant, z), Apply(op, d.Twin, z));
    if (Chance(30)) {
      static const int64_t ks[] = {0, -1, 255, 65535};
      const std::string relation = Relations[Below(6)];
      const int64_t k = ks[Below(int(std::size(ks)))];
      Branches({Apply(relation, Apply(op, d.Constant, z), Number(k))}, Apply(relation, Apply(op, d.Twin, z), Number(k)));
    }
    EndProbe();
  }

  // A product, sum or difference of a variable and a value at the edges of
  // 32 bits, maybe divided, reduced or shifted, in conditions with the
  // value as a typed constant (of the program or the unit), a number and
  // an untyped constant (where its value gives its type), also on the
  // other side; then as a case selector and stored.
  void EdgeCondition() {
    static const TType leftTypes[] = {tWord, tByte, tInteger, tShort, tDword, tLongint};
    static const TType rightTypes[] = {tLongint, tLongint, tDword, tInteger, tWord};
    static const int64_t longEdges[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    static const int64_t dwordEdges[] = {4294967295LL, 2147483648LL, 3000000000LL, 4294967294LL};
    static const int64_t lefts[] = {128, 2, 255, 3, 65535, -1, -2};
    const TType ta = leftTypes[Below(6)], tb = rightTypes[Below(5)];
    int64_t va = lefts[Below(int(std::size(lefts)))];
    if (va < Row(ta).Low || va > Row(ta).High) va = ValueOf(ta);
    const int64_t vb = tb == tLongint ? longEdges[Below(4)] : tb == tDword ? dwordEdges[Below(4)] : ValueOf(tb);
    static const char *const ops[] = {"*", "+", "-"};
    const std::string op = ops[Below(3)];
    static const std::pair<const char *, int64_t> after[] = {{"div", 2}, {"mod", 1000}, {"shr", 1}, {"", 0}, {"div", -3}};
    const std::pair<const char *, int64_t> then = after[Below(int(std::size(after)))];
    auto expr = [&](const TExpr &a, const TExpr &b) {
      TExpr e = Apply(op, a, b);
      return then.first[0] ? Apply(then.first, e, Number(then.second)) : e;
    };
    const TExpr left = Input(ta, va);
    const TExpr twin = expr(left, Input(tb, vb));
    // The constant forms, each on one side or both.
    std::vector<TExpr> forms;
    for (int k = 0; k < 2; ++k) {
      const int side = Below(4);
      const TOperand b = Operand(tb, vb, true);
      const TOperand a = Operand(ta, va, true);
      const TExpr form = side == 0 ? expr(a.Constant, Input(tb, vb))
                         : side == 1 ? expr(a.Constant, b.Constant)
                                     : expr(Input(ta, va), b.Constant);
      if (forms.empty() || !Same(forms.front(), form)) forms.push_back(form);
    }
    const std::string relation = Relations[Below(6)];
    const int64_t k = Below(3) - 1;
    std::vector<TExpr> conditions;
    for (const TExpr &f : forms) conditions.push_back(Apply(relation, f, Number(k)));
    Branches(conditions, Apply(relation, twin, Number(k)));
    if (Chance(50)) {
      const TExpr &selector = forms[size_t(Below(int(forms.size())))];
      Cases(selector, twin);
    } else {
      const TType dest = Chance(50) ? tLongint : IntTypes[Below(6)];
      Pair(dest, forms.front(), twin);
    }
    EndProbe();
  }

  // A for loop whose bound is a constant (a number, a sum of constants, a
  // typed or untyped constant, a negated typed constant, an element of a
  // constant array at a constant index, a declared constant) or an element
  // of a constant array at an input's index. A constant bound is worked out
  // as its declaration would be: where the loop variable's type holds it,
  // the loop runs beside the loop over its twin (a variable of the
  // constant's type holding its value), the same passes to the same end;
  // where it does not, the program ends with the loop, which its build must
  // refuse with the value ("Argument is out of range 256"). A bound at a
  // run-time index is compared in the loop variable's type, as a
  // variable's is, whatever it holds.
  void ForBound() {
    static const TType loopTypes[] = {tByte, tShort, tWord, tInteger};
    const TType tv = loopTypes[Below(4)];
    const int64_t low = Row(tv).Low, high = Row(tv).High;
    // One bound beyond the type's range a program: its build is refused.
    const bool beyond = P.Refusal.empty() && P.Refused.empty() && Chance(35);
    // A value of t beyond tv's range or within it, as `beyond` asks (at or
    // next to its edges mostly; a value of t all the same where t holds
    // none such).
    auto value = [&](TType t) {
      int64_t v = 0;
      for (int tries = 0; tries < 12; ++tries) {
        const int pick = Below(4);
        if (beyond)
          v = pick < 2 ? high + 1 + Below(3) : pick == 2 ? low - 1 - Below(3) : ValueOf(t);
        else
          v = pick == 0 ? high - Below(3) : pick == 1 ? low + Below(3) : pick == 2 ? low + Below(300) : ValueOf(t);
        if (v >= Row(t).Low && v <= Row(t).High && (v < low || v > high) == beyond) break;
      }
      return v;
    };
    TExpr limit, twin;
    bool constant = true, twinned = false;
    int64_t exact = 0;
    const int form = Below(7);
    if (form == 0 || form == 3) {
      const int64_t v = value(tLongint);
      limit = form == 0 ? Number(v) : Untyped(v);
      exact = v;
    } else if (form == 1) {
      // A sum of constants: a number, typed or untyped, and a small number.
      const int64_t add = 1 + Below(3), v = value(tLongint);
      if (v - add < Row(tLongint).Low) return;
      const TOperand a = Operand(TypeOfLiteral(v - add), v - add, true);
      limit = Apply("+", a.Constant, Number(add));
      exact = v;
    } else if (form == 2 || form == 4) {
      const TType t = IntTypes[Below(6)];
      const int64_t v = form == 4 ? -value(tLongint) : value(t);
      if (v < Row(t).Low || v > Row(t).High) return;
      limit = Typed(t, v, Chance(40));
      exact = v;
      twin = Input(t, v);
      twinned = true;
      if (form == 4) {
        limit = Unary(TExprKind::Negate, limit);
        twin = Unary(TExprKind::Negate, twin);
        exact = -v;
      }
    } else if (form == 5) {
      const TType t = IntTypes[Below(6)];
      const int64_t v = value(t);
      if (v < Row(t).Low || v > Row(t).High) return;
      limit = Element(t, v);
      constant = limit.Place[0].Index[0].Kind == TExprKind::Number;
      exact = v;
      twin = Input(t, v);
      twinned = true;
    } else {
      if (S.Declared.empty()) return;
      const TDeclared &d = S.Declared[size_t(Below(int(S.Declared.size())))];
      limit = Named(d.Name);
      exact = d.Value;
      twin = Read(d.Twin);
      twinned = true;
    }
    // The twin of a number, an untyped constant or a sum: a variable of the
    // type its value gives.
    if (!twinned) twin = Input(TypeOfLiteral(exact), exact);
    const bool held = exact >= low && exact <= high;
    if (constant && !held && !beyond) return;
    const bool down = Chance(30);
    auto loop = [&](const TExpr &bound, int64_t start, const std::string &counter, const std::string &variable) {
      TStmt s;
      s.Kind = TStmtKind::For;
      s.Place.push_back(Variable(variable));
      s.Exprs.push_back(Number(start));
      s.Exprs.push_back(bound);
      s.Down = down;
      s.Body.push_back(Assign(counter, Apply("+", Read(counter), Number(1))));
      return s;
    };
    if (constant && !held) {
      const std::string counter = Result(tByte, "vqr"), variable = Result(tv, "vqr");
      const int64_t start = down ? high : low;
      P.Refused.push_back(loop(limit, start, counter, variable));
      P.Refusal = "Argument is out of range " + std::to_string(exact);
      return;
    }
    // Where the loop variable's type holds the bound, it is the value a
    // variable of the loop's type holding it compares with.
    const int64_t cut = Store(Rule(twin, TContext::For(tv)), tv).Int;
    if ((constant ? exact : Store(Rule(limit, TContext::For(tv)), tv).Int) != cut) return;
    int64_t start = down ? std::min(high, cut + Below(4)) : std::max(low, cut - Below(4));
    if (Chance(15)) start = down ? std::max(low, cut - 1) : std::min(high, cut + 1);
    // The loop counts its passes; its variable is compared too.
    const std::string twinCounter = Result(tByte, "vqt"), twinVariable = Result(tv, "vqt");
    Emit(Assign(twinCounter, Number(0)));
    Emit(loop(twin, start, twinCounter, twinVariable));
    const std::string counter = Result(tByte, "vqr"), variable = Result(tv, "vqr");
    Emit(Assign(counter, Number(0)));
    Emit(loop(limit, start, counter, variable));
    P.Twins.emplace_back(counter, twinCounter);
    P.Twins.emplace_back(variable, twinVariable);
    EndProbe();
  }
};

}  // namespace

bool AddConstants(TProgram &program, const TFeatures &features, const TDevice &pic16) {
  if (!features.Has("constants")) return false;
  // As many probes as the device's program memory takes, while the program
  // leaves the PIC16 its room, or takes no more than a sixteenth of its RAM
  // more (where the passes before left little room or none).
  const int probes = pic16.RomWords <= 2048 ? 5 : pic16.RomWords <= 4096 ? 8 : 12;
  const int ram = pic16.RamBytes, most = RamEstimate(program) + ram / 16;
  return TConstantsPass(program).Run(
      probes, [&](const TProgram &p) { return LeavesRoom(p, ram) || RamEstimate(p) <= most; });
}

}  // namespace randomprog
