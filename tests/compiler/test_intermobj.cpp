/*
 * Pins down the operand object of the compiler and the real number format it stores.
 * RealToMicrochip and RealTextToMicrochip turn a value or a text into four bytes and a range flag,
 * and ConstantRealValue turns the bytes in an object's Image back into a number, so the two
 * directions are checked against each other. The other tests cover defaults, copying, indexing,
 * integer images and the predicates that walk an object's Target chain.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "compiler/unIntermObj.h"

namespace {

// Writes the bytes in storage order, high digit first, so 0x7F becomes "7F" and an expected image
// can be compared as text.
std::string Hex(const MicrochipFloat &b) {
  static const char *digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    if (!s.empty()) s += ' ';
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

long double Decode(const MicrochipFloat &b) {
  TIntermObj obj;
  // The type has to be set, because ConstantRealValue chooses the byte layout by it.
  obj.DataType = idtReal;
  obj.Image = b;
  return ConstantRealValue(&obj);
}

}  // namespace

TEST(IntermObj, CreateDefaults) {
  TIntermObj o;
  EXPECT_EQ(o.DataType, -1000);
  EXPECT_EQ(o.PassMode, 1);
  EXPECT_EQ(o.DeclPosition, -1);
  EXPECT_EQ(o.FixedAddress, -1);
  EXPECT_EQ(o.OperandClass, 3);
  EXPECT_EQ(o.RoutineId, 1000000);
  EXPECT_EQ(o.StorageClass, 0);
  TLinkerIntermediateObj l;
  EXPECT_EQ(l.StartAddress, -1);
  EXPECT_EQ(l.EndAddress, -1);
  EXPECT_EQ(l.DataType, -1000) << "runs the base constructor";
}

// The last byte is the exponent with a bias of 127; the top bit of the third byte is the sign, and
// the mantissa fills the rest, lowest byte first. For -3.0 = -1.5 * 2^1 the exponent is 127 + 1 =
// 0x80, the half sets 0x40, the sign adds 0x80, and the image is 00 00 C0 80.
TEST(IntermObj, RealEncodingVectors) {
  struct Case {
    long double x;
    const char *image;
    bool outOfRange;
  } cases[] = {
      {1.0L, "00 00 00 7F", false},
      {-1.0L, "00 00 80 7F", false},
      {0.0L, "00 00 00 00", false},
      {-0.0L, "00 00 00 00", false},
      {2.0L, "00 00 00 80", false},
      {0.5L, "00 00 00 7E", false},
      {-3.0L, "00 00 C0 80", false},
      {FLT_MAX, "FF FF 7F FE", false},
      {6.80564713e38L, "FF FF 7F FF", false},
      {-6.80564713e38L, "FF FF FF FF", false},
      // Exactly 2^128: halved to 2^127, exponent bumped to 255.
      {std::ldexp(1.0L, 128), "00 00 00 FF", false},
      // Just past the point where rounding to single overflows but below the
      // halving threshold text: still halved, never a plain overflowing cast.
      {3.4028236e38L, "00 00 00 FF", false},
      // Above twice the largest single: the largest image with its sign.
      {1e39L, "FF FF 7F FF", true},
      {-1e39L, "FF FF FF FF", true},
      {6.8056472e38L, "FF FF 7F FF", true},
      {HUGE_VALL, "FF FF 7F FF", true},
      {-HUGE_VALL, "FF FF FF FF", true},
      {std::numeric_limits<long double>::max(), "FF FF 7F FF", true},
      // Below 2^-126: zero, as the run-time arithmetic gives it (never an
      // image with exponent 1).
      {1e-39L, "00 00 00 00", true},
      {1e-40L, "00 00 00 00", true},
      {-1e-40L, "00 00 00 00", true},
      // Just below 2^-126 but rounding up to it, and just not.
      {std::ldexp(1.0L - std::ldexp(1.0L, -25), -126), "00 00 00 01", true},
      {std::ldexp(1.0L - std::ldexp(1.0L, -23), -126), "00 00 00 00", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(double(c.x));
    TMicrochipReal r = RealToMicrochip(c.x);
    if (*c.image) {
      EXPECT_EQ(Hex(r.Bytes), c.image);
    }
    // The flag separates a true zero from a value forced to zero: 0.0 and 1e-40 give the same four
    // bytes, but only the second is out of range.
    EXPECT_EQ(r.OutOfRange, c.outOfRange);
  }
}

TEST(IntermObj, NewRealConstantAndDecode) {
  auto one = NewRealConstant(1.0L);
  EXPECT_EQ(one->OperandClass, 1);
  EXPECT_EQ(one->DataType, 7);
  EXPECT_EQ(one->Size, 4);
  EXPECT_EQ(one->TypeAttr[0], 7);
  EXPECT_EQ(one->TypeAttr[1], 0);
  EXPECT_EQ(Hex(one->Image), "00 00 00 7F");
  EXPECT_EQ(ConstantRealValue(one.get()), 1.0L);
  EXPECT_EQ(Hex(NewRealConstant(-1.0L)->Image), "00 00 80 7F");
  EXPECT_EQ(Hex(NewRealConstant(0)->Image), "00 00 00 00");
  // The temporary object lives until the end of the full expression, so the raw pointer is still
  // valid during the call.
  EXPECT_EQ(ConstantRealValue(NewRealConstant(0).get()), 0.0L);

  // A 24-bit float: the first three image bytes are B1..B3.
  TIntermObj f24;
  f24.DataType = idtWord;
  // Compared with the four-byte image of 1.0 the lowest mantissa byte is dropped, which leaves the
  // exponent 0x7F in the third byte.
  f24.Image = {0x00, 0x00, 0x7F, 0x00};
  EXPECT_EQ(ConstantRealValue(&f24), 1.0L);

  // The value lies above 2^128, about 3.4e38, so it is stored as the single nearest to 3.0e38 with
  // its exponent raised by one. Decoding doubles that single, hence the expected 2 *
  // float(3.0e38).
  auto big = NewRealConstant(6.0e38L);
  EXPECT_EQ(big->Image[3], 0xFF) << "bumped exponent";
  EXPECT_EQ(ConstantRealValue(big.get()), 2.0L * float(3.0e38L));
  // Rounding to a single is off by at most 2^-24 of the value, about 6e-8, which fits within the
  // 1e-7 allowed here.
  EXPECT_NEAR(double(ConstantRealValue(big.get()) / 6.0e38L), 1.0, 1e-7);
}

// NAN is accepted in capitals only, with or without a sign, and gives the largest image without
// the range flag. The exponent letter may have either case, and blanks around the number are
// ignored.
TEST(IntermObj, RealTextToMicrochip) {
  struct Case {
    const char *text;
    const char *image;
    bool outOfRange;
  } cases[] = {
      {"NAN", "FF FF 7F FF", false}, {"+NAN", "FF FF 7F FF", false}, {"-NAN", "FF FF FF FF", false},
      {"1e39", "FF FF 7F FF", true}, {"-1E39", "FF FF FF FF", true}, {"1.0", "00 00 00 7F", false},
      {"-1", "00 00 80 7F", false},  {"+2.5e0", "00 00 20 80", false}, {"1e999", "FF FF 7F FF", true},
      {"0.0", "00 00 00 00", false}, {" 0.5 ", "00 00 00 7E", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    TMicrochipReal r = RealTextToMicrochip(c.text);
    EXPECT_EQ(Hex(r.Bytes), c.image);
    EXPECT_EQ(r.OutOfRange, c.outOfRange);
  }
  for (const char *bad : {"", "abc", "1,5", "nan", "inf", "Infinity", "1.5x", "--1", "NaN", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(RealTextToMicrochip(bad), ERealTextError);
    // EXPECT_THROW does not hand out the exception, so the call is repeated to read the message.
    // Catching std::runtime_error also requires ERealTextError to derive from it.
    try {
      RealTextToMicrochip(bad);
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid floating point value"), std::string::npos);
    }
  }
}

// Every finite single from 2^-126 on must survive encode and decode exactly
// (those below it become zero), for both signs, including exponent 1 and the
// largest values. Mantissas are stepped with a stride plus their edges.
TEST(IntermObj, RealRoundTripOverTheFiniteRange) {
  // The edges are zero, the smallest steps, both sides of the top mantissa bit, an alternating
  // pattern and the two largest values.
  const uint32_t mantissas[] = {0, 1, 2, 0x3FFFFF, 0x400000, 0x555555, 0x7FFFFE, 0x7FFFFF};
  int checked = 0;
  for (uint32_t sign = 0; sign < 2; ++sign)
    for (uint32_t exponent = 0; exponent < 255; ++exponent) {
      std::vector<uint32_t> ms(std::begin(mantissas), std::end(mantissas));
      // The stride gives 66 values, which with the 8 edges makes 74 mantissas for one exponent and
      // sign.
      for (uint32_t m = 0; m < 0x800000; m += 0x1F3D7) ms.push_back(m);
      for (uint32_t m : ms) {
        uint32_t bits = sign << 31 | exponent << 23 | m;
        float f;
        // Copying the bits gives exactly the single wanted, with no numeric conversion: sign 0,
        // exponent 127 and mantissa 0 make 1.0.
        std::memcpy(&f, &bits, sizeof f);
        TMicrochipReal r = RealToMicrochip(f);
        long double back = Decode(r.Bytes);
        if (exponent == 0) {
          // Below 2^-126 the device holds no real: zero, as its arithmetic
          // gives a result there.
          ASSERT_EQ(back, 0) << "bits " << std::hex << bits;
          ASSERT_EQ(r.Bytes[3], 0) << "bits " << std::hex << bits;
          continue;
        }
        ASSERT_EQ(back, (long double)f) << "bits " << std::hex << bits;
        ASSERT_EQ(std::signbit(back), std::signbit(f) && f != 0) << "bits " << std::hex << bits;
        ++checked;
      }
    }
  // Guards against a loop that silently checks too little: 2 signs * 254 exponents * 74 mantissas
  // give 37592 round trips.
  EXPECT_GT(checked, 30000);
  // Twice every finite single is reachable through the bumped exponent.
  for (float f : {FLT_MAX, 1.0f, 1.5f, 3.0e38f, -2.5e38f}) {
    // The cast must come before the doubling, because FLT_MAX * 2 overflows in single precision.
    long double x = (long double)f * 2;
    TMicrochipReal r = RealToMicrochip(x);
    if (std::fabs(x) > 3.4028236e38L) {
      EXPECT_EQ(r.Bytes[3], 0xFF);
    }
    EXPECT_EQ(Decode(r.Bytes), x);
  }
}

// The two arguments are the halves of one 64-bit number, and -1 means that it is not a power of
// two the function reports. INT32_MIN with a high half of 0 is the bit 2^31 and gives 31, whereas
// {0, 1}, which is 2^32, gives -1: a nonzero high half is refused.
TEST(IntermObj, PowerOfTwoExponent) {
  struct Case {
    int32_t low, high;
    int expected;
  } cases[] = {
      {1, 0, 0},   {1024, 0, 10}, {0, 1, -1},  {0, 0, -1}, {-8, -1, -1}, {INT32_MIN, 0, 31},
      {INT32_MIN, -1, -1}, {3, 0, -1}, {2, 0, 1}, {0, INT32_MIN, -1}, {65536, 0, 16},
  };
  for (const auto &c : cases) EXPECT_EQ(PowerOfTwoExponent(c.low, c.high), c.expected) << c.low << " " << c.high;
}

TEST(IntermObj, AssignFromAndSetIndex) {
  TIntermObj target, src, idx, tgt;
  target.SetLinkName("dst");
  target.StorageClass = scGlobal;
  target.FixedAddress = 0x20;
  src.SetLinkName("src");
  src.StorageClass = scLocal;
  src.FixedAddress = 0x40;
  src.OperandClass = ocLiteral;
  src.Size = 2;
  src.SetValue(0x1234, 0);
  src.Target = &tgt;
  src.IsArray = 1;
  src.TypeAttr = DataTypeAttrsOf(idtInteger);
  src.ArrayDims = {5};
  src.DataType = idtInteger;
  src.PassMode = 2;
  // Value, type and operand class come over, but the target keeps its own identity: link name,
  // storage class and fixed address.
  target.AssignFrom(src);
  EXPECT_EQ(target.LinkName, "dst");
  EXPECT_EQ(target.StorageClass, scGlobal);
  EXPECT_EQ(target.FixedAddress, 0x20);
  EXPECT_EQ(target.OperandClass, ocLiteral);
  EXPECT_EQ(target.Size, 2);
  EXPECT_EQ(target.Value, 0x1234);
  EXPECT_EQ(target.Image[0], 0x34);
  EXPECT_EQ(target.Image[1], 0x12);
  // The pointer itself is copied, so both objects now refer to the same tgt.
  EXPECT_EQ(target.Target, &tgt);
  EXPECT_EQ(target.ArrayDims, std::vector<int32_t>{5});
  EXPECT_EQ(target.TypeAttr[0], 4);
  EXPECT_EQ(target.TypeAttr[1], 2);
  EXPECT_EQ(target.PassMode, 2);

  TIntermObj g;
  g.StorageClass = scGlobal;
  // A null index changes nothing; a real one also resets the storage class to scNone. Both calls
  // return the object itself.
  EXPECT_EQ(g.SetIndex(nullptr), &g);
  EXPECT_EQ(g.StorageClass, scGlobal);
  EXPECT_EQ(g.SetIndex(&idx), &g);
  EXPECT_EQ(g.Index, &idx);
  EXPECT_EQ(g.StorageClass, scNone);
}

TEST(IntermObj, SetValueImage) {
  TIntermObj o;
  o.SetValue(-2, -1);
  EXPECT_EQ(o.Value, -2);
  EXPECT_EQ(Hex(o.Image), "FE FF FF FF");
  // Value joins both halves, but Image holds just the low 32 bits, lowest byte first, so the high
  // 5 does not appear in it.
  o.SetValue(0x01020304, 5);
  EXPECT_EQ(o.Value, 0x501020304LL);
  EXPECT_EQ(Hex(o.Image), "04 03 02 01");
}

TEST(IntermObj, OperandTests) {
  TIntermObj routine, ptr, cell, arr, rec, fnptr, cptr, romTarget, plain;
  routine.IsRoutine = 1;
  EXPECT_FALSE(RefersToRoutine(nullptr));
  EXPECT_TRUE(RefersToRoutine(&routine));
  // fnptr is no routine itself; the answer comes from following Target to one.
  fnptr.Target = &routine;
  EXPECT_TRUE(RefersToRoutine(&fnptr)) << "through Target";
  fnptr.IsPointer = 1;
  EXPECT_FALSE(RefersToRoutine(&fnptr)) << "a pointer level stops the walk";
  arr.IsArray = 1;
  arr.IsRoutine = 1;
  // The array mark wins over the routine mark on the same object, and so does type class 12 below.
  EXPECT_FALSE(RefersToRoutine(&arr));
  rec.TypeAttr[0] = 12;
  rec.IsRoutine = 1;
  EXPECT_FALSE(RefersToRoutine(&rec));
  plain.Target = &plain;  // a cycle must not hang
  EXPECT_FALSE(RefersToRoutine(&plain));

  EXPECT_FALSE(IsConstantOperand(&cell));
  cell.OperandClass = 2;
  EXPECT_TRUE(IsConstantOperand(&cell));
  cell.TypeAttr[5] = 3;
  EXPECT_TRUE(UsesLinkName(&cell));

  // IsRomPointer
  TIntermObj p, t1, t2;
  // The checks down to the next group build on one another: p, t1 and t2 keep what earlier lines
  // set, so their order matters.
  p.DataType = idtWord;
  EXPECT_FALSE(IsRomPointer(&p));
  p.DataType = idtPointer;
  EXPECT_TRUE(IsRomPointer(&p)) << "no target";
  p.Target = &t1;
  EXPECT_FALSE(IsRomPointer(&p));
  t1.Target = &t2;
  t2.TypeAttr[2] = 1;
  // The mark sits on t2, two links away, so the walk must pass through t1, which carries none.
  EXPECT_TRUE(IsRomPointer(&p));
  t1.DataType = idtPointer;
  // Once t1 is a pointer itself, the mark on t2 belongs to that inner pointer and no longer counts
  // for p.
  EXPECT_FALSE(IsRomPointer(&p));
  p.DataType = -5;
  t1.DataType = idtByte;
  // Type -5 is treated as a pointer type like idtPointer, and with t1 back to a plain byte the
  // mark on t2 is reached again.
  EXPECT_TRUE(IsRomPointer(&p));

  // PointerTargetSpace
  TIntermObj q, qt, qt2;
  EXPECT_EQ(PointerTargetSpace(&q), 1) << "no pointer level";
  q.IsPointer = 1;
  EXPECT_EQ(PointerTargetSpace(&q), 1) << "no target";
  q.Target = &routine;
  // A routine as target gives 0, while an unmarked data target gives 1, the same answer as no
  // target at all.
  EXPECT_EQ(PointerTargetSpace(&q), 0);
  q.Target = &qt;
  EXPECT_EQ(PointerTargetSpace(&q), 1);
  qt.Target = &qt2;
  qt2.TypeAttr[2] = 3;
  // qt has no space of its own, so the value is taken from qt2 behind it.
  EXPECT_EQ(PointerTargetSpace(&q), 3);
  qt.IsPointer = 1;
  qt.TypeAttr[2] = 0;
  EXPECT_EQ(PointerTargetSpace(&q), 1) << "stops at a further pointer level";
  qt.TypeAttr[2] = 1;
  EXPECT_EQ(PointerTargetSpace(&q), 3);
}

TEST(IntermObj, DataTypeAttrsTable) {
  struct Case {
    int32_t type;
    uint8_t cls, sign;
  } cases[] = {{0, 2, 1}, {3, 3, 2}, {4, 4, 2}, {1, 4, 1}, {5, 5, 2}, {2, 5, 1}, {7, 7, 0}, {13, 0, 0}};
  for (const auto &c : cases) {
    TTypeAttr a = DataTypeAttrsOf(c.type);
    EXPECT_EQ(a[0], c.cls) << c.type;
    EXPECT_EQ(a[1], c.sign) << c.type;
    // The OR is zero only if all four remaining entries are zero, so one check covers them.
    EXPECT_EQ(a[2] | a[3] | a[4] | a[5], 0);
  }
}
