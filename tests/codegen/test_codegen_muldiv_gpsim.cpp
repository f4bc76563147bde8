// Behaviour of multiplication, division and modulo on the processors,
// simulated by gpsim (PIC16F877A, PIC18F452), against a C++ reference:
// the inline forms (PIC18 hardware byte multiply, power-of-two shifts,
// trivial operands and the value a trivial modulo leaves) and the library
// forms around stand-in routines (loads of STACK_0/STACK_4 in the right
// order, the remainder copy of a modulo). Skipped when gputils or gpsim is
// absent.
//
// The stand-in routines below keep the run-time contract of
// unRuntimeRoutines.h: operands in STACK_0.. and STACK_4.., product or
// quotient in STACK_0.., remainder in STACK_8..; signed division truncates
// towards zero and the remainder takes the dividend's sign. They are plain
// shift-and-add multiplication and restoring division, slow and short, in
// the instructions both families share.
#include <gtest/gtest.h>

#include "GpsimCases.h"
#include "codegen/unRuntimeRoutines.h"

namespace {

uint64_t Mask(int64_t v, int32_t size) {
  return size >= 8 ? uint64_t(v) : uint64_t(v) & ((uint64_t(1) << (8 * size)) - 1);
}

const char *MulDivOpName(uint8_t op) { return op == opMul ? "*" : op == opDiv ? "div" : "mod"; }

// d := a op b with the operation's width and signedness; a and b are the
// sources' values (already extended by their own types). The library
// forms: a division by 0 is not asked for.
int64_t Reference(uint8_t op, int32_t type, int64_t a, int64_t b) {
  const int32_t z = SizeOfType(type);
  const uint64_t ua = Mask(a, z), ub = Mask(b, z);
  if (op == opMul) return int64_t(ua * ub);
  if (IsSignedType(type)) {
    const int64_t sa = Extend(ua, z, true), sb = Extend(ub, z, true);
    return op == opDiv ? sa / sb : sa % sb;
  }
  return int64_t(op == opDiv ? ua / ub : ua % ub);
}

// ---------------------------------------------------------------- stand-in routines

class TStubWriter {
public:
  explicit TStubWriter(TGpasmWriter &w) : W(w), Rl(w.Pic18 ? " rlcf " : " rlf ") {}
  TGpasmWriter &W;
  const std::string Rl;
  std::vector<std::string> Lines;

  std::string At(const char *cell, int k) const { return W.Symbol(cell) + "+" + std::to_string(k); }
  void L(const std::string &line) { Lines.push_back(line); }
  void RotateLeft(const char *cell, int n) {
    for (int k = 0; k < n; ++k) L(Rl + At(cell, k) + ", 1");
  }
  // cell += other (n bytes), or -= with Add false; C is the carry (no
  // borrow) out of the top byte.
  void AddOrSub(const char *cell, const char *other, int n, bool add) {
    const std::string op = add ? " addwf " : " subwf ";
    L(" movf " + At(other, 0) + ", 0");
    L(op + At(cell, 0) + ", 1");
    for (int k = 1; k < n; ++k) {
      L(" movf " + At(other, k) + ", 0");
      L(std::string(add ? " btfsc" : " btfss") + " STATUS, C");
      L(" incfsz " + At(other, k) + ", 0");
      L(op + At(cell, k) + ", 1");
    }
  }
  void Negate(const char *cell, int n) {
    for (int k = 0; k < n; ++k) L(" comf " + At(cell, k) + ", 1");
    L(" incf " + At(cell, 0) + ", 1");
    for (int k = 1; k < n; ++k) {
      L(" btfsc STATUS, Z");
      L(" incf " + At(cell, k) + ", 1");
    }
  }
  // cell := -cell (n bytes) when the bit of test is set, then st_sign :=
  // st_sign xor flip (when flip is not 0); label ends the block.
  void NegateIfBit(const std::string &test, int bit, const char *cell, int n, const std::string &label,
                   int flip = 0) {
    L(" btfss " + test + ", " + std::to_string(bit));
    L(" goto " + label);
    Negate(cell, n);
    if (flip != 0) {
      L(" movlw " + std::to_string(flip));
      L(" xorwf " + W.Symbol("st_sign") + ", 1");
    }
    L(label + ":");
  }
  // STACK_8 := 0 (n bytes); the loop at the label runs once per operand
  // bit, st_count counting down.
  void StartBitLoop(int n, const std::string &loop) {
    for (int k = 0; k < n; ++k) L(" clrf " + At("STACK_8", k));
    L(" movlw " + std::to_string(8 * n));
    L(" movwf " + W.Symbol("st_count"));
    L(loop + ":");
  }
  void EndBitLoop(const std::string &loop) {
    L(" decfsz " + W.Symbol("st_count") + ", 1");
    L(" goto " + loop);
  }
  std::string Entry(std::string_view key) { return W.Label(std::string(RuntimeRoutineName(key, W.Pic18))); }

  // STACK_0 := STACK_0 * STACK_4 (n bytes); the low bytes of a product are
  // the same signed and unsigned.
  void Multiply(int n, std::string_view unsignedKey, std::string_view signedKey) {
    const std::string loop = "st_mul" + std::to_string(n) + "_loop", skip = "st_mul" + std::to_string(n) + "_skip";
    L(Entry(unsignedKey) + ":");
    L(Entry(signedKey) + ":");
    StartBitLoop(n, loop);
    L(" bcf STATUS, C");
    RotateLeft("STACK_8", n);
    L(" bcf STATUS, C");
    RotateLeft("STACK_0", n);
    L(" btfss STATUS, C");
    L(" goto " + skip);
    AddOrSub("STACK_8", "STACK_4", n, true);
    L(skip + ":");
    EndBitLoop(loop);
    for (int k = 0; k < n; ++k) {
      L(" movf " + At("STACK_8", k) + ", 0");
      L(" movwf " + At("STACK_0", k));
    }
    L(" return");
  }

  // Restoring division: STACK_0 := STACK_0 div STACK_4, STACK_8 := the
  // remainder (n bytes). The bit shifted out of the remainder is kept in
  // st_flag: with it set the trial subtraction always succeeds.
  void DivideUnsigned(int n, const std::string &entry) {
    const std::string p = "st_div" + std::to_string(n);
    L(entry + ":");
    StartBitLoop(n, p + "_loop");
    L(" bcf STATUS, C");
    RotateLeft("STACK_0", n);
    RotateLeft("STACK_8", n);
    L(" clrf " + W.Symbol("st_flag"));
    L(Rl + W.Symbol("st_flag") + ", 1");
    AddOrSub("STACK_8", "STACK_4", n, false);
    L(" btfsc " + W.Symbol("st_flag") + ", 0");
    L(" bsf STATUS, C");
    L(" btfsc STATUS, C");
    L(" goto " + p + "_keep");
    AddOrSub("STACK_8", "STACK_4", n, true);
    L(" goto " + p + "_next");
    L(p + "_keep:");
    L(" bsf " + At("STACK_0", 0) + ", 0");
    L(p + "_next:");
    EndBitLoop(p + "_loop");
    L(" return");
  }

  // Signed division through the unsigned one on the magnitudes; st_sign
  // bit 0 negates the quotient, bit 1 the remainder.
  void DivideSigned(int n, const std::string &entry, const std::string &unsignedEntry) {
    const std::string p = "st_sdiv" + std::to_string(n);
    const std::string sign = W.Symbol("st_sign");
    L(entry + ":");
    L(" clrf " + sign);
    NegateIfBit(At("STACK_0", n - 1), 7, "STACK_0", n, p + "_apos", 3);
    NegateIfBit(At("STACK_4", n - 1), 7, "STACK_4", n, p + "_bpos", 1);
    L(" call " + unsignedEntry);
    NegateIfBit(sign, 0, "STACK_0", n, p + "_qpos");
    NegateIfBit(sign, 1, "STACK_8", n, p + "_rpos");
    L(" return");
  }

  // The routines, jumped over by the program's first case.
  std::vector<std::string> All() {
    L(" goto st_end");
    Multiply(1, "mul8u", "mul8s");
    Multiply(2, "mul16u", "mul16s");
    Multiply(4, "mul32u", "mul32s");
    const struct {
      int N;
      std::string_view U, S;
    } divisions[] = {{1, "div8u", "div8s"}, {2, "div16u", "div16s"}, {4, "div32u", "div32s"}};
    for (const auto &d : divisions) {
      const std::string u = Entry(d.U);
      DivideUnsigned(d.N, u);
      DivideSigned(d.N, Entry(d.S), u);
    }
    L("st_end:");
    return Lines;
  }
};

// ---------------------------------------------------------------- cases

enum class TMulDivForm { Variable, Constant, Stack, Same, Destination };

struct TSource {
  TMulDivForm Form = TMulDivForm::Variable;
  int32_t Type = idtByte;
  uint64_t Raw = 0;            // a variable's bytes, or the constant's value
  const char *Cell = nullptr;  // the pseudo-register of a Stack source
};

TSource Var(int32_t type, uint64_t raw) { return {TMulDivForm::Variable, type, raw, nullptr}; }
TSource Const(int64_t value) { return {TMulDivForm::Constant, idtByte, uint64_t(value), nullptr}; }
TSource Stack(const char *cell, int32_t type, uint64_t raw) { return {TMulDivForm::Stack, type, raw, cell}; }
TSource SameAsFirst() { return {TMulDivForm::Same, idtByte, 0, nullptr}; }
TSource InPlace(int32_t type, uint64_t raw) { return {TMulDivForm::Destination, type, raw, nullptr}; }

// Batches share the generator; each starts with a case whose set-up holds
// the stand-in routines and stays within one PIC16 program page, so that
// every CALL reaches them.
class TMulDivRun {
public:
  // With Stubs, every program carries the stand-in routines.
  TMulDivRun(bool pic18, bool stubs) : Pic18(pic18), Stubs(stubs), Generator(NewCodeGenerator(pic18)), Names(pic18) {
    NameCells(Names);
    const TGpsimLayout l = GpsimLayoutOf(pic18);
    for (int k = 0; k < 16; ++k) Names.Cell("STACK_" + std::to_string(k), l.StackBase + k);
  }
  bool Pic18, Stubs;
  std::unique_ptr<TNewVirtualMachine> Generator;
  std::vector<std::unique_ptr<TGpsimBatch>> Batches;
  TGpasmWriter Names;  // the symbols of the cells, as every batch names them

  // d := a op b for OperationType opType. dType < 0: the library form, d
  // the STACK_0 temporary, copied into the result cell afterwards; else d
  // is the result cell itself with that data type.
  void Add(uint8_t op, int32_t opType, TSource a, TSource b, int64_t expected, int32_t dType = -1,
           std::vector<std::string> setup = {}) {
    TCodeGenFixture f;
    const bool direct = dType >= 0;
    TIntermObj *r = f.Var("r", direct ? dType : opType);
    TIntermObj *d = direct ? r : f.Temp("STACK_0", opType);
    std::vector<uint8_t> inPlace;
    int64_t va = 0, vb = 0;
    TIntermObj *oa = Source(f, a, "s", r, setup, inPlace, va);
    TIntermObj *ob = b.Form == TMulDivForm::Same ? oa : Source(f, b, "u", r, setup, inPlace, vb);
    if (b.Form == TMulDivForm::Same) vb = va;
    f.Op(d, op, oa, ob, opType);
    if (!direct) f.Assign(r, d);
    const int32_t size = SizeOfType(direct ? dType : opType);
    const std::string name = "type" + std::to_string(opType) + " " + std::to_string(va) + " " + MulDivOpName(op) + " " +
                             std::to_string(vb) + (b.Form == TMulDivForm::Constant ? " (constant)" : "");
    TGpsimCase c{name, setup, 0, 0, ResultImage(inPlace, BytesOf(expected, size))};
    ASSERT_TRUE(GenerateCase(*Generator, f, c));
    const int weight = Weight(c);
    Current(weight).Add(std::move(c));
    Words += weight;
  }

  void Check() {
    for (auto &batch : Batches) CheckBatch(*batch, Pic18);
  }

private:
  int Words = 0;

  // The words TGpsimBatch counts for a case.
  int Weight(const TGpsimCase &c) const {
    int w = 10 + int(c.Setup.size());
    for (int i = c.From; i < c.To; ++i) {
      const int32_t kind = Generator->Records[i]->Kind();
      if (kind == crkInstruction || kind == crkAsmInstruction) w += Pic18 ? 2 : 1;
    }
    return w;
  }

  // The batch that has room for a case of the given weight.
  TGpsimBatch &Current(int weight) {
    const int budget = Pic18 ? 14000 : 1750;
    if (Batches.empty() || Batches.back()->Count() >= 240 || Words + weight > budget) {
      Batches.push_back(std::make_unique<TGpsimBatch>(Pic18, *Generator, "r"));
      TGpsimBatch &b = *Batches.back();
      NameCells(b.Writer);
      Words = 0;
      if (Stubs) {
        TGpsimCase stubs{"stand-in routines", TStubWriter(b.Writer).All(), 0, 0, TGpsimBatch::Pattern};
        Words = Weight(stubs);
        b.Add(std::move(stubs));
      }
    }
    return *Batches.back();
  }

  // The test cells: the result, two sources, the stand-in routines' own.
  static void NameCells(TGpasmWriter &w) {
    const int base = GpsimLayoutOf(w.Pic18).CellBase;
    w.Cell("r", base);
    w.Cell("s", base + 4);
    w.Cell("u", base + 8);
    w.Cell("st_count", base + 12);
    w.Cell("st_flag", base + 13);
    w.Cell("st_sign", base + 14);
  }

  TIntermObj *Source(TCodeGenFixture &f, const TSource &s, const char *cell, TIntermObj *r,
                     std::vector<std::string> &setup, std::vector<uint8_t> &inPlace, int64_t &value) {
    if (s.Form == TMulDivForm::Constant) {
      value = int64_t(s.Raw);
      return f.Lit(value, *Generator);
    }
    const int32_t size = SizeOfType(s.Type);
    const std::vector<uint8_t> bytes = BytesOf(int64_t(s.Raw), size);
    value = Extend(s.Raw, size, IsSignedType(s.Type));
    const char *at = s.Form == TMulDivForm::Stack ? s.Cell : s.Form == TMulDivForm::Destination ? "r" : cell;
    AppendSetBytes(setup, Names, at, bytes);
    if (s.Form == TMulDivForm::Destination) {
      inPlace = bytes;
      return r;
    }
    return s.Form == TMulDivForm::Stack ? f.Temp(at, s.Type) : f.Var(at, s.Type);
  }
};

// Boundary values by size.
std::vector<uint64_t> Values(int32_t size) {
  switch (size) {
    case 1: return {0, 1, 2, 3, 7, 127, 128, 129, 200, 255};
    case 2: return {0, 1, 3, 127, 128, 255, 256, 1000, 0x7FFF, 0x8000, 0x8001, 0xFFFF};
    default:
      return {0, 1, 3, 255, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x12345678, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  }
}

// Divisors (never 0) by size.
std::vector<uint64_t> Divisors(int32_t size) {
  switch (size) {
    case 1: return {1, 2, 3, 7, 127, 128, 255, 0x81};
    case 2: return {1, 3, 10, 255, 256, 0x7FFF, 0x8000, 0xFFFF};
    default: return {1, 3, 10, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  }
}

// Narrower source types of an operation of the given size.
std::vector<int32_t> MulDivNarrowTypes(int32_t size) {
  if (size == 2) return {idtByte, idtShort};
  if (size == 4) return {idtWord, idtShort, idtInteger, idtByte};
  return {};
}

// PIC18 byte multiplication in the hardware multiplier, into a byte and a
// word destination, from variables, constants and the destination itself.
void AddHardwareMultiplyCases(TMulDivRun &run) {
  const std::vector<uint64_t> v = Values(1);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint64_t a = v[i], b = v[(i * 7 + 3) % v.size()];
    for (int32_t dType : {idtByte, idtWord}) {
      run.Add(opMul, 0, Var(idtByte, a), Var(idtByte, b), int64_t(a * b), dType);
      run.Add(opMul, 0, Const(int64_t(a)), Var(idtByte, b), int64_t(a * b), dType);
      run.Add(opMul, 0, Var(idtByte, a), Const(int64_t(b)), int64_t(a * b), dType);
      run.Add(opMul, 0, Var(idtByte, a), SameAsFirst(), int64_t(a * a), dType);
    }
    run.Add(opMul, 0, InPlace(idtByte, a), Var(idtByte, b), int64_t(a * b), idtByte);
    run.Add(opMul, 0, Var(idtByte, a), InPlace(idtByte, b), int64_t(a * b), idtByte);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Multiplication by 2^n and unsigned division by 2^n become shifts.
void AddMulDivShiftCases(TMulDivRun &run) {
  int seq = 0;
  for (int32_t type = idtByte; type <= idtLongint; ++type) {
    const int32_t size = SizeOfType(type);
    const std::vector<uint64_t> v = Values(size);
    const std::vector<int32_t> narrow = MulDivNarrowTypes(size);
    for (int n : {1, 2, 3, 7, 8, 15, 16, 24, 31}) {
      if (n > 8 * size) continue;
      const int64_t c = int64_t(1) << n;
      for (size_t i = 0; i < v.size(); i += 2) {
        const uint64_t a = v[(i + size_t(seq++)) % v.size()];
        run.Add(opMul, type, Var(type, a), Const(c), Reference(opMul, type, Extend(a, size, IsSignedType(type)), c));
        run.Add(opMul, type, Const(c), Var(type, a), Reference(opMul, type, Extend(a, size, IsSignedType(type)), c));
        if (!narrow.empty()) {
          const int32_t t = narrow[size_t(seq) % narrow.size()];
          const int64_t x = Extend(a, SizeOfType(t), IsSignedType(t));
          run.Add(opMul, type, Var(t, a), Const(c), Reference(opMul, type, x, c));
        }
        if (type <= idtDword && n < 8 * size)
          run.Add(opDiv, type, Var(type, a), Const(c), Reference(opDiv, type, int64_t(a), c));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Trivial operands: one load and no call (x div 1, x mod 1, 0 mod x, x mod
// x; multiplications by 0 and 1). The pseudo-registers hold stale
// values first, so a modulo that copied STACK_8 would show.
void AddTrivialCases(TMulDivRun &run) {
  for (int32_t type = idtByte; type <= idtLongint; ++type) {
    const int32_t size = SizeOfType(type);
    const uint64_t top = uint64_t(1) << (8 * size - 1);
    for (uint64_t raw : {uint64_t(0), uint64_t(1), top - 1, top, 2 * top - 1}) {
      std::vector<std::string> stale;
      for (const char *cell : {"STACK_0", "STACK_8"}) AppendSetBytes(stale, run.Names, cell, {0xEE, 0xEE, 0xEE, 0xEE});
      const int64_t x = Extend(raw, size, IsSignedType(type));
      const struct {
        uint8_t Op;
        TSource A, B;
        int64_t Expected;
      } rows[] = {
          {opMul, Var(type, raw), Const(1), x},     {opMul, Const(1), Var(type, raw), x},
          {opMul, Var(type, raw), Const(0), 0},     {opMul, Const(0), Var(type, raw), 0},
          {opDiv, Var(type, raw), Const(1), x},
          {opMod, Var(type, raw), Const(1), 0},     {opMod, Const(0), Var(type, raw), 0},
          {opMod, Var(type, raw), SameAsFirst(), 0},
      };
      for (const auto &r : rows) {
        run.Add(r.Op, type, r.A, r.B, r.Expected, -1, stale);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Library forms: every width and signedness, variables, constants, narrower
// sources and sources already in the pseudo-registers.
void AddLibraryCases(TMulDivRun &run) {
  int seq = 0;
  for (uint8_t op : {opMul, opDiv, opMod})
    for (int32_t type = idtByte; type <= idtLongint; ++type) {
      const int32_t size = SizeOfType(type);
      const bool sign = IsSignedType(type);
      const std::vector<uint64_t> v = Values(size), dv = Divisors(size);
      const std::vector<int32_t> narrow = MulDivNarrowTypes(size);
      const std::vector<uint64_t> &second = op == opMul ? v : dv;
      for (size_t i = 0; i < v.size(); ++i) {
        ++seq;
        const uint64_t a = v[i], b = second[(i * 5 + size_t(seq)) % second.size()];
        const int64_t xa = Extend(a, size, sign), xb = Extend(b, size, sign);
        run.Add(op, type, Var(type, a), Var(type, b), Reference(op, type, xa, xb));
        // A constant operand that is neither trivial nor a power of two.
        const int64_t c = sign ? -7 : 10;
        run.Add(op, type, Var(type, a), Const(c), Reference(op, type, xa, c));
        if (op == opMul || Mask(xa, size) != 0)
          run.Add(op, type, Const(1000), Var(type, a), Reference(op, type, 1000, xa));
        if (!narrow.empty()) {
          const int32_t t = narrow[size_t(seq) % narrow.size()];
          const int64_t xn = Extend(b, SizeOfType(t), IsSignedType(t));
          if (op == opMul || Mask(xn, size) != 0)
            run.Add(op, type, Var(type, a), Var(t, b), Reference(op, type, xa, xn));
        }
        // 0 divided by x, and x by itself, are divisions of the routine (a
        // divisor that holds 0 gives all ones).
        if (op == opDiv && Mask(xa, size) != 0) {
          run.Add(op, type, Const(0), Var(type, a), 0);
          run.Add(op, type, Var(type, a), SameAsFirst(), 1);
        }
        // Sources already in the pseudo-registers the loads fill.
        run.Add(op, type, Stack("STACK_4", type, a), Var(type, b), Reference(op, type, xa, xb));
        if (op == opMul) {
          run.Add(op, type, Var(type, a), Stack("STACK_0", type, b), Reference(op, type, xa, xb));
          run.Add(op, type, Stack("STACK_4", type, a), Const(8), Reference(op, type, xa, 8));
        } else {
          run.Add(op, type, Stack("STACK_0", type, a), Stack("STACK_4", type, b), Reference(op, type, xa, xb));
          if (type <= idtDword) run.Add(op, type, Stack("STACK_4", type, a), Const(8), Reference(op, type, xa, 8));
        }
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
}

TEST(GpsimMulDiv, InlineFormsPic16) {
  REQUIRE_GPUTILS();
  TMulDivRun run(false, false);
  AddMulDivShiftCases(run);
  AddTrivialCases(run);
  run.Check();
}

TEST(GpsimMulDiv, InlineFormsPic18) {
  REQUIRE_GPUTILS();
  TMulDivRun run(true, false);
  AddHardwareMultiplyCases(run);
  AddMulDivShiftCases(run);
  AddTrivialCases(run);
  run.Check();
}

TEST(GpsimMulDiv, LibraryFormsPic16) {
  REQUIRE_GPUTILS();
  TMulDivRun run(false, true);
  AddLibraryCases(run);
  run.Check();
}

TEST(GpsimMulDiv, LibraryFormsPic18) {
  REQUIRE_GPUTILS();
  TMulDivRun run(true, true);
  AddLibraryCases(run);
  run.Check();
}

}  // namespace
