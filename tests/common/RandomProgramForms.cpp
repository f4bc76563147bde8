// The forms of one computation side by side in random programs (see
// AddOperatorForms in RandomProgram.h): a pass over a generated program,
// drawing from a random stream of its own, that adds a procedure computing
// a few operations each in every form the language has for its operands:
// two inputs (volatile in the volatile build), an input and a typed
// constant of the other operand's type either way round, two typed
// constants, numbers of the operand's own type, a sum holding an operand,
// and a shift's count of every type; into variables of every type, and as
// conditions compared with a constant. Every result is compared with the
// rules, so that forms which differ are caught.
#include <iterator>
#include <random>

#include "RandomProgram.h"

namespace randomprog {

namespace {

constexpr TType FormTypes[] = {tByte, tShort, tWord, tInteger, tDword, tLongint};

class TFormsPass {
public:
  TFormsPass(TProgram &program, const TDevice &pic16, int Computations, int Forms)
      : P(program), FRng(program.Seed * 0x9E3779B97F4A7C15ULL + 0xF0F0), FForms(Forms), FCount(Computations) {}

  void Run() {
    TRoutine r;
    r.Name = "pf0";
    for (int k = 0; k < FCount; ++k) Computation(r.Body);
    P.Routines.push_back(r);
    TStmt call;
    call.Kind = TStmtKind::Call;
    call.Name = r.Name;
    P.Body.push_back(call);
  }

private:
  TProgram &P;
  std::mt19937_64 FRng;
  int FForms, FCount;  // forms of a computation beside the first (at the most), computations
  int FInputs = 0, FResults = 0, FConstants = 0;

  int Below(int n) { return int(FRng() % uint64_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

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

  // A shift's count of t: small, or one whose low byte differs from it.
  int64_t CountOf(TType t) {
    static const int64_t counts[] = {1, 2, 7, 8, 15, 31, 256, 257, -1, -255, 65537};
    for (int tries = 0; tries < 20; ++tries) {
      const int64_t c = counts[Below(int(std::size(counts)))];
      if (c >= Row(t).Low && c <= Row(t).High) return c;
    }
    return 1;
  }

  static TExpr Number(int64_t v) {
    TExpr e;
    e.Kind = TExprKind::Number;
    e.Int = v;
    return e;
  }
  static TPlace Variable(const std::string &name) {
    TPlace p;
    p.Kind = TPlaceKind::Variable;
    p.Name = name;
    return p;
  }
  static TExpr Read(const std::string &name) {
    TExpr e;
    e.Kind = TExprKind::Read;
    e.Place.push_back(Variable(name));
    return e;
  }
  static TExpr Apply(const std::string &op, TExpr a, TExpr b) {
    TExpr e;
    e.Op = op;
    if (op == "neg" || op == "not") {
      e.Kind = op == "neg" ? TExprKind::Negate : TExprKind::Not;
      e.Op.clear();
      e.Args.push_back(std::move(a));
      return e;
    }
    const bool compare = op == "<" || op == "<=" || op == "=" || op == "<>" || op == ">" || op == ">=";
    e.Kind = compare ? TExprKind::Compare : TExprKind::Binary;
    e.Args.push_back(std::move(a));
    e.Args.push_back(std::move(b));
    return e;
  }
  static TStmt Assign(const std::string &name, TExpr e) {
    TStmt s;
    s.Kind = TStmtKind::Assign;
    s.Place.push_back(Variable(name));
    s.Exprs.push_back(std::move(e));
    return s;
  }

  std::string Input(TType t, int64_t value) {
    TVarDecl v{"vfi" + std::to_string(FInputs++), TShape::Scalar, t, -1, 0, TRole::Input};
    P.Globals.push_back(v);
    P.Prologue.push_back(Assign(v.Name, Number(value)));
    return v.Name;
  }
  std::string Result(TType t) {
    TVarDecl v{"vfr" + std::to_string(FResults++), TShape::Scalar, t, -1, 0, TRole::Data};
    P.Globals.push_back(v);
    return v.Name;
  }
  TExpr Constant(TType t, int64_t value) {
    std::string name;
    for (const TTypedConstant &c : P.TypedConstants)
      if (c.Type == t && c.Value == value) name = c.Name;
    if (name.empty()) {
      name = "kf" + std::to_string(FConstants++);
      P.TypedConstants.push_back({name, t, value});
    }
    TExpr e;
    e.Kind = TExprKind::Constant;
    e.Op = name;
    return e;
  }

  void Computation(std::vector<TStmt> &body) {
    static const char *const ops[] = {"+",  "-",   "*", "div", "mod", "and", "or", "xor", "shl", "shr", "neg",
                                      "not", "<",  "<=", "=",  "<>",  ">",   ">="};
    const std::string op = ops[Below(int(std::size(ops)))];
    const bool unary = op == "neg" || op == "not", shift = op == "shl" || op == "shr";
    const bool division = op == "div" || op == "mod";
    const TType ta = FormTypes[Below(6)], tb = FormTypes[Below(6)];
    const int64_t va = ValueOf(ta);
    int64_t vb = shift ? CountOf(tb) : ValueOf(tb);
    if (division && vb == 0) vb = Row(tb).Low < 0 ? -7 : 7;
    // Beside the two inputs, the forms with constants on either side, the
    // folded ones and a sum holding the left operand.
    const std::string a = Input(ta, va), b = unary ? std::string() : Input(tb, vb), z = Input(ta, 0);
    std::vector<TExpr> forms;
    forms.push_back(Apply(op, Read(a), unary ? TExpr() : Read(b)));
    TExpr sum;
    sum.Kind = TExprKind::Binary;
    sum.Op = "+";
    sum.Args = {Read(a), Read(z)};
    forms.push_back(Apply(op, sum, unary ? TExpr() : Read(b)));
    forms.push_back(Apply(op, Constant(ta, va), unary ? TExpr() : Read(b)));
    if (!unary) {
      forms.push_back(Apply(op, Read(a), Constant(tb, vb)));
      forms.push_back(Apply(op, Constant(ta, va), Constant(tb, vb)));
    }
    if (TypeOfLiteral(va) == ta) forms.push_back(Apply(op, Number(va), unary ? TExpr() : Read(b)));
    if (!unary && TypeOfLiteral(vb) == tb) {
      forms.push_back(Apply(op, Read(a), Number(vb)));
      if (TypeOfLiteral(va) == ta) forms.push_back(Apply(op, Number(va), Number(vb)));
    }
    // As many of the forms as the pass takes, drawn; the first stays.
    while (int(forms.size()) > FForms + 1) forms.erase(forms.begin() + 1 + Below(int(forms.size()) - 1));
    // Into one destination of any type; the forms of an arithmetic
    // operation once more as conditions, compared with a constant (a
    // comparison is one already).
    const TType dest = FormTypes[Below(6)];
    const bool compare = op == "<" || op == "<=" || op == "=" || op == "<>" || op == ">" || op == ">=";
    const int64_t k = ValueOf(Chance(50) ? ta : dest);
    const std::string relation = std::vector<std::string>{"<", "<=", "=", "<>", ">", ">="}[size_t(Below(6))];
    for (size_t f = 0; f < forms.size(); ++f) {
      body.push_back(Assign(Result(dest), forms[f]));
      // The sum is computed as wide as its exact value needs in a
      // condition: not the same operand there.
      const bool isSum = forms[f].Args.size() > 0 && forms[f].Args[0].Kind == TExprKind::Binary;
      if (!compare && !isSum && Chance(50)) body.push_back(Assign(Result(tByte), Apply(relation, forms[f], Number(k))));
    }
  }
};

}  // namespace

bool AddOperatorForms(TProgram &program, const TFeatures &features, const TDevice &pic16) {
  if (!features.Has("forms")) return false;
  const TProgram drawn = program;
  // As many computations and forms as the program leaves room for.
  for (const auto &[computations, forms] : {std::pair{3, 6}, {2, 5}, {2, 3}, {1, 3}, {1, 2}}) {
    TFormsPass(program, pic16, computations, forms).Run();
    if (LeavesRoom(program, pic16.RamBytes)) return true;
    program = drawn;
  }
  return false;
}

}  // namespace randomprog
