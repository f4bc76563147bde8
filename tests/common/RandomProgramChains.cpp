// Chains of string concatenations in random programs (see AddChains in
// RandomProgram.h): a pass over a generated program that adds string
// functions, strings of their own and runs of string assignments, and the
// model of the RAM such an assignment takes for its temporaries.
//
// The pass draws from a random stream of its own, so the rest of a seed's
// program is the one the generator drew. What it writes keeps to what the
// language allows: a lone string, literal or function result fits its
// destination (a copy into a shorter string is refused, "Too many
// characters" or "Incompatible types"); a chain joined from literals alone
// is folded into one literal when the program is compiled, and then fits
// too; a chain of more parts may be longer than its destination, which
// holds what fits. Functions write nothing but their result and locals.
// Calls keep to the PIC16's return stack as the generator's routines do: a
// string function calls nothing (the library's strcat2 aside), and a
// routine calls one only where that makes its nesting no deeper, or where
// no interrupt takes its share of the stack.
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "RandomProgram.h"

namespace randomprog {

namespace {

TPlace PlaceNamed(TPlaceKind kind, const std::string &name) {
  TPlace p;
  p.Kind = kind;
  p.Name = name;
  return p;
}

TExpr NumberOf(int64_t v) {
  TExpr e;
  e.Kind = TExprKind::Number;
  e.Int = v;
  return e;
}

TStmt TextOf(const TPlace &dest, std::vector<TPlace> parts) {
  TStmt s;
  s.Kind = TStmtKind::Text;
  s.Place.push_back(dest);
  s.Target = std::move(parts);
  return s;
}

// A part that the compiler folds into a literal: a literal, or a chain in
// parentheses of such parts.
bool FoldsToLiteral(const TPlace &p) {
  if (p.Kind == TPlaceKind::Text) return true;
  if (p.Kind != TPlaceKind::Chain) return false;
  return std::all_of(p.Parts.begin(), p.Parts.end(), FoldsToLiteral);
}

int LiteralLength(const TPlace &p) {
  if (p.Kind == TPlaceKind::Text) return int(p.Name.size());
  int n = 0;
  for (const TPlace &q : p.Parts) n += LiteralLength(q);
  return n;
}

// Cuts the literals of parts that fold to one literal to `room` characters
// in all.
void CutLiterals(std::vector<TPlace> &parts, int room) {
  for (TPlace &p : parts) {
    if (p.Kind == TPlaceKind::Text) {
      if (int(p.Name.size()) > room) p.Name.resize(size_t(std::max(room, 0)));
      room -= int(p.Name.size());
    } else if (p.Kind == TPlaceKind::Chain) {
      CutLiterals(p.Parts, room);
      room -= LiteralLength(p);
    }
  }
}

// A string variable a statement may read or write.
struct TStringVar {
  std::string Name;
  int Chars = 0;
};

class TChainGenerator {
public:
  TChainGenerator(TProgram &program, const TFeatures &features, const TDevice &pic16, uint64_t stream)
      : P(program), F(features), FRandom(stream * 0xD1342543DE82EF95ULL + 0x2545F4914F6CDD1DULL),
        FSmallRam(pic16.RamBytes < 300), FSmallRom(pic16.RomWords <= 2048), FRamBytes(pic16.RamBytes) {}
  // True when chains were drawn.
  bool Run();

private:
  TProgram &P;
  const TFeatures &F;
  std::mt19937_64 FRandom;
  bool FSmallRam, FSmallRom;
  int FRamBytes;
  std::vector<TStringVar> FGlobals;      // string globals, the program's and ours
  std::vector<const TRoutine *> FFunctions;  // the string functions
  int FSmaller = 0;  // each draw that did not fit below 100h makes the next one smaller

  int Below(int n) { return n <= 1 ? 0 : int(FRandom() % uint64_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  std::string Letters(int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text += char('a' + Below(26));
    return text;
  }

  void Strings();
  void Functions();
  void Runs();
  TPlace Part(const std::vector<TStringVar> &readable, int chars, bool calls, bool first, int depth);
  TStmt Assignment(const TStringVar &dest, const std::vector<TStringVar> &readable, bool calls);
  std::map<std::string, int> Levels() const;
};

// Strings of their own, between guard bytes, filled to their length or not.
void TChainGenerator::Strings() {
  for (const TVarDecl &v : P.Globals)
    if (v.Shape == TShape::String && v.Role == TRole::Data) FGlobals.push_back({v.Name, v.Count});
  static const int capacities[] = {1, 2, 4, 6, 8, 10, 12, 16, 24};
  const int count = 1 + Below(2);
  for (int k = 0; k < count; ++k) {
    const int chars = capacities[Below(FSmallRam || FSmaller > 0 ? 6 - 2 * FSmaller : int(std::size(capacities)))];
    const std::string n = std::to_string(k);
    P.Globals.push_back({"vcg" + std::to_string(2 * k), TShape::Scalar, tByte, -1, 0, TRole::Guard});
    P.Globals.push_back({"vcs" + n, TShape::String, tByte, -1, chars, TRole::Data});
    P.Globals.push_back({"vcg" + std::to_string(2 * k + 1), TShape::Scalar, tByte, -1, 0, TRole::Guard});
    for (int g : {2 * k, 2 * k + 1}) {
      TStmt guard;
      guard.Place.push_back(PlaceNamed(TPlaceKind::Variable, "vcg" + std::to_string(g)));
      guard.Exprs.push_back(NumberOf(0xA5));
      P.Prologue.push_back(guard);
    }
    // Filled to its length, or not.
    const int length = Chance(50) ? chars : Below(chars + 1);
    P.Prologue.push_back(TextOf(PlaceNamed(TPlaceKind::Variable, "vcs" + n), {PlaceNamed(TPlaceKind::Text, Letters(length))}));
    FGlobals.push_back({"vcs" + n, chars});
  }
}

// The string functions, first among the routines (they call none): the
// result joined from literals, the strings and a local string of their
// own, then (or not) joined to itself or a part, by the parameter's value.
void TChainGenerator::Functions() {
  const int count = FSmallRom ? 1 : 1 + Below(2);
  std::vector<TRoutine> functions;
  for (int k = 0; k < count; ++k) {
    TRoutine r;
    r.Name = "fs" + std::to_string(k);
    r.IsFunction = true;
    r.ResultChars = 1 + Below(FSmallRam || FSmaller > 0 ? 8 - 2 * FSmaller : 14);
    r.Params.push_back({"k", tByte, false});
    std::vector<TStringVar> readable = FGlobals;
    if (Chance(40)) {
      const int chars = 1 + Below(10);
      r.Locals.push_back({"lcs", TShape::String, tByte, -1, chars, TRole::Data});
      r.Body.push_back(TextOf(PlaceNamed(TPlaceKind::Variable, "lcs"), {PlaceNamed(TPlaceKind::Text, Letters(Below(chars + 1)))}));
      readable.push_back({"lcs", chars});
    }
    const TStringVar result{"result", r.ResultChars};
    r.Body.push_back(Assignment(result, readable, false));
    // The result as a part of its own next value, whatever k is, or by k.
    std::vector<TStringVar> withResult = readable;
    withResult.push_back(result);
    if (Chance(50)) {
      TStmt again = Assignment(result, withResult, false);
      if (Chance(50)) {
        TStmt test;
        test.Kind = TStmtKind::If;
        TExpr k;
        k.Kind = TExprKind::Read;
        k.Place.push_back(PlaceNamed(TPlaceKind::Variable, "k"));
        TExpr compare;
        compare.Kind = TExprKind::Compare;
        compare.Op = ">";
        compare.Args = {k, NumberOf(Below(3))};
        test.Exprs.push_back(compare);
        test.Body.push_back(again);
        again = test;
      }
      r.Body.push_back(again);
    }
    functions.push_back(std::move(r));
  }
  P.Routines.insert(P.Routines.begin(), functions.begin(), functions.end());
  for (int k = 0; k < count; ++k) FFunctions.push_back(&P.Routines[size_t(k)]);
}

// How deep each routine nests (1: it calls none), the main line's blocks
// ("pb") and the string functions as the generator's routines count them.
std::map<std::string, int> TChainGenerator::Levels() const {
  std::map<std::string, int> levels;
  std::function<void(const TExpr &, std::set<std::string> &)> exprCalls = [&](const TExpr &e, std::set<std::string> &out) {
    if (e.Kind == TExprKind::Call) out.insert(e.Op);
    for (const TExpr &a : e.Args) exprCalls(a, out);
    for (const TPlace &p : e.Place)
      for (const TExpr &i : p.Index) exprCalls(i, out);
  };
  std::function<void(const TPlace &, std::set<std::string> &)> partCalls = [&](const TPlace &p, std::set<std::string> &out) {
    if (p.Kind == TPlaceKind::StringCall) out.insert(p.Name);
    for (const TPlace &q : p.Parts) partCalls(q, out);
  };
  std::function<void(const std::vector<TStmt> &, std::set<std::string> &)> calls = [&](const std::vector<TStmt> &body,
                                                                                      std::set<std::string> &out) {
    for (const TStmt &s : body) {
      if (s.Kind == TStmtKind::Call) out.insert(s.Name);
      for (const TExpr &e : s.Exprs) exprCalls(e, out);
      for (const TPlace &p : s.Target) partCalls(p, out);
      calls(s.Body, out);
      calls(s.Else, out);
      for (const TCaseArm &a : s.Arms) calls(a.Body, out);
    }
  };
  for (const TRoutine &r : P.Routines) {
    std::set<std::string> called;
    calls(r.Body, called);
    int level = 1;
    for (const std::string &name : called) level = std::max(level, 1 + levels[name]);
    levels[r.Name] = level;
  }
  return levels;
}

// A part of a chain: a string, a literal (of any length, empty too), a
// string function's result, a chain in parentheses (not inside another).
TPlace TChainGenerator::Part(const std::vector<TStringVar> &readable, int chars, bool calls, bool first, int depth) {
  const int choice = Below(100);
  if (calls && !FFunctions.empty() && choice < (first ? 35 : 15)) {
    TPlace call = PlaceNamed(TPlaceKind::StringCall, FFunctions[size_t(Below(int(FFunctions.size())))]->Name);
    call.Index.push_back(NumberOf(Below(4)));
    return call;
  }
  if (depth == 0 && choice < (first ? 50 : 25)) {
    TPlace chain;
    chain.Kind = TPlaceKind::Chain;
    const int parts = 2 + Below(2);
    for (int k = 0; k < parts; ++k) chain.Parts.push_back(Part(readable, chars, calls, k == 0, depth + 1));
    return chain;
  }
  if (!readable.empty() && choice < 75) return PlaceNamed(TPlaceKind::Variable, readable[size_t(Below(int(readable.size())))].Name);
  // Longer than the destination holds, as long, or shorter (most are
  // short: a literal joined takes a copy).
  const int length = Chance(15) ? chars + 1 + Below(3) : Chance(20) ? chars : Below(std::min(chars, 6) + 1);
  return PlaceNamed(TPlaceKind::Text, Letters(length));
}

TStmt TChainGenerator::Assignment(const TStringVar &dest, const std::vector<TStringVar> &readable, bool calls) {
  const TPlace place = PlaceNamed(TPlaceKind::Variable, dest.Name);
  if (Chance(15)) {
    // A lone value: a string, literal or result that fits, or a chain.
    std::vector<TPlace> fitting;
    for (const TStringVar &v : readable)
      if (v.Chars <= dest.Chars) fitting.push_back(PlaceNamed(TPlaceKind::Variable, v.Name));
    if (calls)
      for (const TRoutine *f : FFunctions)
        if (f->ResultChars <= dest.Chars) {
          TPlace call = PlaceNamed(TPlaceKind::StringCall, f->Name);
          call.Index.push_back(NumberOf(Below(4)));
          fitting.push_back(call);
        }
    fitting.push_back(PlaceNamed(TPlaceKind::Text, Letters(Below(dest.Chars + 1))));
    return TextOf(place, {fitting[size_t(Below(int(fitting.size())))]});
  }
  std::vector<TPlace> parts;
  const int count = 2 + Below(Chance(25) && FSmaller == 0 && !FSmallRom ? 4 : 2 - std::min(FSmaller, 1));
  for (int k = 0; k < count; ++k) parts.push_back(Part(readable, dest.Chars, calls, k == 0, 0));
  // Literals alone are one literal when compiled: it must fit.
  if (std::all_of(parts.begin(), parts.end(), FoldsToLiteral)) CutLiterals(parts, dest.Chars);
  return TextOf(place, parts);
}

// Runs of one to four string assignments: in blocks of the main line, in
// procedures (globals and their own strings) and in functions (their own
// strings only), after the statements that give their locals a value.
void TChainGenerator::Runs() {
  const std::map<std::string, int> levels = Levels();
  struct TSite {
    std::vector<TStmt> *Body;
    size_t Lowest, Highest;  // where a run may go
    std::vector<TStringVar> Dests, Readable;
    bool Calls;
  };
  std::vector<TSite> sites;
  sites.push_back({&P.Body, 0, P.Body.size(), FGlobals, FGlobals, true});
  for (TRoutine &r : P.Routines) {
    if (r.ResultChars > 0) continue;
    std::vector<TStringVar> own;
    for (const TVarDecl &l : r.Locals)
      if (l.Shape == TShape::String) own.push_back({l.Name, l.Count});
    const bool block = r.Name.rfind("pb", 0) == 0;
    // The locals' first values lead the body.
    size_t inits = 0;
    auto local = [&](const TStmt &st) {
      if (st.Place.empty()) return false;
      return std::any_of(r.Locals.begin(), r.Locals.end(), [&](const TVarDecl &l) { return l.Name == st.Place[0].Name; });
    };
    while (!block && inits < r.Body.size() && local(r.Body[inits])) ++inits;
    const size_t last = r.IsFunction && !r.Body.empty() ? r.Body.size() - 1 : r.Body.size();
    std::vector<TStringVar> readable = FGlobals;
    readable.insert(readable.end(), own.begin(), own.end());
    std::vector<TStringVar> dests = r.IsFunction ? own : readable;
    if (dests.empty() || inits > last) continue;
    const auto level = levels.find(r.Name);
    const bool calls = block || !P.HasIsr || (level != levels.end() && level->second >= 2);
    sites.push_back({&r.Body, block ? 0 : inits, last, dests, readable, calls});
  }
  // A device of 2K words of ROM takes fewer (the program fills most of it).
  const int runs = FSmallRom ? 1 : 1 + Below(FSmaller > 0 ? 2 : 4);
  for (int k = 0; k < runs && !sites.empty(); ++k) {
    TSite &site = sites[size_t(Below(int(sites.size())))];
    if (site.Dests.empty()) continue;
    const size_t at = site.Lowest + size_t(Below(int(site.Highest - site.Lowest + 1)));
    std::vector<TStmt> run;
    const int length = 1 + Below(FSmallRom ? 2 : 4);
    for (int n = 0; n < length; ++n)
      run.push_back(Assignment(site.Dests[size_t(Below(int(site.Dests.size())))], site.Readable, site.Calls));
    site.Body->insert(site.Body->begin() + long(at), run.begin(), run.end());
    // The sites after the insertion point of this body move up.
    for (TSite &other : sites)
      if (other.Body == site.Body) {
        if (other.Highest >= at) other.Highest += run.size();
        if (other.Lowest > at) other.Lowest += run.size();
      }
  }
}

// What a PIC16 build reaches through FSR must lie below 100h (160 bytes in
// two banks of 80 on every PIC16 of the list), and all of the program's RAM
// within the PIC16's, less what the library and the scratch cells take: a
// draw that leaves that (as the models take it) gives way to a smaller one,
// the third to none; a program that leaves it already gets none. The model
// of the RAM below 100h does not see the frames the optimiser gives routines
// for values that live across a call (they lie in the routines' blocks): a
// fifth of the RAM is left for them.
bool TChainGenerator::Run() {
  if (!F.Has("strings") || !F.Has("chains") || Chance(30)) return false;
  const TProgram drawn = P;
  if (RamEstimate(drawn) > FRamBytes - 40) return false;
  for (FSmaller = 0; FSmaller < 3; ++FSmaller) {
    Strings();
    Functions();
    Runs();
    if (LeavesRoom(P, FRamBytes)) return true;
    P = drawn;
    FGlobals.clear();
    FFunctions.clear();
  }
  return false;
}

// The model of a build's statement temporaries: a stack of bytes from the
// statement's start, as the compiler takes them.
class TTemporaries {
public:
  // inPlace: the chain starts with its destination, a var string
  // parameter, which the build extends where it lies (within the
  // argument's room) instead of in a work buffer.
  TTemporaries(const TProgram &program, int destBytes, bool inPlace = false)
      : P(program), FDest(destBytes), FInPlace(inPlace) {}
  // A value: no temporary (Bytes 0), or the temporary at Offset.
  struct TValue {
    bool Literal = false;
    int Length = 0;  // of a literal
    int Offset = 0, Bytes = 0;
  };
  TValue Part(const TPlace &p);
  TValue Chain(const std::vector<TPlace> &parts);
  int Peak() const { return FPeak; }

private:
  const TProgram &P;
  int FDest, FTop = 0, FPeak = 0;
  bool FInPlace;
  int Take(int bytes) {
    const int at = FTop;
    FTop += std::max(bytes, 1);
    FPeak = std::max(FPeak, FTop);
    return at;
  }
};

TTemporaries::TValue TTemporaries::Part(const TPlace &p) {
  TValue v;
  if (p.Kind == TPlaceKind::Text) {
    v.Literal = true;
    v.Length = int(p.Name.size());
  } else if (p.Kind == TPlaceKind::StringCall) {
    for (const TRoutine &r : P.Routines)
      if (r.Name == p.Name) v.Bytes = r.ResultChars + 1;
    v.Offset = Take(v.Bytes);
  } else if (p.Kind == TPlaceKind::Chain) {
    v = Chain(p.Parts);
  }
  return v;
}

// As the expression parser joins: left to right; literals next to each
// other folded; a first part that is not a literal copied into the work
// buffer before the next part is read (a function's result buffer goes on
// as one when it holds the destination), a literal one once the next part
// is read; a literal joined copied; what a joined part took free again.
TTemporaries::TValue TTemporaries::Chain(const std::vector<TPlace> &parts) {
  TValue left = Part(parts.at(0));
  bool work = FInPlace;
  FInPlace = false;
  for (size_t k = 1; k < parts.size(); ++k) {
    if (!work && !left.Literal && !(left.Bytes >= FDest)) {
      left.Offset = Take(FDest);
      left.Bytes = FDest;
    }
    if (!left.Literal) work = true;
    const int mark = FTop;
    const TValue right = Part(parts[k]);
    if (left.Literal && right.Literal) {
      left.Length += right.Length;
      FTop = mark;
      continue;
    }
    if (left.Literal) {
      left = TValue{};
      left.Offset = Take(FDest);
      left.Bytes = FDest;
      work = true;
    }
    if (right.Literal) Take(std::min(right.Length, FDest - 1) + 1);
    FTop = std::max(mark, left.Offset + left.Bytes);
  }
  return left;
}

}  // namespace

bool AddChains(TProgram &program, const TFeatures &features, const TDevice &pic16) {
  return TChainGenerator(program, features, pic16, program.Seed).Run();
}

int RamEstimate(const TProgram &p) {
  int bytes = GlobalBytes(p);
  std::function<int(const TRoutine *, const std::vector<TStmt> &)> temporaries = [&](const TRoutine *in,
                                                                                  const std::vector<TStmt> &body) {
    int most = 0;
    for (const TStmt &s : body) {
      if (s.Kind == TStmtKind::Text) most = std::max(most, TextStatementBytes(p, in, s));
      if (s.Kind == TStmtKind::Call) most = std::max(most, VarArgumentBytes(p, s.Name, s.Exprs));
      most = std::max({most, temporaries(in, s.Body), temporaries(in, s.Else)});
      for (const TCaseArm &a : s.Arms) most = std::max(most, temporaries(in, a.Body));
    }
    return most;
  };
  bytes += std::max(temporaries(nullptr, p.Prologue), temporaries(nullptr, p.Body));
  for (const TRoutine &r : p.Routines) {
    for (const TParam &q : r.Params) bytes += q.ByRef ? 2 : SizeOf(q.Type);
    for (const TVarDecl &l : r.Locals) bytes += SizeOfVar(p, l);
    if (r.IsFunction) bytes += r.ResultChars > 0 ? 2 : SizeOf(r.Result);
    bytes += temporaries(&r, r.Body);
  }
  return bytes;
}

bool LeavesRoom(const TProgram &program, int ramBytes) {
  int total = 0, largest = 0;
  for (const TAddressedBlock &b : AddressedBlocks(program)) {
    total += b.Bytes;
    largest = std::max(largest, b.Bytes);
  }
  return total <= 128 && largest <= 60 && RamEstimate(program) <= ramBytes - 40;
}

int TextStatementBytes(const TProgram &program, const TRoutine *in, const TStmt &s) {
  const std::string &dest = s.Place.at(0).Name;
  int destBytes = 0;
  bool inPlace = false;
  if (in && dest == "result") destBytes = in->ResultChars + 1;
  if (in)
    for (const TParam &q : in->Params)
      if (q.Name == dest && q.Shape == TShape::String) {
        destBytes = q.Count + 1;
        const TPlace &first = s.Target.at(0);
        inPlace = q.ByRef && s.Target.size() > 1 && first.Kind == TPlaceKind::Variable && first.Name == dest;
      }
  if (in)
    for (const TVarDecl &l : in->Locals)
      if (l.Name == dest) destBytes = SizeOfVar(program, l);
  if (destBytes == 0)
    for (const TVarDecl &v : program.Globals)
      if (v.Name == dest) destBytes = SizeOfVar(program, v);
  TTemporaries t(program, destBytes, inPlace);
  t.Chain(s.Target);
  return t.Peak();
}

int VarArgumentBytes(const TProgram &program, const std::string &callee, const std::vector<TExpr> &args) {
  const TRoutine *r = nullptr;
  for (const TRoutine &q : program.Routines)
    if (q.Name == callee) r = &q;
  if (!r) return 0;
  int bytes = 0;
  for (size_t k = 0; k < args.size() && k < r->Params.size(); ++k) {
    const TParam &q = r->Params[k];
    const std::vector<TPlace> &parts = args[k].Place;
    if (!q.ByRef || q.Shape != TShape::String || args[k].Kind != TExprKind::Read || parts.empty()) continue;
    if (parts.size() == 1) {
      if (parts[0].Kind == TPlaceKind::Text) bytes += q.Count + 1;
      continue;
    }
    TTemporaries t(program, q.Count + 1);
    t.Chain(parts);
    bytes += t.Peak();
  }
  return bytes;
}

}  // namespace randomprog
