// Asm blocks in random programs (see AddAsmNames in RandomProgram.h): a
// pass over a generated program that puts blocks of assembly lines into the
// main line's blocks and into the routines. Every line names a byte of a
// variable as the program names it: a global (a scalar of any integer width,
// an array, a record of integer fields, the absolute variable), a local or
// a value parameter of the routine, bare or with "+n", in mixed letter
// case. The lines copy, set, change and test those bytes: movlw/movwf,
// movf into W and back, movff on PIC18, clrf, incf, decf, comf, swapf, the
// arithmetic and logic instructions with either destination, bsf, bcf, and
// btfsc/btfss in front of an instruction on another variable (which may
// lie in another bank). W does not carry a value from one group of lines
// to the next.
//
// The pass draws from a random stream of its own, so the rest of a seed's
// program is the one the generator drew.
#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "RandomProgram.h"

namespace randomprog {

namespace {

// A variable an asm line may name, in the scope of the block.
struct TAsmVar {
  std::string Name;
  int Bytes = 1;
  bool Own = false;  // a local or a parameter of the routine
  const TVarDecl *Decl = nullptr;  // a global's or a local's declaration; nullptr for a parameter
  TType Type = tByte;              // a parameter's type
};

TPlace AsmPlace(TPlaceKind kind, const std::string &name, const std::string &field = "") {
  TPlace p;
  p.Kind = kind;
  p.Name = name;
  p.Field = field;
  return p;
}

// The routines a list of statements calls, as statements and in
// expressions (string functions too), and the routines those call.
void CalledRoutines(const TProgram &p, const std::vector<TStmt> &stmts, std::set<std::string> &out);

void CalledIn(const TProgram &p, const TExpr &e, std::set<std::string> &out);

void CalledIn(const TProgram &p, const TPlace &place, std::set<std::string> &out) {
  if (place.Kind == TPlaceKind::StringCall) out.insert(place.Name);
  for (const TExpr &i : place.Index) CalledIn(p, i, out);
  for (const TPlace &q : place.Parts) CalledIn(p, q, out);
}

void CalledIn(const TProgram &p, const TExpr &e, std::set<std::string> &out) {
  if (e.Kind == TExprKind::Call || e.Kind == TExprKind::TableAddress) out.insert(e.Op);
  for (const TExpr &a : e.Args) CalledIn(p, a, out);
  for (const TPlace &q : e.Place) CalledIn(p, q, out);
}

void CalledRoutines(const TProgram &p, const std::vector<TStmt> &stmts, std::set<std::string> &out) {
  for (const TStmt &s : stmts) {
    if (s.Kind == TStmtKind::Call) out.insert(s.Name);
    for (const TExpr &e : s.Exprs) CalledIn(p, e, out);
    for (const TPlace &q : s.Place) CalledIn(p, q, out);
    for (const TPlace &q : s.Target) CalledIn(p, q, out);
    CalledRoutines(p, s.Body, out);
    CalledRoutines(p, s.Else, out);
    for (const TCaseArm &a : s.Arms) CalledRoutines(p, a.Body, out);
  }
}

class TAsmGenerator {
public:
  TAsmGenerator(TProgram &program, uint64_t stream)
      : P(program), FRandom(stream * 0x9FB21C651E98DF25ULL + 0x632BE59BD9B4E019ULL) {}
  bool Run();

private:
  TProgram &P;
  std::mt19937_64 FRandom;
  std::set<std::string> FIsrRoutines;
  int FCopies = 0;

  int Below(int n) { return n <= 1 ? 0 : int(FRandom() % uint64_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  bool IntegerShaped(const TVarDecl &v) const;
  std::vector<TAsmVar> Globals(bool write) const;
  std::vector<TAsmVar> Own(const TRoutine &r) const;
  TStmt Block(const std::vector<TAsmVar> &read, const std::vector<TAsmVar> &write);
  std::vector<TStmt> Copies(const TStmt &block, const std::vector<TAsmVar> &own);
  void Put(std::vector<TStmt> &body, const TRoutine *in);
};

// A global or local whose bytes are all of integers: a scalar, an array,
// a record of integer fields, arrays of such records.
bool TAsmGenerator::IntegerShaped(const TVarDecl &v) const {
  switch (v.Shape) {
    case TShape::Scalar:
    case TShape::Array:
      return v.Type != tReal;
    case TShape::Record:
    case TShape::RecordArray:
      for (const auto &field : P.Records.at(size_t(v.Record)).Fields)
        if (field.second == tReal) return false;
      return true;
    default:
      return false;
  }
}

std::vector<TAsmVar> TAsmGenerator::Globals(bool write) const {
  std::vector<TAsmVar> out;
  for (const TVarDecl &v : P.Globals) {
    const bool readable = v.Role == TRole::Data || v.Role == TRole::Input || v.Role == TRole::Index;
    if ((write ? v.Role != TRole::Data : !readable) || !IntegerShaped(v)) continue;
    out.push_back({v.Name, SizeOfVar(P, v), false, &v});
  }
  return out;
}

std::vector<TAsmVar> TAsmGenerator::Own(const TRoutine &r) const {
  std::vector<TAsmVar> out;
  for (const TParam &p : r.Params)
    if (!p.ByRef && p.Shape == TShape::Scalar && p.Type != tReal) out.push_back({p.Name, SizeOf(p.Type), true, nullptr, p.Type});
  for (const TVarDecl &l : r.Locals)
    if (IntegerShaped(l)) out.push_back({l.Name, SizeOfVar(P, l), true, &l});
  return out;
}

// One block of 1 to 4 groups of lines; each group leaves a byte of a
// variable of `write` changed.
TStmt TAsmGenerator::Block(const std::vector<TAsmVar> &read, const std::vector<TAsmVar> &write) {
  TStmt s;
  s.Kind = TStmtKind::Asm;
  std::set<std::string> written, taken;
  auto pick = [&](const std::vector<TAsmVar> &from, std::string &name, int &offset) {
    const TAsmVar &v = from[size_t(Below(int(from.size())))];
    name = v.Name;
    offset = Below(v.Bytes);
  };
  auto line = [&](const std::string &op) {
    TAsmLine l;
    l.Op = op;
    l.Spelling = Below(16);
    return l;
  };
  // A line on a byte of a variable to write, or of one to read.
  auto onWritten = [&](const std::string &op) {
    TAsmLine l = line(op);
    pick(write, l.Name, l.Offset);
    written.insert(l.Name);
    return l;
  };
  auto onRead = [&](const std::string &op) {
    TAsmLine l = line(op);
    pick(Chance(70) ? read : write, l.Name, l.Offset);
    taken.insert(l.Name);
    return l;
  };
  static const char *const unary[] = {"incf", "decf", "comf", "swapf"};
  static const char *const binary[] = {"addwf", "subwf", "andwf", "iorwf", "xorwf"};
  static const char *const modify[] = {"incf", "decf", "comf", "bsf", "bcf"};
  const int groups = 1 + Below(4);
  for (int g = 0; g < groups; ++g) {
    switch (Below(8)) {
      case 0: {  // a byte set
        TAsmLine k = line("movlw");
        k.Value = Below(256);
        s.Asm.push_back(k);
        s.Asm.push_back(onWritten("movwf"));
        break;
      }
      case 1: {  // a byte copied
        TAsmLine from = onRead("movf");
        if (Chance(60)) {
          from.Op = "movff";
          pick(write, from.Name2, from.Offset2);
          written.insert(from.Name2);
          s.Asm.push_back(from);
        } else {
          from.ToW = true;
          s.Asm.push_back(from);
          s.Asm.push_back(onWritten("movwf"));
        }
        break;
      }
      case 2:  // a byte changed in place, or its change taken into W
        if (Chance(25)) {
          TAsmLine l = onRead(unary[Below(4)]);
          l.ToW = true;
          s.Asm.push_back(l);
          s.Asm.push_back(onWritten("movwf"));
        } else {
          s.Asm.push_back(onWritten(unary[Below(4)]));
        }
        break;
      case 3:
        s.Asm.push_back(onWritten("clrf"));
        break;
      case 4: {
        TAsmLine l = onWritten(Chance(50) ? "bsf" : "bcf");
        l.Value = Below(8);
        s.Asm.push_back(l);
        break;
      }
      case 5: {  // W and a byte into the byte
        if (Chance(30)) {
          TAsmLine k = line("movlw");
          k.Value = Below(256);
          s.Asm.push_back(k);
        } else {
          TAsmLine from = onRead("movf");
          from.ToW = true;
          s.Asm.push_back(from);
        }
        s.Asm.push_back(onWritten(binary[Below(5)]));
        break;
      }
      case 6: {  // two bytes into W, W into a third
        TAsmLine from = onRead("movf");
        from.ToW = true;
        s.Asm.push_back(from);
        TAsmLine with = onRead(binary[Below(5)]);
        with.ToW = true;
        s.Asm.push_back(with);
        s.Asm.push_back(onWritten("movwf"));
        break;
      }
      default: {  // a bit decides whether a byte (of another variable) changes
        TAsmLine test = onRead(Chance(50) ? "btfsc" : "btfss");
        test.Value = Below(8);
        s.Asm.push_back(test);
        TAsmLine l = onWritten(modify[Below(5)]);
        if (l.Op == "bsf" || l.Op == "bcf") l.Value = Below(8);
        s.Asm.push_back(l);
        break;
      }
    }
  }
  for (const std::string &name : written) s.Place.push_back(AsmPlace(TPlaceKind::Variable, name));
  for (const std::string &name : taken)
    if (!written.count(name)) s.Target.push_back(AsmPlace(TPlaceKind::Variable, name));
  return s;
}

// Behind a block: each local or parameter it writes copied into a global of
// its own (the part that holds each byte written: the scalar, the element,
// the field), so that what the block wrote is compared.
std::vector<TStmt> TAsmGenerator::Copies(const TStmt &block, const std::vector<TAsmVar> &own) {
  std::vector<TStmt> out;
  std::set<std::pair<std::string, int>> done;
  auto copy = [&](const TPlace &from, TType t) {
    TVarDecl v{"vwa" + std::to_string(FCopies++), TShape::Scalar, t, -1, 0, TRole::Data};
    P.Globals.push_back(v);
    TStmt s;
    s.Kind = TStmtKind::Assign;
    s.Place.push_back(AsmPlace(TPlaceKind::Variable, v.Name));
    TExpr read;
    read.Kind = TExprKind::Read;
    read.Place.push_back(from);
    s.Exprs.push_back(read);
    out.push_back(s);
  };
  auto byteWritten = [&](const std::string &name, int offset) {
    auto it = std::find_if(own.begin(), own.end(), [&](const TAsmVar &v) { return v.Name == name; });
    if (it == own.end()) return;
    const TVarDecl *d = it->Decl;
    if (!d) {
      if (done.insert({name, 0}).second) copy(AsmPlace(TPlaceKind::Variable, name), it->Type);
      return;
    }
    switch (d->Shape) {
      case TShape::Scalar:
        if (done.insert({name, 0}).second) copy(AsmPlace(TPlaceKind::Variable, name), d->Type);
        break;
      case TShape::Array: {
        const int element = offset / SizeOf(d->Type);
        if (!done.insert({name, element}).second) break;
        TPlace e = AsmPlace(TPlaceKind::Element, name);
        TExpr index;
        index.Kind = TExprKind::Number;
        index.Int = element;
        e.Index.push_back(index);
        copy(e, d->Type);
        break;
      }
      case TShape::Record: {
        int at = 0;
        for (const auto &[field, t] : P.Records.at(size_t(d->Record)).Fields) {
          if (offset >= at && offset < at + SizeOf(t)) {
            if (done.insert({name, at}).second) copy(AsmPlace(TPlaceKind::Field, name, field), t);
            break;
          }
          at += SizeOf(t);
        }
        break;
      }
      default:
        break;
    }
  };
  for (const TAsmLine &l : block.Asm) {
    if (l.Op == "movff") {
      byteWritten(l.Name2, l.Offset2);
    } else if (!l.Name.empty() && !l.ToW && l.Op != "movf" && l.Op != "btfsc" && l.Op != "btfss") {
      byteWritten(l.Name, l.Offset);
    }
  }
  return out;
}

// A block at a random place of `body` (the main line's, or the routine
// `in`'s): functions write their own variables only, and before their last
// statement (the result's); a routine the interrupt reaches writes no
// global.
void TAsmGenerator::Put(std::vector<TStmt> &body, const TRoutine *in) {
  const std::vector<TAsmVar> own = in ? Own(*in) : std::vector<TAsmVar>();
  std::vector<TAsmVar> read = Globals(false), write;
  read.insert(read.end(), own.begin(), own.end());
  const bool globals = !in || (!in->IsFunction && !FIsrRoutines.count(in->Name));
  if (globals) write = Globals(true);
  write.insert(write.end(), own.begin(), own.end());
  if (write.empty() || read.empty()) return;
  const int last = in && in->IsFunction ? int(body.size()) - 1 : int(body.size());
  if (last < 0) return;
  // Late in the body, where the locals hold their values, more often.
  const int at = Chance(60) ? std::max(0, last - Below(3)) : Below(last + 1);
  TStmt block = Block(read, write);
  std::vector<TStmt> behind = in && !in->IsFunction ? Copies(block, own) : std::vector<TStmt>();
  behind.insert(behind.begin(), block);
  body.insert(body.begin() + at, behind.begin(), behind.end());
}

bool TAsmGenerator::Run() {
  CalledRoutines(P, P.Isr, FIsrRoutines);
  // What those routines call runs in the interrupt too.
  for (size_t before = 0; before != FIsrRoutines.size();) {
    before = FIsrRoutines.size();
    for (const TRoutine &r : P.Routines)
      if (FIsrRoutines.count(r.Name)) CalledRoutines(P, r.Body, FIsrRoutines);
  }
  // Half of the blocks go to routines with variables of their own (where
  // there are any), the others anywhere.
  std::vector<int> owning;
  for (size_t k = 0; k < P.Routines.size(); ++k)
    if (!Own(P.Routines[k]).empty()) owning.push_back(int(k));
  const int blocks = 1 + Below(4);
  for (int k = 0; k < blocks; ++k) {
    int where = Below(int(P.Routines.size()) + 1);
    if (!owning.empty() && Chance(50)) where = owning[size_t(Below(int(owning.size())))];
    if (where == int(P.Routines.size()))
      Put(P.Body, nullptr);
    else
      Put(P.Routines[size_t(where)].Body, &P.Routines[size_t(where)]);
  }
  return true;
}

}  // namespace

bool AddAsmNames(TProgram &program, const TFeatures &features, const TDevice &pic16) {
  if (!features.Has("asmnames")) return false;
  const TProgram drawn = program;
  TAsmGenerator(program, program.Seed).Run();
  // The copies take RAM: where they would take the room the program leaves,
  // it has no blocks.
  if (LeavesRoom(drawn, pic16.RamBytes) && !LeavesRoom(program, pic16.RamBytes)) {
    program = drawn;
    return false;
  }
  return true;
}

}  // namespace randomprog
