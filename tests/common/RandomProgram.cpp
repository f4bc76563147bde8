// The generator and the printer of random programs (see RandomProgram.h).
//
// The generator draws declarations first, then the routines (each may call
// the ones before it), the interrupt's work and the main line, and runs the
// evaluator on the result: a statement that meets something the rules leave
// undefined (a division by 0, an index out of range, a real the device
// cannot hold exactly) is dropped and the program evaluated again.
// Divisors are written "(e or 1)" or as non-zero constants, indexes as
// constants, index bytes, loop counters, "3 - x" or "(e and 3)", so that
// few statements are dropped.
#include "RandomProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

namespace randomprog {

const TDevice Devices[DeviceCount] = {
    {"P16F877A", "OPTION_REG := %10000010;", "TMR0 := 0;", 0xA0, false, 368, 8192},
    {"P18F452", "T0CON := %11000010;", "TMR0L := 0;", 0x300, true, 1536, 16384},
    {"P16F873A", "OPTION_REG := %10000010;", "TMR0 := 0;", 0xA0, false, 192, 4096},
    {"P16F628A", "OPTION_REG := %10000010;", "TMR0 := 0;", 0xA0, false, 224, 2048},
    {"P18F4520", "T0CON := %11000010;", "TMR0L := 0;", 0x300, true, 1536, 16384},
};

std::vector<const TDevice *> SeedDevices(uint64_t seed) {
  std::vector<const TDevice *> pic16, pic18;
  for (const TDevice &d : Devices) (d.Pic18 ? pic18 : pic16).push_back(&d);
  return {pic16[seed % pic16.size()], pic18[seed % pic18.size()]};
}

const TDevice *FindDevice(const std::string &name) {
  for (const TDevice &d : Devices)
    if (name == d.Name) return &d;
  return nullptr;
}

const char *const FeatureNames[FeatureCount] = {"registers", "interrupt", "reals",   "pointers",
                                                "absolute",  "records",   "calls",   "devices",
                                                "builtins",  "locals",    "strings", "delays",
                                                "chains",    "varparams", "realedges", "mixedsigns",
                                                "bits",      "longtables", "varstrings", "forms",
                                                "asmnames",  "constants"};

bool ParseFeatures(const std::string &list, TFeatures &out) {
  std::stringstream names(list);
  std::string name;
  while (std::getline(names, name, ',')) {
    if (std::find(std::begin(FeatureNames), std::end(FeatureNames), name) == std::end(FeatureNames)) return false;
    out.Without.insert(name);
  }
  return true;
}

int RecordSize(const TRecordType &record) {
  int size = 0;
  for (const auto &field : record.Fields) size += SizeOf(field.second);
  return size;
}

int SizeOfVar(const TProgram &program, const TVarDecl &v) {
  switch (v.Shape) {
    case TShape::Scalar:
      return SizeOf(v.Type);
    case TShape::Array:
      return v.Count * SizeOf(v.Type);
    case TShape::Record:
      return RecordSize(program.Records.at(size_t(v.Record)));
    case TShape::RecordArray:
      return v.Count * RecordSize(program.Records.at(size_t(v.Record)));
    case TShape::Pointer:
    case TShape::RecordPointer:
      return 2;
    case TShape::String:
      return v.Count + 1;
  }
  return 0;
}

int GlobalBytes(const TProgram &program) {
  int bytes = 0;
  bool absolute = false;
  for (const TVarDecl &v : program.Globals) {
    if (v.Role == TRole::Device || (v.Absolute && absolute)) continue;
    absolute = absolute || v.Absolute;
    bytes += SizeOfVar(program, v);
  }
  return bytes;
}

namespace {

// What the code of a program reaches through an address, as a PIC16 build
// takes it: the variables named by an element with a computed index, a
// pointer's target or a var argument, and the routines (and the main line,
// "") that hold such a variable or the buffers of a string operation.
struct TAddressUse {
  const TProgram &P;
  std::set<std::string> Globals;                   // names of globals
  std::map<std::string, std::set<std::string>> Own;  // routine -> its own names
  std::map<std::string, int> Buffers;             // routine -> bytes of string buffers
  std::map<std::string, std::set<std::string>> Calls;
  // Routines that write an element of a var string parameter at an index
  // other than 0: they hold a byte of their own for the writes past the
  // argument, reached through an address.
  std::set<std::string> Sinks;

  explicit TAddressUse(const TProgram &program) : P(program) {}

  void NoteElementWrite(const TRoutine *in, const TPlace &p) {
    if (!in || p.Kind != TPlaceKind::Element || p.Index.empty()) return;
    if (p.Index[0].Kind == TExprKind::Number && p.Index[0].Int == 0) return;
    for (const TParam &q : in->Params)
      if (q.Name == p.Name && q.ByRef && q.Shape == TShape::String) Sinks.insert(in->Name);
  }

  const TRoutine *RoutineNamed(const std::string &name) const {
    for (const TRoutine &r : P.Routines)
      if (r.Name == name) return &r;
    return nullptr;
  }
  // A name of a routine's own (parameter, local, result) or a global's.
  void Take(const TRoutine *in, const std::string &name) {
    if (in) {
      bool own = name == "result";
      for (const TParam &p : in->Params) own = own || (p.Name == name && !p.ByRef);
      for (const TVarDecl &l : in->Locals) own = own || l.Name == name;
      for (const TParam &p : in->Params)
        if (p.Name == name && p.ByRef) return;  // already an address
      if (own) {
        Own[in->Name].insert(name);
        return;
      }
    }
    Globals.insert(name);
  }
  void Place(const TRoutine *in, const TPlace &p) {
    if (p.Kind == TPlaceKind::Text || p.Kind == TPlaceKind::Table) {
      for (const TExpr &i : p.Index) Expr(in, i);
      return;
    }
    const bool computed = !p.Index.empty() && p.Index[0].Kind != TExprKind::Number;
    if (computed) Take(in, p.Name);
    for (const TExpr &i : p.Index) Expr(in, i);
  }
  void Expr(const TRoutine *in, const TExpr &e) {
    for (const TPlace &p : e.Place) Place(in, p);
    if (e.Kind == TExprKind::Call) {
      const std::string caller = in ? in->Name : "";
      Calls[caller].insert(e.Op);
      Arguments(in, e.Op, e.Args);
      return;
    }
    for (const TExpr &a : e.Args) Expr(in, a);
  }
  void Arguments(const TRoutine *in, const std::string &callee, const std::vector<TExpr> &args) {
    const TRoutine *r = RoutineNamed(callee);
    for (size_t k = 0; k < args.size(); ++k) {
      const std::vector<TPlace> &places = args[k].Place;
      if (r && k < r->Params.size() && r->Params[k].ByRef)
        for (const TPlace &p : places)
          if (p.Kind != TPlaceKind::Text) Take(in, p.Name);
      Expr(in, args[k]);
    }
    // A string literal or chain for a var parameter lives in the caller's
    // statement temporaries.
    int &buffers = Buffers[in ? in->Name : ""];
    buffers = std::max(buffers, VarArgumentBytes(P, callee, args));
  }
  void Statements(const TRoutine *in, const std::vector<TStmt> &body) {
    const std::string self = in ? in->Name : "";
    for (const TStmt &s : body) {
      for (const TPlace &p : s.Place) Place(in, p);
      for (const TPlace &p : s.Place) NoteElementWrite(in, p);
      if (s.Kind == TStmtKind::Call)
        for (const TExpr &a : s.Exprs)
          if (a.Kind == TExprKind::Read && a.Place.size() == 1) NoteElementWrite(in, a.Place[0]);
      if (s.Kind == TStmtKind::Call) {
        Calls[self].insert(s.Name);
        Arguments(in, s.Name, s.Exprs);
      } else {
        for (const TExpr &e : s.Exprs) Expr(in, e);
      }
      if (s.Kind == TStmtKind::PointTo)
        for (const TPlace &t : s.Target) Take(in, t.Name);
      if (s.Kind == TStmtKind::RowCopy) {
        Take(in, s.Place.at(0).Name);
        for (const TPlace &t : s.Target) Place(in, t);
      }
      if (s.Kind == TStmtKind::Text) {
        // Strings are passed by address; the temporaries of a statement
        // share their bytes with the next statement's.
        for (const TPlace &t : s.Target) TextOperand(in, t);
        Take(in, s.Place.at(0).Name);
        Buffers[self] = std::max(Buffers[self], TextStatementBytes(P, in, s));
      }
      Statements(in, s.Body);
      Statements(in, s.Else);
      for (const TCaseArm &a : s.Arms) Statements(in, a.Body);
    }
  }
  void TextOperand(const TRoutine *in, const TPlace &p) {
    if (p.Kind == TPlaceKind::Text) return;
    if (p.Kind == TPlaceKind::StringCall) {
      Calls[in ? in->Name : ""].insert(p.Name);
      for (const TExpr &a : p.Index) Expr(in, a);
      return;
    }
    if (p.Kind == TPlaceKind::Chain) {
      for (const TPlace &q : p.Parts) TextOperand(in, q);
      return;
    }
    Take(in, p.Name);
  }
  // The bytes of a routine's parameter block and local block (buffers
  // counted with the locals).
  int ParamBytes(const TRoutine &r) const {
    int bytes = 0;
    for (const TParam &p : r.Params) bytes += p.ByRef ? 2 : SizeOf(p.Type);
    return bytes;
  }
  int LocalBytes(const TRoutine &r) const {
    // A string function's result variable holds an address (taken as 2).
    int bytes = r.IsFunction ? (r.ResultChars > 0 ? 2 : SizeOf(r.Result)) : 0;
    for (const TVarDecl &l : r.Locals) bytes += SizeOfVar(P, l);
    const auto b = Buffers.find(r.Name);
    return bytes + (b == Buffers.end() ? 0 : b->second) + (Sinks.count(r.Name) ? 1 : 0);
  }
};

}  // namespace

std::vector<TAddressedBlock> AddressedBlocks(const TProgram &program) {
  TAddressUse use(program);
  use.Statements(nullptr, program.Prologue);
  use.Statements(nullptr, program.Body);
  for (const TRoutine &r : program.Routines) use.Statements(&r, r.Body);
  std::vector<TAddressedBlock> blocks;
  // Globals: the absolute variable at its address, then each one reached
  // through an address, in the order of their declarations.
  for (const TVarDecl &v : program.Globals)
    if (v.Absolute && v.Role != TRole::Device) {
      blocks.push_back({SizeOfVar(program, v), v.Name, true});
      break;
    }
  for (const TVarDecl &v : program.Globals)
    if (!v.Absolute && v.Role != TRole::Device && use.Globals.count(v.Name))
      blocks.push_back({SizeOfVar(program, v), v.Name});
  // The main line's buffers, and the blocks of the routines that hold a
  // variable reached through an address or a buffer: routines as deep in
  // the calls from the main line share their bytes, so each depth takes
  // its largest parameter block and its largest local block.
  std::map<std::string, int> depth;
  std::function<void(const std::string &, int)> descend = [&](const std::string &name, int d) {
    if (d > 64) return;
    if (auto it = depth.find(name); it != depth.end() && it->second >= d) return;
    depth[name] = d;
    for (const std::string &callee : use.Calls[name]) descend(callee, d + 1);
  };
  descend("", 0);
  if (use.Buffers[""] > 0) blocks.push_back({use.Buffers[""], "the main line's buffers", false, true});
  std::map<int, std::pair<int, int>> deepest;  // depth -> largest parameter and local blocks
  for (const TRoutine &r : program.Routines) {
    bool params = false, locals = use.Buffers[r.Name] > 0 || use.Sinks.count(r.Name);
    for (const std::string &n : use.Own[r.Name]) {
      bool param = false;
      for (const TParam &p : r.Params) param = param || p.Name == n;
      (param ? params : locals) = true;
    }
    const auto d = depth.find(r.Name);
    std::pair<int, int> &most = deepest[d == depth.end() ? 1 : d->second];
    if (params) most.first = std::max(most.first, use.ParamBytes(r));
    if (locals) most.second = std::max(most.second, use.LocalBytes(r));
  }
  for (const auto &[d, most] : deepest) {
    if (most.first > 0) blocks.push_back({most.first, "parameters at depth " + std::to_string(d)});
    if (most.second > 0) blocks.push_back({most.second, "locals at depth " + std::to_string(d), false, true});
  }
  return blocks;
}

int AddressedBytes(const TProgram &program) {
  int bytes = 0;
  for (const TAddressedBlock &b : AddressedBlocks(program)) bytes += b.Bytes;
  return bytes;
}

std::vector<std::string> DeclaredNames(const TProgram &program) {
  std::vector<std::string> names;
  for (const TRecordType &r : program.Records) {
    names.push_back(r.Name);
    for (const auto &f : r.Fields) names.push_back(f.first);
  }
  for (const TTable &t : program.Tables) names.push_back(t.Name);
  for (const auto &c : program.Constants) names.push_back(c.first);
  for (const TTypedConstant &c : program.TypedConstants) names.push_back(c.Name);
  for (const TTypedConstant &c : program.UnitConstants) names.push_back(c.Name);
  for (const auto &c : program.Declared) names.push_back(c.first);
  if (!program.UnitConstants.empty()) names.push_back(UnitName);
  for (const TVarDecl &v : program.Globals)
    if (v.Role != TRole::Device) names.push_back(v.Name);
  for (const TRoutine &r : program.Routines) {
    names.push_back(r.Name);
    for (const TParam &p : r.Params) names.push_back(p.Name);
    for (const TVarDecl &l : r.Locals) names.push_back(l.Name);
  }
  return names;
}

// ---------------------------------------------------------------- building blocks

namespace {

TExpr Number(int64_t v) {
  TExpr e;
  e.Kind = TExprKind::Number;
  e.Int = v;
  return e;
}

TExpr RealNumber(long double v) {
  TExpr e;
  e.Kind = TExprKind::Real;
  e.RealValue = v;
  return e;
}

TExpr ReadOf(const TPlace &p) {
  TExpr e;
  e.Kind = TExprKind::Read;
  e.Place.push_back(p);
  return e;
}

TExpr Unary(TExprKind kind, TExpr a, const std::string &op = "") {
  TExpr e;
  e.Kind = kind;
  e.Op = op;
  e.Args.push_back(std::move(a));
  return e;
}

TExpr BinaryOf(TExprKind kind, const std::string &op, TExpr a, TExpr b) {
  TExpr e;
  e.Kind = kind;
  e.Op = op;
  e.Args.push_back(std::move(a));
  e.Args.push_back(std::move(b));
  return e;
}

TPlace PlaceOf(TPlaceKind kind, const std::string &name, const std::string &field = "") {
  TPlace p;
  p.Kind = kind;
  p.Name = name;
  p.Field = field;
  return p;
}

TStmt AssignOf(const TPlace &p, TExpr e) {
  TStmt s;
  s.Kind = TStmtKind::Assign;
  s.Place.push_back(p);
  s.Exprs.push_back(std::move(e));
  return s;
}

// Values a random program likes: the edges of every type and a few others.
constexpr int64_t Interesting[] = {0,      1,       2,        3,          5,          7,        10,      38,
                                   64,     100,     127,      128,        200,        255,      256,     300,
                                   1000,   4096,    32767,    32768,      40000,      60000,    65535,   65536,
                                   100000, 1000000, 2147483647, 3000000000LL, 4294967295LL, -1,     -2,      -5,
                                   -7,     -38,     -100,     -127,       -128,       -129,     -1000,   -32768,
                                   -100000, -2147483647 - 1LL};

constexpr const char *Comparisons[] = {"<", "<=", "=", "<>", ">", ">="};
constexpr TType IntegerTypes[] = {tByte, tShort, tWord, tInteger, tDword, tLongint};
constexpr const char *Selectors[] = {"lo", "hi", "higher", "highest"};
// Registers that every device of the list has and that hold what is written.
constexpr const char *DeviceRegisters[] = {"EEADR", "EEDATA", "TRISB", "PR2"};

// A place that a statement may read or write, with its type.
struct TCandidate {
  TPlace Place;
  TType Type;
};

struct TScope {
  TRoutine *Routine = nullptr;  // the routine being written; nullptr: the main line
  bool Isr = false;
  bool TopLevel = true;
  int CalleeLevels = 0;         // the deepest nesting of the routines it calls
  std::vector<std::string> Counters;  // counters of the enclosing loops (0..3 in their bodies)
};

class TGenerator {
public:
  // The program is scaled to the seed's PIC16: less data and fewer
  // routines where it has little RAM, fewer statements where it has little
  // ROM.
  TGenerator(uint64_t seed, const TFeatures &features, const TDevice &pic16)
      : FRandom(seed * 0x9E3779B97F4A7C15ULL + 12345), F(features), FSmall(pic16.RamBytes < 300),
        FSmallRom(pic16.RomWords <= 2048) {
    P.Seed = seed;
  }
  TProgram Build();
  // The var parameter and real edge probes added to the program (after its
  // chains, if `chains`).
  TProgram Probes(TProgram program, const TDevice &pic16, bool chains);

private:
  std::mt19937_64 FRandom;
  TFeatures F;
  bool FSmall, FSmallRom;
  TProgram P;
  TScope S;
  std::set<std::string> FIsrWritten;
  // Each routine's nesting: 1 calls no routine, n calls one of n - 1.
  std::map<std::string, int> FLevels;
  int FMaxLevels = 0;

  // A compiler evaluates the arguments of a call in an order of its own
  // choosing: where two arguments draw, they are drawn one by one before
  // the call (the last first, as the seeds were drawn so far), so that a
  // seed gives one program whichever compiler built the generator.
  int Below(int n) { return n <= 1 ? 0 : int(FRandom() % uint64_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T &Pick(const std::vector<T> &v) {
    return v[size_t(Below(int(v.size())))];
  }
  TType IntType() { return IntegerTypes[Below(6)]; }
  TType AnyType(int realPercent) { return Chance(realPercent) && F.Has("reals") ? tReal : IntType(); }

  int64_t ValueFor(TType t);
  long double RealValueDrawn();
  TExpr LiteralFor(TType t);
  const TVarDecl *Global(const std::string &name) const;
  std::string NewName(const std::string &prefix, int &counter) { return prefix + std::to_string(counter++); }
  void Declarations();
  void AddGlobal(TVarDecl v) { P.Globals.push_back(std::move(v)); }
  TExpr IndexExpr();
  TPlace Finish(TPlace p);
  std::vector<TCandidate> Places(bool write);
  bool PlaceOfType(TType t, bool write, TPlace &out);
  TExpr IntExpr(int depth);
  TExpr RealExpr(int depth);
  // A value for a destination of type t. Under a real destination +, - and
  // * are computed in real, so integer operations stand inside a
  // conversion there (RealExpr).
  TExpr ExprFor(TType t, int depth) { return t == tReal ? RealExpr(depth) : IntExpr(depth); }
  TExpr IntegerPart(int depth);
  TExpr NarrowLeaf(TType type);
  TExpr PlainExpr(TType type);
  TExpr Leaf(bool real);
  TExpr Identity(int depth);
  bool CallExpr(int depth, bool real, TExpr &out);
  bool Arguments(const TRoutine &r, int depth, std::vector<TExpr> &out);
  TExpr Condition(int depth);
  std::vector<TStmt> Statements(int count, int depth);
  TStmt Statement(int depth);
  bool Assignment(TStmt &out);
  TStmt IfStatement(int depth);
  TStmt CaseStatement(int depth);
  TStmt LoopStatement(TStmtKind kind, int depth);
  std::string CounterName();
  bool ProcedureCall(TStmt &out);
  bool Callable(const TRoutine &r);
  bool RegisterCheck(TStmt &out);
  bool PointerRetarget(TStmt &out);
  bool TableSweep(TStmt &out);
  TExpr BitRead();
  TExpr FormLeaf();
  TExpr FormOperand(int depth);
  std::vector<TVarDecl> StringsInScope() const;
  std::string TextDrawn(int length);
  bool TextAssignment(TStmt &out);
  bool DelayStatement(TStmt &out);
  void Routines();
  void Interrupt();
  void Prologue();
  void SplitMainLine();
  TStmt InitOf(const TPlace &p, TType t, TRole role);
  // Kind "varparams".
  void VarParamProbes();
  void VarRoutine(const std::string &name, const TParam &param);
  TVarDecl &ProbeGlobal(TVarDecl v);
  void InitProbe(const TVarDecl &v, std::vector<TStmt> &out);
  // A var parameter's routine and the parameter.
  struct TVarTarget {
    std::string Routine;
    TParam Param;
  };
  void RefusedVarCall(const TVarTarget *strings, const TVarTarget *records, const TVarTarget *arrays);
  // Kind "varstrings": elements of a var string parameter written.
  std::vector<TStmt> VarStringElementWrites(int chars, const std::vector<std::string> &arguments);
  TStmt VarStringElementWrite(const TPlace &element);
  TExpr VarStringElementIndex(int chars);
  int64_t VarStringIndexValue(TType type, int room);
  // Kind "realedges".
  void RealEdges();
  // Kinds "mixedsigns", "bits", "longtables".
  void MixedSigns();
  void Bits();
  void LongTables();
  std::string ProbeInput(TType t, int64_t value);
  int FProbeInputs = 0, FProbeResults = 0;
  std::string ProbeResult(TType t);
};

int64_t TGenerator::ValueFor(TType t) {
  if (Chance(30)) return Below(8);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int64_t v = Interesting[Below(int(std::size(Interesting)))];
    if (v >= Row(t).Low && v <= Row(t).High) return v;
  }
  return 1;
}

// Values the device's reals hold exactly, with room for a few products.
long double TGenerator::RealValueDrawn() {
  static const long double values[] = {0.0L, 0.5L, 1.0L, 1.5L, 2.25L, -2.25L, 3.75L, -7.0L, 38.5L, -0.25L, 100.0L};
  if (Chance(40)) return (long double)(Below(81) - 40) / 4;
  return values[Below(int(std::size(values)))];
}

TExpr TGenerator::LiteralFor(TType t) {
  if (t == tReal) return RealNumber(RealValueDrawn());
  TExpr e = Number(ValueFor(t));
  if (e.Int > 9 && Chance(15)) e.Op = "$";
  return e;
}

const TVarDecl *TGenerator::Global(const std::string &name) const {
  for (const TVarDecl &v : P.Globals)
    if (v.Name == name) return &v;
  return nullptr;
}

// ---------------------------------------------------------------- declarations

void TGenerator::Declarations() {
  int names = 0;
  // Records: a few fields each.
  const int records = F.Has("records") ? 1 + Below(2) : 0;
  for (int r = 0; r < records; ++r) {
    TRecordType rec;
    rec.Name = "TR" + std::to_string(r);
    const int fields = 2 + Below(3);
    for (int f = 0; f < fields; ++f) rec.Fields.emplace_back("f" + std::to_string(f), AnyType(8));
    P.Records.push_back(rec);
  }
  // Constant tables of four elements and named constants.
  const int tables = 1 + Below(3);
  for (int t = 0; t < tables; ++t) {
    TTable table;
    table.Name = "ct" + std::to_string(t);
    table.Type = AnyType(8);
    for (int k = 0; k < 4; ++k) table.Values.push_back(LiteralFor(table.Type));
    P.Tables.push_back(table);
  }
  const int constants = Below(4);
  for (int c = 0; c < constants; ++c) P.Constants.emplace_back("kc" + std::to_string(c), LiteralFor(AnyType(10)));

  AddGlobal({"vwork", TShape::Scalar, tWord, -1, 0, TRole::Work});
  // A long array declared first fills the first banks of a PIC16, so that
  // the other variables (and the locals of routines) go to the later ones.
  if (F.Has("locals") && Chance(30))
    AddGlobal({"vbal", TShape::Array, tByte, -1, FSmall ? 20 + Below(21) : 40 + Below(37), TRole::Ballast});
  P.HasIsr = Chance(50) && F.Has("interrupt");
  if (P.HasIsr) AddGlobal({"icnt", TShape::Scalar, tByte, -1, 0, TRole::IsrCount});
  int inputs = 0;
  const int inputCount = 4 + Below(5);
  for (int k = 0; k < inputCount; ++k) AddGlobal({NewName("vi", inputs), TShape::Scalar, AnyType(10), -1, 0, TRole::Input});
  int indexes = 0;
  for (int k = 0; k < 1 + Below(2); ++k) AddGlobal({NewName("vx", indexes), TShape::Scalar, tByte, -1, 0, TRole::Index});
  if (P.HasIsr) {
    int isr = 0, isrData = 0;
    for (int k = 0; k < 2 + Below(2); ++k) AddGlobal({NewName("ii", isr), TShape::Scalar, IntType(), -1, 0, TRole::IsrInput});
    AddGlobal({"ix0", TShape::Scalar, tByte, -1, 0, TRole::IsrIndex});
    for (int k = 0; k < 2 + Below(2); ++k)
      AddGlobal({NewName("io", isrData), TShape::Scalar, IntType(), -1, 0, TRole::IsrData});
  }
  // The data: scalars, arrays, records, pointers and an absolute variable.
  int scalars = 0;
  for (int k = 0; k < (FSmall ? 4 : 6) + Below(7); ++k) AddGlobal({NewName("vo", scalars), TShape::Scalar, AnyType(10), -1, 0, TRole::Data});
  // Every integer type has a scalar (var arguments need one of their type).
  for (TType t : IntegerTypes) {
    bool have = false;
    for (const TVarDecl &v : P.Globals) have = have || (v.Role == TRole::Data && v.Shape == TShape::Scalar && v.Type == t);
    if (!have) AddGlobal({NewName("vo", scalars), TShape::Scalar, t, -1, 0, TRole::Data});
  }
  int arrays = 0;
  for (int k = 0; k < (FSmall ? 1 : 2) + Below(3); ++k) AddGlobal({NewName("va", arrays), TShape::Array, AnyType(8), -1, 4, TRole::Data});
  int recs = 0;
  for (int r = 0; r < records; ++r) AddGlobal({NewName("vc", recs), TShape::Record, tByte, r, 0, TRole::Data});
  if (Chance(75) && records > 0) AddGlobal({"vra0", TShape::RecordArray, tByte, Below(records), 4, TRole::Data});
  // Pointers to scalars of the data (their targets are set in the prologue).
  int pointers = 0;
  const int pointerCount = F.Has("pointers") ? 1 + Below(2) : 0;
  for (int k = 0; k < pointerCount; ++k) {
    std::vector<TType> types;
    for (const TVarDecl &v : P.Globals)
      if (v.Role == TRole::Data && (v.Shape == TShape::Scalar || v.Shape == TShape::Array)) types.push_back(v.Type);
    AddGlobal({NewName("vp", pointers), TShape::Pointer, Pick(types), -1, 0, TRole::Data});
  }
  if (Chance(75) && records > 0 && F.Has("pointers"))
    AddGlobal({"vq0", TShape::RecordPointer, tByte, Below(records), 0, TRole::Data});
  if (Chance(70) && F.Has("absolute")) {
    // Four bytes over a four-byte variable (indexes run 0..3).
    const TType base = Chance(50) ? tDword : tLongint;
    TVarDecl b{"vb0", TShape::Scalar, base, -1, 0, TRole::Data, true};
    AddGlobal(b);
    AddGlobal({"vb1", TShape::Array, tByte, -1, SizeOf(base), TRole::Data, true});
  }
  // The marker of the delays, before the strings (a string written past
  // its guard must not look like a write of the marker).
  if (F.Has("delays")) AddGlobal({"vdm", TShape::Scalar, tByte, -1, 0, TRole::Marker});
  // Strings of every length, each between two guard bytes.
  if (F.Has("strings")) {
    static const int capacities[] = {1, 2, 3, 4, 5, 8, 10, 16, 20};
    const int strings = Below(3);
    for (int k = 0; k < strings; ++k) {
      const std::string n = std::to_string(k);
      AddGlobal({"vg" + std::to_string(2 * k), TShape::Scalar, tByte, -1, 0, TRole::Guard});
      AddGlobal({"vs" + n, TShape::String, tByte, -1, capacities[Below(FSmall ? 7 : int(std::size(capacities)))], TRole::Data});
      AddGlobal({"vg" + std::to_string(2 * k + 1), TShape::Scalar, tByte, -1, 0, TRole::Guard});
    }
  }
  for (int k = 0; k < 3; ++k) AddGlobal({"vk" + std::to_string(k), TShape::Scalar, Chance(80) ? tByte : IntType(), -1, 0, TRole::Counter});
  AddGlobal({"vopq", TShape::Scalar, tByte, -1, 0, TRole::Opaque});
  AddGlobal({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
  if (Chance(60) && F.Has("devices"))
    for (const char *r : DeviceRegisters)
      if (Chance(50)) AddGlobal({r, TShape::Scalar, tByte, -1, 0, TRole::Device});
  (void)names;
}

// ---------------------------------------------------------------- places

// An index 0..3 of an array of four.
TExpr TGenerator::IndexExpr() {
  if (S.Isr) {
    if (Chance(40)) return Number(Below(4));
    TExpr x = ReadOf(PlaceOf(TPlaceKind::Variable, "ix0"));
    return Chance(70) ? x : BinaryOf(TExprKind::Binary, "-", Number(3), x);
  }
  std::vector<std::string> indexes;
  for (const TVarDecl &v : P.Globals)
    if (v.Role == TRole::Index) indexes.push_back(v.Name);
  const int choice = Below(10);
  if (choice < 3) return Number(Below(4));
  if (choice < 5 && !S.Counters.empty()) return ReadOf(PlaceOf(TPlaceKind::Variable, Pick(S.Counters)));
  if (choice < 8) {
    TExpr x = ReadOf(PlaceOf(TPlaceKind::Variable, Pick(indexes)));
    return choice < 7 ? x : BinaryOf(TExprKind::Binary, "-", Number(3), x);
  }
  // (e and 3) of an integer variable.
  std::vector<TCandidate> integers;
  for (const TCandidate &c : Places(false))
    if (c.Type != tReal && c.Place.Kind == TPlaceKind::Variable) integers.push_back(c);
  if (integers.empty()) return Number(Below(4));
  return BinaryOf(TExprKind::Binary, "and", ReadOf(Pick(integers).Place), Number(3));
}

// A place drawn from Places() with its index drawn now.
TPlace TGenerator::Finish(TPlace p) {
  const bool indexed =
      p.Kind == TPlaceKind::Element || p.Kind == TPlaceKind::ElementField || p.Kind == TPlaceKind::Table;
  if (indexed && p.Index.empty()) p.Index.push_back(IndexExpr());
  return p;
}

std::vector<TCandidate> TGenerator::Places(bool write) {
  std::vector<TCandidate> out;
  auto add = [&](TPlace p, TType t) { out.push_back({std::move(p), t}); };
  // Indexes are drawn when a place is chosen (Finish).
  auto indexed = [&](TPlaceKind kind, const std::string &name, const std::string &field) {
    return PlaceOf(kind, name, field);
  };
  // Inside a routine: its parameters, locals and result.
  const bool pure = S.Routine && S.Routine->IsFunction;
  if (S.Routine) {
    for (const TParam &p : S.Routine->Params)
      if (!write || !p.ByRef || !pure) add(PlaceOf(TPlaceKind::Variable, p.Name), p.Type);
    for (const TVarDecl &l : S.Routine->Locals) {
      if (l.Role != TRole::Data) continue;
      if (l.Shape == TShape::Scalar) add(PlaceOf(TPlaceKind::Variable, l.Name), l.Type);
      if (l.Shape == TShape::Array) add(indexed(TPlaceKind::Element, l.Name, ""), l.Type);
      if (l.Shape == TShape::Record)
        for (const auto &f : P.Records[size_t(l.Record)].Fields) add(PlaceOf(TPlaceKind::Field, l.Name, f.first), f.second);
    }
    if (write && pure) add(PlaceOf(TPlaceKind::Variable, "result"), S.Routine->Result);
    if (write && pure) return out;
  }
  for (const TVarDecl &v : P.Globals) {
    bool readable, writable;
    if (S.Isr) {
      readable = v.Role == TRole::IsrInput || v.Role == TRole::IsrIndex || FIsrWritten.count(v.Name);
      writable = v.Role == TRole::IsrData;
    } else {
      readable = v.Role == TRole::Data || v.Role == TRole::Input || v.Role == TRole::Index ||
                 v.Role == TRole::Counter || v.Role == TRole::Work || v.Role == TRole::Device;
      writable = v.Role == TRole::Data || v.Role == TRole::Device;
    }
    if (write ? !writable : !readable) continue;
    switch (v.Shape) {
      case TShape::Scalar:
        add(PlaceOf(TPlaceKind::Variable, v.Name), v.Type);
        break;
      case TShape::Array:
        add(indexed(TPlaceKind::Element, v.Name, ""), v.Type);
        break;
      case TShape::Record:
        for (const auto &f : P.Records[size_t(v.Record)].Fields) add(PlaceOf(TPlaceKind::Field, v.Name, f.first), f.second);
        break;
      case TShape::RecordArray: {
        const auto &fields = P.Records[size_t(v.Record)].Fields;
        const auto &f = fields[size_t(Below(int(fields.size())))];
        add(indexed(TPlaceKind::ElementField, v.Name, f.first), f.second);
        break;
      }
      case TShape::Pointer:
        add(PlaceOf(TPlaceKind::Deref, v.Name), v.Type);
        break;
      case TShape::RecordPointer: {
        const auto &fields = P.Records[size_t(v.Record)].Fields;
        const auto &f = fields[size_t(Below(int(fields.size())))];
        add(PlaceOf(TPlaceKind::DerefField, v.Name, f.first), f.second);
        break;
      }
      case TShape::String:
        break;
    }
  }
  if (!write && !S.Routine)
    for (const TTable &t : P.Tables)
      if (!t.Long) add(indexed(TPlaceKind::Table, t.Name, ""), t.Type);
  if (!write && S.Routine)
    for (const TTable &t : P.Tables)
      if (!t.Long && Chance(50)) add(indexed(TPlaceKind::Table, t.Name, ""), t.Type);
  if (!write && S.Isr)
    for (const TTable &t : P.Tables)
      if (!t.Long) add(indexed(TPlaceKind::Table, t.Name, ""), t.Type);
  return out;
}

// A place for a var argument: a variable of the program (a device register
// has no address that a PIC16 pointer reaches).
bool TGenerator::PlaceOfType(TType t, bool write, TPlace &out) {
  std::vector<TCandidate> matching;
  for (TCandidate &c : Places(write)) {
    const TVarDecl *g = c.Place.Kind == TPlaceKind::Variable ? Global(c.Place.Name) : nullptr;
    if (c.Type == t && c.Place.Kind != TPlaceKind::Table && !(g && g->Role == TRole::Device))
      matching.push_back(std::move(c));
  }
  if (matching.empty()) return false;
  out = Finish(Pick(matching).Place);
  return true;
}

// ---------------------------------------------------------------- expressions

// A bit of an integer place: x.n or testbit(x, n), n a constant within
// its width (every offset), an index byte or (for testbit) a small
// expression.
TExpr TGenerator::BitRead() {
  std::vector<TCandidate> places;
  for (TCandidate &c : Places(false))
    if (c.Type != tReal && c.Place.Kind != TPlaceKind::Table) places.push_back(std::move(c));
  if (places.empty()) return LiteralFor(tByte);
  const TCandidate c = Pick(places);
  TExpr e;
  e.Kind = TExprKind::Bit;
  e.Op = Chance(50) ? "." : "testbit";
  e.Place.push_back(Finish(c.Place));
  const int width = 8 * SizeOf(c.Type);
  const int choice = Below(10);
  if (choice < 7 || e.Op == ".") {
    e.Int = Chance(40) ? width - 1 - Below(2) : Below(width);
  } else if (choice < 9) {
    std::vector<std::string> indexes;
    for (const TVarDecl &v : P.Globals)
      if (v.Role == (S.Isr ? TRole::IsrIndex : TRole::Index)) indexes.push_back(v.Name);
    e.Args.push_back(ReadOf(PlaceOf(TPlaceKind::Variable, Pick(indexes))));
  } else {
    e.Args.push_back(BinaryOf(TExprKind::Binary, "and", IntExpr(1), Number(7)));
  }
  return e;
}

// A read that goes through an element, a field or a pointer where one is
// at hand.
TExpr TGenerator::FormLeaf() {
  std::vector<TCandidate> places;
  for (TCandidate &c : Places(false))
    if (c.Type != tReal) places.push_back(std::move(c));
  std::vector<TCandidate> reached;
  for (const TCandidate &c : places)
    if (c.Place.Kind != TPlaceKind::Variable && c.Place.Kind != TPlaceKind::Table) reached.push_back(c);
  if (!reached.empty() && Chance(50)) return ReadOf(Finish(Pick(reached).Place));
  if (!places.empty() && Chance(85)) return ReadOf(Finish(Pick(places).Place));
  return LiteralFor(IntType());
}

// An operand of a built-in of every form: a negation (of a read, a
// compound expression, a call), a complement, a conversion, a bit read, an
// operation.
TExpr TGenerator::FormOperand(int depth) {
  switch (Below(9)) {
    case 0:
      return Unary(TExprKind::Negate, FormLeaf());
    case 1: {
      const char *op = Chance(50) ? "+" : "-";
      TExpr a = FormLeaf();
      TExpr b = LiteralFor(IntType());
      return Unary(TExprKind::Negate, BinaryOf(TExprKind::Binary, op, a, b));
    }
    case 2:
      return Unary(TExprKind::Not, FormLeaf());
    case 3: {
      TExpr a = FormLeaf();
      return Unary(TExprKind::Convert, a, Row(IntType()).Name);
    }
    case 4: {
      TExpr call;
      if (CallExpr(std::max(depth, 1), false, call)) return Chance(50) ? Unary(TExprKind::Negate, call) : call;
      return Unary(TExprKind::Negate, FormLeaf());
    }
    case 5:
      return BitRead();
    case 6: {
      static const char *const ops[] = {"+", "-", "*", "and", "or", "xor", "shl", "shr"};
      const std::string op = ops[Below(int(std::size(ops)))];
      TExpr a = FormLeaf();
      TExpr b = op == "shl" || op == "shr" ? Number(Below(12)) : FormLeaf();
      return BinaryOf(TExprKind::Binary, op, a, b);
    }
    case 7: {
      TExpr a = FormLeaf();
      return Unary(TExprKind::Negate, Unary(TExprKind::Convert, a, Row(IntType()).Name));
    }
    default:
      return FormLeaf();
  }
}

TExpr TGenerator::Leaf(bool real) {
  if (!real && F.Has("builtins") && Chance(8)) return BitRead();
  if (!real && F.Has("builtins") && Chance(3)) {
    // ord of a constant: the constant itself. (chr(n) stays a character:
    // ord(chr(n)) too, and two characters added are joined into a string.)
    TExpr n = LiteralFor(IntType());
    if (n.Int < 0) n.Int = -n.Int;
    n.Op = "ord";
    return n;
  }
  const int choice = Below(100);
  if (choice < 55) {
    std::vector<TCandidate> reads = Places(false);
    std::vector<TCandidate> fitting;
    for (TCandidate &c : reads)
      if ((c.Type == tReal) == real) fitting.push_back(std::move(c));
    if (!fitting.empty()) return ReadOf(Finish(Pick(fitting).Place));
  }
  if (choice < 63 && !P.Constants.empty()) {
    std::vector<std::string> names;
    for (const auto &c : P.Constants)
      if ((c.second.Kind == TExprKind::Real) == real) names.push_back(c.first);
    if (!names.empty()) {
      TExpr e;
      e.Kind = TExprKind::Constant;
      e.Op = Pick(names);
      return e;
    }
  }
  return LiteralFor(real ? tReal : IntType());
}

// Shapes that an optimiser simplifies: a product with 0, a sum with 0, an
// operand combined with itself, mod 1, a difference from 0 or 1.
TExpr TGenerator::Identity(int depth) {
  TExpr a = IntExpr(depth - 1);
  switch (Below(9)) {
    case 0:
      return BinaryOf(TExprKind::Binary, "*", a, Number(0));
    case 1:
      return BinaryOf(TExprKind::Binary, "+", a, Number(0));
    case 2:
      return BinaryOf(TExprKind::Binary, "xor", a, a);
    case 3:
      return BinaryOf(TExprKind::Binary, "or", a, a);
    case 4:
      return BinaryOf(TExprKind::Binary, "mod", a, Number(1));
    case 5:
      return BinaryOf(TExprKind::Binary, "and", a, Number(0));
    case 6:
      return BinaryOf(TExprKind::Binary, "-", Number(Below(2)), a);
    case 7:
      return BinaryOf(TExprKind::Binary, "+", BinaryOf(TExprKind::Binary, "+", a, a),
                      BinaryOf(TExprKind::Binary, "*", IntExpr(depth - 1), Number(0)));
    default:
      return BinaryOf(TExprKind::Binary, "shl", a, Number(0));
  }
}

bool TGenerator::Arguments(const TRoutine &r, int depth, std::vector<TExpr> &out) {
  for (const TParam &p : r.Params) {
    if (p.ByRef) {
      TPlace place;
      if (!PlaceOfType(p.Type, !r.IsFunction, place)) return false;
      out.push_back(ReadOf(place));
    } else {
      out.push_back(ExprFor(p.Type, depth - 1));
    }
  }
  return true;
}

bool TGenerator::CallExpr(int depth, bool real, TExpr &out) {
  if (S.Isr) return false;
  std::vector<const TRoutine *> functions;
  for (const TRoutine &r : P.Routines)
    if (r.IsFunction && (!S.Routine || &r != S.Routine) && (r.Result == tReal) == real && Callable(r))
      functions.push_back(&r);
  if (functions.empty()) return false;
  const TRoutine &r = *Pick(functions);
  S.CalleeLevels = std::max(S.CalleeLevels, FLevels[r.Name]);
  TExpr e;
  e.Kind = TExprKind::Call;
  e.Op = r.Name;
  if (!Arguments(r, depth, e.Args)) return false;
  out = e;
  return true;
}

TExpr TGenerator::IntExpr(int depth) {
  if (depth <= 0 || Chance(25)) return Leaf(false);
  const int choice = Below(100);
  if (choice < 40) {
    static const char *const ops[] = {"+", "+", "-", "-", "*", "*", "and", "or", "xor", "div", "mod", "shl", "shr"};
    const std::string op = ops[Below(int(std::size(ops)))];
    TExpr a = IntExpr(depth - 1);
    TExpr b;
    if (op == "div" || op == "mod") {
      if (Chance(50)) {
        int64_t v = ValueFor(IntType());
        if (v == 0) v = 7;
        b = Number(v);
      } else {
        b = BinaryOf(TExprKind::Binary, "or", IntExpr(depth - 1), Number(1));
      }
    } else if (op == "shl" || op == "shr") {
      const int c = Below(10);
      if (c < 6) b = Number(Chance(80) ? Below(9) : Below(40));
      else if (c < 8) b = BinaryOf(TExprKind::Binary, "and", IntExpr(depth - 1), Number(7));
      else b = IndexExpr();
    } else {
      b = IntExpr(depth - 1);
    }
    return BinaryOf(TExprKind::Binary, op, a, b);
  }
  if (choice < 48) return Identity(depth);
  if (choice < 55) return Unary(TExprKind::Negate, IntExpr(depth - 1));
  if (choice < 59) return Unary(TExprKind::Not, IntExpr(depth - 1));
  if (choice < 66) {
    const bool real = Chance(15) && F.Has("reals");
    TExpr a = real ? RealExpr(depth - 1) : IntExpr(depth - 1);
    TExpr b = real ? RealExpr(depth - 1) : IntExpr(depth - 1);
    return BinaryOf(TExprKind::Compare, Comparisons[Below(6)], a, b);
  }
  if (choice < 76) {
    TExpr a = Chance(10) && F.Has("reals") ? RealExpr(depth - 1) : IntExpr(depth - 1);
    return Unary(TExprKind::Convert, a, Row(IntType()).Name);
  }
  if (choice < 83) {
    const char *selector = Selectors[Below(4)];
    if (F.Has("builtins") && Chance(60)) return Unary(TExprKind::Select, FormOperand(depth - 1), selector);
    return Unary(TExprKind::Select, IntExpr(depth - 1), selector);
  }
  TExpr call;
  if (choice < 95 && CallExpr(depth, false, call)) return call;
  return Leaf(false);
}

// An integer operand of a real operation: a variable or constant, or
// integer operations inside real(..) or a conversion, which compute them
// in integers.
TExpr TGenerator::IntegerPart(int depth) {
  if (depth <= 0 || Chance(50)) return Leaf(false);
  if (Chance(50)) return Unary(TExprKind::ToReal, IntExpr(depth));
  const std::string type = Row(IntType()).Name;
  return Unary(TExprKind::Convert, IntExpr(depth), type);
}

TExpr TGenerator::RealExpr(int depth) {
  if (depth <= 0 || Chance(35)) return Chance(85) ? Leaf(true) : IntegerPart(1);
  const int choice = Below(100);
  if (choice < 55) {
    static const char *const ops[] = {"+", "-", "*"};
    TExpr b = Chance(75) ? RealExpr(depth - 1) : IntegerPart(depth - 1);
    TExpr a = RealExpr(depth - 1);
    return BinaryOf(TExprKind::Binary, ops[Below(3)], a, b);
  }
  if (choice < 70) {
    static const long double divisors[] = {2.0L, 4.0L, 0.5L, -2.0L};
    TExpr divisor = RealNumber(divisors[Below(4)]);
    return BinaryOf(TExprKind::Binary, "/", RealExpr(depth - 1), divisor);
  }
  if (choice < 80) return Unary(TExprKind::Negate, RealExpr(depth - 1));
  TExpr call;
  if (choice < 88 && CallExpr(depth, true, call)) return call;
  return IntegerPart(depth - 1);
}

TExpr TGenerator::Condition(int depth) {
  const int choice = Below(100);
  if (choice < 18 && depth > 0) {
    TExpr b = Condition(depth - 1);
    TExpr a = Condition(0);
    return BinaryOf(TExprKind::Binary, Chance(50) ? "and" : "or", a, b);
  }
  const bool real = Chance(10) && F.Has("reals");
  TExpr a = real ? RealExpr(2) : IntExpr(1 + Below(3));
  TExpr b = real ? RealExpr(1) : IntExpr(Below(3));
  return BinaryOf(TExprKind::Compare, Comparisons[Below(6)], a, b);
}

// ---------------------------------------------------------------- statements

std::vector<TStmt> TGenerator::Statements(int count, int depth) {
  std::vector<TStmt> out;
  for (int k = 0; k < count; ++k) out.push_back(Statement(depth));
  return out;
}

// An integer operand no wider than `type` (a variable or element of a
// narrower type, or a constant).
TExpr TGenerator::NarrowLeaf(TType type) {
  std::vector<TCandidate> narrow;
  for (TCandidate &c : Places(false))
    if (c.Type != tReal && SizeOf(c.Type) <= SizeOf(type)) narrow.push_back(std::move(c));
  if (narrow.empty() || Chance(20)) return LiteralFor(IntType());
  return ReadOf(Finish(Pick(narrow).Place));
}

// The plain shapes of everyday code, whose width and signedness the rules
// decide: an operation on two narrower operands, a negation, a difference
// from a constant, a conversion.
TExpr TGenerator::PlainExpr(TType type) {
  static const char *const ops[] = {"+", "+", "-", "*", "*", "shl", "shr", "div", "mod", "and", "or", "xor"};
  const int choice = Below(10);
  if (choice < 6) {
    const std::string op = ops[Below(int(std::size(ops)))];
    TExpr b = NarrowLeaf(type);
    if (op == "div" || op == "mod") b = BinaryOf(TExprKind::Binary, "or", b, Number(1));
    if (op == "shl" || op == "shr") b = Chance(60) ? Number(Below(17)) : BinaryOf(TExprKind::Binary, "and", b, Number(15));
    return BinaryOf(TExprKind::Binary, op, NarrowLeaf(type), b);
  }
  if (choice < 8) return Unary(TExprKind::Negate, NarrowLeaf(type));
  const std::string to = Row(IntType()).Name;
  TExpr converted = Unary(TExprKind::Convert, NarrowLeaf(type), to);
  return BinaryOf(TExprKind::Binary, "-", Number(Below(2)), converted);
}

bool TGenerator::Assignment(TStmt &out) {
  std::vector<TCandidate> places = Places(true);
  if (places.empty()) return false;
  const TCandidate *c = &Pick(places);
  const bool plain = c->Type != tReal && Chance(35);
  TExpr value = plain ? PlainExpr(c->Type) : ExprFor(c->Type, 1 + Below(4));
  if (c->Type != tReal && F.Has("builtins") && Chance(12)) {
    // A built-in of an operand of some form, alone or in an operation;
    // mostly into a byte (the selector's own width), narrower than the
    // operand, so that the operand is computed in its own width.
    std::vector<const TCandidate *> bytes;
    for (const TCandidate &b : places)
      if (b.Type != tReal && SizeOf(b.Type) == 1) bytes.push_back(&b);
    if (!bytes.empty() && Chance(60)) c = bytes[size_t(Below(int(bytes.size())))];
    if (Chance(70)) {
      TExpr operand = FormOperand(2);
      value = Unary(TExprKind::Select, operand, Selectors[Below(4)]);
    } else {
      value = BitRead();
    }
    if (Chance(30)) {
      const char *op = Chance(50) ? "+" : "xor";
      value = BinaryOf(TExprKind::Binary, op, value, FormOperand(1));
    }
  }
  out = AssignOf(Finish(c->Place), value);
  if (S.Isr && c->Place.Kind == TPlaceKind::Variable) FIsrWritten.insert(c->Place.Name);
  return true;
}

TStmt TGenerator::IfStatement(int depth) {
  TStmt s;
  s.Kind = TStmtKind::If;
  s.Exprs.push_back(Condition(2));
  s.Body = Statements(1 + Below(3), depth + 1);
  if (Chance(50)) s.Else = Statements(1 + Below(2), depth + 1);
  return s;
}

TStmt TGenerator::CaseStatement(int depth) {
  TStmt s;
  s.Kind = TStmtKind::Case;
  // Labels 0..7, which every integer type holds.
  TExpr selector;
  switch (Below(4)) {
    case 0:
      selector = BinaryOf(TExprKind::Binary, "and", IntExpr(2), Number(7));
      break;
    case 1:
      selector = BinaryOf(TExprKind::Binary, "mod", IntExpr(2), Number(5));
      break;
    case 2:
      selector = IndexExpr();
      break;
    default:
      selector = IntExpr(2);
      break;
  }
  s.Exprs.push_back(selector);
  std::vector<int64_t> labels = {0, 1, 2, 3, 4, 5, 6, 7};
  std::shuffle(labels.begin(), labels.end(), FRandom);
  size_t next = 0;
  const int arms = 1 + Below(3);
  for (int a = 0; a < arms; ++a) {
    TCaseArm arm;
    const int count = 1 + Below(2);
    for (int k = 0; k < count; ++k) arm.Labels.push_back(labels[next++]);
    arm.Body = Statements(1 + Below(2), depth + 1);
    s.Arms.push_back(arm);
  }
  if (Chance(50)) s.Else = Statements(1 + Below(2), depth + 1);
  return s;
}

std::string TGenerator::CounterName() {
  if (S.Routine) {
    const std::string name = "lk" + std::to_string(S.Counters.size());
    bool have = false;
    for (const TVarDecl &l : S.Routine->Locals) have = have || l.Name == name;
    if (!have) S.Routine->Locals.push_back({name, TShape::Scalar, Chance(80) ? tByte : tInteger, -1, 0, TRole::Counter});
    return name;
  }
  for (const TVarDecl &v : P.Globals)
    if (v.Role == TRole::Counter &&
        std::find(S.Counters.begin(), S.Counters.end(), v.Name) == S.Counters.end())
      return v.Name;
  return "";
}

TStmt TGenerator::LoopStatement(TStmtKind kind, int depth) {
  TStmt s;
  s.Kind = kind;
  const std::string counter = CounterName();
  if (counter.empty()) return IfStatement(depth);
  s.Place.push_back(PlaceOf(TPlaceKind::Variable, counter));
  if (kind == TStmtKind::For) {
    // Bounds within 0..3, so that the counter may index the body's arrays.
    auto bound = [&](bool low) {
      if (Chance(60)) return Number(low ? Below(2) : 2 + Below(2));
      std::vector<std::string> indexes;
      for (const TVarDecl &v : P.Globals)
        if (v.Role == TRole::Index) indexes.push_back(v.Name);
      TExpr x = ReadOf(PlaceOf(TPlaceKind::Variable, Pick(indexes)));
      return Chance(70) ? x : BinaryOf(TExprKind::Binary, "-", Number(3), x);
    };
    s.Down = Chance(30);
    TExpr low = bound(true), high = bound(false);
    s.Exprs.push_back(s.Down ? high : low);
    s.Exprs.push_back(s.Down ? low : high);
  } else {
    s.Count = 1 + Below(4);
    if (Chance(50)) s.Exprs.push_back(Condition(1));
  }
  S.Counters.push_back(counter);
  const bool top = S.TopLevel;
  S.TopLevel = false;
  s.Body = Statements(1 + Below(3), depth + 1);
  S.TopLevel = top;
  S.Counters.pop_back();
  return s;
}

bool TGenerator::ProcedureCall(TStmt &out) {
  std::vector<const TRoutine *> procedures;
  for (const TRoutine &r : P.Routines)
    if (!r.IsFunction && &r != S.Routine && Callable(r)) procedures.push_back(&r);
  if (procedures.empty()) return false;
  const TRoutine &r = *Pick(procedures);
  S.CalleeLevels = std::max(S.CalleeLevels, FLevels[r.Name]);
  out.Kind = TStmtKind::Call;
  out.Name = r.Name;
  return Arguments(r, 3, out.Exprs);
}

bool TGenerator::RegisterCheck(TStmt &out) {
  out.Kind = TStmtKind::Register;
  // Four draws as when timer 2 had a check of its own: timer 1 takes it.
  static const TRegisterCheck checks[] = {rcTimer1Written, rcTimer1Twice, rcTimer1Written, rcTimer0Written};
  out.Check = checks[Below(4)];
  out.Count = 2 + Below(2);
  TPlace dest;
  std::vector<TCandidate> places = Places(true);
  if (places.empty()) return false;
  out.Place.push_back(Finish(Pick(places).Place));
  return true;
}

// A long run of constant-table reads (for a counter from 1 to 100..250,
// v := v xor ct[counter and 3]): with the interrupt reading tables too,
// it meets an interrupt between a table read and the use of its value.
bool TGenerator::TableSweep(TStmt &out) {
  const std::string counter = CounterName();
  if (counter.empty() || P.Tables.empty()) return false;
  const TTable &t = Pick(P.Tables);
  if (t.Type == tReal) return false;
  std::vector<std::string> dests;
  for (const TVarDecl &v : P.Globals)
    if (v.Role == TRole::Data && v.Shape == TShape::Scalar && v.Type != tReal && SizeOf(v.Type) >= SizeOf(t.Type))
      dests.push_back(v.Name);
  if (dests.empty()) return false;
  const TPlace dest = PlaceOf(TPlaceKind::Variable, Pick(dests));
  TPlace element = PlaceOf(TPlaceKind::Table, t.Name);
  element.Index.push_back(
      BinaryOf(TExprKind::Binary, "and", ReadOf(PlaceOf(TPlaceKind::Variable, counter)), Number(3)));
  out = TStmt{};
  out.Kind = TStmtKind::For;
  out.Place.push_back(PlaceOf(TPlaceKind::Variable, counter));
  const TVarDecl *k = Global(counter);
  out.Exprs.push_back(Number(1));
  out.Exprs.push_back(Number(std::min<int64_t>(100 + Below(151), k ? Row(k->Type).High : 127)));
  out.Body.push_back(AssignOf(dest, BinaryOf(TExprKind::Binary, Chance(50) ? "xor" : "+", ReadOf(dest), ReadOf(element))));
  return true;
}

std::vector<TVarDecl> TGenerator::StringsInScope() const {
  std::vector<TVarDecl> out;
  if (S.Isr) return out;
  if (S.Routine)
    for (const TVarDecl &l : S.Routine->Locals)
      if (l.Shape == TShape::String) out.push_back(l);
  // A function writes nothing but its locals.
  if (S.Routine && S.Routine->IsFunction) return out;
  for (const TVarDecl &v : P.Globals)
    if (v.Shape == TShape::String) out.push_back(v);
  return out;
}

std::string TGenerator::TextDrawn(int length) {
  std::string text;
  for (int k = 0; k < length; ++k) text += char('A' + Below(26));
  return text;
}

// A string assignment: a copy of a string or a literal no longer than the
// destination, or the concatenation of two such operands (the left one no
// longer than the destination, the right one of any length): the sum may
// pass the destination's length, and the result is cut to it.
bool TGenerator::TextAssignment(TStmt &out) {
  const std::vector<TVarDecl> strings = StringsInScope();
  if (strings.empty()) return false;
  const TVarDecl dest = Pick(strings);
  const int n = dest.Count;
  auto operand = [&](int maxLength, bool left) {
    std::vector<TVarDecl> fitting;
    for (const TVarDecl &v : strings)
      if (v.Count <= maxLength) fitting.push_back(v);
    // The destination itself as the left operand: s := s + t.
    if (left && Chance(30)) return PlaceOf(TPlaceKind::Variable, dest.Name);
    if (!fitting.empty() && Chance(60)) return PlaceOf(TPlaceKind::Variable, Pick(fitting).Name);
    // A literal is copied with its terminating zero into a buffer one
    // byte longer (the left operand of a sum): it takes a character less.
    const int longest = left ? maxLength - 1 : maxLength;
    if (longest < 1) return PlaceOf(TPlaceKind::Variable, dest.Name);
    return PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(longest)));
  };
  out = TStmt{};
  out.Kind = TStmtKind::Text;
  out.Place.push_back(PlaceOf(TPlaceKind::Variable, dest.Name));
  if (Chance(35)) {
    TPlace only = operand(n, false);
    if (only.Kind == TPlaceKind::Text && int(only.Name.size()) > n) only.Name.resize(size_t(n));
    out.Target.push_back(only);
    return true;
  }
  TPlace left = operand(n, true);
  TPlace right = operand(n + 4, false);
  // Two literals are joined when the program is compiled: the whole must fit.
  if (left.Kind == TPlaceKind::Text && right.Kind == TPlaceKind::Text) {
    if (int(left.Name.size()) >= n) return false;
    right.Name.resize(std::min(right.Name.size(), size_t(n) - left.Name.size()));
  }
  out.Target.push_back(left);
  out.Target.push_back(right);
  return true;
}

// A delay right after an operation that calls the run-time library
// (a real division, an integer division or remainder), its cycles counted
// by the simulator between the writes to the marker around it.
bool TGenerator::DelayStatement(TStmt &out) {
  std::vector<TCandidate> places;
  for (TCandidate &c : Places(true))
    if (c.Place.Kind == TPlaceKind::Variable && Global(c.Place.Name) && Global(c.Place.Name)->Role == TRole::Data)
      places.push_back(std::move(c));
  if (places.empty()) return false;
  const TCandidate c = Pick(places);
  out = TStmt{};
  out.Kind = TStmtKind::Delay;
  out.Place.push_back(c.Place);
  if (c.Type == tReal) {
    static const long double divisors[] = {2.0L, 4.0L, 0.5L, -2.0L};
    TExpr divisor = RealNumber(divisors[Below(4)]);
    out.Exprs.push_back(BinaryOf(TExprKind::Binary, "/", RealExpr(1), divisor));
  } else {
    TExpr low = Leaf(false);
    TExpr b = BinaryOf(TExprKind::Binary, "or", low, Number(1 + Below(9)));
    TExpr a = Leaf(false);
    out.Exprs.push_back(BinaryOf(TExprKind::Binary, Chance(50) ? "div" : "mod", a, b));
  }
  // Short ones (nop lines only), one loop, two and three nested loops.
  static const int micro[] = {1, 2, 3, 10, 50, 100, 129, 300, 385, 500, 770, 1000, 2500};
  if (Chance(20)) {
    out.Name = "delay_ms";
    out.Count = 1 + Below(3);
  } else {
    out.Name = "delay_us";
    out.Count = micro[Below(int(std::size(micro)))];
  }
  return true;
}

bool TGenerator::PointerRetarget(TStmt &out) {
  std::vector<const TVarDecl *> pointers;
  for (const TVarDecl &v : P.Globals)
    if (v.Shape == TShape::Pointer) pointers.push_back(&v);
  if (pointers.empty()) return false;
  const TVarDecl &p = *Pick(pointers);
  std::vector<TPlace> targets;
  for (const TVarDecl &v : P.Globals) {
    if (v.Role != TRole::Data || v.Type != p.Type || v.Absolute) continue;
    if (v.Shape == TShape::Scalar) targets.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
    if (v.Shape == TShape::Array) {
      TPlace e = PlaceOf(TPlaceKind::Element, v.Name);
      e.Index.push_back(Number(Below(v.Count)));
      targets.push_back(e);
    }
  }
  if (targets.empty()) return false;
  out.Kind = TStmtKind::PointTo;
  out.Place.push_back(PlaceOf(TPlaceKind::Variable, p.Name));
  out.Target.push_back(Pick(targets));
  return true;
}

TStmt TGenerator::Statement(int depth) {
  TStmt s;
  const bool main = !S.Routine && !S.Isr;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // An attempt that found no place or arguments may have left some behind.
    s = TStmt();
    if (F.Has("strings") && !S.Isr && Chance(8) && TextAssignment(s)) return s;
    if (F.Has("delays") && main && S.TopLevel && depth == 0 && Chance(10) && DelayStatement(s)) return s;
    s = TStmt();
    const int choice = Below(100);
    if (depth >= 3 || choice < 50) {
      if (Assignment(s)) return s;
      continue;
    }
    if (S.Isr) {
      if (choice < 80) return IfStatement(depth);
      continue;
    }
    if (choice < 62) return IfStatement(depth);
    if (choice < 68) return CaseStatement(depth);
    if (choice < 76) return LoopStatement(TStmtKind::For, depth);
    if (choice < 80) return LoopStatement(TStmtKind::While, depth);
    if (choice < 84) return LoopStatement(TStmtKind::Repeat, depth);
    if (choice < 91 && !(S.Routine && S.Routine->IsFunction)) {
      if (ProcedureCall(s)) return s;
      continue;
    }
    if (choice < 95 && main) {
      if (F.Has("registers") && RegisterCheck(s)) return s;
      continue;
    }
    if (main && S.TopLevel && choice < 99 && TableSweep(s)) return s;
    if (main && S.TopLevel && PointerRetarget(s)) return s;
  }
  s = TStmt();
  if (!Assignment(s)) throw std::logic_error("no place to assign");
  return s;
}

// ---------------------------------------------------------------- routines, interrupt, main line

// The hardware return stack of the PIC16 holds 8 return addresses. A
// routine of the run-time library (arithmetic, conversions, table reads)
// calls at most one helper of its own: 2 levels. The interrupt takes its own
// return address and a library routine's 2 on top of the deepest point of
// the main line; there a block procedure (1) calls the routines, whose
// innermost one calls the library (2). With an interrupt, routines may
// thus nest 8 - 3 - 3 = 2 deep; without one, 5 (more than are written).
// A program over the stack is refused by the linker ("Call stack
// overflow"), which the check reports as a failure.
constexpr int kPic16ReturnLevels = 8;
constexpr int kLibraryLevels = 2;

bool TGenerator::Callable(const TRoutine &r) {
  if (!S.Routine) return true;  // the main line: a block procedure's body
  auto it = FLevels.find(r.Name);
  return it != FLevels.end() && it->second < FMaxLevels;
}

void TGenerator::Routines() {
  int functions = 0, procedures = 0;
  const int interruptLevels = P.HasIsr ? 1 + kLibraryLevels : 0;
  FMaxLevels = kPic16ReturnLevels - interruptLevels - 1 - kLibraryLevels;
  const int count = F.Has("calls") ? 1 + Below(FSmall ? 3 : 4) : 0;
  for (int k = 0; k < count; ++k) {
    TRoutine r;
    r.IsFunction = Chance(65);
    r.Name = r.IsFunction ? "fn" + std::to_string(functions++) : "pc" + std::to_string(procedures++);
    r.Result = AnyType(8);
    const int params = 1 + Below(3);
    for (int p = 0; p < params; ++p)
      r.Params.push_back({"pa" + std::to_string(p), AnyType(8), Chance(r.IsFunction ? 30 : 55)});
    const int locals = Below(3);
    for (int l = 0; l < locals; ++l) r.Locals.push_back({"lv" + std::to_string(l), TShape::Scalar, AnyType(8), -1, 0, TRole::Data});
    // Arrays and records of the routine's own, reached through an address
    // (an index in a variable), and a string.
    if (F.Has("locals") && Chance(60)) {
      if (!P.Records.empty() && Chance(30))
        r.Locals.push_back({"la" + std::to_string(locals), TShape::Record, tByte, Below(int(P.Records.size())), 0, TRole::Data});
      else
        r.Locals.push_back({"la" + std::to_string(locals), TShape::Array, IntType(), -1, 4, TRole::Data});
    }
    if (F.Has("strings") && Chance(30))
      r.Locals.push_back({"ls" + std::to_string(locals), TShape::String, tByte, -1, 1 + Below(12), TRole::Data});
    P.Routines.push_back(r);
    TRoutine &built = P.Routines.back();
    S = TScope{};
    S.Routine = &built;
    S.TopLevel = true;
    // Locals are written before they are read.
    std::vector<TStmt> body;
    std::vector<TVarDecl> locals0 = built.Locals;
    built.Locals.clear();
    for (const TVarDecl &l : locals0) {
      switch (l.Shape) {
        case TShape::Array:
          for (int i = 0; i < l.Count; ++i) {
            TPlace e = PlaceOf(TPlaceKind::Element, l.Name);
            e.Index.push_back(Number(i));
            body.push_back(AssignOf(e, ExprFor(l.Type, 1)));
          }
          break;
        case TShape::Record:
          for (const auto &f : P.Records[size_t(l.Record)].Fields)
            body.push_back(AssignOf(PlaceOf(TPlaceKind::Field, l.Name, f.first), ExprFor(f.second, 1)));
          break;
        case TShape::String: {
          TStmt text;
          text.Kind = TStmtKind::Text;
          text.Place.push_back(PlaceOf(TPlaceKind::Variable, l.Name));
          text.Target.push_back(PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(l.Count))));
          body.push_back(text);
          break;
        }
        default:
          body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, l.Name), ExprFor(l.Type, 2)));
          break;
      }
      built.Locals.push_back(l);
    }
    // A local set to a constant and read only bit by bit (the optimiser
    // folds it away).
    if (F.Has("builtins") && Chance(40)) {
      const TType t = Chance(50) ? tLongint : Chance(50) ? tWord : tDword;
      const TVarDecl folded{"lb" + std::to_string(built.Locals.size()), TShape::Scalar, t, -1, 0, TRole::Data};
      body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, folded.Name), LiteralFor(t)));
      built.Locals.push_back(folded);
      std::vector<TCandidate> places = Places(true);
      std::vector<TCandidate> integers;
      for (TCandidate &c : places)
        if (c.Type != tReal && c.Place.Name != folded.Name) integers.push_back(std::move(c));
      if (!integers.empty()) {
        TExpr bit;
        bit.Kind = TExprKind::Bit;
        bit.Op = Chance(50) ? "." : "testbit";
        bit.Place.push_back(PlaceOf(TPlaceKind::Variable, folded.Name));
        bit.Int = Below(8 * SizeOf(t));
        body.push_back(AssignOf(Finish(Pick(integers).Place), bit));
      }
    }
    std::vector<TStmt> more = Statements(Below(4), 1);
    body.insert(body.end(), more.begin(), more.end());
    if (built.IsFunction) body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, "result"), ExprFor(built.Result, 3)));
    built.Body = body;
    FLevels[built.Name] = 1 + S.CalleeLevels;
    S = TScope{};
  }
}

void TGenerator::Interrupt() {
  if (!P.HasIsr) return;
  S = TScope{};
  S.Isr = true;
  const int count = 2 + Below(3);
  for (int k = 0; k < count; ++k) P.Isr.push_back(Statement(1));
  S = TScope{};
}

TStmt TGenerator::InitOf(const TPlace &p, TType t, TRole role) {
  if (role == TRole::Index || role == TRole::IsrIndex) return AssignOf(p, Number(Below(4)));
  if (role == TRole::Counter) return AssignOf(p, Number(0));
  return AssignOf(p, LiteralFor(t));
}

void TGenerator::Prologue() {
  for (const TVarDecl &v : P.Globals) {
    if (v.Role == TRole::Opaque || v.Role == TRole::Done || v.Role == TRole::IsrData || v.Role == TRole::IsrCount)
      continue;
    if (v.Absolute && v.Shape == TShape::Array) continue;  // the alias: its base is set
    if (v.Role == TRole::Marker) continue;
    if (v.Role == TRole::Ballast) {
      for (int i : {0, v.Count - 1}) {
        TPlace e = PlaceOf(TPlaceKind::Element, v.Name);
        e.Index.push_back(Number(i));
        P.Prologue.push_back(AssignOf(e, LiteralFor(tByte)));
      }
      continue;
    }
    switch (v.Shape) {
      case TShape::String: {
        TStmt text;
        text.Kind = TStmtKind::Text;
        text.Place.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
        text.Target.push_back(PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(v.Count))));
        P.Prologue.push_back(text);
        break;
      }
      case TShape::Scalar:
        P.Prologue.push_back(InitOf(PlaceOf(TPlaceKind::Variable, v.Name), v.Type, v.Role));
        break;
      case TShape::Array:
        for (int i = 0; i < v.Count; ++i) {
          TPlace e = PlaceOf(TPlaceKind::Element, v.Name);
          e.Index.push_back(Number(i));
          P.Prologue.push_back(InitOf(e, v.Type, v.Role));
        }
        break;
      case TShape::Record:
        for (const auto &f : P.Records[size_t(v.Record)].Fields)
          P.Prologue.push_back(InitOf(PlaceOf(TPlaceKind::Field, v.Name, f.first), f.second, v.Role));
        break;
      case TShape::RecordArray:
        for (int i = 0; i < v.Count; ++i)
          for (const auto &f : P.Records[size_t(v.Record)].Fields) {
            TPlace e = PlaceOf(TPlaceKind::ElementField, v.Name, f.first);
            e.Index.push_back(Number(i));
            P.Prologue.push_back(InitOf(e, f.second, v.Role));
          }
        break;
      case TShape::Pointer: {
        TStmt s;
        std::vector<TPlace> targets;
        for (const TVarDecl &t : P.Globals) {
          if (t.Role != TRole::Data || t.Type != v.Type || t.Absolute) continue;
          if (t.Shape == TShape::Scalar) targets.push_back(PlaceOf(TPlaceKind::Variable, t.Name));
          if (t.Shape == TShape::Array) {
            TPlace e = PlaceOf(TPlaceKind::Element, t.Name);
            e.Index.push_back(Number(Below(t.Count)));
            targets.push_back(e);
          }
        }
        s.Kind = TStmtKind::PointTo;
        s.Place.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
        s.Target.push_back(Pick(targets));
        P.Prologue.push_back(s);
        break;
      }
      case TShape::RecordPointer: {
        std::vector<TPlace> targets;
        for (const TVarDecl &t : P.Globals)
          if (t.Record == v.Record && t.Shape == TShape::Record) targets.push_back(PlaceOf(TPlaceKind::Variable, t.Name));
        TStmt s;
        s.Kind = TStmtKind::PointTo;
        s.Place.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
        s.Target.push_back(Pick(targets));
        P.Prologue.push_back(s);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- var parameters of structured types

// A global of the probes, declared after the program's own (its first values
// are set at the end of the prologue).
TVarDecl &TGenerator::ProbeGlobal(TVarDecl v) {
  P.Globals.push_back(std::move(v));
  return P.Globals.back();
}

// The first values of a probe's global or local: a string literal no longer
// than the string, each element and field.
void TGenerator::InitProbe(const TVarDecl &v, std::vector<TStmt> &out) {
  switch (v.Shape) {
    case TShape::String: {
      TStmt text;
      text.Kind = TStmtKind::Text;
      text.Place.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
      text.Target.push_back(PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(v.Count))));
      out.push_back(text);
      break;
    }
    case TShape::Array:
      for (int i = 0; i < v.Count; ++i) {
        TPlace e = PlaceOf(TPlaceKind::Element, v.Name);
        e.Index.push_back(Number(i));
        out.push_back(AssignOf(e, LiteralFor(v.Type)));
      }
      break;
    case TShape::Record:
      for (const auto &f : P.Records[size_t(v.Record)].Fields)
        out.push_back(AssignOf(PlaceOf(TPlaceKind::Field, v.Name, f.first), LiteralFor(f.second)));
      break;
    default:
      out.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, v.Name), LiteralFor(v.Type)));
      break;
  }
}

// A procedure of one var parameter that writes all of it: a string joined
// with a literal (cut to its length) and copied out to a global of the same
// length; a record's fields and an array's elements set and copied within.
void TGenerator::VarRoutine(const std::string &name, const TParam &param) {
  TRoutine r;
  r.Name = name;
  r.Params.push_back(param);
  const std::string &q = param.Name;
  if (param.Shape == TShape::String) {
    TStmt join;
    join.Kind = TStmtKind::Text;
    join.Place.push_back(PlaceOf(TPlaceKind::Variable, q));
    TPlace literal = PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(param.Count + 3)));
    if (Chance(70)) {
      join.Target = {PlaceOf(TPlaceKind::Variable, q), literal};
    } else {
      literal.Name.resize(std::min(literal.Name.size(), size_t(param.Count)));
      join.Target = {literal};
    }
    r.Body.push_back(join);
    const TVarDecl &out = ProbeGlobal({"vpo" + name.substr(3), TShape::String, tByte, -1, param.Count, TRole::Data});
    TStmt copy;
    copy.Kind = TStmtKind::Text;
    copy.Place.push_back(PlaceOf(TPlaceKind::Variable, out.Name));
    copy.Target.push_back(PlaceOf(TPlaceKind::Variable, q));
    r.Body.push_back(copy);
  } else if (param.Shape == TShape::Record) {
    const auto &fields = P.Records[size_t(param.Record)].Fields;
    for (const auto &f : fields)
      if (Chance(70)) r.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Field, q, f.first), LiteralFor(f.second)));
    for (const auto &f : fields)
      for (const auto &g : fields)
        if (f.first != g.first && f.second == g.second && Chance(30))
          r.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Field, q, f.first), ReadOf(PlaceOf(TPlaceKind::Field, q, g.first))));
    r.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Field, q, fields.back().first), LiteralFor(fields.back().second)));
  } else {
    auto element = [&](int i) {
      TPlace e = PlaceOf(TPlaceKind::Element, q);
      e.Index.push_back(Number(i));
      return e;
    };
    r.Body.push_back(AssignOf(element(param.Count - 1), ReadOf(element(0))));
    r.Body.push_back(AssignOf(element(Below(param.Count)), LiteralFor(param.Type)));
    r.Body.push_back(AssignOf(element(0), LiteralFor(param.Type)));
  }
  P.Routines.push_back(r);
}

// Procedures with a var parameter of a string, a record and an array type,
// each called with every argument form the language takes for it: a
// variable (a global, a local of a routine), an element of a record array, a
// pointer's target, the parameter of another routine passed on; a string
// literal no longer than the parameter (a buffer as large as the parameter
// holds it) and a chain (cut to the parameter). Some programs end with a
// call the language refuses (RefusedVarCall).
void TGenerator::VarParamProbes() {
  S = TScope{};
  std::vector<TStmt> calls, inits;
  auto call = [](const std::string &name, std::vector<TExpr> arguments) {
    TStmt s;
    s.Kind = TStmtKind::Call;
    s.Name = name;
    s.Exprs = std::move(arguments);
    return s;
  };
  auto variable = [](const std::string &name) { return ReadOf(PlaceOf(TPlaceKind::Variable, name)); };
  int routines = 0;
  // The routine that writes its parameter, and one that passes its own on.
  auto routinePair = [&](const char *prefix, const TParam &param, std::string &passOn) {
    const std::string name = prefix + std::to_string(routines++);
    VarRoutine(name, param);
    passOn = prefix + std::to_string(routines++);
    TRoutine r;
    r.Name = passOn;
    r.Params.push_back(param);
    r.Body.push_back(call(name, {variable(param.Name)}));
    P.Routines.push_back(r);
    return TVarTarget{name, param};
  };
  TRoutine local;  // passes locals of its own
  local.Name = "pvl0";

  // Strings: a variable of the parameter's length, a literal no longer than
  // it, a chain of a string and a literal (either first, longer or not).
  // Locals of a routine passed, of one kind (none on a device with little
  // RAM half of the time).
  const int localKind = !F.Has("locals") || (FSmall && Chance(50)) ? 3 : Below(3);
  std::optional<TVarTarget> strings;
  if (F.Has("strings")) {
    static const int lengths[] = {1, 2, 3, 4, 5, 8, 10, 12};
    const int n = lengths[Below(FSmall ? 5 : int(std::size(lengths)))];
    std::string sPass;
    strings = routinePair("pvs", {"vqs", tByte, true, TShape::String, -1, n}, sPass);
    std::vector<std::string> sameLength = {ProbeGlobal({"vps0", TShape::String, tByte, -1, n, TRole::Data}).Name};
    for (const TVarDecl &v : P.Globals)
      if (v.Shape == TShape::String && v.Count == n && v.Role == TRole::Data && v.Name.rfind("vp", 0) != 0)
        sameLength.push_back(v.Name);
    if (F.Has("varstrings")) {
      // Strings of other declared lengths (shorter and longer), each
      // between two guard bytes: the routine reads them to their
      // terminator and writes them cut to their own length.
      for (int k = 0; k < 1 + Below(3); ++k) {
        const std::string id = std::to_string(k);
        InitProbe(ProbeGlobal({"vpg" + std::to_string(2 * k), TShape::Scalar, tByte, -1, 0, TRole::Guard}), inits);
        const int m = Chance(50) ? 1 + Below(n) : n + 1 + Below(8);
        sameLength.push_back(ProbeGlobal({"vpw" + id, TShape::String, tByte, -1, m, TRole::Data}).Name);
        InitProbe(ProbeGlobal({"vpg" + std::to_string(2 * k + 1), TShape::Scalar, tByte, -1, 0, TRole::Guard}), inits);
      }
    }
    for (int k = 0; k < 2 + Below(3); ++k) {
      const int form = Below(5);
      TExpr a = variable(Pick(sameLength));
      if (form == 1) a = ReadOf(PlaceOf(TPlaceKind::Text, TextDrawn(Below(n + 1))));
      if (form == 2) {
        TPlace text = PlaceOf(TPlaceKind::Text, TextDrawn(1 + Below(n + 2)));
        if (Chance(50))
          a.Place.push_back(text);
        else
          a.Place.insert(a.Place.begin(), text);
      }
      calls.push_back(call(form == 3 ? sPass : strings->Routine, {a}));
    }
    if (localKind == 0) {
      local.Locals.push_back({"lqs", TShape::String, tByte, -1, n, TRole::Data});
      local.Body.push_back(call(strings->Routine, {variable("lqs")}));
    }
  }

  // Records: a global, an element of a record array, a pointer's target.
  // Records or arrays, not both.
  const bool withRecords = Chance(50);
  std::optional<TVarTarget> records;
  if (!P.Records.empty() && withRecords) {
    const int rec = Below(int(P.Records.size()));
    std::string rPass;
    records = routinePair("pvr", {"vqr", tByte, true, TShape::Record, rec, 0}, rPass);
    std::vector<TPlace> args;
    for (const TVarDecl &v : P.Globals) {
      if (v.Record != rec || v.Role != TRole::Data) continue;
      if (v.Shape == TShape::Record) args.push_back(PlaceOf(TPlaceKind::Variable, v.Name));
      if (v.Shape == TShape::RecordArray) {
        TPlace e = PlaceOf(TPlaceKind::Element, v.Name);
        e.Index.push_back(Chance(50) ? Number(Below(v.Count)) : IndexExpr());
        args.push_back(e);
      }
      if (v.Shape == TShape::RecordPointer) args.push_back(PlaceOf(TPlaceKind::Deref, v.Name));
    }
    for (int k = 0; k < 1 + Below(3) && !args.empty(); ++k)
      calls.push_back(call(Chance(70) ? records->Routine : rPass, {ReadOf(Pick(args))}));
    if (localKind == 1) {
      local.Locals.push_back({"lqr", TShape::Record, tByte, rec, 0, TRole::Data});
      local.Body.push_back(call(records->Routine, {variable("lqr")}));
    }
  }

  // Arrays of four elements of one of the program's array types.
  std::optional<TVarTarget> arrays;
  std::vector<TType> arrayTypes;
  for (const TVarDecl &v : P.Globals)
    if (v.Shape == TShape::Array && v.Role == TRole::Data && !v.Absolute && v.Count == 4) arrayTypes.push_back(v.Type);
  if (!arrayTypes.empty() && (!withRecords || P.Records.empty())) {
    const TType t = Pick(arrayTypes);
    std::string aPass;
    arrays = routinePair("pva", {"vqa", t, true, TShape::Array, -1, 4}, aPass);
    std::vector<std::string> args;
    for (const TVarDecl &v : P.Globals)
      if (v.Shape == TShape::Array && v.Role == TRole::Data && !v.Absolute && v.Count == 4 && v.Type == t)
        args.push_back(v.Name);
    for (int k = 0; k < 1 + Below(3); ++k) calls.push_back(call(Chance(70) ? arrays->Routine : aPass, {variable(Pick(args))}));
    if (localKind == 2) {
      local.Locals.push_back({"lqa", TShape::Array, t, -1, 4, TRole::Data});
      local.Body.push_back(call(arrays->Routine, {variable("lqa")}));
    }
  }

  // The locals get their first values before the calls, and their values
  // come out through globals of their types after them.
  std::vector<TStmt> first;
  for (const TVarDecl &l : local.Locals) InitProbe(l, first);
  local.Body.insert(local.Body.begin(), first.begin(), first.end());
  for (const TVarDecl &l : local.Locals) {
    TVarDecl out = l;
    out.Name = "vpl" + l.Name.substr(2);
    ProbeGlobal(out);
    if (l.Shape == TShape::String) {
      TStmt copy;
      copy.Kind = TStmtKind::Text;
      copy.Place.push_back(PlaceOf(TPlaceKind::Variable, out.Name));
      copy.Target.push_back(PlaceOf(TPlaceKind::Variable, l.Name));
      local.Body.push_back(copy);
    } else if (l.Shape == TShape::Array) {
      for (int i = 0; i < l.Count; ++i) {
        TPlace d = PlaceOf(TPlaceKind::Element, out.Name), v = PlaceOf(TPlaceKind::Element, l.Name);
        d.Index.push_back(Number(i));
        v.Index.push_back(Number(i));
        local.Body.push_back(AssignOf(d, ReadOf(v)));
      }
    } else {
      for (const auto &f : P.Records[size_t(l.Record)].Fields)
        local.Body.push_back(
            AssignOf(PlaceOf(TPlaceKind::Field, out.Name, f.first), ReadOf(PlaceOf(TPlaceKind::Field, l.Name, f.first))));
    }
  }
  if (!local.Locals.empty()) {
    P.Routines.push_back(local);
    calls.push_back(call(local.Name, {}));
  }
  // Last: these leave their arguments as nothing reads them again.
  if (strings && F.Has("varstrings")) {
    std::vector<std::string> arguments;
    for (const TVarDecl &v : P.Globals)
      if (v.Shape == TShape::String && v.Role == TRole::Data && v.Name.rfind("vp", 0) == 0 && v.Name.rfind("vpo", 0) != 0 &&
          v.Name.rfind("vpl", 0) != 0)
        arguments.push_back(v.Name);
    for (TStmt &c : VarStringElementWrites(strings->Param.Count, arguments)) calls.push_back(std::move(c));
  }
  // Every global of the probes has its first value before the calls.
  for (const TVarDecl &v : P.Globals)
    if (v.Name.rfind("vp", 0) == 0 && (v.Shape == TShape::String || v.Name.rfind("vpl", 0) == 0)) InitProbe(v, inits);
  P.Prologue.insert(P.Prologue.end(), inits.begin(), inits.end());
  P.Body.insert(P.Body.end(), calls.begin(), calls.end());
  if (Chance(25) && (strings || records || arrays))
    RefusedVarCall(strings ? &*strings : nullptr, records ? &*records : nullptr, arrays ? &*arrays : nullptr);
}

// A routine pvw0 that fills its var string parameter (a string[chars]) to
// its argument's room and then writes elements of it: by an assignment,
// inc, dec, setbit, clearbit, and as the argument of pvb0's var byte
// parameter; at constant indexes and at the indexes its value parameters
// jb (byte), jw (word), ji (integer), jh (short) give, and jb plus a
// constant. The calls pass strings of the program's lengths with index
// values inside the argument and past it (its terminator's place is
// inside), 256 and more, negative: a write past the argument changes
// nothing of it nor beside it.
std::vector<TStmt> TGenerator::VarStringElementWrites(int chars, const std::vector<std::string> &arguments) {
  std::vector<TStmt> calls;
  if (arguments.empty()) return calls;
  TRoutine byRef;
  byRef.Name = "pvb0";
  byRef.Params.push_back({"vqb", tByte, true});
  byRef.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, "vqb"),
                                BinaryOf(TExprKind::Binary, "xor", ReadOf(PlaceOf(TPlaceKind::Variable, "vqb")),
                                         Number(1 + Below(255)))));
  P.Routines.push_back(byRef);
  TRoutine r;
  r.Name = "pvw0";
  r.Params = {{"vqw", tByte, true, TShape::String, -1, chars},
              {"jb", tByte},
              {"jw", tWord},
              {"ji", tInteger},
              {"jh", tShort}};
  TStmt fill;
  fill.Kind = TStmtKind::Text;
  fill.Place.push_back(PlaceOf(TPlaceKind::Variable, "vqw"));
  fill.Target.push_back(PlaceOf(TPlaceKind::Text, TextDrawn(chars)));
  r.Body.push_back(fill);
  for (int k = 0; k < 3 + Below(5); ++k) {
    TPlace element = PlaceOf(TPlaceKind::Element, "vqw");
    element.Index.push_back(VarStringElementIndex(chars));
    r.Body.push_back(VarStringElementWrite(element));
  }
  P.Routines.push_back(r);
  for (int k = 0; k < 2 + Below(3); ++k) {
    const std::string &argument = Pick(arguments);
    int room = chars;
    for (const TVarDecl &v : P.Globals)
      if (v.Name == argument) room = v.Count;
    TStmt call;
    call.Kind = TStmtKind::Call;
    call.Name = r.Name;
    call.Exprs.push_back(ReadOf(PlaceOf(TPlaceKind::Variable, argument)));
    for (TType t : {tByte, tWord, tInteger, tShort}) {
      const int64_t value = VarStringIndexValue(t, room);
      call.Exprs.push_back(Number(value));
    }
    calls.push_back(call);
  }
  return calls;
}

TStmt TGenerator::VarStringElementWrite(const TPlace &element) {
  TStmt s;
  s.Place.push_back(element);
  int form = Below(5);
  // (setbit and clearbit belong to the kind "bits" as well.)
  if (form == 2 && !(F.Has("bits") && F.Has("builtins"))) form = 1;
  switch (form) {
    case 0:
      s.Kind = TStmtKind::Assign;
      s.Exprs.push_back(Number(1 + Below(255)));
      break;
    case 1:
      s.Kind = TStmtKind::Step;
      s.Name = Chance(50) ? "inc" : "dec";
      break;
    case 2:
      s.Kind = TStmtKind::ChangeBit;
      s.Name = Chance(50) ? "setbit" : "clearbit";
      s.Exprs.push_back(Number(Below(8)));
      break;
    default: {
      s.Kind = TStmtKind::Call;
      s.Name = "pvb0";
      s.Exprs.push_back(ReadOf(element));
      s.Place.clear();
      break;
    }
  }
  return s;
}

// A constant inside the parameter's declared length, a parameter, or jb
// plus a small constant (jb is at most 252: the sum is a byte).
TExpr TGenerator::VarStringElementIndex(int chars) {
  static const char *const parameters[] = {"jb", "jw", "ji", "jh"};
  const int form = Below(6);
  if (form == 0) return Number(Below(chars + 1));
  if (form == 5)
    return BinaryOf(TExprKind::Binary, "+", ReadOf(PlaceOf(TPlaceKind::Variable, "jb")), Number(1 + Below(3)));
  return ReadOf(PlaceOf(TPlaceKind::Variable, parameters[form - 1]));
}

// An index value of the type: inside the argument's room (its terminator's
// place too), just past it, or far past it (256 and more, negative).
int64_t TGenerator::VarStringIndexValue(TType type, int room) {
  const int form = Below(4);
  if (form == 0) return Below(room + 1);
  if (form == 1) return room + 1 + Below(3);
  switch (type) {
    case tByte:
      return form == 2 ? room + 4 + Below(8) : 200 + Below(53);
    case tWord: {
      static const int64_t far[] = {256, 257, 258, 300, 511, 1024, 65535};
      return far[Below(int(std::size(far)))];
    }
    case tInteger: {
      static const int64_t far[] = {-1, -2, -254, -256, -32768, 256, 258, 32767};
      return far[Below(int(std::size(far)))];
    }
    default: {
      static const int64_t far[] = {-1, -2, -127, -128, 100, 127};
      return far[Below(int(std::size(far)))];
    }
  }
}

// One call the language refuses, with the first error its build gives: a
// literal longer than a string parameter, an array of another count or
// element type, a record of other fields. (A string variable of another
// declared length is taken: the routine writes it cut to its own length.)
void TGenerator::RefusedVarCall(const TVarTarget *strings, const TVarTarget *records, const TVarTarget *arrays) {
  TStmt s;
  s.Kind = TStmtKind::Call;
  // Choice 0 refuses a string literal, 3 an array, 4 a record: one of
  // those the program has.
  std::vector<int> choices;
  if (strings) choices.push_back(0);
  if (arrays) choices.push_back(3);
  if (records) choices.push_back(4);
  const int choice = Pick(choices);
  std::string argument, parameter;
  TVarDecl v{"vpx0", TShape::String, tByte, -1, 0, TRole::Data};
  if (choice == 0) {
    // A literal longer than the parameter.
    s.Name = strings->Routine;
    s.Exprs.push_back(ReadOf(PlaceOf(TPlaceKind::Text, TextDrawn(strings->Param.Count + 1 + Below(3)))));
    P.Refusal = "Too many characters";
    P.Refused.push_back(s);
    return;
  }
  if (choice == 3) {
    const TParam &a = arrays->Param;
    v.Shape = TShape::Array;
    v.Type = a.Type;
    v.Count = a.Count;
    if (Chance(50)) {
      v.Count = Chance(50) ? 3 : 5;
    } else {
      while (v.Type == a.Type) v.Type = AnyType(20);
    }
    s.Name = arrays->Routine;
    argument = "array[0.." + std::to_string(v.Count - 1) + "] of " + TypeName(v.Type);
    parameter = "array[0.." + std::to_string(a.Count - 1) + "] of " + TypeName(a.Type);
  } else {
    // A record type of other fields: one more, or the first of another type.
    const TRecordType of = P.Records[size_t(records->Param.Record)];
    TRecordType other{"TRX", of.Fields};
    if (Chance(50))
      other.Fields.emplace_back("fx", tByte);
    else
      other.Fields.front().second = other.Fields.front().second == tByte ? tWord : tByte;
    P.Records.push_back(other);
    v.Shape = TShape::Record;
    v.Record = int(P.Records.size()) - 1;
    s.Name = records->Routine;
    argument = "TRX";
    parameter = of.Name;
  }
  std::vector<TStmt> init;
  InitProbe(ProbeGlobal(v), init);
  P.Prologue.insert(P.Prologue.end(), init.begin(), init.end());
  s.Exprs.push_back(ReadOf(PlaceOf(TPlaceKind::Variable, v.Name)));
  P.Refusal = "Incompatible types (" + argument + " to var " + parameter + ")";
  P.Refused.push_back(s);
}

// ---------------------------------------------------------------- reals at their edges

// Reals at the edges of the device's format, each computed from literals
// (folded when the program is compiled) and from an input (computed when it
// runs, or folded by the optimiser in the build that sees the input's
// value): products and quotients around 2^-126 (zero below it), products
// from 2^129 on (the largest real), div of reals beyond 2^31 into reals and
// integers of every width, reals beyond an integer's range converted into
// every width (saturating).
void TGenerator::RealEdges() {
  S = TScope{};
  int inputs = 0, results = 0;
  auto place = [](const std::string &name) { return PlaceOf(TPlaceKind::Variable, name); };
  auto result = [&](TType t) {
    return ProbeGlobal({"vrr" + std::to_string(results++), TShape::Scalar, t, -1, 0, TRole::Data}).Name;
  };
  // An input holding a: volatile in the volatile build.
  auto input = [&](long double a) {
    const std::string name = ProbeGlobal({"vri" + std::to_string(inputs++), TShape::Scalar, tReal, -1, 0, TRole::Input}).Name;
    P.Prologue.push_back(AssignOf(place(name), RealNumber(a)));
    return name;
  };
  const TType anyWidth[] = {tReal, tByte, tShort, tWord, tInteger, tDword, tLongint};
  auto both = [&](long double a, const char *op, long double b, TType dest) {
    P.Body.push_back(AssignOf(place(result(dest)), BinaryOf(TExprKind::Binary, op, RealNumber(a), RealNumber(b))));
    P.Body.push_back(
        AssignOf(place(result(dest)), BinaryOf(TExprKind::Binary, op, ReadOf(place(input(a))), RealNumber(b))));
  };
  // One group of the three (two where the RAM is large), of one or two
  // cases each: the rest of the program needs the RAM.
  const int most = FSmall ? 1 : 2, group = Below(3), second = FSmall ? group : Below(3);
  auto in = [&](int g) { return g == group || g == second; };
  // Around 2^-126: a product or quotient of 2^-e1 and 2^-e2 (times 1 or
  // 1.5) with e1 + e2 from 124 to 128, or far below.
  for (int k = 0; k < (in(0) ? 1 + Below(most) : 0); ++k) {
    const int e1 = 50 + Below(51), sum = Chance(20) ? 140 + Below(20) : 124 + Below(5);
    const long double m1 = Chance(50) ? 1.0L : 1.5L, m2 = Chance(50) ? 1.0L : 1.5L;
    const long double a = std::ldexp(m1, -e1);
    if (Chance(50))
      both(a, "*", std::ldexp(m2, -(sum - e1)), tReal);
    else
      both(a, "/", std::ldexp(m2, sum - e1), tReal);
  }
  // From 2^129 on: the largest real.
  if (in(0) && !FSmall && Chance(50))
    both(std::ldexp(1.0L, 64 + Below(40)), "*", std::ldexp(Chance(50) ? 1.0L : 1.5L, 66 + Below(30)), tReal);
  // div beyond 2^31, into any width.
  static const long double dividends[] = {1.0e10L, 3.0e9L, -1.0e10L, 1099511627776.0L, 0x1.8p50L, 0x1p70L, 0x1p100L,
                                          -4294967040.0L, 7.5L};
  static const long double divisors[] = {3.0L, 7.0L, -3.0L, 0.75L, 2.0L, 0.5L, 1.5L};
  for (int k = 0; k < (in(1) ? 1 + Below(most) : 0); ++k)
    both(dividends[Below(int(std::size(dividends)))], "div", divisors[Below(int(std::size(divisors)))],
         anyWidth[Below(7)]);
  // Conversions beyond a width's range (and at its edges), as a stored
  // real, a literal and a byte(..) .. longint(..) conversion.
  static const long double values[] = {201.0L,      30000.5L,       60001.25L,      -129.5L,       -127.75L,
                                       127.75L,     255.75L,        256.0L,         -0.75L,        65535.75L,
                                       65536.0L,    -32768.75L,     32767.5L,       2147483520.0L, 2147483648.0L,
                                       -2147483904.0L, 4294967040.0L, 4294967296.0L, 1099511627776.0L, -1.0e10L};
  for (int k = 0; k < (in(2) ? 1 + Below(most) : 0); ++k) {
    const long double v = values[Below(int(std::size(values)))];
    const TType t = anyWidth[1 + Below(6)];
    P.Body.push_back(AssignOf(place(result(t)), RealNumber(v)));
    const std::string in = input(v);
    P.Body.push_back(AssignOf(place(result(t)), ReadOf(place(in))));
    TExpr convert = Unary(TExprKind::Convert, ReadOf(place(in)), TypeName(t));
    P.Body.push_back(AssignOf(place(result(t)), convert));
  }
}

// ---------------------------------------------------------------- signs, bits and long tables

// An input of the probes holding `value` (volatile in the volatile build).
std::string TGenerator::ProbeInput(TType t, int64_t value) {
  const std::string name =
      ProbeGlobal({"vwi" + std::to_string(FProbeInputs++), TShape::Scalar, t, -1, 0, TRole::Input}).Name;
  P.Prologue.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, name), Number(value)));
  return name;
}

std::string TGenerator::ProbeResult(TType t) {
  return ProbeGlobal({"vwr" + std::to_string(FProbeResults++), TShape::Scalar, t, -1, 0, TRole::Data}).Name;
}

// div, mod, shl, shr and comparisons of operands of one signedness (of any
// widths) stored into a variable of the other signedness, narrower or
// wider: operands read from inputs or typed constants (byte(-7) ..).
void TGenerator::MixedSigns() {
  static const TType signedTypes[] = {tShort, tInteger, tLongint}, unsignedTypes[] = {tByte, tWord, tDword};
  static const char *const ops[] = {"div", "mod", "div", "mod", "shl", "shr", "<", ">=", "=", "<>", ">", "<="};
  const int count = (FSmall ? 2 : 4) + Below(FSmall ? 3 : 5);
  for (int k = 0; k < count; ++k) {
    const bool sign = Chance(60);
    const TType *own = sign ? signedTypes : unsignedTypes, *other = sign ? unsignedTypes : signedTypes;
    const TType ta = own[Below(3)], tb = Chance(60) ? ta : own[Below(3)];
    const std::string op = ops[Below(int(std::size(ops)))];
    const bool shift = op == "shl" || op == "shr";
    auto operand = [&](TType t, bool divisor) {
      int64_t v = ValueFor(t);
      if (divisor && v == 0) v = sign && Chance(50) ? -7 : 7;
      if (Chance(35)) return Unary(TExprKind::Convert, Number(v), TypeName(t));
      return ReadOf(PlaceOf(TPlaceKind::Variable, ProbeInput(t, v)));
    };
    TExpr a = operand(ta, false);
    TExpr b = shift ? (Chance(50) ? Number(Below(12)) : ReadOf(PlaceOf(TPlaceKind::Variable, ProbeInput(tByte, Below(12)))))
                    : operand(tb, op == "div" || op == "mod");
    const TExprKind kind = op == "<" || op == ">=" || op == "=" || op == "<>" || op == ">" || op == "<="
                               ? TExprKind::Compare
                               : TExprKind::Binary;
    const TType dest = other[Below(3)];
    P.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, ProbeResult(dest)), BinaryOf(kind, op, a, b)));
  }
}

// testbit of a variable of every width and sign (its sign bit set or not)
// by a constant bit number and by a run-time one (an input, or an
// expression of one); setbit and clearbit likewise, the result read back
// whole.
void TGenerator::Bits() {
  const int count = (FSmall ? 2 : 3) + Below(FSmall ? 3 : 4);
  for (int k = 0; k < count; ++k) {
    const TType t = IntegerTypes[Below(6)];
    const int width = 8 * SizeOf(t);
    int64_t value = ValueFor(t);
    if (Chance(50)) value = Fit(int64_t(uint64_t(value) | (uint64_t(1) << (width - 1))), t);
    const std::string v =
        ProbeGlobal({"vwb" + std::to_string(FProbeResults++), TShape::Scalar, t, -1, 0, TRole::Data}).Name;
    P.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, v), Number(value)));
    const int n = Chance(50) ? width - 1 : Below(width);
    TExpr bit;
    const int form = Below(3);
    if (form == 0) {
      bit = Number(n);
    } else {
      bit = ReadOf(PlaceOf(TPlaceKind::Variable, ProbeInput(tByte, form == 1 ? n : n + 1)));
      if (form == 2) bit = BinaryOf(TExprKind::Binary, "-", bit, Number(1));
    }
    if (Chance(50)) {
      TExpr read;
      read.Kind = TExprKind::Bit;
      read.Op = "testbit";
      read.Place.push_back(PlaceOf(TPlaceKind::Variable, v));
      if (bit.Kind == TExprKind::Number)
        read.Int = bit.Int;
      else
        read.Args.push_back(bit);
      const TType dest = IntegerTypes[Below(6)];
      P.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, ProbeResult(dest)), read));
    } else {
      TStmt change;
      change.Kind = TStmtKind::ChangeBit;
      change.Name = Chance(50) ? "setbit" : "clearbit";
      change.Place.push_back(PlaceOf(TPlaceKind::Variable, v));
      change.Exprs.push_back(bit);
      P.Body.push_back(change);
    }
  }
}

// Tables of more than 256 bytes (bytes, words, and rows of bytes) read with
// constant offsets past 256 and run-time ones: an element, an element's
// address passed to a constant pointer, a row copied whole.
void TGenerator::LongTables() {
  const int tables = int(P.Tables.size());
  auto value = [&](TType t) { return Number(Fit(ValueFor(t), t)); };
  const int kind = Below(3);
  TTable table;
  table.Name = "ctl" + std::to_string(tables);
  table.Long = true;
  int elements = 0;
  if (kind == 0) {
    table.Type = tByte;
    elements = 257 + Below(FSmallRom ? 60 : 200);
  } else if (kind == 1) {
    table.Type = Chance(50) ? tWord : tInteger;
    elements = 129 + Below(FSmallRom ? 30 : 100);
  } else {
    table.Type = tByte;
    table.Columns = 3 + Below(5);
    elements = (257 + Below(FSmallRom ? 40 : 150)) / table.Columns + 1;
    table.RowType = "TRow" + std::to_string(tables);
  }
  const int total = table.Columns > 0 ? elements * table.Columns : elements;
  for (int k = 0; k < total; ++k) table.Values.push_back(value(table.Type));
  P.Tables.push_back(table);
  const std::string reader = "frd" + std::to_string(P.Readers.size());
  const bool addresses = F.Has("pointers") && table.Columns == 0;
  if (addresses) P.Readers.emplace_back(reader, table.Type);
  // An index past 256 bytes (most of them), or any.
  const int size = SizeOf(table.Type) * (table.Columns > 0 ? table.Columns : 1);
  auto index = [&]() {
    const int first = (256 + size - 1) / size;
    return Chance(80) && first < elements ? first + Below(elements - first) : Below(elements);
  };
  auto indexExpr = [&](int i) {
    const int form = Below(3);
    if (form == 0) return Number(i);
    const TType t = i > 255 || Chance(50) ? tWord : tByte;
    if (form == 1) return ReadOf(PlaceOf(TPlaceKind::Variable, ProbeInput(t, i)));
    const int part = Below(i + 1);
    return BinaryOf(TExprKind::Binary, "+", ReadOf(PlaceOf(TPlaceKind::Variable, ProbeInput(t, part))), Number(i - part));
  };
  const int count = (FSmall ? 2 : 3) + Below(4);
  int rows = 0;
  for (int k = 0; k < count; ++k) {
    TPlace place = PlaceOf(TPlaceKind::Table, table.Name);
    place.Index.push_back(indexExpr(index()));
    if (table.Columns > 0) {
      TVarDecl row{"vwrow" + std::to_string(FProbeResults++), TShape::Array, table.Type, -1, table.Columns, TRole::Data};
      row.Named = table.RowType;
      ProbeGlobal(row);
      ++rows;
      TStmt copy;
      copy.Kind = TStmtKind::RowCopy;
      copy.Place.push_back(PlaceOf(TPlaceKind::Variable, row.Name));
      copy.Target.push_back(place);
      P.Body.push_back(copy);
      continue;
    }
    TExpr read;
    if (addresses && Chance(60)) {
      read.Kind = TExprKind::TableAddress;
      read.Op = reader;
      read.Place.push_back(place);
    } else {
      read = ReadOf(place);
    }
    P.Body.push_back(AssignOf(PlaceOf(TPlaceKind::Variable, ProbeResult(table.Type)), read));
  }
}

// Removes the statement at `culprit` wherever it stands; true when found.
bool Remove(std::vector<TStmt> &stmts, const TStmt *culprit) {
  for (auto it = stmts.begin(); it != stmts.end(); ++it) {
    if (&*it == culprit) {
      stmts.erase(it);
      return true;
    }
    if (Remove(it->Body, culprit) || Remove(it->Else, culprit)) return true;
    for (TCaseArm &a : it->Arms)
      if (Remove(a.Body, culprit)) return true;
  }
  return false;
}

// Runs of the main line's statements become procedures without
// parameters (a PIC16 routine must fit a code page of 2K words).
void TGenerator::SplitMainLine() {
  int blocks = 0;
  std::vector<TStmt> body;
  for (size_t at = 0; at < P.Body.size();) {
    const size_t run = std::min(P.Body.size() - at, size_t(2 + Below(3)));
    if (Chance(85)) {
      TRoutine r;
      r.Name = "pb" + std::to_string(blocks++);
      r.Body.assign(P.Body.begin() + long(at), P.Body.begin() + long(at + run));
      P.Routines.push_back(r);
      TStmt call;
      call.Kind = TStmtKind::Call;
      call.Name = r.Name;
      body.push_back(call);
    } else {
      body.insert(body.end(), P.Body.begin() + long(at), P.Body.begin() + long(at + run));
    }
    at += run;
  }
  P.Body = body;
}

TProgram TGenerator::Build() {
  Declarations();
  Routines();
  Interrupt();
  Prologue();
  S = TScope{};
  // A device with 4K words of ROM and 192 bytes of RAM takes a shorter main
  // line, one with 2K words a shorter one still.
  P.Body = Statements(FSmallRom ? 5 + Below(6) : FSmall ? 6 + Below(8) : 10 + Below(12), 0);
  SplitMainLine();
  return P;
}

// Drawn last, after the chains: the rest of a seed's program is the same
// with or without them. A device with little RAM takes one of the two
// kinds; where the chains leave no room for them, the program has none.
TProgram TGenerator::Probes(TProgram program, const TDevice &pic16, bool chains) {
  P = std::move(program);
  const TProgram drawn = P;
  const int only = FSmall ? Below(2) : -1;
  if (F.Has("varparams") && F.Has("calls") && only != 1) VarParamProbes();
  if (F.Has("realedges") && F.Has("reals") && only != 0) RealEdges();
  if (chains && !LeavesRoom(P, pic16.RamBytes)) P = drawn;
  // A device with little RAM takes one of the three kinds below; where they
  // would take the room the program leaves, it has none.
  const TProgram before = P;
  const bool room = LeavesRoom(P, pic16.RamBytes);
  const int one = FSmall ? Below(3) : -1;
  if (F.Has("mixedsigns") && one <= 0) MixedSigns();
  if (F.Has("bits") && F.Has("builtins") && (one < 0 || one == 1)) Bits();
  if (F.Has("longtables") && (one < 0 || one == 2)) LongTables();
  if (room && !LeavesRoom(P, pic16.RamBytes)) P = before;
  return P;
}

}  // namespace

// Statements the evaluator stopped at are dropped until the program is
// valid; a program that keeps failing gives way to the next draw.
TProgram Generate(uint64_t seed, const TFeatures &features) {
  for (uint64_t draw = 0;; ++draw) {
    const TDevice &pic16 = *SeedDevices(seed)[0];
    TGenerator generator(seed + draw * 1000003ULL, features, pic16);
    TProgram p = generator.Build();
    p.Seed = seed + draw * 1000003ULL;
    const bool chains = AddChains(p, features, pic16);
    // The forms before the probes, which take the room that is left.
    AddOperatorForms(p, features, pic16);
    p = generator.Probes(std::move(p), pic16, chains);
    AddAsmNames(p, features, pic16);
    // Last: nothing drawn after them writes their variables.
    AddConstants(p, features, pic16);
    p.Seed = seed;
    p.Draws = int(draw + 1);
    for (int repair = 0; repair < 60; ++repair) {
      TEvaluation e = Evaluate(p);
      if (e.Valid) return p;
      bool removed = false;
      // A function keeps its last assignment of the result (the compiler
      // wants one): its value becomes a constant instead.
      for (TRoutine &r : p.Routines)
        if (!r.Body.empty() && &r.Body.back() == e.Culprit && r.IsFunction && r.ResultChars == 0 &&
            !(r.Body.back().Exprs.at(0).Kind == TExprKind::Number && r.Body.back().Exprs[0].Int == 1)) {
          r.Body.back().Exprs[0] = Number(1);
          removed = true;
        }
      if (removed) continue;
      if (e.Culprit) {
        removed = Remove(p.Body, e.Culprit) || Remove(p.Isr, e.Culprit);
        for (TRoutine &r : p.Routines) removed = removed || Remove(r.Body, e.Culprit);
      }
      if (!removed) break;
    }
  }
}

}  // namespace randomprog
