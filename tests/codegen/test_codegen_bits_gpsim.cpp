// Behaviour of the bitwise, complement, bit and pointer handlers on the
// processors, simulated by gpsim (PIC16F877A, PIC18F452) against a C++
// reference: and, or, xor and complement of every operation type with
// variables, narrower variables, constants and the destination itself
// (which brings in the single-bit peepholes), destinations wider than the
// operation, Z after an operation as the following jump uses it, bit
// variables, single-bit jumps, the bit-extraction peephole, and reads
// through pointers into RAM and code memory (PIC16 through a gpasm stand-in
// of the library routine "_____doicp" that keeps its contract).
// Skipped when gputils or gpsim is absent.
#include <gtest/gtest.h>

#include "GpsimCases.h"
#include "codegen/unRuntimeRoutines.h"

namespace {

const char *BitsOpName(uint8_t op) {
  switch (op) {
    case opAnd: return "and";
    case opOr: return "or";
    case opXor: return "xor";
    default: return "not";
  }
}

int64_t Apply(uint8_t op, int64_t a, int64_t b) {
  switch (op) {
    case opAnd: return a & b;
    case opOr: return a | b;
    default: return a ^ b;
  }
}

// An operand of a case: a variable in Cell holding Raw, a literal of the
// value Raw (Cell empty), or the destination "r" itself (seen with Type).
struct TOperand {
  const char *Cell;
  int32_t Type;
  uint64_t Raw;
  int32_t Size() const { return SizeOfType(Type); }
  int64_t Value() const { return Cell ? Extend(Raw, Size(), IsSignedType(Type)) : int64_t(Raw); }
  std::string Text() const {
    const std::string v = std::to_string(Value());
    if (!Cell) return "#" + v;
    return std::string(Cell) + ":" + std::to_string(Type) + "=" + v;
  }
};

class TBitsRun : public TGpsimCaseRun {
public:
  explicit TBitsRun(bool pic18) : TGpsimCaseRun(pic18, {{"r", 0}, {"s", 4}, {"u", 8}, {"p", 12}}) {}

  std::string NewName(const char *stem) { return std::string(stem) + std::to_string(++Sequence); }

  // The operand's object; its bytes (a variable's, or the destination's
  // before the operation) go into the set-up.
  TIntermObj *Make(TCodeGenFixture &f, const TOperand &o, TIntermObj *d, std::vector<std::string> &setup,
                   std::vector<uint8_t> &inPlace) {
    if (!o.Cell) return f.Lit(int64_t(o.Raw), *Generator);
    const std::vector<uint8_t> bytes = BytesOf(int64_t(o.Raw), o.Size());
    AppendSetBytes(setup, Batch.Writer, o.Cell, bytes);
    if (std::string(o.Cell) != "r") return f.Var(o.Cell, o.Type);
    inPlace = bytes;
    return o.Type == d->DataType ? d : f.Var("r", o.Type);
  }

  // r := a op b with r of dType: every byte of r is the byte of the sources
  // extended to r's size (each by its own signedness) combined by op.
  void AddBitwise(uint8_t op, int32_t opType, int32_t dType, const TOperand &a, const TOperand &b) {
    TCodeGenFixture f;
    std::vector<std::string> setup;
    std::vector<uint8_t> inPlace;
    TIntermObj *d = f.Var("r", dType);
    TIntermObj *x = Make(f, a, d, setup, inPlace);
    TIntermObj *y = Make(f, b, d, setup, inPlace);
    f.Op(d, op, x, y, opType);
    const int64_t result = Apply(op, a.Value(), b.Value());
    Add(std::string(BitsOpName(op)) + " type" + std::to_string(opType) + " d" + std::to_string(dType) + " " + a.Text() +
            " " + b.Text(),
        f, setup, ResultImage(inPlace, BytesOf(result, SizeOfType(dType))));
  }

  // r := not s: the complement over the operation's width, widened to r
  // by the operation's signedness.
  void AddComplement(int32_t opType, int32_t dType, const TOperand &s) {
    TCodeGenFixture f;
    std::vector<std::string> setup;
    std::vector<uint8_t> inPlace;
    TIntermObj *d = f.Var("r", dType);
    f.Op(d, opComplement, Make(f, s, d, setup, inPlace), nullptr, opType);
    const int32_t width = SizeOfType(opType);
    const int64_t result = Extend(~uint64_t(s.Value()), width, IsSignedType(opType));
    Add("not type" + std::to_string(opType) + " d" + std::to_string(dType) + " " + s.Text(), f, setup,
        ResultImage(inPlace, BytesOf(result, SizeOfType(dType))));
  }

  // The tail of a jump case: r := 1; goto E; L: r := 2; E: -- r tells
  // whether the jump to L was taken.
  void JumpTail(TCodeGenFixture &f, const std::string &label) {
    TIntermObj *r = f.Var("r", idtByte);
    const std::string end = label + "_end";
    f.Assign(r, f.Lit(1, *Generator));
    f.Text(mirGoto, end);
    f.Text(mirLabel, label);
    f.Assign(r, f.Lit(2, *Generator));
    f.Text(mirLabel, end);
  }

  TinstMIR *Jump(TCodeGenFixture &f, uint8_t op, TIntermObj *a, TIntermObj *b, const std::string &label) {
    TinstMIR *j = f.Text(mirCondJump, label);
    j->Operator = op, j->Source1 = a, j->Source2 = b;
    return j;
  }

  static std::array<uint8_t, 4> Taken(bool taken) {
    std::array<uint8_t, 4> image = TGpsimBatch::Pattern;
    image[0] = taken ? 2 : 1;
    return image;
  }
};

// Boundary values of each size.
std::vector<uint64_t> BitsSamples(int32_t size) {
  switch (size) {
    case 1: return {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x5A};
    case 2: return {0x0000, 0x0001, 0x00FF, 0x7FFF, 0x8000, 0xFFFF, 0x1234};
    default: return {0x00000000, 0x00000001, 0x0000FFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
  }
}

// Constants within the width of the operation, single bits and single
// cleared bits among them (the bit peepholes of an in-place operation).
std::vector<int64_t> BitsConstants(int32_t size) {
  switch (size) {
    case 1: return {0, 1, 8, -9, 127, 128, 255, -1, -128};
    case 2: return {0, 256, -257, 0x7FFF, 0x8000, 0xFFFF, -1, 300, -32768};
    default: return {0, 0x10000, -65537, 0x7FFFFFFF, INT64_C(0x80000000), INT64_C(0xFFFFFFFF), -1, 0x12345678};
  }
}

std::vector<int32_t> BitsNarrowTypes(int32_t type) {
  switch (type) {
    case idtWord: return {idtByte, idtShort};
    case idtInteger: return {idtShort, idtByte};
    case idtDword: return {idtByte, idtWord, idtShort};
    case idtLongint: return {idtShort, idtInteger, idtWord};
    default: return {};
  }
}

enum class TBitsForm { Variable, Narrow, Constant, Destination, NarrowDestination };

// A source of the given form for an operation of type; i picks the sample.
TOperand SourceOf(TBitsForm form, const char *cell, int32_t type, size_t i) {
  const int32_t size = SizeOfType(type);
  const std::vector<int32_t> narrow = BitsNarrowTypes(type);
  const int32_t n = narrow.empty() ? type : narrow[i % narrow.size()];
  switch (form) {
    case TBitsForm::Variable: {
      auto s = BitsSamples(size);
      return {cell, type, s[i % s.size()]};
    }
    case TBitsForm::Narrow: {
      auto s = BitsSamples(SizeOfType(n));
      return {cell, n, s[(i + 1) % s.size()]};
    }
    case TBitsForm::Constant: {
      auto c = BitsConstants(size);
      return {nullptr, type, uint64_t(c[i % c.size()])};
    }
    case TBitsForm::Destination: {
      auto s = BitsSamples(size);
      return {"r", type, s[(i + 2) % s.size()]};
    }
    default: {
      auto s = BitsSamples(SizeOfType(n));
      return {"r", n, s[(i + 3) % s.size()]};
    }
  }
}

void AddBitwiseCases(TBitsRun &run) {
  const TBitsForm forms[] = {TBitsForm::Variable, TBitsForm::Narrow, TBitsForm::Constant, TBitsForm::Destination,
                         TBitsForm::NarrowDestination};
  for (uint8_t op : {opAnd, opOr, opXor})
    for (int32_t type = idtByte; type <= idtLongint; ++type) {
      const int32_t size = SizeOfType(type);
      const size_t count = std::max(BitsSamples(size).size(), BitsConstants(size).size());
      for (TBitsForm f1 : forms)
        for (TBitsForm f2 : forms) {
          const bool narrow = f1 == TBitsForm::Narrow || f2 == TBitsForm::Narrow ||
                              f1 == TBitsForm::NarrowDestination || f2 == TBitsForm::NarrowDestination;
          if (narrow && BitsNarrowTypes(type).empty()) continue;
          if (f1 == TBitsForm::Constant && f2 == TBitsForm::Constant) continue;
          // Both sources the destination: the same value, seen alike.
          const bool both = (f1 == TBitsForm::Destination || f1 == TBitsForm::NarrowDestination) &&
                            (f2 == TBitsForm::Destination || f2 == TBitsForm::NarrowDestination);
          if (both && f1 != f2) continue;
          for (size_t i = 0; i < count; ++i) {
            TOperand a = SourceOf(f1, "s", type, i);
            TOperand b = both ? a : SourceOf(f2, "u", type, i * 3 + 1);
            run.AddBitwise(op, type, type, a, b);
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
    }
}

// Operations into a destination wider than the operation.
void AddWideningCases(TBitsRun &run) {
  struct TRow {
    int32_t OpType, DType;
  } rows[] = {{idtByte, idtWord},  {idtShort, idtInteger}, {idtShort, idtLongint},
              {idtByte, idtDword}, {idtWord, idtDword},    {idtInteger, idtLongint}};
  for (const TRow &r : rows)
    for (uint8_t op : {opAnd, opOr, opXor}) {
      const int32_t size = SizeOfType(r.OpType);
      const auto samples = BitsSamples(size);
      const auto constants = BitsConstants(size);
      for (size_t i = 0; i < samples.size(); ++i) {
        const int32_t other = TypeOfSize(size, !IsSignedType(r.OpType));
        run.AddBitwise(op, r.OpType, r.DType, {"s", r.OpType, samples[i]},
                       {"u", other, samples[(i + 3) % samples.size()]});
        run.AddBitwise(op, r.OpType, r.DType, {"s", r.OpType, samples[i]},
                       {nullptr, r.OpType, uint64_t(constants[i % constants.size()])});
        run.AddBitwise(op, r.OpType, r.DType, {"r", r.OpType, samples[i]},
                       {"u", r.OpType, samples[(i + 4) % samples.size()]});
        run.AddBitwise(op, r.OpType, r.DType, {"r", r.DType, samples[i] | 0x5A000000},
                       {"u", r.OpType, samples[(i + 1) % samples.size()]});
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
}

void AddComplementCases(TBitsRun &run) {
  for (int32_t type = idtByte; type <= idtLongint; ++type) {
    const int32_t size = SizeOfType(type);
    const auto samples = BitsSamples(size);
    const auto constants = BitsConstants(size);
    for (size_t i = 0; i < samples.size(); ++i) {
      run.AddComplement(type, type, {"s", type, samples[i]});
      run.AddComplement(type, type, {"r", type, samples[i]});
      run.AddComplement(type, type, {nullptr, type, uint64_t(constants[i % constants.size()])});
      for (int32_t n : BitsNarrowTypes(type)) {
        const auto narrow = BitsSamples(SizeOfType(n));
        run.AddComplement(type, type, {"s", n, narrow[i % narrow.size()]});
        run.AddComplement(type, type, {"r", n, narrow[(i + 1) % narrow.size()]});
      }
      // Into a wider destination.
      if (size < 4) {
        const int32_t wide = TypeOfSize(size * 2, IsSignedType(type));
        run.AddComplement(type, wide, {"s", type, samples[i]});
        run.AddComplement(type, wide, {"r", type, samples[i]});
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// x := x op c (or x := y op c); jump if x / if not x: the jump tests x
// whether or not the operation left Z for it.
void AddZeroReuseCases(TBitsRun &run) {
  struct TRow {
    uint8_t Op;
    int64_t Constant;  // -1000: the variable u instead
    bool Distinct;
  } rows[] = {{opOr, 8, false},     {opAnd, -9, false},     {opXor, 4, false},      {opAnd, 247, false},
              {opXor, -1000, false}, {opAnd, 15, true},      {opComplement, 0, false}, {opOr, 0, false},
              {opAdd, 1, false},    {opSub, 1, false}};
  for (const TRow &r : rows)
    for (uint64_t x : {0x00, 0x08, 0xF7, 0xFF, 0x04, 0x01})
      for (uint8_t jump : {opAssign, opNot}) {
        TCodeGenFixture f;
        std::vector<std::string> setup;
        TIntermObj *s = f.Var("s", idtByte);
        AppendSetBytes(setup, run.Batch.Writer, "s", {uint8_t(x)});
        const uint64_t other = 0x0C;
        TIntermObj *b = nullptr;
        if (r.Constant == -1000) {
          b = f.Var("u", idtByte);
          AppendSetBytes(setup, run.Batch.Writer, "u", {uint8_t(other)});
        } else if (r.Op != opComplement) {
          b = f.Lit(r.Constant, *run.Generator);
        }
        TIntermObj *src = s;
        if (r.Distinct) {
          src = f.Var("u", idtByte);
          AppendSetBytes(setup, run.Batch.Writer, "u", {uint8_t(x ^ 0xFF)});
        }
        f.Op(s, r.Op, src, b, idtByte);
        const std::string label = run.NewName("L_z");
        run.Jump(f, jump, s, nullptr, label);
        run.JumpTail(f, label);
        const uint64_t in = r.Distinct ? (x ^ 0xFF) : x;
        const uint64_t c = r.Constant == -1000 ? other : uint64_t(r.Constant);
        uint8_t value;
        switch (r.Op) {
          case opComplement: value = uint8_t(~in); break;
          case opAdd: value = uint8_t(in + c); break;
          case opSub: value = uint8_t(in - c); break;
          default: value = uint8_t(Apply(r.Op, int64_t(in), int64_t(c)));
        }
        const bool taken = jump == opAssign ? value != 0 : value == 0;
        run.Add("jump " + std::string(jump == opNot ? "not " : "") + "after x := " + std::to_string(in) + " " +
                    std::to_string(r.Op) + " " + std::to_string(c),
                f, setup, TBitsRun::Taken(taken));
        if (::testing::Test::HasFatalFailure()) return;
      }
}

// Jumps on one bit: of a mask (operators & and ^) and of a bit variable.
void AddBitJumpCases(TBitsRun &run) {
  const std::pair<int32_t, uint64_t> tested[] = {{idtByte, 0xA5}, {idtWord, 0x5AA5}, {idtDword, 0x80C3015A},
                                                 {idtShort, 0x80}, {idtInteger, 0x8001}, {idtByte, 0x00}};
  for (const auto &[type, value] : tested)
    for (int n = 0; n < 32; n += (n < 8 ? 1 : 3))
      for (uint8_t op : {opAnd, opXor})
        for (bool maskFirst : {false, true}) {
          TCodeGenFixture f;
          std::vector<std::string> setup = SetBytes(run.Batch.Writer, "s", BytesOf(int64_t(value), SizeOfType(type)));
          TIntermObj *x = f.Var("s", type), *m = f.Lit(int64_t(1) << n, *run.Generator);
          const std::string label = run.NewName("L_b");
          run.Jump(f, op, maskFirst ? m : x, maskFirst ? x : m, label);
          run.JumpTail(f, label);
          const bool bit = (Extend(value, SizeOfType(type), IsSignedType(type)) >> n) & 1;
          run.Add("jump on bit " + std::to_string(n) + (op == opAnd ? " set" : " clear") + " of " +
                      std::to_string(value) + " type" + std::to_string(type),
                  f, setup, TBitsRun::Taken(op == opAnd ? bit : !bit));
          if (::testing::Test::HasFatalFailure()) return;
        }
  // Bit variables: bit numbers 0-7 and 8-23 (reduced by 8, then byte 1 from 8).
  for (int number : {0, 3, 7, 8, 12, 15, 16, 19, 23})
    for (uint64_t value : {0x5AA5, 0xA55A})
      for (uint8_t op : {opAssign, opNot}) {
        TCodeGenFixture f;
        std::vector<std::string> setup = SetBytes(run.Batch.Writer, "s", BytesOf(int64_t(value), 2));
        TIntermObj *v = f.Var("s", idtWord);
        v->TypeAttr[0] = 14;
        v->Value = number * 100;
        const std::string label = run.NewName("L_v");
        run.Jump(f, op, v, nullptr, label);
        run.JumpTail(f, label);
        const int p = number >= 8 ? number - 8 : number;
        const bool bit = (value >> p) & 1;
        run.Add("jump on bit variable " + std::to_string(number) + " of " + std::to_string(value), f, setup,
                TBitsRun::Taken(op == opAssign ? bit : !bit));
        if (::testing::Test::HasFatalFailure()) return;
      }
}

// setbit: the bit takes bit 0 of the value, the other bits stay; directly
// and through a pointer to r.
void AddSetBitCases(TBitsRun &run) {
  for (bool indexed : {false, true})
    for (int number : {0, 5, 7, 9, 16, 23})
      for (uint64_t before : {0x0000, 0xFFFF, 0x5AA5})
        for (uint64_t value : {0x00, 0x01, 0xFE, 0xFF}) {
          TCodeGenFixture f;
          std::vector<std::string> setup = SetBytes(run.Batch.Writer, "r", BytesOf(int64_t(before), 2));
          AppendSetBytes(setup, run.Batch.Writer, "s", {uint8_t(value)});
          TIntermObj *d = f.Var("r", idtWord);
          if (indexed) {
            TIntermObj *p = f.Var("p", run.Pic18 ? idtWord : idtByte);
            const std::string r = run.Batch.Writer.Symbol("r"), ps = run.Batch.Writer.Symbol("p");
            setup.push_back(" movlw low " + r);
            setup.push_back(" movwf " + ps);
            if (run.Pic18) {
              setup.push_back(" movlw high " + r);
              setup.push_back(" movwf " + ps + "+1");
            }
            d = f.Var("?bits", idtWord);
            d->SetIndex(p);
          }
          d->TypeAttr[0] = 14;
          d->Value = number * 100;
          f.Op(d, opSetBit, f.Var("s", idtByte), nullptr, 0);
          const int p = number >= 8 ? number - 8 : number;
          const uint64_t after = (before & ~(uint64_t(1) << p)) | ((value & 1) << p);
          run.Add(std::string(indexed ? "indexed " : "") + "setbit " + std::to_string(number) + " of " +
                      std::to_string(before) + " := " + std::to_string(value),
                  f, setup, ResultImage(BytesOf(int64_t(after), 2), {}));
          if (::testing::Test::HasFatalFailure()) return;
        }
}

// t := x and 2^n; c := n; t := t shr c reads bit n, whether or not the
// peephole applies (it does not for a count other than n).
void AddExtractBitCases(TBitsRun &run) {
  for (int n = 0; n < 8; ++n)
    for (uint64_t x : {0x00, 0xFF, 0xA5, 0x5A})
      for (int shape = 0; shape < 3; ++shape) {
        TCodeGenFixture f;
        std::vector<std::string> setup;
        TIntermObj *t = f.Var("r", idtByte);
        TIntermObj *source = f.Var("s", idtByte);
        if (shape == 1) {
          source = t;
          setup = SetBytes(run.Batch.Writer, "r", {uint8_t(x)});
        } else {
          setup = SetBytes(run.Batch.Writer, "s", {uint8_t(x)});
        }
        const int count = shape == 2 ? (n + 1) % 8 : n;
        f.Op(t, opAnd, source, f.Lit(int64_t(1) << n, *run.Generator), idtByte);
        TIntermObj *c = f.Var("u", idtByte);
        c->TypeAttr[2] = mqVolatile;
        f.Assign(c, f.Lit(count, *run.Generator));
        f.Op(t, opShr, t, c, idtByte);
        f.Text(mirLabel, run.NewName("L_x"));
        const uint8_t expected = uint8_t((x & (1u << n)) >> count);
        run.Add("extract bit " + std::to_string(n) + " of " + std::to_string(x) + " shift " + std::to_string(count),
                f, setup, ResultImage({expected}, {}));
        if (::testing::Test::HasFatalFailure()) return;
      }
}

void AddValueCases(TBitsRun &run) {
  AddBitwiseCases(run);
  AddWideningCases(run);
  AddComplementCases(run);
}

void AddJumpAndBitCases(TBitsRun &run) {
  AddZeroReuseCases(run);
  AddBitJumpCases(run);
  AddSetBitCases(run);
  AddExtractBitCases(run);
}

TEST(GpsimBits, Pic16Values) {
  REQUIRE_GPUTILS();
  TBitsRun run(false);
  AddValueCases(run);
  run.Check();
}

TEST(GpsimBits, Pic18Values) {
  REQUIRE_GPUTILS();
  TBitsRun run(true);
  AddValueCases(run);
  run.Check();
}

TEST(GpsimBits, Pic16JumpsAndBits) {
  REQUIRE_GPUTILS();
  TBitsRun run(false);
  AddJumpAndBitCases(run);
  run.Check();
}

TEST(GpsimBits, Pic18JumpsAndBits) {
  REQUIRE_GPUTILS();
  TBitsRun run(true);
  AddJumpAndBitCases(run);
  run.Check();
}

// ---------------------------------------------------------------- pointers

// The table read through code-memory pointers: its bytes straddle a
// 256-byte boundary of the address, so the address increment carries.
constexpr uint8_t TableBytes[] = {0x11, 0x82, 0x33, 0xF4, 0x55, 0x66, 0x97};
constexpr int TableAddress = 0xFC;

// Set-up lines of the first case: jumped over, the table and (PIC16) the
// stand-in of the code-memory read routine. The stand-in keeps the
// routine's contract: W := the code byte at ___DoICPHiAddr:___DoICPLoAddr
// (on PIC16 a RETLW of the table at that word), PCLATH changed.
std::vector<std::string> CodeMemoryLines(TGpasmWriter &w) {
  const std::string over = w.Label("__over_table");
  std::vector<std::string> lines = {" goto " + over};
  if (!w.Pic18) {
    const std::string read = w.Label(std::string(RuntimeRoutineName("readcode", false)));
    lines.insert(lines.end(), {read + ":", " movf " + w.Symbol("___DoICPHiAddr") + ", 0", " movwf PCLATH",
                               " movf " + w.Symbol("___DoICPLoAddr") + ", 0", " movwf PCL"});
  }
  lines.push_back(" org " + std::to_string(TableAddress));
  lines.push_back(w.Label("tab") + ":");
  if (w.Pic18) {
    std::string db = " db ";
    for (uint8_t b : TableBytes) db += std::to_string(b) + ", ";
    lines.push_back(db + "0");  // whole words
  } else {
    for (uint8_t b : TableBytes) lines.push_back(" retlw " + std::to_string(b));
  }
  lines.push_back(over + ":");
  return lines;
}

class TPointerRun : public TBitsRun {
public:
  explicit TPointerRun(bool pic18) : TBitsRun(pic18) {
    const TGpsimLayout l = GpsimLayoutOf(pic18);
    Batch.Writer.Cell("___DoICPLoAddr", l.CellBase + 16);
    Batch.Writer.Cell("___DoICPHiAddr", l.CellBase + 17);
    Batch.Writer.Cell("___DoICPSavePCLATH", l.CellBase + 18);
    Batch.Writer.Cell("x", l.CellBase + 20);
  }
};

void AddPointerCases(TPointerRun &run) {
  TGpasmWriter &w = run.Batch.Writer;
  // Code memory: p := @tab (+ offset in p's low byte); r := p^.
  bool first = true;
  for (int offset : {0, 1, 3})
    for (int32_t size : {1, 2, 3, 4}) {
      TCodeGenFixture f;
      std::vector<std::string> setup;
      if (first) setup = CodeMemoryLines(w);
      first = false;
      TIntermObj *table = f.Var("tab", idtByte, int32_t(sizeof TableBytes));
      table->OperandClass = ocCodeConstant;
      TIntermObj *p = f.RomPointer("p", run.Pic18);
      f.Op(p, opAddressOf, table, nullptr, 0);
      TIntermObj *step = f.Lit(offset, *run.Generator);
      f.Op(p, opAdd, p, step, run.Pic18 ? idtDword : idtWord);
      const int32_t type = size == 3 ? idtPointer : TypeOfSize(size, false);
      f.Dereference(f.Var("r", type, size), p, type, size);
      std::vector<uint8_t> bytes(TableBytes + offset, TableBytes + offset + size);
      run.Add("code memory read of " + std::to_string(size) + " bytes at tab+" + std::to_string(offset), f, setup,
              ResultImage({}, bytes));
      if (::testing::Test::HasFatalFailure()) return;
    }
  // RAM: p := @x; r := p^, with widening of a signed byte.
  const uint8_t xBytes[] = {0x9C, 0x85, 0x7E, 0xE1};
  struct TRow {
    int32_t Type, DType;
  } rows[] = {{idtByte, idtByte}, {idtWord, idtWord}, {idtDword, idtDword}, {idtShort, idtInteger},
              {idtByte, idtWord}, {idtInteger, idtLongint}};
  for (const TRow &r : rows) {
    TCodeGenFixture f;
    std::vector<std::string> setup = SetBytes(w, "x", std::vector<uint8_t>(xBytes, xBytes + 4));
    TIntermObj *p = f.RamPointer("p", run.Pic18);
    f.Op(p, opAddressOf, f.Var("x", idtDword), nullptr, 0);
    const int32_t size = SizeOfType(r.Type);
    f.Dereference(f.Var("r", r.DType), p, r.Type, size);
    uint64_t raw = 0;
    for (int k = 3; k >= 0; --k) raw = raw << 8 | xBytes[k];
    const int64_t value = Extend(raw, size, IsSignedType(r.Type));
    run.Add("RAM read type " + std::to_string(r.Type) + " into " + std::to_string(r.DType), f, setup,
            ResultImage({}, BytesOf(value, SizeOfType(r.DType))));
    if (::testing::Test::HasFatalFailure()) return;
  }
  // A pointer that lives in the file-select register itself.
  TCodeGenFixture f;
  std::vector<std::string> setup = SetBytes(w, "x", {0x3C, 0xA7});
  const std::string x = w.Symbol("x");
  if (run.Pic18)
    setup.insert(setup.end(), {" movlw low " + x, " movwf FSR0L", " movlw high " + x, " movwf FSR0H"});
  else
    setup.insert(setup.end(), {" movlw " + x, " movwf FSR"});
  TIntermObj *fsr = f.Var(run.Pic18 ? "FSR0L" : "FSR", idtWord);
  f.Dereference(f.Var("r", idtWord), fsr, idtWord, 2);
  run.Add("RAM read through the pointer register", f, setup, ResultImage({}, {0x3C, 0xA7}));
}

TEST(GpsimBits, Pic16Pointers) {
  REQUIRE_GPUTILS();
  TPointerRun run(false);
  AddPointerCases(run);
  run.Check();
}

TEST(GpsimBits, Pic18Pointers) {
  REQUIRE_GPUTILS();
  TPointerRun run(true);
  AddPointerCases(run);
  run.Check();
}

}  // namespace
