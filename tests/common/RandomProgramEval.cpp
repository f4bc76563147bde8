// The evaluator of a random program's tree: runs the prologue, the
// interrupt's work (twice, which must give the same values) and the main
// line on a byte model of the variables, with the dialect's rules of
// ValueRules.h for every operation, and lists the final value of every
// compared cell.
//
// Storage is kept byte by byte with two flags per byte: defined (written
// since the program started; reading an undefined byte makes the program
// invalid) and ruled (the value follows from the language's rules alone).
// A branch, loop or case decided by a value that is not ruled marks every
// byte its statements may write as not ruled. Anything the rules leave
// undefined (a division by 0, an index out of range, a real the device
// cannot hold exactly, a loop that runs away) throws EUndefined.
#include <algorithm>
#include <functional>
#include <memory>

#include "RandomProgram.h"

namespace randomprog {
namespace {

constexpr long MaxSteps = 20000;
constexpr int MaxLoopPasses = 256;

struct TStorage {
  std::vector<uint8_t> Bytes, Defined, Ruled;
  TStorage *Target = nullptr;  // of a pointer
  int TargetOffset = 0;
  bool TargetOpen = false;  // the pointer was set to an element whose index the rules leave open
  explicit TStorage(int size = 0) : Bytes(size_t(size)), Defined(size_t(size)), Ruled(size_t(size), 1) {}
};

struct TRef {
  TStorage *S = nullptr;
  int Offset = 0;
  TType Type = tByte;
  // The place's index is not ruled: the element may be another of S, so a
  // read gives an open value and a write leaves every byte of S open.
  bool Open = false;
};

struct TFrame {
  const TRoutine *Routine = nullptr;
  std::map<std::string, std::unique_ptr<TStorage>> Own;  // locals, value parameters, result
  std::map<std::string, TType> OwnTypes;
  std::map<std::string, const TVarDecl *> OwnDecls;  // locals
  std::map<std::string, TRef> ByRef;                     // var parameters
  // The var parameters of a string, record or array type, described as a
  // variable of that type (the places inside them are found as inside one).
  std::map<std::string, TVarDecl> ByRefDecls;
};

class TMachine {
public:
  explicit TMachine(const TProgram &program);
  TEvaluation Run();

private:
  const TProgram &P;
  std::vector<std::unique_ptr<TStorage>> FPool;
  std::map<std::string, TStorage *> FGlobals;
  std::map<std::string, const TVarDecl *> FDecls;
  std::map<std::string, const TRoutine *> FRoutines;
  std::map<std::string, const TTable *> FTables;
  std::map<std::string, TValue> FConstants;
  std::vector<TFrame *> FFrames;
  std::vector<const TStmt *> FRunning;  // the statements being run, innermost last
  int FTaint = 0;
  long FSteps = 0;
  std::vector<int64_t> FDelays;

  TFrame *Frame() { return FFrames.empty() ? nullptr : FFrames.back(); }
  const TVarDecl &Decl(const std::string &name);
  int FieldOffset(const TVarDecl &d, const std::string &field, TType &type) const;
  int ElementSize(const TVarDecl &d) const;
  TRef Resolve(const TPlace &place);
  TRef VarStringElement(const TRef &argument, const TPlace &place);
  TRef Locate(const TVarDecl &d, TStorage *s, const TPlace &place);
  std::string TextOf(const TPlace &place, bool &ruled);
  std::string TextOf(const TStorage &s, int offset, bool &ruled);
  void AssignText(const TStmt &s);
  TValue BitOf(const TExpr &e, TContext context);
  TValue Bound(const TExpr &e, TType t);
  TStorage *BaseOf(const TPlace &place);
  int IndexOf(const TPlace &place, int count, bool *open = nullptr);
  TValue Read(const TRef &ref);
  void Write(const TRef &ref, const TValue &v);
  TValue Eval(const TExpr &e, TContext context);
  TValue ReadPlace(const TPlace &place);
  // A call; a string function leaves its result's bytes in *text.
  TValue Call(const std::string &name, const std::vector<TExpr> &args, TStorage *text = nullptr);
  void StructuredArgument(TFrame &frame, const TParam &p, const TExpr &a);
  void Exec(const std::vector<TStmt> &stmts);
  void Exec(const TStmt &s);
  void RunAsm(const TStmt &s);
  void Run(const TStmt &s);
  void Region(const TValue &decision, const std::function<void()> &run, const std::vector<const std::vector<TStmt> *> &parts,
              const TPlace *counter);
  void CollectWrites(const std::vector<TStmt> &stmts, std::set<TStorage *> &out,
                     const std::function<TStorage *(const TPlace &)> &base, int depth);
  TValue Condition(const TExpr &e) { return Eval(e, TContext::Condition()); }
  // The condition of if, while and repeat: a comparison, or comparisons
  // joined by and, or, not (255 or 0). The rules give no meaning to an
  // integer or a real tested for itself (the reducer may make one).
  static bool IsTest(const TExpr &e) {
    if (e.Kind == TExprKind::Compare) return true;
    if (e.Kind == TExprKind::Not) return IsTest(e.Args.at(0));
    return e.Kind == TExprKind::Binary && (e.Op == "and" || e.Op == "or") && IsTest(e.Args.at(0)) &&
           IsTest(e.Args.at(1));
  }
  TValue Test(const TExpr &e) {
    if (!IsTest(e)) throw EUndefined("a condition that is no comparison");
    return Condition(e);
  }
};

TMachine::TMachine(const TProgram &program) : P(program) {
  TStorage *absolute = nullptr;
  for (const TVarDecl &v : P.Globals) {
    FDecls[v.Name] = &v;
    const int size = SizeOfVar(P, v);
    if (v.Absolute && absolute) {
      if (int(absolute->Bytes.size()) < size) throw std::logic_error("an absolute alias wider than its base");
      FGlobals[v.Name] = absolute;
      continue;
    }
    FPool.push_back(std::make_unique<TStorage>(size));
    FGlobals[v.Name] = FPool.back().get();
    if (v.Absolute) absolute = FPool.back().get();
  }
  for (const TRoutine &r : P.Routines) FRoutines[r.Name] = &r;
  for (const TTable &t : P.Tables) FTables[t.Name] = &t;
  // A constant of a declared type (of the program or of the unit) is a
  // value of that type.
  for (const std::vector<TTypedConstant> *list : {&P.TypedConstants, &P.UnitConstants})
    for (const TTypedConstant &c : *list) {
      TValue v = IntValue(c.Type, c.Value, true);
      v.TypedConstant = true;
      FConstants[c.Name] = v;
    }
  for (const auto &[name, value] : P.Constants) FConstants[name] = Eval(value, TContext::None());
  // A constant declared from an expression has no destination: it folds
  // exactly, an untyped constant typed by its value.
  for (const auto &[name, value] : P.Declared) FConstants[name] = Declared(Eval(value, TContext::None()));
}

const TVarDecl &TMachine::Decl(const std::string &name) {
  auto it = FDecls.find(name);
  if (it == FDecls.end()) throw std::logic_error("unknown variable " + name);
  return *it->second;
}

int TMachine::ElementSize(const TVarDecl &d) const {
  return d.Record >= 0 ? RecordSize(P.Records[size_t(d.Record)]) : SizeOf(d.Type);
}

int TMachine::FieldOffset(const TVarDecl &d, const std::string &field, TType &type) const {
  int offset = 0;
  for (const auto &[name, t] : P.Records.at(size_t(d.Record)).Fields) {
    if (name == field) {
      type = t;
      return offset;
    }
    offset += SizeOf(t);
  }
  throw std::logic_error("unknown field " + field);
}

int TMachine::IndexOf(const TPlace &place, int count, bool *open) {
  const TValue i = Eval(place.Index.at(0), TContext::None());
  if (i.IsReal() || i.Int < 0 || i.Int >= count) throw EUndefined("an index out of range in " + place.Name);
  if (open) *open = !i.Ruled;
  return int(i.Int);
}

TRef TMachine::Resolve(const TPlace &place) {
  if (TFrame *f = Frame()) {
    if (auto it = f->ByRef.find(place.Name); it != f->ByRef.end()) {
      auto d = f->ByRefDecls.find(place.Name);
      if (d == f->ByRefDecls.end()) return it->second;
      if (d->second.Shape == TShape::String && place.Kind == TPlaceKind::Element)
        return VarStringElement(it->second, place);
      TRef r = Locate(d->second, it->second.S, place);
      r.Offset += it->second.Offset;
      r.Open = r.Open || it->second.Open;
      return r;
    }
    if (auto it = f->Own.find(place.Name); it != f->Own.end()) {
      if (auto d = f->OwnDecls.find(place.Name); d != f->OwnDecls.end()) return Locate(*d->second, it->second.get(), place);
      return {it->second.get(), 0, f->OwnTypes[place.Name]};
    }
  }
  return Locate(Decl(place.Name), FGlobals.at(place.Name), place);
}

// An element of a var string parameter: the argument's byte where the
// index (taken whole, without sign) lies inside the argument's room (its
// terminator's place included); past it, a byte of the routine's own that
// holds nothing known, which nothing compared sees.
TRef TMachine::VarStringElement(const TRef &argument, const TPlace &place) {
  const TValue i = Eval(place.Index.at(0), TContext::None());
  if (i.IsReal()) throw std::logic_error("a real index of a string");
  const int room = int(argument.S->Bytes.size()) - argument.Offset - 1;
  if (!i.Ruled) std::fill(argument.S->Ruled.begin(), argument.S->Ruled.end(), 0);
  if (i.Int >= 0 && i.Int <= room) return {argument.S, argument.Offset + int(i.Int), tByte, !i.Ruled};
  std::unique_ptr<TStorage> &sink = Frame()->Own["?sink"];
  if (!sink) {
    sink = std::make_unique<TStorage>(1);
    sink->Defined[0] = 1;
  }
  sink->Ruled[0] = 0;
  return {sink.get(), 0, tByte};
}

TRef TMachine::Locate(const TVarDecl &d, TStorage *s, const TPlace &place) {
  switch (place.Kind) {
    case TPlaceKind::Variable:
      return {s, 0, d.Type};
    case TPlaceKind::Element: {
      bool open = false;
      const int element = IndexOf(place, d.Count, &open) * ElementSize(d);
      return {s, element, d.Type, open};
    }
    case TPlaceKind::Deref:
      if (!s->Target) throw EUndefined("a pointer used before it was set");
      return {s->Target, s->TargetOffset, d.Type, s->TargetOpen};
    case TPlaceKind::Field: {
      TType t;
      const int offset = FieldOffset(d, place.Field, t);
      return {s, offset, t};
    }
    case TPlaceKind::ElementField: {
      TType t;
      bool open = false;
      const int element = IndexOf(place, d.Count, &open) * ElementSize(d);
      return {s, element + FieldOffset(d, place.Field, t), t, open};
    }
    case TPlaceKind::DerefField: {
      if (!s->Target) throw EUndefined("a pointer used before it was set");
      TType t;
      const int offset = FieldOffset(d, place.Field, t);
      return {s->Target, s->TargetOffset + offset, t, s->TargetOpen};
    }
    case TPlaceKind::Table:
    case TPlaceKind::Text:
    case TPlaceKind::StringCall:
    case TPlaceKind::Chain:
      break;
  }
  throw std::logic_error("no storage for " + place.Name);
}

TStorage *TMachine::BaseOf(const TPlace &place) {
  if (TFrame *f = Frame()) {
    if (auto it = f->ByRef.find(place.Name); it != f->ByRef.end()) return it->second.S;
    if (auto it = f->Own.find(place.Name); it != f->Own.end()) return it->second.get();
  }
  TStorage *s = FGlobals.at(place.Name);
  if (place.Kind == TPlaceKind::Deref || place.Kind == TPlaceKind::DerefField) return s->Target;
  return s;
}

TValue TMachine::Read(const TRef &ref) {
  const int size = SizeOf(ref.Type);
  std::vector<uint8_t> bytes(size_t(size), 0);
  bool ruled = true;
  for (int k = 0; k < size; ++k) {
    const size_t at = size_t(ref.Offset + k);
    if (at >= ref.S->Bytes.size()) throw std::logic_error("a read beyond a variable");
    if (!ref.S->Defined[at]) throw EUndefined("a variable read before it was written");
    bytes[size_t(k)] = ref.S->Bytes[at];
    ruled = ruled && ref.S->Ruled[at];
  }
  TValue v = FromImage(bytes, ref.Type);
  v.Ruled = ruled && !ref.Open;
  return v;
}

void TMachine::Write(const TRef &ref, const TValue &value) {
  const TValue v = Store(value, ref.Type);
  const std::vector<uint8_t> bytes = ImageBytes(v);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const size_t at = size_t(ref.Offset) + k;
    if (at >= ref.S->Bytes.size()) throw std::logic_error("a write beyond a variable");
    ref.S->Bytes[at] = bytes[k];
    ref.S->Defined[at] = 1;
    ref.S->Ruled[at] = v.Ruled && FTaint == 0;
  }
  if (ref.Open) std::fill(ref.S->Ruled.begin(), ref.S->Ruled.end(), 0);
}

TValue TMachine::ReadPlace(const TPlace &place) {
  if (place.Kind == TPlaceKind::Table) {
    const TTable &t = *FTables.at(place.Name);
    bool open = false;
    const int i = IndexOf(place, int(t.Values.size()), &open);
    TValue v = Store(Eval(t.Values[size_t(i)], TContext::For(t.Type)), t.Type);
    v.Literal = false;
    v.Ruled = v.Ruled && !open;
    return v;
  }
  return Read(Resolve(place));
}

TValue TMachine::Eval(const TExpr &e, TContext context) {
  switch (e.Kind) {
    case TExprKind::Number:
      return LiteralValue(e.Int);
    case TExprKind::Real:
      return ExactReal(e.RealValue, true);
    case TExprKind::Constant:
      return FConstants.at(e.Op);
    case TExprKind::Read:
      return ReadPlace(e.Place.at(0));
    case TExprKind::Negate: {
      // A minus written directly before a number is that negative number.
      const TExpr &a = e.Args.at(0);
      return Negate(Eval(a, context), context, a.Kind == TExprKind::Number && a.Int >= 0 && a.Op != "ord");
    }
    case TExprKind::Not:
      return Complement(Eval(e.Args.at(0), context), context);
    case TExprKind::Binary: {
      const TValue a = Eval(e.Args.at(0), context);
      const TValue b = Eval(e.Args.at(1), context);
      return Binary(e.Op, a, b, context);
    }
    case TExprKind::Compare: {
      const TContext operands = TContext::Condition();
      const TValue a = Eval(e.Args.at(0), operands);
      const TValue b = Eval(e.Args.at(1), operands);
      return Compare(e.Op, a, b, context);
    }
    case TExprKind::Convert: {
      const TType t = *IntegerTypeNamed(e.Op);
      return Convert(Eval(e.Args.at(0), TContext::For(t)), t);
    }
    case TExprKind::ToReal:
      return ToReal(Eval(e.Args.at(0), TContext::None()));
    case TExprKind::Select: {
      static const char *const names[] = {"lo", "hi", "higher", "highest"};
      int index = 0;
      while (index < 4 && e.Op != names[index]) ++index;
      return SelectByte(Eval(e.Args.at(0), context), index);
    }
    case TExprKind::Call:
      return Call(e.Op, e.Args);
    case TExprKind::Bit:
      return BitOf(e, context);
    case TExprKind::TableAddress:
      // What the constant pointer points to: the element itself.
      return ReadPlace(e.Place.at(0));
  }
  throw std::logic_error("unknown expression");
}

namespace {

// An expression of constants alone that the compiler folds to one while it
// reads it: operators and negations of constants. A not (not 252 and 7)
// and a conversion (byte(3)) of a constant are computed when the program
// runs (the optimiser may fold them later), so a bit number written so is
// a computed one.
bool IsConstantExpr(const TExpr &e) {
  switch (e.Kind) {
    case TExprKind::Number:
    case TExprKind::Constant:
      return true;
    case TExprKind::Negate:
    case TExprKind::Binary:
      return std::all_of(e.Args.begin(), e.Args.end(), IsConstantExpr);
    default:
      return false;
  }
}

// A bound of a for loop that is a constant: numbers and constants, with
// operators and negations, and elements of constant tables at such
// indexes.
bool IsConstantBound(const TExpr &e) {
  switch (e.Kind) {
    case TExprKind::Number:
    case TExprKind::Constant:
      return true;
    case TExprKind::Negate:
    case TExprKind::Binary:
      return std::all_of(e.Args.begin(), e.Args.end(), IsConstantBound);
    case TExprKind::Read:
      return e.Place.at(0).Kind == TPlaceKind::Table && IsConstantBound(e.Place[0].Index.at(0));
    default:
      return false;
  }
}

}  // namespace

// A for loop's bound in the loop variable's type t: a constant one is
// worked out as its declaration would be, and one that t does not hold is
// refused (the program is no test); any other is computed for t and stored
// into it, as an assignment stores it.
TValue TMachine::Bound(const TExpr &e, TType t) {
  if (!IsConstantBound(e)) return Store(Eval(e, TContext::For(t)), t);
  const TValue v = Declared(Eval(e, TContext::None()));
  if (v.IsReal()) throw std::logic_error("a real bound of a for loop");
  if (v.Int < Row(t).Low || v.Int > Row(t).High) throw EUndefined("a constant bound the loop variable's type does not hold");
  return Store(v, t);
}

// A bit read: 0 or 1, a byte for a constant bit number (also one written as
// an expression of constants, which the compiler folds); for a computed
// one, (x and (1 shl n)) shr n in the unsigned type of x's width.
TValue TMachine::BitOf(const TExpr &e, TContext) {
  const TValue x = ReadPlace(e.Place.at(0));
  if (x.IsReal()) throw std::logic_error("a bit of a real");
  const int width = 8 * SizeOf(x.Type);
  int64_t n = e.Int;
  bool ruled = x.Ruled;
  if (!e.Args.empty()) {
    const TValue b = Eval(e.Args[0], TContext::None());
    if (b.IsReal()) throw std::logic_error("a real bit number");
    n = b.Int;
    ruled = ruled && b.Ruled;
  }
  if (n < 0 || n >= width) throw EUndefined("a bit number beyond the variable's width");
  const int64_t bit = int64_t((uint64_t(x.Int) >> n) & 1);
  const bool computed = !e.Args.empty() && !IsConstantExpr(e.Args[0]);
  static const TType unsignedOfWidth[] = {tByte, tByte, tWord, tWord, tDword, tDword};
  TValue v = IntValue(computed ? unsignedOfWidth[x.Type] : tByte, bit);
  v.Ruled = ruled;
  return v;
}

// The characters of a string variable (up to its terminating zero) or of a
// literal.
std::string TMachine::TextOf(const TPlace &place, bool &ruled) {
  if (place.Kind == TPlaceKind::Text) return place.Name;
  // A chain in parentheses is cut to the destination as the whole is: the
  // whole, cut, is the same.
  if (place.Kind == TPlaceKind::Chain) {
    std::string text;
    for (const TPlace &p : place.Parts) text += TextOf(p, ruled);
    return text;
  }
  if (place.Kind == TPlaceKind::StringCall) {
    TStorage result;
    Call(place.Name, place.Index, &result);
    return TextOf(result, 0, ruled);
  }
  const TRef ref = Resolve(place);
  return TextOf(*ref.S, ref.Offset, ruled);
}

std::string TMachine::TextOf(const TStorage &s, int offset, bool &ruled) {
  std::string text;
  for (size_t at = size_t(offset);; ++at) {
    if (at >= s.Bytes.size()) throw std::logic_error("a string without its terminating zero");
    if (!s.Defined[at]) throw EUndefined("a string read before it was written");
    ruled = ruled && s.Ruled[at];
    if (s.Bytes[at] == 0) return text;
    text += char(s.Bytes[at]);
  }
}

// A string assignment: the operands joined, cut to the destination's
// length, then the terminating zero. What follows the zero is left open (a
// block copy brings the rest of the source's bytes along).
void TMachine::AssignText(const TStmt &s) {
  bool ruled = true;
  std::string text;
  for (const TPlace &p : s.Target) text += TextOf(p, ruled);
  const TRef ref = Resolve(s.Place.at(0));
  const int capacity = int(ref.S->Bytes.size()) - ref.Offset - 1;
  if (capacity < 0) throw std::logic_error("a string without room");
  if (int(text.size()) > capacity) text.resize(size_t(capacity));
  for (int k = 0; k <= capacity; ++k) {
    const size_t at = size_t(ref.Offset + k);
    if (k <= int(text.size())) {
      ref.S->Bytes[at] = k < int(text.size()) ? uint8_t(text[size_t(k)]) : 0;
      ref.S->Defined[at] = 1;
      ref.S->Ruled[at] = ruled && FTaint == 0;
    } else {
      ref.S->Defined[at] = 0;
    }
  }
}

// The argument of a var parameter of a string, record or array type: the
// place of a variable of that type; for a string, also a literal or a chain
// (the caller's buffer as large as the parameter holds it, cut to it).
void TMachine::StructuredArgument(TFrame &frame, const TParam &p, const TExpr &a) {
  if (a.Kind != TExprKind::Read || a.Place.empty()) throw std::logic_error("a var argument that is not a place");
  const TVarDecl decl{p.Name, p.Shape, p.Type, p.Record, p.Count, TRole::Data};
  frame.ByRefDecls[p.Name] = decl;
  const bool text = a.Place.size() > 1 || a.Place[0].Kind == TPlaceKind::Text;
  if (!text) {
    frame.ByRef[p.Name] = Resolve(a.Place[0]);
    return;
  }
  if (p.Shape != TShape::String) throw std::logic_error("a string for a var parameter of another type");
  bool ruled = true;
  std::string value;
  for (const TPlace &part : a.Place) value += TextOf(part, ruled);
  if (a.Place.size() == 1 && int(value.size()) > p.Count) throw std::logic_error("a literal longer than its parameter");
  value.resize(std::min(value.size(), size_t(p.Count)));
  auto buffer = std::make_unique<TStorage>(p.Count + 1);
  for (size_t k = 0; k <= value.size(); ++k) {
    buffer->Bytes[k] = k < value.size() ? uint8_t(value[k]) : 0;
    buffer->Defined[k] = 1;
    buffer->Ruled[k] = ruled && FTaint == 0;
  }
  frame.ByRef[p.Name] = {buffer.get(), 0, tByte};
  frame.Own["?" + p.Name] = std::move(buffer);
}

TValue TMachine::Call(const std::string &name, const std::vector<TExpr> &args, TStorage *text) {
  const TRoutine &r = *FRoutines.at(name);
  if (args.size() != r.Params.size()) throw std::logic_error("wrong argument count for " + name);
  if (FFrames.size() > 16) throw std::logic_error("calls nested too deep");
  TFrame frame;
  frame.Routine = &r;
  for (size_t k = 0; k < args.size(); ++k) {
    const TParam &p = r.Params[k];
    if (p.ByRef && p.Shape != TShape::Scalar) {
      StructuredArgument(frame, p, args[k]);
    } else if (p.ByRef) {
      const TExpr &a = args[k];
      if (a.Kind != TExprKind::Read) throw std::logic_error("a var argument that is not a place");
      frame.ByRef[p.Name] = Resolve(a.Place.at(0));
      if (frame.ByRef[p.Name].Type != p.Type) throw std::logic_error("a var argument of another type");
    } else {
      auto s = std::make_unique<TStorage>(SizeOf(p.Type));
      const TValue v = Eval(args[k], TContext::For(p.Type));
      frame.Own[p.Name] = std::move(s);
      frame.OwnTypes[p.Name] = p.Type;
      Write({frame.Own[p.Name].get(), 0, p.Type}, v);
    }
  }
  for (const TVarDecl &l : r.Locals) {
    frame.Own[l.Name] = std::make_unique<TStorage>(SizeOfVar(P, l));
    frame.OwnTypes[l.Name] = l.Type;
    frame.OwnDecls[l.Name] = &l;
  }
  if (r.IsFunction) {
    frame.Own["result"] = std::make_unique<TStorage>(r.ResultChars > 0 ? r.ResultChars + 1 : SizeOf(r.Result));
    frame.OwnTypes["result"] = r.ResultChars > 0 ? tByte : r.Result;
  }
  FFrames.push_back(&frame);
  Exec(r.Body);
  FFrames.pop_back();
  if (r.ResultChars > 0) {
    if (!text) throw std::logic_error("a string function called for a number: " + name);
    *text = *frame.Own["result"];
    return {};
  }
  if (!r.IsFunction) return {};
  TValue v = Read({frame.Own["result"].get(), 0, r.Result});
  v.Literal = false;
  return v;
}

void TMachine::Exec(const std::vector<TStmt> &stmts) {
  for (const TStmt &s : stmts) Exec(s);
}

void TMachine::CollectWrites(const std::vector<TStmt> &stmts, std::set<TStorage *> &out,
                             const std::function<TStorage *(const TPlace &)> &base, int depth) {
  if (depth > 16) return;
  for (const TStmt &s : stmts) {
    for (const TPlace &p : s.Place)
      if (TStorage *b = base(p)) out.insert(b);
    if (s.Kind == TStmtKind::Register) out.insert(FGlobals.at("vwork"));
    if (s.Kind == TStmtKind::Call) {
      const TRoutine &r = *FRoutines.at(s.Name);
      std::map<std::string, TStorage *> params;
      for (size_t k = 0; k < r.Params.size() && k < s.Exprs.size(); ++k) {
        // A string literal or chain for a var parameter lives in a buffer
        // of the call's own.
        const std::vector<TPlace> &places = s.Exprs[k].Place;
        const bool text = places.size() != 1 || places[0].Kind == TPlaceKind::Text;
        if (r.Params[k].ByRef && s.Exprs[k].Kind == TExprKind::Read)
          params[r.Params[k].Name] = text ? nullptr : base(places[0]);
      }
      std::set<std::string> own;
      for (const TParam &p : r.Params) own.insert(p.Name);
      for (const TVarDecl &l : r.Locals) own.insert(l.Name);
      own.insert("result");
      CollectWrites(
          r.Body, out,
          [&](const TPlace &p) -> TStorage * {
            if (auto it = params.find(p.Name); it != params.end()) return it->second;
            if (own.count(p.Name)) return nullptr;
            TStorage *g = FGlobals.at(p.Name);
            return p.Kind == TPlaceKind::Deref || p.Kind == TPlaceKind::DerefField ? g->Target : g;
          },
          depth + 1);
    }
    CollectWrites(s.Body, out, base, depth);
    CollectWrites(s.Else, out, base, depth);
    for (const TCaseArm &a : s.Arms) CollectWrites(a.Body, out, base, depth);
  }
}

// Runs a branch, loop or case; when its decision is not ruled, whatever it
// may write is not ruled either, whichever way it went.
void TMachine::Region(const TValue &decision, const std::function<void()> &run,
                      const std::vector<const std::vector<TStmt> *> &parts, const TPlace *counter) {
  if (decision.Ruled) {
    run();
    return;
  }
  ++FTaint;
  run();
  --FTaint;
  std::set<TStorage *> written;
  auto base = [this](const TPlace &p) { return BaseOf(p); };
  for (const std::vector<TStmt> *part : parts) CollectWrites(*part, written, base, 0);
  if (counter) written.insert(BaseOf(*counter));
  for (TStorage *s : written)
    if (s) std::fill(s->Ruled.begin(), s->Ruled.end(), 0);
}

void TMachine::Exec(const TStmt &s) {
  // Left as it stands when a problem unwinds the run: it names the culprit.
  FRunning.push_back(&s);
  Run(s);
  FRunning.pop_back();
}

void TMachine::Run(const TStmt &s) {
  if (++FSteps > MaxSteps) throw EUndefined("the program runs too long");
  switch (s.Kind) {
    case TStmtKind::Assign: {
      const TRef ref = Resolve(s.Place.at(0));
      Write(ref, Eval(s.Exprs.at(0), TContext::For(ref.Type)));
      return;
    }
    case TStmtKind::If: {
      const TValue c = Test(s.Exprs.at(0));
      Region(c, [&] { Exec(Holds(c) ? s.Body : s.Else); }, {&s.Body, &s.Else}, nullptr);
      return;
    }
    case TStmtKind::Case: {
      const TValue selector = Condition(s.Exprs.at(0));
      if (selector.IsReal()) throw std::logic_error("a real case selector");
      std::vector<const std::vector<TStmt> *> parts{&s.Else};
      const std::vector<TStmt> *chosen = &s.Else;
      for (const TCaseArm &a : s.Arms) {
        parts.push_back(&a.Body);
        for (int64_t label : a.Labels)
          if (chosen == &s.Else && Fit(label, selector.Type) == selector.Int) chosen = &a.Body;
      }
      Region(selector, [&] { Exec(*chosen); }, parts, nullptr);
      return;
    }
    case TStmtKind::For: {
      const TRef v = Resolve(s.Place.at(0));
      Write(v, Bound(s.Exprs.at(0), v.Type));
      const TValue start = Read(v);
      const TValue firstLimit = Bound(s.Exprs.at(1), v.Type);
      TValue decision = firstLimit;
      decision.Ruled = start.Ruled && firstLimit.Ruled;
      Region(
          decision,
          [&] {
            for (int pass = 0;; ++pass) {
              if (pass > MaxLoopPasses) throw EUndefined("a for loop runs away");
              const TValue limit = Bound(s.Exprs.at(1), v.Type);
              const TValue now = Read(v);
              if (s.Down ? now.Int < limit.Int : now.Int > limit.Int) break;
              Exec(s.Body);
              if (Read(v).Int == limit.Int) break;
              Write(v, IntValue(v.Type, Read(v).Int + (s.Down ? -1 : 1)));
            }
          },
          {&s.Body}, &s.Place[0]);
      return;
    }
    case TStmtKind::While:
    case TStmtKind::Repeat: {
      const TRef k = Resolve(s.Place.at(0));
      Write(k, IntValue(k.Type, 0));
      const bool isWhile = s.Kind == TStmtKind::While;
      // The loop's decisions are ruled when its extra condition is, at
      // every pass; a pass that meets one that is not marks the loop.
      bool ruled = true;
      auto extra = [&](bool whenNone) {
        if (s.Exprs.empty()) return whenNone;
        const TValue c = Test(s.Exprs[0]);
        ruled = ruled && c.Ruled;
        return Holds(c);
      };
      for (int pass = 0;; ++pass) {
        if (pass > MaxLoopPasses) throw EUndefined("a loop runs away");
        if (isWhile) {
          if (!(Read(k).Int < s.Count) || !extra(true)) break;
          if (!ruled) ++FTaint;
          Exec(s.Body);
          if (!ruled) --FTaint;
          Write(k, IntValue(k.Type, Read(k).Int + 1));
        } else {
          if (!ruled) ++FTaint;
          Exec(s.Body);
          Write(k, IntValue(k.Type, Read(k).Int + 1));
          if (!ruled) --FTaint;
          if (Read(k).Int >= s.Count || extra(false)) break;
        }
      }
      if (!ruled) {
        TValue unruled;
        unruled.Ruled = false;
        Region(unruled, [] {}, {&s.Body}, &s.Place[0]);
      }
      return;
    }
    case TStmtKind::Call:
      Call(s.Name, s.Exprs);
      return;
    case TStmtKind::ChangeBit: {
      const TRef ref = Resolve(s.Place.at(0));
      const TValue x = Read(ref);
      const TValue n = Eval(s.Exprs.at(0), TContext::None());
      if (x.IsReal() || n.IsReal()) throw std::logic_error("setbit or clearbit of a real");
      if (n.Int < 0 || n.Int >= 8 * SizeOf(x.Type)) throw EUndefined("a bit number beyond the variable's width");
      const uint64_t mask = uint64_t(1) << n.Int;
      const uint64_t bits = s.Name == "setbit" ? uint64_t(x.Int) | mask : uint64_t(x.Int) & ~mask;
      TValue v = IntValue(x.Type, Fit(int64_t(bits), x.Type));
      v.Ruled = x.Ruled && n.Ruled;
      Write(ref, v);
      return;
    }
    case TStmtKind::Step: {
      const TRef ref = Resolve(s.Place.at(0));
      const TValue x = Read(ref);
      if (x.IsReal()) throw std::logic_error("inc or dec of a real");
      TValue v = IntValue(x.Type, Fit(x.Int + (s.Name == "inc" ? 1 : -1), x.Type));
      v.Ruled = x.Ruled;
      Write(ref, v);
      return;
    }
    case TStmtKind::RowCopy: {
      const TPlace &from = s.Target.at(0);
      const TTable &t = *FTables.at(from.Name);
      if (t.Columns <= 0) throw std::logic_error("a row of a table without rows");
      bool open = false;
      const int row = IndexOf(from, int(t.Values.size()) / t.Columns, &open);
      TStorage *to = FGlobals.at(s.Place.at(0).Name);
      for (int k = 0; k < t.Columns; ++k) {
        TValue v = Store(Eval(t.Values[size_t(row * t.Columns + k)], TContext::For(t.Type)), t.Type);
        v.Literal = false;
        v.Ruled = v.Ruled && !open;
        Write({to, k * SizeOf(t.Type), t.Type}, v);
      }
      return;
    }
    case TStmtKind::Text:
      AssignText(s);
      return;
    case TStmtKind::Asm:
      RunAsm(s);
      return;
    case TStmtKind::Delay: {
      const TRef ref = Resolve(s.Place.at(0));
      Write(ref, Eval(s.Exprs.at(0), TContext::For(ref.Type)));
      // The checks build for an 8 MHz clock: 2 instruction cycles a microsecond.
      FDelays.push_back(int64_t(s.Count) * (s.Name == "delay_ms" ? 2000 : 2));
      return;
    }
    case TStmtKind::PointTo: {
      TStorage *p = FGlobals.at(s.Place.at(0).Name);
      const TPlace &target = s.Target.at(0);
      TRef ref;
      if (target.Kind == TPlaceKind::Variable) {
        ref = {FGlobals.at(target.Name), 0, tByte};
      } else if (target.Kind == TPlaceKind::Element) {
        const TVarDecl &d = Decl(target.Name);
        bool open = false;
        const int element = IndexOf(target, d.Count, &open) * ElementSize(d);
        ref = {FGlobals.at(target.Name), element, d.Type, open};
      } else {
        throw std::logic_error("a pointer to an unexpected place");
      }
      p->Target = ref.S;
      p->TargetOffset = ref.Offset;
      p->TargetOpen = ref.Open;
      return;
    }
    case TStmtKind::Register: {
      const TRef work = Resolve({TPlaceKind::Variable, "vwork", {}, {}, {}});
      for (int k = 0; k < s.Count; ++k)
        Write(work, Binary("+", Binary("*", Read(work), LiteralValue(7), TContext::For(tWord)), LiteralValue(1),
                           TContext::For(tWord)));
      if (s.Check == rcTimer1Twice || s.Check == rcTimer0Written) {
        TStorage *opaque = FGlobals.at("vopq");
        opaque->Defined[0] = 1;
        opaque->Ruled[0] = 0;
      }
      const TRef dest = Resolve(s.Place.at(0));
      // The reading differs from what was written (or read) before: the
      // comparison holds.
      Write(dest, Compare("<>", LiteralValue(1), LiteralValue(0), TContext::For(dest.Type)));
      return;
    }
  }
}

// An asm block on the bytes of variables, with W beside them. A byte or W
// read before it was written makes the program invalid; a result is ruled
// when what it was computed from is. A skip decided by a bit that is not
// ruled leaves the byte of the instruction it guards open (that
// instruction reads it, so it is defined either way).
void TMachine::RunAsm(const TStmt &s) {
  struct TByte {
    uint8_t Value = 0;
    bool Defined = false, Ruled = true;
  };
  TByte w;
  auto at = [&](const std::string &name, int offset) {
    const TRef ref = Resolve({TPlaceKind::Variable, name, {}, {}, {}});
    const size_t k = size_t(ref.Offset + offset);
    if (offset < 0 || k >= ref.S->Bytes.size()) throw std::logic_error("an asm line beyond " + name);
    return std::pair<TStorage *, size_t>(ref.S, k);
  };
  auto get = [&](const std::string &name, int offset) {
    const auto [st, k] = at(name, offset);
    if (!st->Defined[k]) throw EUndefined("an asm line reads a byte before it was written");
    return TByte{st->Bytes[k], true, st->Ruled[k] != 0};
  };
  auto put = [&](const std::string &name, int offset, TByte b) {
    const auto [st, k] = at(name, offset);
    st->Bytes[k] = b.Value;
    st->Defined[k] = 1;
    st->Ruled[k] = b.Ruled && FTaint == 0;
  };
  auto needW = [&]() {
    if (!w.Defined) throw EUndefined("an asm line reads W before it was set");
    return w;
  };
  bool skip = false, openNext = false;
  for (const TAsmLine &l : s.Asm) {
    const bool skipped = skip, open = openNext;
    skip = openNext = false;
    TByte result;
    bool toByte = !l.ToW, writes = true;
    if (l.Op == "movlw") {
      result = {uint8_t(l.Value), true, true};
      toByte = false;
    } else if (l.Op == "movwf") {
      result = needW();
    } else if (l.Op == "clrf") {
      result = {0, true, true};
    } else if (l.Op == "movff") {
      const TByte b = get(l.Name, l.Offset);
      put(l.Name2, l.Offset2, b);
      // PIC16 writes it as movf and movwf: W is nothing to rely on behind it.
      w = TByte{};
      continue;
    } else if (l.Op == "btfsc" || l.Op == "btfss") {
      const TByte b = get(l.Name, l.Offset);
      const bool set = (b.Value >> l.Value) & 1;
      skip = l.Op == "btfsc" ? !set : set;
      openNext = !b.Ruled;
      continue;
    } else {
      const TByte f = get(l.Name, l.Offset);
      const bool ruled = f.Ruled;
      auto withW = [&](uint8_t v) {
        const TByte x = needW();
        return TByte{v, true, ruled && x.Ruled};
      };
      const uint8_t x = w.Value;
      if (l.Op == "movf") result = f;
      else if (l.Op == "incf") result = {uint8_t(f.Value + 1), true, ruled};
      else if (l.Op == "decf") result = {uint8_t(f.Value - 1), true, ruled};
      else if (l.Op == "comf") result = {uint8_t(~f.Value), true, ruled};
      else if (l.Op == "swapf") result = {uint8_t((f.Value >> 4) | (f.Value << 4)), true, ruled};
      else if (l.Op == "addwf") result = withW(uint8_t(f.Value + x));
      else if (l.Op == "subwf") result = withW(uint8_t(f.Value - x));
      else if (l.Op == "andwf") result = withW(uint8_t(f.Value & x));
      else if (l.Op == "iorwf") result = withW(uint8_t(f.Value | x));
      else if (l.Op == "xorwf") result = withW(uint8_t(f.Value ^ x));
      else if (l.Op == "bsf") result = {uint8_t(f.Value | (1 << l.Value)), true, ruled};
      else if (l.Op == "bcf") result = {uint8_t(f.Value & ~(1 << l.Value)), true, ruled};
      else throw std::logic_error("an asm line of an unknown instruction " + l.Op);
      writes = l.Op != "movf" || l.ToW;
    }
    if (skipped) {
      // Not run: what it would have written keeps its value, open when the
      // skip was.
      if (open && toByte) {
        const auto [st, k] = at(l.Name, l.Offset);
        st->Ruled[k] = 0;
      }
      if (open && !toByte) w.Ruled = false;
      continue;
    }
    if (open) result.Ruled = false;
    if (!writes) continue;
    if (toByte)
      put(l.Name, l.Offset, result);
    else
      w = result;
  }
}

TEvaluation TMachine::Run() {
  TEvaluation result;
  try {
    Exec(P.Prologue);
    if (P.HasIsr) {
      // The interrupt's values must not depend on how often it ran.
      Exec(P.Isr);
      std::map<std::string, std::vector<uint8_t>> first;
      for (const TVarDecl &v : P.Globals)
        if (v.Role == TRole::IsrData) first[v.Name] = FGlobals.at(v.Name)->Bytes;
      Exec(P.Isr);
      for (const auto &[name, bytes] : first)
        if (FGlobals.at(name)->Bytes != bytes) throw EUndefined("the interrupt's values change from run to run");
    }
    Exec(P.Body);
  } catch (const EUndefined &e) {
    result.Problem = e.what();
    result.Culprit = FRunning.empty() ? nullptr : FRunning.back();
    result.Steps = FSteps;
    return result;
  }
  const TVarDecl *firstAbsolute = nullptr;
  for (const TVarDecl &v : P.Globals) {
    const bool compared = v.Role == TRole::Data || v.Role == TRole::Input || v.Role == TRole::Index ||
                          v.Role == TRole::Counter || v.Role == TRole::Work || v.Role == TRole::IsrInput ||
                          v.Role == TRole::IsrIndex || v.Role == TRole::IsrData || v.Role == TRole::Guard ||
                          v.Role == TRole::Ballast;
    if (!compared || v.Shape == TShape::Pointer || v.Shape == TShape::RecordPointer) continue;
    // An absolute alias shares its base's bytes: they are compared once.
    if (v.Absolute && firstAbsolute && firstAbsolute != &v) continue;
    if (v.Absolute) firstAbsolute = &v;
    const TStorage &s = *FGlobals.at(v.Name);
    auto add = [&](const std::string &path, int offset, TType type) {
      bool defined = true, ruled = true;
      std::vector<uint8_t> bytes;
      for (int k = 0; k < SizeOf(type); ++k) {
        defined = defined && s.Defined[size_t(offset + k)];
        ruled = ruled && s.Ruled[size_t(offset + k)];
        bytes.push_back(s.Bytes[size_t(offset + k)]);
      }
      if (!defined) return;
      TCell c;
      c.Variable = v.Name;
      c.Path = path;
      c.Offset = offset;
      c.Type = type;
      c.Value = FromImage(bytes, type);
      c.Value.Ruled = ruled;
      c.Isr = v.Role == TRole::IsrData;
      result.Cells.push_back(c);
    };
    auto fields = [&](const std::string &prefix, int base) {
      int offset = 0;
      for (const auto &[name, t] : P.Records.at(size_t(v.Record)).Fields) {
        add(prefix + "." + name, base + offset, t);
        offset += SizeOf(t);
      }
    };
    switch (v.Shape) {
      case TShape::Scalar:
        add(v.Name, 0, v.Type);
        break;
      case TShape::Array:
        for (int i = 0; i < v.Count; ++i) add(v.Name + "[" + std::to_string(i) + "]", i * SizeOf(v.Type), v.Type);
        break;
      case TShape::Record:
        fields(v.Name, 0);
        break;
      case TShape::RecordArray:
        for (int i = 0; i < v.Count; ++i) fields(v.Name + "[" + std::to_string(i) + "]", i * ElementSize(v));
        break;
      case TShape::String:
        // The characters and the terminating zero.
        for (int i = 0; i <= v.Count && s.Defined[size_t(i)]; ++i) {
          add(v.Name + "[" + std::to_string(i) + "]", i, tByte);
          if (s.Bytes[size_t(i)] == 0) break;
        }
        break;
      default:
        break;
    }
  }
  result.Valid = true;
  result.Steps = FSteps;
  result.Delays = FDelays;
  return result;
}

}  // namespace

TEvaluation Evaluate(const TProgram &program) {
  try {
    TMachine machine(program);
    return machine.Run();
  } catch (const std::exception &e) {
    // A tree the generator should not have made (a fault of the test).
    TEvaluation result;
    result.Problem = std::string("not a program of the generator: ") + e.what();
    return result;
  }
}

}  // namespace randomprog
