// Random programs (RandomProgram.h): a fixed set of seeds, each program
// built for PIC16F877A and PIC18F452 with operands the optimiser sees and
// with volatile operands, run in gpsim; every compared variable must hold
// the evaluator's value where the dialect's rules decide it and the same
// value in all four runs (GpsimRandomPrograms). scripts/randprog.py runs
// longer campaigns with kolva-randprog.
//
// RandomPrograms checks the generator itself: a seed always gives the same
// text, every program is valid for the evaluator, and no name it declares
// is one of the device units' names.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "E2eSupport.h"
#include "RandomProgramCheck.h"
#include "platform/StrUtils.h"

using namespace randomprog;

namespace {

// Seeds that pass today with every kind of code drawn before the kind
// "constants" (BeforeConstants), on their own two devices:
// together they take each of the five devices (seed 3: P16F877A and
// P18F4520, 4: P16F873A and P18F452, 5: P16F628A and P18F4520, 6: P16F877A
// and P18F452). Seeds 25 and 1 (P16F873A) once found delays two cycles
// long behind code that left bank 1 selected, on a chip whose delay
// counters lie in bank 0 alone. Seeds that fail today, with their cause,
// are kept in FailingSeeds below; each joins this list once its cause is
// mended.
constexpr uint64_t PassingSeeds[] = {3, 4, 5, 6, 25, 1};

// Seeds that pass today with every kind of code, the constants among them:
// declarations, negations and dividends 0 (seed 3, P16F877A and
// P18F4520); negations, conditions at 32 bits, case selectors, for loops'
// bounds and a bound beyond its loop variable's range that the build
// refuses (27, the same devices); conditions at 32 bits with the unit's
// constants (14, P16F873A and P18F452); a build beside two units named
// alike that stops (9, P16F877A and P18F4520).
constexpr uint64_t ConstantSeeds[] = {3, 27, 14, 9};

// Seeds that fail today, with their cause (known faults of the compiler):
// run with --gtest_also_run_disabled_tests to see them.
struct TFailingSeed {
  uint64_t Seed;
  const char *Cause;
};
constexpr std::array<TFailingSeed, 0> FailingSeeds{};

// The kinds of code drawn before the kind "constants": the programs that
// tests built before it keep what they were (a program with the kind has
// a unit beside it, which a build of its text alone does not find).
TFeatures BeforeConstants() {
  TFeatures f;
  ParseFeatures("constants", f);
  return f;
}

// The names a device unit declares (at the start of a line, before ":",
// "=" or a space).
std::set<std::string> DeviceNames(const std::string &device) {
  std::set<std::string> names;
  const std::regex declared(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*[:=])");
  for (const char *suffix : {".zeul", "def.zeul"}) {
    std::ifstream in(std::string(KOLVA_DATA_DIR) + "/Defs/" + device + suffix);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, declared)) names.insert(LowerCase(m[1].str()));
  }
  return names;
}

// Pieces of hand-made programs.
TPlace PlaceOf(TPlaceKind kind, const std::string &name) {
  TPlace p;
  p.Kind = kind;
  p.Name = name;
  return p;
}

TExpr NumberExpr(int64_t v) {
  TExpr e;
  e.Int = v;
  return e;
}

TExpr Op(TExprKind kind, const std::string &op, TExpr a, TExpr b) {
  TExpr e;
  e.Kind = kind;
  e.Op = op;
  e.Args = {std::move(a), std::move(b)};
  return e;
}

TStmt AssignStmt(TPlace place, TExpr value) {
  TStmt s;
  s.Place.push_back(std::move(place));
  s.Exprs.push_back(std::move(value));
  return s;
}

TStmt AssignStmt(const std::string &name, TExpr value) {
  return AssignStmt(PlaceOf(TPlaceKind::Variable, name), std::move(value));
}

// The routines that statements and expressions call, by name.
void CalledNames(const TExpr &e, std::set<std::string> &out) {
  if (e.Kind == TExprKind::Call) out.insert(e.Op);
  for (const TExpr &a : e.Args) CalledNames(a, out);
  for (const TPlace &p : e.Place)
    for (const TExpr &i : p.Index) CalledNames(i, out);
}

void CalledNames(const std::vector<TStmt> &body, std::set<std::string> &out) {
  for (const TStmt &s : body) {
    if (s.Kind == TStmtKind::Call) out.insert(s.Name);
    for (const TExpr &e : s.Exprs) CalledNames(e, out);
    for (const TPlace &p : s.Place)
      for (const TExpr &i : p.Index) CalledNames(i, out);
    CalledNames(s.Body, out);
    CalledNames(s.Else, out);
    for (const TCaseArm &a : s.Arms) CalledNames(a.Body, out);
  }
}

// How deep the routines nest below the main line's block procedures: 1 for
// a routine that calls none ("pb" blocks themselves not counted).
int RoutineNesting(const TProgram &p) {
  std::map<std::string, int> levels;  // a routine calls only routines before it
  int deepest = 0;
  for (const TRoutine &r : p.Routines) {
    if (r.Name.rfind("pb", 0) == 0) continue;
    std::set<std::string> called;
    CalledNames(r.Body, called);
    int level = 1;
    for (const std::string &name : called) level = std::max(level, 1 + levels[name]);
    levels[r.Name] = level;
    deepest = std::max(deepest, level);
  }
  return deepest;
}

}  // namespace

TEST(RandomPrograms, ASeedGivesOneTextAndAValidProgram) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TProgram a = Generate(seed), b = Generate(seed);
    for (const TDevice &d : Devices)
      for (bool v : {false, true}) EXPECT_EQ(Print(a, d, v), Print(b, d, v));
    const TEvaluation e = Evaluate(a);
    EXPECT_TRUE(e.Valid) << e.Problem;
    EXPECT_LT(a.Draws, 20) << "most draws of the generator are valid programs";
    EXPECT_FALSE(e.Cells.empty());
  }
}

// A statement the generator gave up on (no place, no arguments) leaves
// nothing in the one it draws next: these seeds called a procedure with
// more arguments than it has parameters.
TEST(RandomPrograms, AStatementKeepsNothingOfAnAbandonedDraw) {
  for (uint64_t seed : {3204, 5510}) {
    const TProgram p = Generate(seed);
    std::map<std::string, size_t> arity;
    for (const TRoutine &r : p.Routines) arity[r.Name] = r.Params.size();
    std::function<void(const std::vector<TStmt> &)> walk = [&](const std::vector<TStmt> &stmts) {
      for (const TStmt &s : stmts) {
        if (s.Kind == TStmtKind::Call)
          EXPECT_EQ(s.Exprs.size(), arity.at(s.Name)) << "seed " << seed << ": a call of " << s.Name;
        if (s.Kind == TStmtKind::Assign)
          EXPECT_TRUE(s.Place.size() == 1 && s.Exprs.size() == 1) << "seed " << seed << ": an assignment";
        walk(s.Body);
        walk(s.Else);
        for (const TCaseArm &a : s.Arms) walk(a.Body);
      }
    };
    for (const TRoutine &r : p.Routines) walk(r.Body);
    walk(p.Isr);
    walk(p.Body);
  }
}

// A seed names one program whichever compiler built the generator: draws
// are made one statement after another, never in the arguments of one call
// (whose order a compiler chooses). Seeds of a campaign in a Release tree
// then give the programs the tests see.
TEST(RandomPrograms, ASeedGivesTheSameProgramInEveryBuild) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "random_program_seed_2.zeul", Print(Generate(2), Devices[0], false)));
}

// Each seed is checked on one PIC16 and one PIC18 device, taken in turn:
// six seeds in a row meet every pair.
TEST(RandomPrograms, SeedsTakeTheDevicesInTurn) {
  std::set<std::pair<std::string, std::string>> pairs;
  for (uint64_t seed = 100; seed < 106; ++seed) {
    const std::vector<const TDevice *> d = SeedDevices(seed);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FALSE(d[0]->Pic18);
    EXPECT_TRUE(d[1]->Pic18);
    pairs.insert({d[0]->Name, d[1]->Name});
    EXPECT_EQ(SeedVariants(seed).size(), 4u);
  }
  EXPECT_EQ(pairs.size(), 6u);
  for (const char *name : {"P16F877A", "P16F873A", "P16F628A", "P18F452", "P18F4520"})
    EXPECT_NE(FindDevice(name), nullptr) << name;
  std::vector<TVariant> forced;
  ASSERT_TRUE(ParseDevices("P16F873A,P18F4520", forced));
  EXPECT_EQ(forced.size(), 4u);
  EXPECT_FALSE(ParseDevices("P16F999", forced));
}

// The record variables were named vr0, vr1: the PIC16F628A declares VR0 ..
// VR3 (its voltage reference), which refused every program with a record
// on that device.
TEST(RandomPrograms, NamesAreNotTheDevicesNames) {
  std::set<std::string> device;
  for (const TDevice &d : Devices)
    for (const std::string &n : DeviceNames(d.Name)) device.insert(n);
  ASSERT_GT(device.size(), 100u) << "the device units were read";
  for (uint64_t seed = 1; seed <= 40; ++seed)
    for (const std::string &name : DeclaredNames(Generate(seed)))
      EXPECT_FALSE(device.count(LowerCase(name))) << name << " (seed " << seed << ") is a device unit's name";
}

// The PIC16 holds 8 return addresses. Beside an interrupt (its own return
// address and a library routine with its helper) and a block procedure of
// the main line whose innermost routine calls the library with a helper,
// the routines may nest 2 deep; the linker refuses a program over that.
TEST(RandomPrograms, RoutinesNestWithinThePic16ReturnStack) {
  int deepWithInterrupt = 0, deepWithout = 0;
  for (uint64_t seed = 1; seed <= 140; ++seed) {
    const TProgram p = Generate(seed);
    const int nesting = RoutineNesting(p);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (p.HasIsr) {
      EXPECT_LE(nesting, 2);
      deepWithInterrupt += nesting == 2;
    } else {
      deepWithout += nesting >= 3;
    }
  }
  EXPECT_GE(deepWithInterrupt, 8) << "programs with an interrupt still nest routines as deep as fits";
  EXPECT_GE(deepWithout, 1) << "programs without an interrupt nest deeper";
}

// A refusal's details (the call chain of a stack overflow) do not make a
// cause of their own: the campaign groups the findings and the reducer
// shrinks the program by the message.
TEST(RandomProgramCheck, AFindingsCauseLeavesTheMessagesDetailsOut) {
  const TFinding overflow{"build-error", "P16F877A/seen", "",
                          "E-0 Linker error: Call stack overflow (9 levels, 8 available): main > pb0 > fn1 > fn0 > "
                          "Div_32X32_S > Div_32X32_U, then interrupt > Div_8X8_S > Div_8X8_U"};
  EXPECT_EQ(overflow.Signature(), "build-error|P16F877A/seen|E-0 Linker error: Call stack overflow");
  const TFinding label{"build-error", "P18F452/seen", "", "E-0 Linker error: Label not found: L_12"};
  EXPECT_EQ(label.Signature(), "build-error|P18F452/seen|E-0 Linker error: Label not found");
}

// The volatile build differs from the other in its inputs' declarations only.
TEST(RandomPrograms, TheVolatileBuildMarksTheInputs) {
  const TProgram p = Generate(7);
  const std::string seen = Print(p, Devices[0], false), marked = Print(p, Devices[0], true);
  EXPECT_EQ(seen.find("vi0: "), marked.find("vi0: "));
  EXPECT_NE(marked.find("; volatile;\n  vi1"), std::string::npos);
  EXPECT_EQ(seen.find("vi0: byte; volatile"), std::string::npos);
}

// The new kinds of code are drawn often enough to matter, and leaving them
// out leaves no trace of them.
TEST(RandomPrograms, TheNewKindsAreDrawnAndCanBeLeftOut) {
  TFeatures without;
  ASSERT_TRUE(ParseFeatures("builtins,locals,strings,delays", without));
  std::map<std::string, int> seen;
  const std::pair<const char *, const char *> kinds[] = {
      {"testbit", "testbit("}, {"string", ": string["}, {"delay", "delay_"},
      {"local array", "la"},   {"concatenation", "' + "},  {"negated byte", "hi(-"}};
  const std::regex ord(R"([^w]ord\()");  // not word(
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const std::string text = Print(Generate(seed), Devices[0], false);
    for (const auto &[kind, mark] : kinds) seen[kind] += text.find(mark) != std::string::npos;
    seen["ord"] += std::regex_search(text, ord);
    const std::string plain = Print(Generate(seed, without), Devices[0], false);
    for (const char *mark : {"testbit(", "string[", "delay_", "vdm", "vbal", "  la"})
      EXPECT_EQ(plain.find(mark), std::string::npos) << mark << " in seed " << seed;
    EXPECT_FALSE(std::regex_search(plain, ord)) << "ord in seed " << seed;
  }
  for (const auto &[kind, mark] : kinds) EXPECT_GE(seen[kind], 4) << kind;
  EXPECT_GE(seen["ord"], 4);
}

// Pieces of a program built by hand for the evaluator.
TExpr ReadExpr(const std::string &name) {
  TExpr e;
  e.Kind = TExprKind::Read;
  e.Place.push_back(PlaceOf(TPlaceKind::Variable, name));
  return e;
}

TPlace TextPlace(const std::string &text) { return PlaceOf(TPlaceKind::Text, text); }

TStmt TextStmt(const std::string &dest, std::vector<TPlace> operands) {
  TStmt s;
  s.Kind = TStmtKind::Text;
  s.Place.push_back(PlaceOf(TPlaceKind::Variable, dest));
  s.Target = std::move(operands);
  return s;
}

const TCell *CellOf(const TEvaluation &e, const std::string &path) {
  for (const TCell &c : e.Cells)
    if (c.Path == path) return &c;
  return nullptr;
}

// A concatenation longer than its destination is cut to the destination's
// length and ends with the terminating zero; a copy takes the source's
// characters; only the characters and the zero are compared.
TEST(RandomProgramRules, StringsAreCutToTheirDestination) {
  TProgram p;
  p.Globals.push_back({"vs0", TShape::String, tByte, -1, 5, TRole::Data});
  p.Globals.push_back({"vs1", TShape::String, tByte, -1, 3, TRole::Data});
  p.Globals.push_back({"vs2", TShape::String, tByte, -1, 8, TRole::Data});
  p.Prologue.push_back(TextStmt("vs1", {TextPlace("ABC")}));
  p.Prologue.push_back(TextStmt("vs0", {TextPlace("XY")}));
  p.Body.push_back(TextStmt("vs0", {PlaceOf(TPlaceKind::Variable, "vs0"), PlaceOf(TPlaceKind::Variable, "vs1")}));
  p.Body.push_back(TextStmt("vs0", {PlaceOf(TPlaceKind::Variable, "vs0"), TextPlace("QRSTU")}));
  p.Body.push_back(TextStmt("vs2", {PlaceOf(TPlaceKind::Variable, "vs1")}));
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  const std::pair<const char *, int> cases[] = {{"vs0[0]", 'X'}, {"vs0[1]", 'Y'}, {"vs0[4]", 'C'}, {"vs0[5]", 0},
                                                {"vs1[3]", 0},   {"vs2[0]", 'A'}, {"vs2[3]", 0}};
  for (const auto &[path, value] : cases) {
    const TCell *c = CellOf(e, path);
    ASSERT_NE(c, nullptr) << path;
    EXPECT_EQ(c->Value.Int, value) << path;
    EXPECT_TRUE(c->Value.Ruled) << path;
  }
  EXPECT_EQ(CellOf(e, "vs2[4]"), nullptr) << "nothing after the zero is compared";
}

// ---------------------------------------------------------------- chains

TPlace CallPlace(const std::string &name, int64_t argument) {
  TPlace p = PlaceOf(TPlaceKind::StringCall, name);
  p.Index.push_back(NumberExpr(argument));
  return p;
}

TPlace ChainPlace(std::vector<TPlace> parts) {
  TPlace p;
  p.Kind = TPlaceKind::Chain;
  p.Parts = std::move(parts);
  return p;
}

// A program of string functions and chains, built by hand: fs0 joins its
// result to itself by its parameter; chains start with a function's result,
// a literal longer than the destination and a chain in parentheses.
TProgram ChainProgram() {
  TProgram p;
  p.Globals.push_back({"vs0", TShape::String, tByte, -1, 6, TRole::Data});
  p.Globals.push_back({"vs1", TShape::String, tByte, -1, 3, TRole::Data});
  p.Globals.push_back({"vs2", TShape::String, tByte, -1, 8, TRole::Data});
  TRoutine fs;
  fs.Name = "fs0";
  fs.IsFunction = true;
  fs.ResultChars = 5;
  fs.Params.push_back({"k", tByte, false});
  fs.Body.push_back(TextStmt("result", {TextPlace("ab"), PlaceOf(TPlaceKind::Variable, "vs1")}));
  TStmt test;
  test.Kind = TStmtKind::If;
  TExpr k;
  k.Kind = TExprKind::Read;
  k.Place.push_back(PlaceOf(TPlaceKind::Variable, "k"));
  test.Exprs.push_back(Op(TExprKind::Compare, ">", k, NumberExpr(1)));
  test.Body.push_back(TextStmt("result", {PlaceOf(TPlaceKind::Variable, "result"), PlaceOf(TPlaceKind::Variable, "result")}));
  fs.Body.push_back(test);
  p.Routines.push_back(fs);
  p.Prologue.push_back(TextStmt("vs1", {TextPlace("XYZ")}));
  p.Body.push_back(TextStmt("vs0", {CallPlace("fs0", 2), CallPlace("fs0", 0)}));
  p.Body.push_back(TextStmt("vs2", {TextPlace("LONGER THAN EIGHT"), PlaceOf(TPlaceKind::Variable, "vs1")}));
  p.Body.push_back(
      TextStmt("vs1", {ChainPlace({TextPlace("q"), CallPlace("fs0", 0)}), PlaceOf(TPlaceKind::Variable, "vs1")}));
  return p;
}

TEST(RandomProgramRules, ChainsJoinResultsLiteralsAndChainsAndAreCut) {
  const TProgram p = ChainProgram();
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  auto text = [&](const std::string &name) {
    std::string t;
    for (int i = 0; const TCell *c = CellOf(e, name + "[" + std::to_string(i) + "]"); ++i) {
      EXPECT_TRUE(c->Value.Ruled) << name;
      if (c->Value.Int == 0) return t;
      t += char(c->Value.Int);
    }
    return t + "?";
  };
  EXPECT_EQ(text("vs0"), "abXYZa");  // fs0(2) = 'abXYZ' ('abXYZabXYZ' cut to 5), then fs0(0) = 'abXYZ'
  EXPECT_EQ(text("vs2"), "LONGER T");
  EXPECT_EQ(text("vs1"), "qab");
  const std::string printed = Print(p, Devices[0], false);
  EXPECT_NE(printed.find("function fs0(k: byte): string[5];"), std::string::npos) << printed;
  EXPECT_NE(printed.find("vs1 := ('q' + fs0(0)) + vs1;"), std::string::npos) << printed;
  // The temporaries of the statements, as the compiler takes them: the
  // first result (6 bytes, too small to go on as the work buffer), the work
  // buffer of the destination's 7 bytes, the second result; a work buffer
  // of 9 for the literal; the result in parentheses, then the work buffer
  // that 'q' is copied into, which the outer join goes on in.
  EXPECT_EQ(TextStatementBytes(p, nullptr, p.Body[0]), 6 + 7 + 6);
  EXPECT_EQ(TextStatementBytes(p, nullptr, p.Body[1]), 9);
  EXPECT_EQ(TextStatementBytes(p, nullptr, p.Body[2]), 6 + 4);
}

// The chains are drawn often enough to matter, and leaving them out (or the
// strings) leaves no trace of them.
TEST(RandomPrograms, ChainsAreDrawnAndCanBeLeftOut) {
  TFeatures noChains, noStrings;
  ASSERT_TRUE(ParseFeatures("chains", noChains));
  ASSERT_TRUE(ParseFeatures("strings", noStrings));
  std::map<std::string, int> seen;
  const std::pair<const char *, std::regex> kinds[] = {
      {"string function", std::regex("function fs0\\(k: byte\\): string\\[")},
      {"a result first", std::regex(":= fs[01]\\([0-9]\\) \\+ ")},
      {"a chain in parentheses first", std::regex(":= \\(")},
      {"four parts", std::regex(":= [^;+]+ \\+ [^;+]+ \\+ [^;+]+ \\+ ")},
      {"a run of chains", std::regex("vcs[01] := [^\n]* \\+ [^\n]*;\n *vcs[01] := [^\n]* \\+ ")},
      {"the function's own result", std::regex("result := result \\+|\\+ result")}};
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const std::string text = Print(Generate(seed), Devices[0], false);
    for (const auto &[kind, mark] : kinds) seen[kind] += std::regex_search(text, mark);
    for (const TFeatures &without : {noChains, noStrings}) {
      const std::string plain = Print(Generate(seed, without), Devices[0], false);
      EXPECT_EQ(plain.find("fs0"), std::string::npos) << seed;
      EXPECT_EQ(plain.find("vcs"), std::string::npos) << seed;
    }
  }
  for (const auto &[kind, mark] : kinds) EXPECT_GE(seen[kind], 3) << kind;
}

// The tester's model of the RAM below 100h (AddressedBlocks) takes a
// routine's string temporaries as the build does: as many bytes as its
// string assignment or call (string literals and chains passed to var
// parameters) that needs most. A model that takes fewer would count a
// program that does not fit as a fault of the compiler. The build's own
// figure is its hint.
TEST(E2eRandomChains, TheModelTakesTheBuildsStringTemporaries) {
  const std::regex hint(R"(Hint: Temporary strings and results of (\w+) take (\d+) bytes)");
  for (uint64_t seed : {3, 12, 21}) {
    const TProgram p = Generate(seed, BeforeConstants());
    std::map<std::string, int> model;
    std::function<void(const TRoutine *, const std::vector<TStmt> &)> walk = [&](const TRoutine *in,
                                                                               const std::vector<TStmt> &body) {
      for (const TStmt &s : body) {
        int &bytes = model[LowerCase(in ? in->Name : "main")];
        if (s.Kind == TStmtKind::Text) bytes = std::max(bytes, TextStatementBytes(p, in, s));
        if (s.Kind == TStmtKind::Call) bytes = std::max(bytes, VarArgumentBytes(p, s.Name, s.Exprs));
        walk(in, s.Body);
        walk(in, s.Else);
        for (const TCaseArm &a : s.Arms) walk(in, a.Body);
      }
    };
    walk(nullptr, p.Prologue);
    walk(nullptr, p.Body);
    for (const TRoutine &r : p.Routines) walk(&r, r.Body);
    for (auto it = model.begin(); it != model.end();) it = it->second == 0 ? model.erase(it) : std::next(it);
    ASSERT_FALSE(model.empty()) << "seed " << seed << " draws chains";
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, "P16F877A", 8, Print(p, Devices[0], false));
    std::map<std::string, int> built;
    for (auto it = std::sregex_iterator(b.Output.begin(), b.Output.end(), hint); it != std::sregex_iterator(); ++it)
      built[LowerCase((*it)[1].str())] = std::stoi((*it)[2].str());
    EXPECT_EQ(model, built) << "seed " << seed << "\n" << b.Output;
  }
}

// A routine's local block that holds a variable reached through FSR also
// holds the temporaries of its expressions, which the model does not know:
// a program whose model leaves fewer bytes free below 100h than they may
// take is too big for the device, not a fault of the linker (its model
// counts 153 of 160 bytes; the build's blocks take more).
TEST(E2eRandomChains, RefusedBelow100hWhereTheExpressionsTemporariesMayNotFit) {
  TFeatures features;
  ASSERT_TRUE(ParseFeatures("varstrings,constants", features));
  const TProgram p = Generate(100341, features);
  ASSERT_EQ(std::string(Devices[0].Name), "P16F877A");
  TTempDir dir;
  const TE2eBuild b = BuildProgram(dir, Devices[0].Name, 8, Print(p, Devices[0], false));
  ASSERT_NE(b.Output.find("Not enough RAM below 100h"), std::string::npos) << b.Output;
  EXPECT_LE(AddressedBytes(p), RamBelowFsrReach(Devices[0].Name));
  EXPECT_FALSE(FitsBelowFsrReach(p, Devices[0]));
}

// A byte selector of a negation reads the bytes of the negated operand in
// its own width, also under a narrower destination (as 0 - x would); the
// negation is signed, so hi(-b) of a byte 5 is $FF, as hi(-5) is.
TEST(RandomProgramRules, SelectorsOfANegationKeepTheOperandsWidth) {
  struct TCase {
    TType Operand;
    int64_t Value;
    const char *Selector;
    TType Destination;
    int64_t Expected;
  };
  const TCase cases[] = {
      {tWord, 56430, "hi", tByte, 0x23},        {tInteger, 1000, "hi", tByte, 0xFC},
      {tLongint, 100000, "higher", tByte, 0xFE}, {tLongint, 100000, "highest", tByte, 0xFF},
      {tDword, 3000000000, "higher", tShort, 47}, {tWord, 56430, "lo", tByte, 0x92},
      {tWord, 56430, "hi", tWord, 0x23},        {tByte, 5, "hi", tByte, 0xFF},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Selector) + "(-" + TypeName(c.Operand) + " " + std::to_string(c.Value) + ") into " +
                 TypeName(c.Destination));
    TProgram p;
    p.Globals.push_back({"vt0", TShape::Scalar, c.Operand, -1, 0, TRole::Data});
    p.Globals.push_back({"vt1", TShape::Scalar, c.Destination, -1, 0, TRole::Data});
    p.Prologue.push_back(AssignStmt("vt0", NumberExpr(c.Value)));
    TExpr negated;
    negated.Kind = TExprKind::Negate;
    negated.Args.push_back(ReadExpr("vt0"));
    TExpr selected;
    selected.Kind = TExprKind::Select;
    selected.Op = c.Selector;
    selected.Args.push_back(negated);
    p.Body.push_back(AssignStmt("vt1", selected));
    const TEvaluation e = Evaluate(p);
    ASSERT_TRUE(e.Valid) << e.Problem;
    const TCell *cell = CellOf(e, "vt1");
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->Value.Ruled);
    EXPECT_EQ(cell->Value.Int, c.Expected);
  }
}

// x.n and testbit(x, n) read bit n of x at every offset of its width; a
// computed bit number reads the same bit, 0 or 1, the sign bit of a signed
// variable too.
TEST(RandomProgramRules, BitReadsTakeTheBitAtEveryOffset) {
  const int64_t value = int64_t(0x9A3C5E71u);
  for (TType t : {tByte, tShort, tWord, tInteger, tLongint, tDword}) {
    for (int n = 0; n < 8 * SizeOf(t); ++n) {
      for (bool computed : {false, true}) {
        TProgram p;
        p.Globals.push_back({"vx0", TShape::Scalar, tByte, -1, 0, TRole::Index});
        p.Globals.push_back({"vt0", TShape::Scalar, t, -1, 0, TRole::Data});
        p.Globals.push_back({"vt1", TShape::Scalar, tWord, -1, 0, TRole::Data});
        p.Prologue.push_back(AssignStmt("vx0", NumberExpr(n)));
        p.Prologue.push_back(AssignStmt("vt0", NumberExpr(Fit(value, t))));
        TExpr bit;
        bit.Kind = TExprKind::Bit;
        bit.Op = computed ? "testbit" : ".";
        bit.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
        if (computed) bit.Args.push_back(ReadExpr("vx0"));
        else bit.Int = n;
        p.Body.push_back(AssignStmt("vt1", bit));
        const TEvaluation e = Evaluate(p);
        ASSERT_TRUE(e.Valid) << e.Problem;
        const TCell *c = CellOf(e, "vt1");
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->Value.Ruled) << TypeName(t) << " bit " << n;
        EXPECT_EQ(c->Value.Int, (uint64_t(Fit(value, t)) >> n) & 1) << TypeName(t) << " bit " << n;
      }
    }
  }
}

// testbit with a bit number written as an expression of constants (which
// the compiler folds) gives a byte, as a constant bit number does: compared
// with an integer -1 it is compared in integer (it was taken in the
// variable's type, a dword, and the comparison in dword held).
TEST(RandomProgramRules, ABitNumberOfConstantsGivesAByte) {
  TProgram p;
  p.Globals.push_back({"vt0", TShape::Scalar, tDword, -1, 0, TRole::Data});
  p.Globals.push_back({"vt1", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Prologue.push_back(AssignStmt("vt0", NumberExpr(0)));
  p.Prologue.push_back(AssignStmt("vt1", NumberExpr(7)));
  TExpr bit;
  bit.Kind = TExprKind::Bit;
  bit.Op = "testbit";
  bit.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
  bit.Args.push_back(Op(TExprKind::Binary, "and", NumberExpr(5), NumberExpr(7)));
  TExpr minusOne;
  minusOne.Kind = TExprKind::Convert;
  minusOne.Op = "integer";
  minusOne.Args.push_back(NumberExpr(-1));
  TStmt test;
  test.Kind = TStmtKind::If;
  test.Exprs.push_back(Op(TExprKind::Compare, "<", bit, minusOne));
  test.Body.push_back(AssignStmt("vt1", NumberExpr(1)));
  p.Body.push_back(test);
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  const TCell *c = CellOf(e, "vt1");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Value.Ruled);
  EXPECT_EQ(c->Value.Int, 7);
}

// div and mod of signed operands stored into a wider unsigned variable are
// the signed quotient and remainder, cut to the destination; of unsigned
// operands into a wider signed one the unsigned ones.
TEST(RandomProgramRules, QuotientsOfSignedOperandsAreSignedWhateverTheDestination) {
  struct TCase {
    TType Operands, Dest;
    int64_t A, B;
    const char *Op;
    int64_t Expected;
  };
  const TCase cases[] = {
      {tShort, tWord, -7, 2, "div", 65533},         {tShort, tWord, -7, 2, "mod", 65535},
      {tShort, tWord, -7, -1, "div", 7},            {tInteger, tDword, -7, 2, "div", 4294967293LL},
      {tInteger, tDword, -7, 2, "mod", 4294967295LL}, {tShort, tDword, 100, -7, "div", 4294967282LL},
      {tShort, tByte, -7, 2, "div", 253},           {tLongint, tWord, -100000, 7, "div", 51251},
      {tWord, tLongint, 60000, 7, "div", 8571},     {tByte, tInteger, 200, 7, "mod", 4},
  };
  for (const TCase &c : cases) {
    TProgram p;
    p.Globals.push_back({"va", TShape::Scalar, c.Operands, -1, 0, TRole::Input});
    p.Globals.push_back({"vb", TShape::Scalar, c.Operands, -1, 0, TRole::Input});
    p.Globals.push_back({"vd", TShape::Scalar, c.Dest, -1, 0, TRole::Data});
    p.Prologue.push_back(AssignStmt("va", NumberExpr(c.A)));
    p.Prologue.push_back(AssignStmt("vb", NumberExpr(c.B)));
    p.Body.push_back(AssignStmt("vd", Op(TExprKind::Binary, c.Op, ReadExpr("va"), ReadExpr("vb"))));
    const TEvaluation e = Evaluate(p);
    ASSERT_TRUE(e.Valid) << e.Problem;
    const TCell *cell = CellOf(e, "vd");
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->Value.Ruled);
    EXPECT_EQ(uint64_t(Image(cell->Value)), uint64_t(c.Expected))
        << TypeName(c.Operands) << " " << c.A << " " << c.Op << " " << c.B << " into " << TypeName(c.Dest);
  }
}

// setbit and clearbit by a run-time bit number change that bit only, at
// every offset (the sign bit too), and the text says so.
TEST(RandomProgramRules, SetbitAndClearbitChangeOneBit) {
  for (TType t : {tShort, tWord, tLongint}) {
    const int width = 8 * SizeOf(t);
    for (int n : {0, width / 2, width - 1})
      for (const char *name : {"setbit", "clearbit"}) {
        TProgram p;
        p.Globals.push_back({"vn", TShape::Scalar, tByte, -1, 0, TRole::Input});
        p.Globals.push_back({"vt", TShape::Scalar, t, -1, 0, TRole::Data});
        p.Prologue.push_back(AssignStmt("vn", NumberExpr(n)));
        const int64_t start = Fit(0x5A5A5A5A, t);
        p.Prologue.push_back(AssignStmt("vt", NumberExpr(start)));
        TStmt change;
        change.Kind = TStmtKind::ChangeBit;
        change.Name = name;
        change.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt"));
        change.Exprs.push_back(ReadExpr("vn"));
        p.Body.push_back(change);
        const TEvaluation e = Evaluate(p);
        ASSERT_TRUE(e.Valid) << e.Problem;
        const TCell *c = CellOf(e, "vt");
        ASSERT_NE(c, nullptr);
        const uint64_t mask = uint64_t(1) << n;
        const uint64_t expected = std::string(name) == "setbit" ? uint64_t(start) | mask : uint64_t(start) & ~mask;
        EXPECT_EQ(c->Value.Int, Fit(int64_t(expected), t)) << name << " " << TypeName(t) << " bit " << n;
        EXPECT_NE(Print(p, Devices[0], false).find(std::string(name) + "(vt, vn);"), std::string::npos);
      }
  }
}

// The probes of signs, bits, long tables and strings of other lengths for
// var string parameters are drawn often enough to matter and leave no trace
// when left out; the long tables pass 256 bytes, and their rows are read
// whole. A string variable of another length is never drawn as a refusal.
TEST(RandomPrograms, SignsBitsLongTablesAndVarStringsAreDrawnAndCanBeLeftOut) {
  TFeatures without, withoutStrings;
  ASSERT_TRUE(ParseFeatures("mixedsigns,bits,longtables", without));
  ASSERT_TRUE(ParseFeatures("varstrings", withoutStrings));
  std::map<std::string, int> seen;
  const std::pair<const char *, std::regex> kinds[] = {
      {"div or mod of the probes", std::regex(R"(vwr\d+ := \(?(vwi\d+|short|integer|longint)[^;]* (div|mod) )")},
      {"run-time testbit", std::regex(R"(testbit\(vwb\d+, vwi)")},
      {"setbit or clearbit", std::regex(R"((setbit|clearbit)\(vwb)")},
      {"address of a long table's element", std::regex(R"(frd\d+\(@ctl\d+\[)")},
      {"row copy", std::regex(R"(vwrow\d+ := ctl\d+\[)")},
      {"element past 256", std::regex(R"(ctl\d+\[(2[6-9]\d|[3-9]\d\d)\])")},
  };
  // The writes of an element of a var string parameter, and their indexes.
  const std::pair<const char *, std::regex> elementWrites[] = {
      {"element inc or dec", std::regex(R"((inc|dec)\(vqw\[)")},
      {"element setbit or clearbit", std::regex(R"((setbit|clearbit)\(vqw\[)")},
      {"element assigned", std::regex(R"(vqw\[[^\]]+\] := )")},
      {"element passed to a var parameter", std::regex(R"(pvb0\(vqw\[)")},
      {"element at a constant index", std::regex(R"(vqw\[\d+\])")},
      {"element at a sum", std::regex(R"(vqw\[jb \+ \d\])")},
      {"a word index past 255", std::regex(R"(pvw0\(vp\w+, \d+, (2[5-9]\d|[3-9]\d\d|\d{4,}),)")},
      {"a negative index", std::regex(R"(pvw0\(vp\w+, \d+, \d+, [^;]*\(-\d+\))")},
  };
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    const TProgram p = Generate(seed);
    const std::string text = Print(p, Devices[0], false);
    for (const auto &[kind, mark] : kinds) seen[kind] += std::regex_search(text, mark);
    for (const TTable &t : p.Tables)
      if (t.Long) EXPECT_GT(int(t.Values.size()) * SizeOf(t.Type), 256) << t.Name << " in seed " << seed;
    const std::string plain = Print(Generate(seed, without), Devices[0], false);
    for (const char *mark : {"vwr", "vwb", "vwi", "ctl", "frd", "setbit(", "clearbit("})
      EXPECT_EQ(plain.find(mark), std::string::npos) << mark << " in seed " << seed;
    seen["var strings of other lengths"] += text.find("vpw") != std::string::npos;
    for (const auto &[kind, mark] : elementWrites) seen[kind] += std::regex_search(text, mark);
    const std::string withoutText = Print(Generate(seed, withoutStrings), Devices[0], false);
    EXPECT_EQ(withoutText.find("vpw"), std::string::npos) << seed;
    EXPECT_EQ(withoutText.find("pvw0"), std::string::npos) << seed;
    EXPECT_EQ(p.Refusal.find("Incompatible types (string["), std::string::npos) << p.Refusal << " in seed " << seed;
  }
  for (const auto &[kind, mark] : kinds) EXPECT_GE(seen[kind], 3) << kind;
  for (const auto &[kind, mark] : elementWrites) EXPECT_GE(seen[kind], 3) << kind;
  EXPECT_GE(seen["var strings of other lengths"], 3);
}

// An element of a var string parameter is its argument's byte where the
// index, taken whole and without sign, lies inside the argument's room
// (the terminator's place too); past it the write changes nothing, through
// every form and index type.
TEST(RandomProgramRules, VarStringElementsPastTheArgumentChangeNothing) {
  auto element = [](TExpr index) {
    TPlace p = PlaceOf(TPlaceKind::Element, "vqw");
    p.Index.push_back(std::move(index));
    return p;
  };
  auto readOf = [](TPlace place) {
    TExpr e;
    e.Kind = TExprKind::Read;
    e.Place.push_back(std::move(place));
    return e;
  };
  auto statement = [](TStmtKind kind, const std::string &name, TPlace place) {
    TStmt s;
    s.Kind = kind;
    s.Name = name;
    s.Place.push_back(std::move(place));
    return s;
  };
  TProgram p;
  p.Globals.push_back({"vpg0", TShape::Scalar, tByte, -1, 0, TRole::Guard});
  p.Globals.push_back({"vpw0", TShape::String, tByte, -1, 3, TRole::Data});
  p.Globals.push_back({"vpg1", TShape::Scalar, tByte, -1, 0, TRole::Guard});
  TRoutine byRef;
  byRef.Name = "pvb0";
  byRef.Params.push_back({"vqb", tByte, true});
  byRef.Body.push_back(AssignStmt("vqb", Op(TExprKind::Binary, "xor", ReadExpr("vqb"), NumberExpr(5))));
  TRoutine r;
  r.Name = "pvw0";
  r.Params = {{"vqw", tByte, true, TShape::String, -1, 8}, {"jb", tByte}, {"jw", tWord}, {"ji", tInteger}, {"jh", tShort}};
  TStmt fill;
  fill.Kind = TStmtKind::Text;
  fill.Place.push_back(PlaceOf(TPlaceKind::Variable, "vqw"));
  fill.Target.push_back(TextPlace("ABCDEFGH"));
  r.Body.push_back(fill);  // cut to "ABC"
  r.Body.push_back(statement(TStmtKind::Step, "inc", element(ReadExpr("jb"))));       // jb 1: "ACC"
  r.Body.push_back(statement(TStmtKind::Step, "dec", element(ReadExpr("jw"))));       // 258: past
  TStmt set = statement(TStmtKind::ChangeBit, "setbit", element(ReadExpr("ji")));      // -254: past
  set.Exprs.push_back(NumberExpr(0));
  r.Body.push_back(set);
  r.Body.push_back(AssignStmt(element(ReadExpr("jh")), NumberExpr(88)));              // -1: past
  r.Body.push_back(AssignStmt(element(NumberExpr(4)), NumberExpr(77)));               // 4: past
  TStmt pass;
  pass.Kind = TStmtKind::Call;
  pass.Name = "pvb0";
  pass.Exprs.push_back(readOf(element(Op(TExprKind::Binary, "+", ReadExpr("jb"), NumberExpr(2)))));  // 3: the terminator's place
  r.Body.push_back(pass);
  TStmt past = pass;
  past.Exprs[0] = readOf(element(NumberExpr(5)));
  r.Body.push_back(past);
  p.Routines = {byRef, r};
  p.Prologue.push_back(AssignStmt("vpg0", NumberExpr(40)));
  p.Prologue.push_back(AssignStmt("vpg1", NumberExpr(40)));
  p.Prologue.push_back(TextStmt("vpw0", {TextPlace("x")}));
  TStmt call;
  call.Kind = TStmtKind::Call;
  call.Name = "pvw0";
  call.Exprs = {ReadExpr("vpw0"), NumberExpr(1), NumberExpr(258), NumberExpr(-254), NumberExpr(-1)};
  p.Body.push_back(call);
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  const int expected[] = {'A', 'C', 'C', 5};
  for (int i = 0; i < 4; ++i) {
    const TCell *c = CellOf(e, "vpw0[" + std::to_string(i) + "]");
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->Value.Int, expected[i]) << i;
  }
  for (const char *guard : {"vpg0", "vpg1"}) {
    const TCell *c = CellOf(e, guard);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Value.Int, 40) << guard;
  }
  const std::string text = Print(p, Devices[0], false);
  for (const char *line : {"inc(vqw[jb]);", "dec(vqw[jw]);", "setbit(vqw[ji], 0);", "pvb0(vqw[jb + 2]);",
                           "pvw0(vpw0, 1, 258, (-254), (-1));"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A delay's cycles at the checks' 8 MHz clock: two a microsecond.
TEST(RandomProgramRules, DelaysTakeTwoCyclesAMicrosecond) {
  TProgram p;
  p.Globals.push_back({"vt0", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Globals.push_back({"vdm", TShape::Scalar, tByte, -1, 0, TRole::Marker});
  for (const auto &[name, count] : {std::pair<const char *, int>{"delay_us", 129}, {"delay_ms", 3}, {"delay_us", 1}}) {
    TStmt d;
    d.Kind = TStmtKind::Delay;
    d.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
    d.Exprs.push_back(Op(TExprKind::Binary, "div", NumberExpr(1000), NumberExpr(7)));
    d.Name = name;
    d.Count = count;
    p.Body.push_back(d);
  }
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  EXPECT_EQ(e.Delays, (std::vector<int64_t>{258, 6000, 2}));
  const std::string text = Print(p, Devices[0], false);
  EXPECT_NE(text.find("vt0 := 1000 div 7;\n  vdm := 1;\n  delay_us(129);\n  vdm := 2;\n  vdm := 3;"), std::string::npos)
      << text;
}

// Leaving a kind of code out leaves no trace of it.
TEST(RandomPrograms, FeaturesLeftOutAreNotGenerated) {
  TFeatures without;
  ASSERT_TRUE(ParseFeatures("registers,interrupt,reals,pointers", without));
  EXPECT_FALSE(ParseFeatures("bananas", without));
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const std::string text = Print(Generate(seed, without), Devices[1], false);
    EXPECT_EQ(text.find("TMR"), std::string::npos) << seed;
    EXPECT_EQ(text.find("interrupt"), std::string::npos) << seed;
    EXPECT_EQ(text.find("real"), std::string::npos) << seed;
    EXPECT_EQ(text.find("^"), std::string::npos) << seed;
  }
}

// The check's verdicts without gpsim: a valid program the compiler refuses
// is a failure, and the reducer shrinks it to a few lines that fail the
// same way; a program too big for the device is no failure.
TEST(RandomProgramCheck, ARefusedProgramFailsAndIsReducedToTheStatementThatMatters) {
  TProgram p = Generate(5, BeforeConstants());
  // "W" is a register of the device units: declaring it again is refused.
  p.Globals.push_back({"W", TShape::Scalar, tByte, -1, 0, TRole::Data});
  p.Body.push_back(AssignStmt("W", NumberExpr(1)));
  TVariant v;
  ASSERT_TRUE(ParseVariant("P16F877A/seen", v));
  TTempDir dir;
  const TCheckResult r = Check(p, {v}, dir);
  ASSERT_EQ(r.Outcome, TOutcome::Fail) << r.Note;
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_EQ(r.Findings[0].Kind, "build-error");
  EXPECT_NE(r.Findings[0].Detail.find("already declared"), std::string::npos) << r.Findings[0].Detail;
  const TProgram small = Reduce(p, r.Findings[0], dir);
  EXPECT_LT(ProgramSize(small) * 5, ProgramSize(p));
  const TCheckResult again = Check(small, {v}, dir);
  ASSERT_FALSE(again.Findings.empty()) << OutcomeName(again.Outcome) << again.Note << Print(small, Devices[0], false);
  EXPECT_EQ(again.Findings[0].Signature(), r.Findings[0].Signature());
}

TEST(RandomProgramCheck, AProgramTooBigForTheDeviceIsNoFailure) {
  TProgram p = Generate(5, BeforeConstants());
  p.Globals.push_back({"vbig", TShape::Array, tWord, -1, 120, TRole::Data});
  TPlace element = PlaceOf(TPlaceKind::Element, "vbig");
  element.Index.push_back(NumberExpr(3));
  p.Body.push_back(AssignStmt(element, NumberExpr(1)));
  TVariant v;
  ASSERT_TRUE(ParseVariant("P16F877A/seen", v));
  TTempDir dir;
  const TCheckResult r = Check(p, {v}, dir);
  EXPECT_EQ(r.Outcome, TOutcome::TooBig) << r.Report();
  EXPECT_NE(r.Note.find("Not enough RAM"), std::string::npos) << r.Note;
}

// What a PIC16 build must place below 100h, counted as the linker counts
// it: a global reached through an address (an element at a computed index,
// a pointer's target, a string), not one read at constant indexes; the
// block of a routine holding a local reached so (its locals, its result
// and its string buffers), routines as deep in the calls sharing their
// bytes.
TEST(RandomProgramCheck, TheBytesReachedThroughAnAddressAreCountedAsLinked) {
  auto element = [](const std::string &name, TExpr index) {
    TPlace p = PlaceOf(TPlaceKind::Element, name);
    p.Index.push_back(std::move(index));
    return p;
  };
  auto routine = [&](const std::string &name, int locals) {
    TRoutine r;
    r.Name = name;
    r.IsFunction = true;
    r.Result = tWord;
    r.Locals.push_back({"la0", TShape::Array, tLongint, -1, locals, TRole::Data});
    r.Body.push_back(AssignStmt(element("la0", ReadExpr("vx0")), NumberExpr(1)));
    r.Body.push_back(AssignStmt("result", NumberExpr(2)));
    return r;
  };
  auto call = [](const std::string &name) {
    TExpr e;
    e.Kind = TExprKind::Call;
    e.Op = name;
    return e;
  };
  TProgram p;
  p.Globals.push_back({"vx0", TShape::Scalar, tByte, -1, 0, TRole::Index});
  p.Globals.push_back({"va0", TShape::Array, tLongint, -1, 4, TRole::Data});
  p.Globals.push_back({"va1", TShape::Array, tWord, -1, 4, TRole::Data});
  p.Globals.push_back({"vo0", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Body.push_back(AssignStmt(element("va1", NumberExpr(2)), NumberExpr(5)));
  EXPECT_EQ(AddressedBytes(p), 0) << "constant indexes only";
  p.Body.push_back(AssignStmt(element("va0", ReadExpr("vx0")), NumberExpr(5)));
  EXPECT_EQ(AddressedBytes(p), 16);
  p.Globals.push_back({"vp0", TShape::Pointer, tWord, -1, 0, TRole::Data});
  TStmt point;
  point.Kind = TStmtKind::PointTo;
  point.Place.push_back(PlaceOf(TPlaceKind::Variable, "vp0"));
  point.Target.push_back(PlaceOf(TPlaceKind::Variable, "vo0"));
  p.Body.push_back(point);
  EXPECT_EQ(AddressedBytes(p), 18) << "a pointer's target";
  // Two routines called by the main line share their bytes: the larger
  // block counts (3 longints and the result).
  p.Routines.push_back(routine("fn0", 2));
  p.Routines.push_back(routine("fn1", 3));
  p.Body.push_back(AssignStmt("vo0", call("fn0")));
  p.Body.push_back(AssignStmt("vo0", call("fn1")));
  EXPECT_EQ(AddressedBytes(p), 18 + 14);
  // A routine that fn1 calls lies deeper: its block counts besides.
  p.Routines.insert(p.Routines.begin(), routine("fn2", 1));
  p.Routines.back().Body.push_back(AssignStmt("result", call("fn2")));
  EXPECT_EQ(AddressedBytes(p), 18 + 14 + 6);
  // A string and the buffers of a sum: one as long as the destination, one
  // for the literal with its zero.
  p.Globals.push_back({"vs0", TShape::String, tByte, -1, 8, TRole::Data});
  p.Body.push_back(TextStmt("vs0", {PlaceOf(TPlaceKind::Variable, "vs0"), TextPlace("AB")}));
  EXPECT_EQ(AddressedBytes(p), 18 + 14 + 6 + 9 + 9 + 3);
}

// What is reached through an address goes below 100h first: a routine's
// local array indexed by a variable, with the first banks full of other
// data, links and runs when it fits there (the check would call a refusal
// of it a failure), and a refusal is too big when it does not fit.
TEST(RandomProgramCheck, ARefusalBelow100hIsAFailureWhenTheAddressedDataFits) {
  EXPECT_EQ(RamBelowFsrReach("P16F877A"), 160);
  EXPECT_EQ(RamBelowFsrReach("P16F628A"), 160);
  TVariant v;
  ASSERT_TRUE(ParseVariant("P16F877A/seen", v));
  TTempDir dir;
  for (bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "fits" : "too big");
    TProgram p;
    p.Globals.push_back({"vx0", TShape::Scalar, tByte, -1, 0, TRole::Index});
    p.Globals.push_back({"vbal", TShape::Array, tByte, -1, 76, TRole::Ballast});
    p.Globals.push_back({"vbam", TShape::Array, tByte, -1, 76, TRole::Ballast});
    p.Globals.push_back({"vo0", TShape::Scalar, tWord, -1, 0, TRole::Data});
    p.Globals.push_back({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
    p.Prologue.push_back(AssignStmt("vx0", NumberExpr(2)));
    for (const char *name : {"vbal", "vbam"})
      for (int i : {0, 75}) {
        TPlace e = PlaceOf(TPlaceKind::Element, name);
        e.Index.push_back(NumberExpr(i));
        p.Prologue.push_back(AssignStmt(e, NumberExpr(i + 1)));
      }
    TRoutine r;
    r.Name = "fn0";
    r.IsFunction = true;
    r.Result = tWord;
    // Too big: 82 bytes fit bank 2, but neither bank below 100h.
    r.Locals.push_back({"la0", TShape::Array, tWord, -1, fits ? 4 : 40, TRole::Data});
    TPlace e = PlaceOf(TPlaceKind::Element, "la0");
    e.Index.push_back(ReadExpr("vx0"));
    r.Body.push_back(AssignStmt(e, NumberExpr(7)));
    TExpr read;
    read.Kind = TExprKind::Read;
    read.Place.push_back(e);
    r.Body.push_back(AssignStmt("result", read));
    p.Routines.push_back(r);
    TExpr call;
    call.Kind = TExprKind::Call;
    call.Op = "fn0";
    p.Body.push_back(AssignStmt("vo0", call));
    const TCheckResult c = Check(p, {v}, dir);
    if (fits) {
      EXPECT_EQ(c.Outcome, TOutcome::Pass) << c.Note << c.Report();
    } else {
      EXPECT_EQ(c.Outcome, TOutcome::TooBig) << c.Report();
      EXPECT_NE(c.Note.find("below 100h"), std::string::npos) << c.Note;
    }
  }
}

// Refusals that say the program does not fit the device, whatever text the
// linker gives them; other refusals stay failures.
TEST(RandomProgramCheck, OnlyRefusalsForSizeAreTooBig) {
  const std::pair<const char *, bool> cases[] = {
      {"E-0\tLinker error: Not enough RAM for vbig", true},
      {"E-0\tLinker error: Not enough ROM pb3", true},
      {"E-0\tLinker error: NOT ENOUGH ROM\tmain.zeul\t0", true},
      {"E-0\tLinker error: Routine exceeds page boundaries 4\tmain.zeul\t189", true},
      {"E-0\tLinker error: Routine 'pb3' (2101 words) is larger than a code page (2048 words)\tmain.zeul\t9", true},
      {"E-0\tLinker error: Routine 'pb3' (34002 bytes) is larger than the program memory (32760 bytes)", true},
      {"E-0\tLinker error: Call stack overflow (9 levels, 8 available)", false},
      {"E-4\tSyntax error: Expected ')' but ',' found", false},
      {"E-21\tInternal error: type cast: no handler for source data type 15", false},
  };
  for (const auto &[output, tooBig] : cases) EXPECT_EQ(RefusedForSize(output), tooBig) << output;
}

// What the reducer may make of a program, the evaluator judges by the
// rules: a condition must be a comparison (an integer or a real tested for
// itself has no rule), and a folded constant beyond 32 bits meeting a
// run-time operand, or converted to real, rules nothing (its cut bits may be
// read either way).
TEST(RandomProgramRules, ConditionsAreComparisonsAndWideConstantsRuleNothing) {
  TProgram p = Generate(5);
  p.Globals.push_back({"vt0", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Globals.push_back({"vt1", TShape::Scalar, tLongint, -1, 0, TRole::Data});
  p.Body.push_back(AssignStmt("vt0", NumberExpr(6)));
  TStmt test;
  test.Kind = TStmtKind::If;
  TExpr quarter;
  quarter.Kind = TExprKind::Real;
  quarter.RealValue = -0.25L;
  test.Exprs.push_back(quarter);
  test.Body.push_back(AssignStmt("vt0", NumberExpr(1)));
  p.Body.push_back(test);
  TEvaluation e = Evaluate(p);
  EXPECT_FALSE(e.Valid);
  EXPECT_NE(e.Problem.find("no comparison"), std::string::npos) << e.Problem;
  p.Body.back().Exprs[0] = Op(TExprKind::Compare, "<", quarter, NumberExpr(0));
  EXPECT_TRUE(Evaluate(p).Valid) << Evaluate(p).Problem;

  TExpr vt0;
  vt0.Kind = TExprKind::Read;
  vt0.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
  p.Body.push_back(AssignStmt("vt1", Op(TExprKind::Binary, "*", NumberExpr(-2147483649LL), vt0)));
  p.Body.push_back(AssignStmt("vt0", Op(TExprKind::Binary, "*", NumberExpr(-2147483648LL), vt0)));
  // Converted to real, or stored into one, such a constant is first a
  // 32-bit run-time operand: its exact value rules nothing either.
  p.Globals.push_back({"vt2", TShape::Scalar, tReal, -1, 0, TRole::Data});
  p.Globals.push_back({"vt3", TShape::Scalar, tReal, -1, 0, TRole::Data});
  p.Globals.push_back({"vt4", TShape::Scalar, tReal, -1, 0, TRole::Data});
  const TExpr wide = Op(TExprKind::Binary, "*", NumberExpr(-2147483648LL), NumberExpr(3));
  TExpr toReal;
  toReal.Kind = TExprKind::ToReal;
  toReal.Args.push_back(wide);
  p.Body.push_back(AssignStmt("vt2", toReal));
  p.Body.push_back(AssignStmt("vt3", wide));
  toReal.Args[0] = NumberExpr(-2147483648LL);
  p.Body.push_back(AssignStmt("vt4", toReal));
  e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  for (const TCell &c : e.Cells)
    if (c.Path == "vt1" || c.Path == "vt2" || c.Path == "vt3") EXPECT_FALSE(c.Value.Ruled) << c.Path;
    else if (c.Path == "vt0" || c.Path == "vt4") EXPECT_TRUE(c.Value.Ruled) << c.Path;
}

// An element whose index the rules leave open may be any element: a write
// to it leaves the whole array open (and what lies over it: an absolute
// alias shares its bytes), a read of it gives an open value.
TEST(RandomProgramRules, AnElementWithAnOpenIndexLeavesItsArrayOpen) {
  TProgram p = Generate(5);
  p.Globals.push_back({"vt0", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Globals.push_back({"vt1", TShape::Scalar, tLongint, -1, 0, TRole::Data});
  p.Globals.push_back({"vt2", TShape::Array, tByte, -1, 4, TRole::Data});
  p.Globals.push_back({"vt3", TShape::Scalar, tByte, -1, 0, TRole::Data});
  p.Globals.push_back({"vt4", TShape::Array, tByte, -1, 4, TRole::Data});
  TExpr vt0;
  vt0.Kind = TExprKind::Read;
  vt0.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
  TExpr vt1 = vt0;
  vt1.Place[0].Name = "vt1";
  p.Body.push_back(AssignStmt("vt0", NumberExpr(6)));
  // Open: a constant beyond 32 bits meets a run-time operand.
  p.Body.push_back(AssignStmt("vt1", Op(TExprKind::Binary, "*", NumberExpr(-2147483649LL), vt0)));
  for (int k = 0; k < 4; ++k) {
    TPlace e = PlaceOf(TPlaceKind::Element, "vt2");
    e.Index.push_back(NumberExpr(k));
    p.Body.push_back(AssignStmt(e, NumberExpr(k)));
    e.Name = "vt4";
    p.Body.push_back(AssignStmt(e, NumberExpr(k)));
  }
  TPlace open = PlaceOf(TPlaceKind::Element, "vt2");
  open.Index.push_back(Op(TExprKind::Binary, "and", vt1, NumberExpr(3)));
  p.Body.push_back(AssignStmt(open, NumberExpr(9)));
  TExpr read;
  read.Kind = TExprKind::Read;
  read.Place.push_back(open);
  read.Place[0].Name = "vt4";
  p.Body.push_back(AssignStmt("vt3", read));
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  int seen = 0;
  for (const TCell &c : e.Cells) {
    if (c.Path.rfind("vt2[", 0) == 0 || c.Path == "vt3") {
      EXPECT_FALSE(c.Value.Ruled) << c.Path;
      ++seen;
    } else if (c.Path.rfind("vt4[", 0) == 0) {
      EXPECT_TRUE(c.Value.Ruled) << c.Path;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 9);
}

// ---------------------------------------------------------------- constants

// Constants compute as variables of their types hold them, wherever they
// stand: a negation of a constant (untyped, typed, a number in
// parentheses) is a negation as of a variable of its type, signed and wide
// enough for the negated value of any value of that type; a minus directly
// before a number is that negative number; a division by a variable
// holding 0 gives all ones and the dividend, whatever form the dividend
// takes; a condition's product of a number wraps at 32 bits as a
// variable's does. (The help's page of statements, "How expressions are
// computed", and of types, "Constants".)
TEST(RandomProgramRules, ConstantsComputeAsVariablesOfTheirTypes) {
  TEnvironment base;
  auto typed = [](TType t, int64_t v) {
    TValue c = IntValue(t, v, true);
    c.TypedConstant = true;
    return c;
  };
  base.Values = {{"sm", IntValue(tShort, -128)},    {"im", IntValue(tInteger, -32768)}, {"cs", LiteralValue(-7)},
                 {"ks", typed(tShort, -7)},         {"kb0", typed(tByte, 0)},           {"ks0", typed(tShort, 0)},
                 {"c0", LiteralValue(0)},           {"zb", IntValue(tByte, 0)},         {"zw", IntValue(tWord, 0)},
                 {"zl", IntValue(tLongint, 0)},     {"vb0", IntValue(tByte, 0)},        {"ww", IntValue(tWord, 128)},
                 {"l", IntValue(tLongint, INT32_MAX)}, {"kl", typed(tLongint, INT32_MAX)},
                 {"l2", IntValue(tLongint, INT32_MIN)}, {"kl2", typed(tLongint, INT32_MIN)},
                 {"cl2", LiteralValue(INT32_MIN)},  {"kw", typed(tWord, 300)},           {"kd0", typed(tDword, 0)}};
  struct TCase {
    const char *Text;  // an expression stored into Dest, or a condition
    TType Dest;
    int64_t Expected;
  };
  const TCase cases[] = {
      // Negations.
      {"(-sm) div 2", tShort, 64},
      {"(-im) div 2", tInteger, 16384},
      {"-cs > -1", tByte, 255},
      {"-ks > -1", tByte, 255},
      {"-(-7) > -1", tByte, 255},
      {"-(-128) > -1", tByte, 255},
      {"-(-32768) > -1", tByte, 255},
      {"(-cs) div 2", tByte, 3},
      {"-cs * 20", tByte, 140},
      {"-kw", tByte, 212},
      {"-5 > -6", tByte, 255},
      // Dividends 0 over variables holding 0: all ones of the type the
      // division is computed in, the dividend as the remainder.
      {"vb0 div zb", tByte, 255},
      {"kb0 div zb", tByte, 255},
      {"0 div zb", tByte, 255},
      {"c0 div zb", tByte, 255},
      {"kb0 mod zb", tByte, 0},
      {"ks0 div zb", tLongint, -1},
      {"kb0 div zw", tLongint, -1},
      {"kd0 div zl", tDword, 4294967295LL},
      {"-0 div zb", tInteger, -1},
      // Products and differences at the edges of 32 bits, in conditions.
      {"(ww * l) div 2 < 0", tByte, 255},
      {"(ww * kl) div 2 < 0", tByte, 255},
      {"(ww * 2147483647) div 2 < 0", tByte, 255},
      {"(ww * 2147483647) div 2", tLongint, -64},
      {"(ww - l2) mod 1000 < 0", tByte, 255},
      {"(ww - kl2) mod 1000 < 0", tByte, 255},
      {"(ww - (-2147483648)) mod 1000 < 0", tByte, 255},
      {"(ww - cl2) mod 1000 < 0", tByte, 255},
  };
  for (const TCase &c : cases) {
    TEnvironment env = base;
    env.Values["r"] = IntValue(c.Dest, 0);
    TEvaluator(env, std::string("r := ") + c.Text).RunStatements();
    EXPECT_EQ(uint64_t(Image(env.Values["r"])), uint64_t(Image(IntValue(c.Dest, c.Expected))))
        << c.Text << " into " << TypeName(c.Dest);
  }
  EXPECT_EQ(NegativeNumber(0).Type, tShort) << "-0 is a short 0";
  EXPECT_EQ(NegativeNumber(128).Type, tShort);
  EXPECT_EQ(NegativeNumber(129).Type, tInteger);
  TEnvironment env = base;
  EXPECT_EQ(TEvaluator(env, "(ww * 2147483647) div 2").ExpressionIn(TContext::Condition()).Int, -64)
      << "a case selector sees what the assignment stores";
  EXPECT_THROW(TEvaluator(env, "kb0 div 0").ExpressionIn(TContext::For(tByte)), EUndefined)
      << "a division by the constant 0 is refused";
}

// A declaration has no destination: it folds exactly (from typed constants
// of the program and of the unit too), and its result is an untyped
// constant typed by its value; not is computed in its operand's type.
TEST(RandomProgramRules, ADeclarationFoldsExactlyAndIsTypedByItsValue) {
  TProgram p;
  p.TypedConstants = {{"kb", tByte, 200}, {"ks", tShort, -5}, {"kw", tWord, 300}, {"ki", tInteger, -32768}};
  p.UnitConstants = {{"ub", tByte, 200}};
  auto named = [](const std::string &name) {
    TExpr e;
    e.Kind = TExprKind::Constant;
    e.Op = name;
    return e;
  };
  auto complement = [](TExpr a) {
    TExpr e;
    e.Kind = TExprKind::Not;
    e.Args.push_back(std::move(a));
    return e;
  };
  struct TCase {
    TExpr Value;
    int64_t Expected;
    TType Into;           // stored into a variable of this type
    int64_t StoredImage;  // as its bytes hold it
  };
  const TCase cases[] = {
      {Op(TExprKind::Binary, "*", named("kb"), NumberExpr(2)), 400, tLongint, 400},
      {Op(TExprKind::Binary, "-", named("kb"), NumberExpr(201)), -1, tWord, 65535},
      {Op(TExprKind::Binary, "*", named("ks"), NumberExpr(100)), -500, tLongint, -500},
      {Op(TExprKind::Binary, "shl", named("kb"), NumberExpr(4)), 3200, tWord, 3200},
      {Op(TExprKind::Binary, "*", named("kw"), named("kw")), 90000, tLongint, 90000},
      {Op(TExprKind::Binary, "-", named("ki"), NumberExpr(1)), -32769, tLongint, -32769},
      {Op(TExprKind::Binary, "*", named("ub"), NumberExpr(2)), 400, tByte, 144},
      {complement(NumberExpr(200)), 55, tLongint, 55},
      {complement(named("kb")), 55, tLongint, 55},
      {complement(named("ks")), 4, tLongint, 4},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::string name = "kd" + std::to_string(k), result = "vr" + std::to_string(k);
    p.Declared.emplace_back(name, cases[k].Value);
    p.Globals.push_back({result, TShape::Scalar, cases[k].Into, -1, 0, TRole::Data});
    p.Body.push_back(AssignStmt(result, named(name)));
  }
  // kd1 (-1) is a short by its value: stored into a word, it is 65535.
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCell *c = CellOf(e, "vr" + std::to_string(k));
    ASSERT_NE(c, nullptr) << k;
    EXPECT_TRUE(c->Value.Ruled) << k;
    EXPECT_EQ(uint64_t(Image(c->Value)), uint64_t(Image(IntValue(cases[k].Into, cases[k].StoredImage))))
        << "kd" << k << " (" << cases[k].Expected << ") into " << TypeName(cases[k].Into);
  }
  const std::string text = Print(p, Devices[0], false);
  for (const char *line : {"program randprog;\nuses kunit;\n", "  kw: word = 300;\n  ki: integer = -32768;\n  kd0 = kb * 2;\n",
                           "  kd1 = kb - 201;\n", "  kd7 = not 200;\n", "  kd9 = not ks;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(PrintUnit(p), "unit kunit;\n\nconst\n  ub: byte = 200;\n\nimplementation\n\nend.\n");
  EXPECT_EQ(PrintUnit(p, true), "unit KUnit;\n\nconst\n  ub: byte = 200;\n  kalike: byte = 77;\n\nimplementation\n\nend.\n");
  const std::vector<std::pair<std::string, std::string>> files = SourceFiles(p, Devices[0], false, "c1");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "c1/randprog.zeul");
  EXPECT_EQ(files[1].first, "c1/kunit.zeul");
}

// A for loop's bound that is a constant is worked out as its declaration
// would be (exactly), and one the loop variable's type does not hold is
// refused, whatever its form (the program is then no test: its build must
// fail); a bound of a variable, or of an element at a run-time index, is
// compared in the loop variable's type: a word 256 is 0 for a byte.
TEST(RandomProgramRules, AConstantForBoundIsWorkedOutExactlyAndRefusedBeyondTheType) {
  auto named = [](const std::string &name) {
    TExpr e;
    e.Kind = TExprKind::Constant;
    e.Op = name;
    return e;
  };
  auto negated = [](TExpr a) {
    TExpr e;
    e.Kind = TExprKind::Negate;
    e.Args.push_back(std::move(a));
    return e;
  };
  auto element = [](TExpr index) {
    TPlace p = PlaceOf(TPlaceKind::Table, "ct");
    p.Index.push_back(std::move(index));
    TExpr e;
    e.Kind = TExprKind::Read;
    e.Place.push_back(p);
    return e;
  };
  struct TCase {
    TType Loop;
    int64_t Start;
    TExpr Bound;
    bool Down;
    int64_t Passes;  // -1: refused
  };
  const TCase cases[] = {
      {tByte, 250, Op(TExprKind::Binary, "+", NumberExpr(255), NumberExpr(1)), false, -1},
      {tByte, 250, NumberExpr(256), false, -1},
      {tByte, 250, named("kw"), false, -1},
      {tByte, 250, ReadExpr("vw256"), false, 0},
      {tByte, 0, element(NumberExpr(0)), false, -1},
      {tByte, 0, element(ReadExpr("vi0")), false, 2},
      {tInteger, -305, negated(named("kw")), false, 6},
      {tByte, 0, negated(named("kw")), false, -1},
      {tShort, 0, Op(TExprKind::Binary, "+", NumberExpr(100), NumberExpr(28)), false, -1},
      {tShort, 120, Op(TExprKind::Binary, "+", NumberExpr(100), NumberExpr(27)), false, 8},
      {tShort, 98, Op(TExprKind::Binary, "div", Op(TExprKind::Binary, "+", NumberExpr(200), NumberExpr(100)),
                      NumberExpr(3)), false, 3},
      {tByte, 2, NumberExpr(-1), true, -1},
      {tByte, 255, named("kb"), true, 6},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase &c = cases[k];
    TProgram p;
    p.TypedConstants = {{"kw", tWord, 300}, {"kb", tByte, 250}};
    p.Tables.push_back({"ct", tWord, {NumberExpr(257), NumberExpr(1)}});
    p.Globals.push_back({"vw256", TShape::Scalar, tWord, -1, 0, TRole::Input});
    p.Globals.push_back({"vi0", TShape::Scalar, tByte, -1, 0, TRole::Input});
    p.Globals.push_back({"vc", TShape::Scalar, tByte, -1, 0, TRole::Data});
    p.Globals.push_back({"vl", TShape::Scalar, c.Loop, -1, 0, TRole::Data});
    p.Prologue.push_back(AssignStmt("vw256", NumberExpr(256)));
    p.Prologue.push_back(AssignStmt("vi0", NumberExpr(0)));
    p.Body.push_back(AssignStmt("vc", NumberExpr(0)));
    TStmt loop;
    loop.Kind = TStmtKind::For;
    loop.Place.push_back(PlaceOf(TPlaceKind::Variable, "vl"));
    loop.Exprs = {NumberExpr(c.Start), c.Bound};
    loop.Down = c.Down;
    loop.Body.push_back(AssignStmt("vc", Op(TExprKind::Binary, "+", ReadExpr("vc"), NumberExpr(1))));
    p.Body.push_back(loop);
    const TEvaluation e = Evaluate(p);
    SCOPED_TRACE("loop " + std::to_string(k) + "\n" + Print(p, Devices[0], false));
    if (c.Passes < 0) {
      EXPECT_FALSE(e.Valid);
      EXPECT_NE(e.Problem.find("constant bound"), std::string::npos) << e.Problem;
      continue;
    }
    ASSERT_TRUE(e.Valid) << e.Problem;
    const TCell *cell = CellOf(e, "vc");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Value.Int, c.Passes);
  }
}

// The kind "constants" writes constants where variables stand, each result
// beside its twin of variables, which the rules give the same value; it is
// drawn in most programs (a declaration, a negation, a dividend 0, a
// condition at the edges of 32 bits, a for loop's bound, the unit and a
// case of two units named alike in some) and leaves no trace when left out.
TEST(RandomPrograms, ConstantsAreDrawnBesideTheirTwinsAndCanBeLeftOut) {
  TFeatures without;
  ASSERT_TRUE(ParseFeatures("constants", without));
  std::map<std::string, int> seen;
  const std::pair<const char *, std::regex> kinds[] = {
      {"a declaration", std::regex(R"(\n  kd\d+ = )")},
      {"a declaration of a not", std::regex(R"(\n  kd\d+ = not )")},
      {"the unit", std::regex(R"(\nuses kunit;\n)")},
      {"a negated number", std::regex(R"(-\(-\d+\))")},
      {"a negated constant", std::regex(R"(-k[qund]\d+)")},
      {"a dividend 0", std::regex(R"((div|mod) vqz\d+)")},
      {"a case of constants", std::regex(R"(\n *case [^\n]*k[qund]\d+[^\n]* of\n)")},
      {"a for loop's bound", std::regex(R"(\n *for vqrf\d+ := [^\n]* (to|downto) [^\n]*(k[qund]\d+|ctk\d+|\d+ \+ 1|\d+\)?) do\n)")},
      {"a condition's operation of a constant",
       std::regex(R"(\n *(if|case) \(*(k[qun]\d+ [*+-] |vqi\d+ [*+-] (k[qun]\d+|\(?-?\d)|\(?-?\d+\)? [*+-] vqi))")},
  };
  int alike = 0, pairs = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TProgram p = Generate(seed);
    const std::string text = Print(p, Devices[1], false);
    for (const auto &[kind, mark] : kinds) seen[kind] += std::regex_search(text, mark);
    alike += p.UnitsAlike != 0;
    EXPECT_TRUE(p.UnitsAlike == 0 || !p.UnitConstants.empty());
    // The unit declares what the program uses (a reduction keeps it while
    // its constants are used).
    for (const TTypedConstant &c : p.UnitConstants)
      EXPECT_TRUE(std::regex_search(text, std::regex("[^\\w]" + c.Name + "[^\\w]"))) << c.Name;
    // The rules give a result and its twin one value.
    const TEvaluation e = Evaluate(p);
    ASSERT_TRUE(e.Valid) << e.Problem;
    for (const auto &[result, twin] : p.Twins) {
      const TCell *a = CellOf(e, result), *b = CellOf(e, twin);
      ASSERT_TRUE(a && b) << result << ", " << twin;
      EXPECT_TRUE(a->Value.Ruled && b->Value.Ruled) << result << ", " << twin;
      EXPECT_EQ(a->Type, b->Type) << result << ", " << twin;
      EXPECT_EQ(Image(a->Value), Image(b->Value)) << result << ", " << twin << "\n" << text;
      ++pairs;
    }
    const TProgram plain = Generate(seed, without);
    EXPECT_TRUE(plain.Twins.empty() && plain.Declared.empty() && plain.UnitConstants.empty());
    const std::string plainText = Print(plain, Devices[1], false);
    EXPECT_FALSE(std::regex_search(plainText, std::regex(R"(vq[rt][dnqef]\d|vq[iz]\d|kunit|pq\d)"))) << plainText;
  }
  for (const auto &[kind, mark] : kinds) EXPECT_GE(seen[kind], 3) << kind;
  EXPECT_GE(alike, 2);
  EXPECT_GE(pairs, 40 * 2);
}

// A result of constants that differs from its twin is a finding of its own
// kind, so that a campaign counts it apart from a value the rules do not
// give; a build beside two units named alike must stop with status 1, no
// HEX and an error naming both files.
TEST(RandomProgramCheck, TwinsAndUnitsNamedAlikeHaveFindingsOfTheirOwn) {
  const TFinding twin{"twin", "P16F877A/seen", "vqr3", "holds 1 ($1), its twin vqt2 2 ($2)"};
  EXPECT_EQ(twin.Signature(), "twin|P16F877A/seen|vqr3");
  EXPECT_EQ(twin.Signature(true), "twin|P16F877A/seen|vqr3|holds 1 ($1), its twin vqt2 2 ($2)");
  const std::string both =
      "E-0\tUnit 'kunit': KUnit.zeul and kunit.zeul in /tmp/p/ differ only in letter case, and a unit's name is the "
      "same in any letter case: keep one of them and rename or remove the rest\trandprog.zeul\t2\n";
  EXPECT_EQ(UnitsAlikeProblem(1, both, false), "");
  EXPECT_NE(UnitsAlikeProblem(0, "S-100\tSuccess\n", true).find("built with kunit.zeul and KUnit.zeul"),
            std::string::npos);
  EXPECT_NE(UnitsAlikeProblem(1, both, true).find("a HEX left"), std::string::npos);
  EXPECT_NE(UnitsAlikeProblem(2, both, false), "");
  EXPECT_NE(UnitsAlikeProblem(1, "E-44\tError occured while compiling kunit\tmain.zeul\t2\n", false), "");
}

class GpsimRandomPrograms : public ::testing::Test {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_F(GpsimRandomPrograms, FixedSeedsAgreeWithTheRulesOnBothFamilies) {
  TTempDir dir;  // one data root: the device units are compiled once
  // The seeds' programs as they were drawn before the kind "constants".
  for (uint64_t seed : PassingSeeds) {
    const TCheckResult r = Check(Generate(seed, BeforeConstants()), SeedVariants(seed), dir);
    EXPECT_EQ(r.Outcome, TOutcome::Pass) << "seed " << seed << " (kolva-randprog --seed " << seed
                                         << " --expect prints it): " << r.Note << "\n" << r.Report();
    EXPECT_GT(r.Ruled, 0) << seed;
  }
}

// An interrupt whose work ends just before timer 0 overflows again (as a
// PIC16 dividing in software may): the next interrupt comes a whole period
// later, so the main line still reaches its end within the cycles a check
// gives it.
TEST_F(GpsimRandomPrograms, AnInterruptEndingBeforeTheNextOverflowLeavesTheMainLineItsTime) {
  uint64_t seed = 1;
  while (!Generate(seed, BeforeConstants()).HasIsr) ++seed;
  const TProgram p = Generate(seed, BeforeConstants());
  TTempDir dir;
  for (const TDevice &d : {Devices[0], Devices[1]}) {
    SCOPED_TRACE(std::string(d.Name) + ", seed " + std::to_string(seed));
    std::string source = Print(p, d, false);
    // The work ends when the timer has 3 counts (24 cycles) to go.
    const size_t at = source.find("    if icnt < 250 then");
    ASSERT_NE(at, std::string::npos) << source;
    const std::string timer = std::string(d.Name).compare(0, 3, "P18") == 0 ? "TMR0L" : "TMR0";
    source.insert(at, "    while " + timer + " < 253 do nop;\n");
    TE2eBuild build;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, d.Name, 8, source, 4000000, build, run));
    EXPECT_EQ(ReadVariable(run, build.DbgFile, "vdone", 1), 165) << source;
  }
}

// A delay after a library call, timed in gpsim between the writes to its
// marker, takes exactly its cycles on a PIC16 (the cost of the write after
// it is measured by one more write and taken off).
TEST_F(GpsimRandomPrograms, DelaysAreTimedExactly) {
  TProgram p;
  p.Globals.push_back({"vt0", TShape::Scalar, tLongint, -1, 0, TRole::Data});
  p.Globals.push_back({"vdm", TShape::Scalar, tByte, -1, 0, TRole::Marker});
  p.Globals.push_back({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
  for (const auto &[name, count] : {std::pair<const char *, int>{"delay_us", 770}, {"delay_us", 3}, {"delay_ms", 1}}) {
    TStmt d;
    d.Kind = TStmtKind::Delay;
    d.Place.push_back(PlaceOf(TPlaceKind::Variable, "vt0"));
    d.Exprs.push_back(Op(TExprKind::Binary, "div", NumberExpr(100000), NumberExpr(7)));
    d.Name = name;
    d.Count = count;
    p.Body.push_back(d);
  }
  TVariant v;
  ASSERT_TRUE(ParseVariant("P16F877A/seen", v));
  TTempDir dir;
  const TCheckResult r = Check(p, {v}, dir);
  EXPECT_EQ(r.Outcome, TOutcome::Pass) << r.Report();
}

// testbit by a constant bit number gives a byte, by a computed one a value
// of the variable's width; not is computed as wide as its destination, so
// not testbit(vd, n) of a clear bit into a dword is $FFFFFFFF either way. A
// bit number of constants joined by operators is a constant; one written
// with not or a conversion is computed when the program runs, and the
// rules say so.
TEST_F(GpsimRandomPrograms, ABitNumberWithNotOrAConversionIsAComputedOne) {
  auto unary = [](TExprKind kind, const std::string &op, TExpr a) {
    TExpr e;
    e.Kind = kind;
    e.Op = op;
    e.Args = {std::move(a)};
    return e;
  };
  const std::pair<TExpr, uint64_t> cases[] = {
      {Op(TExprKind::Binary, "+", NumberExpr(2), NumberExpr(1)), 0xFFFFFFFF},
      {Op(TExprKind::Binary, "and", unary(TExprKind::Not, "", NumberExpr(252)), NumberExpr(7)), 0xFFFFFFFF},
      {unary(TExprKind::Convert, "byte", NumberExpr(3)), 0xFFFFFFFF},
  };
  TProgram p;
  p.Globals.push_back({"vd", TShape::Scalar, tDword, -1, 0, TRole::Data});
  p.Body.push_back(AssignStmt("vd", NumberExpr(0)));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::string name = "vr" + std::to_string(k);
    p.Globals.push_back({name, TShape::Scalar, tDword, -1, 0, TRole::Data});
    TExpr bit;
    bit.Kind = TExprKind::Bit;
    bit.Place.push_back(PlaceOf(TPlaceKind::Variable, "vd"));
    bit.Args.push_back(cases[k].first);
    p.Body.push_back(AssignStmt(name, unary(TExprKind::Not, "", bit)));
  }
  p.Globals.push_back({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCell *c = CellOf(e, "vr" + std::to_string(k));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(uint64_t(c->Value.Int), cases[k].second) << Print(p, Devices[1], false);
  }
  TTempDir dir;
  for (const char *variant : {"P18F452/seen", "P16F877A/volatile"}) {
    TVariant v;
    ASSERT_TRUE(ParseVariant(variant, v));
    const TCheckResult r = Check(p, {v}, dir);
    EXPECT_EQ(r.Outcome, TOutcome::Pass) << variant << "\n" << r.Report();
  }
}

// Asm blocks name globals, a routine's local and its value parameter with
// "+n" in every spelling; the rules' values (worked out by hand here) are
// what both families compute, PIC16 copying a byte through W where PIC18
// has movff.
TEST_F(GpsimRandomPrograms, AsmBlocksAgreeWithTheRules) {
  auto line = [](const std::string &op, const std::string &name, int offset, int value = 0, bool toW = false,
                 int spelling = 0) {
    TAsmLine l;
    l.Op = op;
    l.Name = name;
    l.Offset = offset;
    l.Value = value;
    l.ToW = toW;
    l.Spelling = spelling;
    return l;
  };
  TProgram p;
  p.Globals.push_back({"vg", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Globals.push_back({"vd", TShape::Scalar, tDword, -1, 0, TRole::Data});
  p.Globals.push_back({"va", TShape::Array, tByte, -1, 4, TRole::Data});
  p.Globals.push_back({"vwa0", TShape::Scalar, tDword, -1, 0, TRole::Data});
  p.Globals.push_back({"vwa1", TShape::Scalar, tWord, -1, 0, TRole::Data});
  p.Globals.push_back({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
  TRoutine r;
  r.Name = "pc0";
  r.Params.push_back({"pa0", tWord, false});
  r.Locals.push_back({"lv0", TShape::Scalar, tDword, -1, 0, TRole::Data});
  r.Body.push_back(AssignStmt("lv0", NumberExpr(100000)));
  TStmt own;
  own.Kind = TStmtKind::Asm;
  own.Asm = {line("movf", "pa0", 1, 0, true, 8), line("subwf", "lv0", 2, 0, false, 2), line("decf", "pa0", 0, 0, false, 13),
             line("movlw", "", 0, 9), line("iorwf", "lv0", 3, 0, false, 1)};
  own.Place = {PlaceOf(TPlaceKind::Variable, "lv0"), PlaceOf(TPlaceKind::Variable, "pa0")};
  r.Body.push_back(own);
  auto read = [](const std::string &name) {
    TExpr e;
    e.Kind = TExprKind::Read;
    e.Place.push_back(PlaceOf(TPlaceKind::Variable, name));
    return e;
  };
  r.Body.push_back(AssignStmt("vwa0", read("lv0")));
  r.Body.push_back(AssignStmt("vwa1", read("pa0")));
  p.Routines.push_back(r);
  p.Body.push_back(AssignStmt("vg", NumberExpr(0x1234)));
  p.Body.push_back(AssignStmt("vd", NumberExpr(0x11223344)));
  for (int i = 0; i < 4; ++i) {
    TPlace e = PlaceOf(TPlaceKind::Element, "va");
    e.Index.push_back(NumberExpr(i));
    p.Body.push_back(AssignStmt(e, NumberExpr(i + 1)));
  }
  TStmt block;
  block.Kind = TStmtKind::Asm;
  TAsmLine copy = line("movff", "vd", 3, 0, false, 3);
  copy.Name2 = "vg";
  block.Asm = {line("movlw", "", 0, 0xAB, false, 1),  line("movwf", "vg", 1, 0, false, 2),
               line("movf", "vd", 2, 0, true, 12),    line("addwf", "va", 1, 0, false, 8),
               line("incf", "vd", 0, 0, false, 4),    line("swapf", "va", 2),
               line("btfsc", "vg", 0, 2),             line("bsf", "va", 3, 7),
               line("btfss", "vg", 0, 2, false, 15),  line("bcf", "va", 0, 0),
               copy,                                  line("comf", "vd", 1, 0, true),
               line("xorwf", "vd", 1, 0, false, 8),   line("clrf", "vd", 3)};
  block.Place = {PlaceOf(TPlaceKind::Variable, "vg"), PlaceOf(TPlaceKind::Variable, "vd"),
                 PlaceOf(TPlaceKind::Variable, "va")};
  p.Body.push_back(block);
  TStmt call;
  call.Kind = TStmtKind::Call;
  call.Name = "pc0";
  call.Exprs.push_back(NumberExpr(0x0305));
  p.Body.push_back(call);
  const TEvaluation e = Evaluate(p);
  ASSERT_TRUE(e.Valid) << e.Problem;
  const std::pair<const char *, int64_t> expected[] = {
      {"vg", 0xAB11}, {"vd", 0x0022FF45}, {"va[0]", 1}, {"va[1]", 0x24}, {"va[2]", 0x30}, {"va[3]", 0x84},
      {"vwa0", 0x09FE86A0}, {"vwa1", 0x0304}};
  for (const auto &[path, value] : expected) {
    const TCell *c = CellOf(e, path);
    ASSERT_NE(c, nullptr) << path;
    EXPECT_EQ(c->Value.Int, value) << path;
    EXPECT_TRUE(c->Value.Ruled) << path;
  }
  const std::string pic16 = Print(p, Devices[0], false), pic18 = Print(p, Devices[1], false);
  for (const char *text : {"MOVLW 171\n", "movwf VG+1\n", "movf vd+2, W\n", "incf vd+0, 1\n", "BTFSS VG+0, 2\n",
                           "movf pa0+1, W\n", "subwf LV0+2, 1\n", "DECF pa0+0, F\n"}) {
    EXPECT_NE(pic16.find(text), std::string::npos) << text << "\n" << pic16;
    EXPECT_NE(pic18.find(text), std::string::npos) << text << "\n" << pic18;
  }
  EXPECT_NE(pic18.find("MOVFF VD+3, VG\n"), std::string::npos) << pic18;
  EXPECT_TRUE(std::regex_search(pic16, std::regex(R"(MOVF VD\+3, 0\n *MOVWF VG\n)"))) << pic16;
  EXPECT_EQ(pic16.find("MOVFF"), std::string::npos) << pic16;
  TTempDir dir;
  for (const char *variant : {"P16F877A/seen", "P16F628A/volatile", "P18F452/seen"}) {
    TVariant v;
    ASSERT_TRUE(ParseVariant(variant, v));
    const TCheckResult c = Check(p, {v}, dir);
    EXPECT_EQ(c.Outcome, TOutcome::Pass) << variant << "\n" << c.Report();
  }
}

// Asm blocks are drawn in most programs, naming globals with "+n", locals
// and parameters (then copied into globals of their own), and leave no
// trace when left out.
TEST(RandomPrograms, AsmNamesAreDrawnAndCanBeLeftOut) {
  TFeatures without;
  ASSERT_TRUE(ParseFeatures("asmnames", without));
  std::map<std::string, int> seen;
  const std::pair<const char *, std::regex> kinds[] = {
      {"a block", std::regex(R"(\n *asm\n)")},
      {"a byte past the first", std::regex(R"(\n *[a-zA-Z]+ [a-zA-Z_][a-zA-Z0-9_]*\+[1-9])")},
      {"a local", std::regex(R"(\n *[a-zA-Z]+ (l[va]\d+|L[VA]\d+)[+,\n])")},
      {"a parameter", std::regex(R"(\n *[a-zA-Z]+ (pa\d+|PA\d+)[+,\n])")},
      {"a local's copy", std::regex(R"(vwa\d+ := )")},
      {"a skip", std::regex(R"(\n *(btfs[cs]|BTFS[CS]) )")},
  };
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const TProgram p = Generate(seed);
    const std::string text = Print(p, Devices[1], false);
    for (const auto &[kind, mark] : kinds) seen[kind] += std::regex_search(text, mark);
    seen["movff on PIC18"] += std::regex_search(text, std::regex(R"(\n *(movff|MOVFF) )"));
    EXPECT_FALSE(std::regex_search(Print(p, Devices[0], false), std::regex(R"(\n *(movff|MOVFF) )"))) << seed;
    const std::string plain = Print(Generate(seed, without), Devices[1], false);
    EXPECT_FALSE(std::regex_search(plain, std::regex(R"(\n *asm\n)"))) << seed;
    EXPECT_EQ(plain.find("vwa"), std::string::npos) << seed;
  }
  for (const auto &[kind, count] : seen) EXPECT_GE(count, 3) << kind;
}

TEST_F(GpsimRandomPrograms, FixedSeedsOfConstantsAgreeWithTheirTwinsAndTheRules) {
  TTempDir dir;
  for (uint64_t seed : ConstantSeeds) {
    const TProgram p = Generate(seed);
    ASSERT_FALSE(p.Twins.empty()) << seed;
    const TCheckResult r = Check(p, SeedVariants(seed), dir);
    EXPECT_EQ(r.Outcome, TOutcome::Pass) << "seed " << seed << " (kolva-randprog --seed " << seed
                                         << " --expect prints it): " << r.Note << "\n" << r.Report();
    EXPECT_GT(r.Ruled, 0) << seed;
    // What the build must refuse, it refused so.
    if (p.UnitsAlike != 0) EXPECT_NE(r.Note.find("two units named alike"), std::string::npos) << seed << r.Note;
    if (!p.Refusal.empty()) EXPECT_NE(r.Note.find("refused as expected: " + p.Refusal), std::string::npos) << seed;
  }
}

// A result of constants and its twin of variables are compared in every
// run: a pair the rules give one value agrees on both families, and a pair
// that differs (written so by hand) is a finding "twin" of its own.
TEST_F(GpsimRandomPrograms, AResultOfConstantsIsComparedWithItsTwin) {
  TProgram p;
  p.TypedConstants = {{"kb", tByte, 200}, {"ks", tShort, -7}};
  p.Globals.push_back({"vb", TShape::Scalar, tByte, -1, 0, TRole::Input});
  p.Globals.push_back({"vs", TShape::Scalar, tShort, -1, 0, TRole::Input});
  p.Prologue.push_back(AssignStmt("vb", NumberExpr(200)));
  p.Prologue.push_back(AssignStmt("vs", NumberExpr(-7)));
  TExpr kb, ks;
  kb.Kind = ks.Kind = TExprKind::Constant;
  kb.Op = "kb";
  ks.Op = "ks";
  TExpr negated;
  negated.Kind = TExprKind::Negate;
  negated.Args.push_back(kb);
  TExpr twin = negated;
  twin.Args[0] = ReadExpr("vb");
  // -KB and KB div KS: the integer -200 and -28, as of variables.
  const std::pair<TExpr, TExpr> pairs[] = {
      {negated, twin},
      {Op(TExprKind::Binary, "div", kb, ks), Op(TExprKind::Binary, "div", ReadExpr("vb"), ReadExpr("vs"))},
      {NumberExpr(1), NumberExpr(2)},
  };
  for (size_t k = 0; k < std::size(pairs); ++k) {
    const std::string r = "vqr" + std::to_string(k), t = "vqt" + std::to_string(k);
    p.Globals.push_back({r, TShape::Scalar, tInteger, -1, 0, TRole::Data});
    p.Globals.push_back({t, TShape::Scalar, tInteger, -1, 0, TRole::Data});
    p.Body.push_back(AssignStmt(r, pairs[k].first));
    p.Body.push_back(AssignStmt(t, pairs[k].second));
    p.Twins.emplace_back(r, t);
  }
  p.Globals.push_back({"vdone", TShape::Scalar, tByte, -1, 0, TRole::Done});
  TTempDir dir;
  for (const char *variant : {"P16F877A/seen", "P18F452/volatile"}) {
    TVariant v;
    ASSERT_TRUE(ParseVariant(variant, v));
    const TCheckResult r = Check(p, {v}, dir);
    ASSERT_EQ(r.Findings.size(), 1u) << variant << "\n" << r.Report();
    EXPECT_EQ(r.Findings[0].Kind, "twin");
    EXPECT_EQ(r.Findings[0].Cell, "vqr2");
    EXPECT_EQ(r.Findings[0].Detail, "holds 1 ($1), its twin vqt2 2 ($2)");
  }
}

TEST_F(GpsimRandomPrograms, DISABLED_SeedsThatFailToday) {
  TTempDir dir;
  for (const TFailingSeed &s : FailingSeeds) {
    const TCheckResult r = Check(Generate(s.Seed), SeedVariants(s.Seed), dir);
    EXPECT_EQ(r.Outcome, TOutcome::Pass) << "seed " << s.Seed << " (" << s.Cause << "):\n" << r.Report();
  }
}
