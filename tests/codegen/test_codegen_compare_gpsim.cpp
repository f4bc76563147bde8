// Behaviour of comparisons, not and conditional jumps on the processors,
// simulated by gpsim (PIC16F877A, PIC18F452) against a C++ reference:
// every comparison operator and operation type, variables, narrower
// variables and constants, the Boolean value 255/0 (in byte 0 of the
// destination, its other bytes cleared, on both families), and the jump
// forms.
// Skipped when gputils or gpsim is absent.
#include <gtest/gtest.h>

#include "GpsimCases.h"

namespace {

bool Holds(uint8_t op, int64_t a, int64_t b) {
  switch (op) {
    case opEqual: return a == b;
    case opNotEqual: return a != b;
    case opGreater: return a > b;
    case opLess: return a < b;
    case opGreaterEqual: return a >= b;
    default: return a <= b;
  }
}

const char *OpName(uint8_t op) {
  static const char *const names[] = {"=", "<>", ">", "<", ">=", "<="};
  return op >= opEqual && op <= opLessEqual ? names[op - opEqual] : "?";
}

class TCompareRun : public TGpsimCaseRun {
public:
  explicit TCompareRun(bool pic18) : TGpsimCaseRun(pic18, {{"r", 0}, {"s", 4}, {"u", 10}}) {}

  // An operand: a variable in cell with raw bytes, or (cell empty) a
  // literal of the value.
  struct TOperand {
    const char *Cell;
    int32_t Type, Size;
    uint64_t Raw;
  };
  int64_t ValueOf(const TOperand &o) const {
    return o.Cell ? Extend(o.Raw, o.Size, IsSignedType(o.Type)) : int64_t(o.Raw);
  }
  TIntermObj *Make(TCodeGenFixture &f, const TOperand &o, std::vector<std::string> &setup) {
    if (!o.Cell) return f.Lit(int64_t(o.Raw), *Generator);
    AppendSetBytes(setup, Batch.Writer, o.Cell, BytesOf(int64_t(o.Raw), o.Size));
    return f.Var(o.Cell, o.Type, o.Size);
  }

  // d := a op b as an operation into a destination of dSize bytes.
  void AddValueCase(uint8_t op, int32_t opType, const TOperand &a, const TOperand &b, int32_t dSize) {
    TCodeGenFixture f;
    std::vector<std::string> setup;
    TIntermObj *d = f.Var("r", dSize == 1 ? idtByte : dSize == 2 ? idtWord : idtDword, dSize);
    TIntermObj *x = Make(f, a, setup), *y = Make(f, b, setup);
    f.Op(d, op, x, y, opType);
    const bool holds = Holds(op, ValueOf(a), ValueOf(b));
    std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
    for (int k = 0; k < dSize; ++k) expected[size_t(k)] = k == 0 && holds ? 255 : 0;
    Add("d" + std::to_string(dSize) + " := " + std::to_string(ValueOf(a)) + " " + OpName(op) + " " +
            std::to_string(ValueOf(b)) + " type" + std::to_string(opType),
        f, setup, expected);
  }

  // r := 255; if a op b goto L; r := 0; L: -- r tells whether it jumped.
  // The same with a destination that is the second source when
  // SecondIsResult (r then holds b).
  void AddJumpCase(uint8_t op, int32_t opType, const TOperand &a, const TOperand &b) {
    TCodeGenFixture f;
    std::vector<std::string> setup;
    TIntermObj *r = f.Var("r", idtByte);
    TIntermObj *x = Make(f, a, setup), *y = Make(f, b, setup);
    f.Assign(r, f.Lit(255, *Generator));
    TinstMIR *jump = f.Text(mirCondJump, "L_jump" + std::to_string(++Sequence));
    jump->Operator = op, jump->Source1 = x, jump->Source2 = y, jump->OperationType = opType;
    f.Assign(r, f.Lit(0, *Generator));
    f.Text(mirLabel, jump->Target);
    const bool holds = Holds(op, ValueOf(a), ValueOf(b));
    std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
    expected[0] = holds ? 255 : 0;
    Add("jump if " + std::to_string(ValueOf(a)) + " " + OpName(op) + " " + std::to_string(ValueOf(b)) + " type" +
            std::to_string(opType),
        f, setup, expected);
  }
};

std::vector<uint64_t> Samples(int32_t size) {
  switch (size) {
    case 1: return {0x00, 0x7F, 0x80, 0xFF, 0x01};
    case 2: return {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x0100, 0x00FF};
    default: return {0x00000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00010000, 0x0000FFFF, 0x01000000};
  }
}

// Constants of the operation type: unsigned types take no negative ones.
std::vector<int64_t> Constants(int32_t type) {
  switch (type) {
    case idtByte: return {0, 1, 200, 255};
    case idtShort: return {0, -1, 127, -128};
    case idtWord: return {0, 255, 300, 65535};
    case idtInteger: return {-1, 300, -300, 32767};
    case idtDword: return {0, 65536, 0x80000000, 0xFFFFFFFF};
    default: return {-1, 70000, -70000, 0x7FFFFFFF};
  }
}

std::vector<int32_t> NarrowTypes(int32_t type) {
  switch (type) {
    case idtWord: return {idtByte};
    case idtInteger: return {idtShort, idtByte};
    case idtDword: return {idtByte, idtWord};
    case idtLongint: return {idtShort, idtInteger, idtWord};
    default: return {};
  }
}

void AddComparisonCases(TCompareRun &run, bool jumps) {
  for (uint8_t op = opEqual; op <= opLessEqual; ++op)
    for (int32_t type = idtByte; type <= idtLongint; ++type) {
      const int32_t size = SizeOfType(type);
      const std::vector<uint64_t> samples = Samples(size);
      auto emit = [&](const TCompareRun::TOperand &a, const TCompareRun::TOperand &b) {
        ++run.Sequence;
        if (jumps)
          run.AddJumpCase(op, type, a, b);
        else
          run.AddValueCase(op, type, a, b, run.Sequence % 3 == 0 ? 1 : run.Sequence % 3 == 1 ? 2 : 4);
      };
      // Variables of the type: every ordered pair of a few samples,
      // including equal values.
      for (size_t i = 0; i < samples.size(); ++i)
        for (size_t j : {i, (i + 1) % samples.size(), (i + 3) % samples.size()}) {
          emit({"s", type, size, samples[i]}, {"u", type, size, samples[j]});
          if (::testing::Test::HasFatalFailure()) return;
        }
      for (int64_t c : Constants(type))
        for (uint64_t v : {samples[1], samples[2], uint64_t(c)}) {
          emit({"s", type, size, v}, {nullptr, type, size, uint64_t(c)});
          emit({nullptr, type, size, uint64_t(c)}, {"u", type, size, v});
          if (::testing::Test::HasFatalFailure()) return;
        }
      for (int32_t n : NarrowTypes(type))
        for (uint64_t nv : Samples(SizeOfType(n)))
          for (uint64_t v : {samples[1], samples[2], samples[3], nv}) {
            emit({"s", type, size, v}, {"u", n, SizeOfType(n), nv});
            emit({"s", n, SizeOfType(n), nv}, {"u", type, size, v});
            if (::testing::Test::HasFatalFailure()) return;
          }
    }
}

TEST(GpsimCompare, Pic16Values) {
  REQUIRE_GPUTILS();
  TCompareRun run(false);
  AddComparisonCases(run, false);
  run.Check();
}

TEST(GpsimCompare, Pic18Values) {
  REQUIRE_GPUTILS();
  TCompareRun run(true);
  AddComparisonCases(run, false);
  run.Check();
}

TEST(GpsimCompare, Pic16Jumps) {
  REQUIRE_GPUTILS();
  TCompareRun run(false);
  AddComparisonCases(run, true);
  run.Check();
}

TEST(GpsimCompare, Pic18Jumps) {
  REQUIRE_GPUTILS();
  TCompareRun run(true);
  AddComparisonCases(run, true);
  run.Check();
}

// not, the condition test of a jump (plain and not) over 1 to 5 bytes, the
// reuse of Z after an arithmetic operation, and comparisons whose
// destination is one of their sources.
void AddTestCases(TCompareRun &run) {
  TGpasmWriter &w = run.Batch.Writer;
  struct TShape {
    int32_t Type, Size;
  };
  std::vector<TShape> shapes = {{idtByte, 1}, {idtWord, 2}, {idtDword, 4}, {idtPointer, 3}};
  if (run.Pic18) shapes.push_back({idtPointer, 5});
  for (const TShape &shape : shapes)
    for (int zeroByte = -1; zeroByte < shape.Size; ++zeroByte) {
      // All zero (-1), or only byte zeroByte non-zero.
      std::vector<uint8_t> bytes(size_t(shape.Size), 0);
      if (zeroByte >= 0) bytes[size_t(zeroByte)] = uint8_t(0x10 << (zeroByte % 4));
      const bool zero = zeroByte < 0;
      const std::string what = std::to_string(shape.Size) + " bytes, byte " + std::to_string(zeroByte) + " set";
      if (shape.Type != idtPointer) {
        TCodeGenFixture f;
        f.Op(f.Var("r", idtDword), opNot, f.Var("s", shape.Type, shape.Size), nullptr, shape.Type);
        std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
        for (int k = 0; k < 4; ++k) expected[size_t(k)] = k == 0 && zero ? 255 : 0;
        run.Add("not " + what, f, SetBytes(w, "s", bytes), expected);
      }
      for (uint8_t op : {opNot, opAssign}) {
        TCodeGenFixture f;
        TIntermObj *r = f.Var("r", idtByte);
        f.Assign(r, f.Lit(255, *run.Generator));
        TinstMIR *jump = f.Text(mirCondJump, "L_test" + std::to_string(++run.Sequence));
        jump->Operator = op, jump->Source1 = f.Var("s", shape.Type, shape.Size);
        f.Assign(r, f.Lit(0, *run.Generator));
        f.Text(mirLabel, jump->Target);
        std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
        expected[0] = (op == opNot) == zero ? 255 : 0;
        run.Add(std::string(op == opNot ? "jump if not " : "jump if ") + what, f, SetBytes(w, "s", bytes), expected);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  // Z after x := x + 1, x := x - 1, y := x + c and x := x - x, tested by the
  // jump that follows.
  struct TRow {
    uint8_t Op;
    int64_t C;
    bool InPlace;
    uint8_t X;
  } rows[] = {{opAdd, 1, true, 0xFF}, {opAdd, 1, true, 0x00}, {opSub, 1, true, 0x01}, {opSub, 1, true, 0x02},
              {opAdd, 3, false, 0xFD}, {opAdd, 3, false, 0x10}, {opSub, 0, true, 0x00}, {opSub, -1, true, 0x05}};
  for (const TRow &row : rows)
    for (bool self : {false, true}) {
      if (self && row.Op != opSub) continue;
      TCodeGenFixture f;
      TIntermObj *x = f.Var("s", idtByte), *t = row.InPlace ? x : f.Var("u", idtByte);
      TIntermObj *r = f.Var("r", idtByte);
      f.Assign(r, f.Lit(255, *run.Generator));
      f.Op(t, row.Op, x, self ? x : f.Lit(row.C, *run.Generator), idtByte);
      TinstMIR *jump = f.Text(mirCondJump, "L_z" + std::to_string(++run.Sequence));
      jump->Operator = opAssign, jump->Source1 = t;
      f.Assign(r, f.Lit(0, *run.Generator));
      f.Text(mirLabel, jump->Target);
      const uint8_t value = self ? 0 : uint8_t(row.Op == opAdd ? row.X + row.C : row.X - row.C);
      std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
      expected[0] = value != 0 ? 255 : 0;
      run.Add(std::string("Z after ") + (row.Op == opAdd ? "add " : "sub ") + std::to_string(row.C) +
                  (self ? " self" : "") + " of " + std::to_string(row.X),
              f, SetBytes(w, "s", {row.X}), expected);
      if (::testing::Test::HasFatalFailure()) return;
    }
  // r := s op r: the destination is the second source, so it cannot hold
  // the worker's scratch byte.
  for (uint8_t op : {opLess, opGreater, opEqual})
    for (int32_t type : {idtShort, idtInteger, idtLongint, idtWord})
      for (uint64_t raw : {uint64_t(0x7F), uint64_t(0x80), uint64_t(0xFFFFFFFF)}) {
        const int32_t size = SizeOfType(type);
        TCodeGenFixture f;
        TIntermObj *r = f.Var("r", type), *s = f.Var("s", idtShort);
        f.Op(r, op, s, r, type);
        std::vector<std::string> setup = SetBytes(w, "s", {0x81});
        std::vector<uint8_t> rBytes = BytesOf(int64_t(raw), size);
        AppendSetBytes(setup, w, "r", rBytes);
        // An unsigned comparison sees s widened to the operation's width.
        const int64_t left = IsSignedType(type) ? -127 : Extend(uint64_t(-127), size, false);
        const bool holds = Holds(op, left, Extend(raw, size, IsSignedType(type)));
        std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
        for (size_t k = 0; k < rBytes.size(); ++k) expected[k] = rBytes[k];
        for (int k = 0; k < size; ++k) expected[size_t(k)] = k == 0 && holds ? 255 : 0;
        run.Add(std::string("r := -127 ") + OpName(op) + " r type" + std::to_string(type) + " raw " +
                    std::to_string(raw),
                f, setup, expected);
        if (::testing::Test::HasFatalFailure()) return;
      }
  // Equality of routine pointers (operation type 8): PIC16 3 bytes, PIC18 5.
  const int32_t n = run.Pic18 ? 5 : 3;
  for (int differ = -1; differ < n; ++differ)
    for (uint8_t op : {opEqual, opNotEqual}) {
      TCodeGenFixture f;
      std::vector<uint8_t> a(static_cast<size_t>(n)), b;
      for (int k = 0; k < n; ++k) a[size_t(k)] = uint8_t(0x31 + k);
      b = a;
      if (differ >= 0) b[size_t(differ)] ^= 0x40;
      f.Op(f.Var("r", idtByte), op, f.Var("s", idtPointer, n), f.Var("u", idtPointer, n), 8);
      std::vector<std::string> setup = SetBytes(w, "s", a);
      AppendSetBytes(setup, w, "u", b);
      std::array<uint8_t, 4> expected = TGpsimBatch::Pattern;
      expected[0] = ((differ < 0) == (op == opEqual)) ? 255 : 0;
      run.Add(std::string("pointer ") + OpName(op) + " differing in byte " + std::to_string(differ), f, setup,
              expected);
      if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(GpsimConditionTests, Pic16) {
  REQUIRE_GPUTILS();
  TCompareRun run(false);
  AddTestCases(run);
  run.Check();
}

TEST(GpsimConditionTests, Pic18) {
  REQUIRE_GPUTILS();
  TCompareRun run(true);
  AddTestCases(run);
  run.Check();
}

}  // namespace
