// GpsimElementOperands: elements of constant tables and of arrays as
// operands, in programs the random differential tester found and their
// neighbours: an element read into a wider destination, an element with a
// constant index folded at compile time, an element beside its own
// destination in one expression, locals a routine writes from a volatile
// variable, and a temporary that a wider operation would read in its own
// scratch storage. Each program is built for P16F877A and P18F452 twice,
// with the inputs seen by the optimiser and with them volatile, and run in
// gpsim.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "E2eSections.h"

namespace {

struct TFoundProgram {
  const char *Name;
  // "@V" marks the inputs' declarations: "volatile;" in the volatile build,
  // nothing in the seen one.
  const char *Source;
  std::vector<TExpect> Expect;
};

// A byte, short or word table element read into a word, integer, dword or
// longint (a variable, a field, a destination through a pointer, a var
// parameter and a value argument), the last element among them: only the
// element's own bytes are read from code memory, and it is extended by its
// type.
const char *const WideReadProgram = R"(program main;
const
  cb: array[0..3] of byte = (7, 2, 3, 200);
  ts: array[0..3] of short = (-7, 2, -3, 100);
  cw: array[0..3] of word = (1000, 2, 40000, 65535);
type
  TRec = record
    f: byte;
    d: dword;
  end;
var
  vk, vl: byte; @V
  d1, d2, d3, d4, d5: dword;
  w1: word;
  i1, i2: integer;
  l1, l2, l3: longint;
  rc: TRec;
  pdv: ^dword;
  got, g1, g2: dword;
  vdone: byte;

procedure Put(var x: longint);
begin
  x := ts[vk];
end;

function Take(pa0: dword): short;
begin
  got := pa0;
  result := 0;
end;

begin
  vk := 2;
  vl := 3;
  d1 := cb[vk];
  d2 := cb[vl];
  w1 := cb[vl];
  i1 := ts[vk];
  i2 := cb[vl];
  l1 := ts[vk];
  d3 := cw[vk];
  l2 := cw[vl];
  rc.d := cb[vl];
  d5 := rc.d;
  pdv := @d4;
  pdv^ := cw[vl];
  Put(l3);
  if 0 <> Take(ts[5 - vk]) then vdone := 1;
  g1 := got;
  Take(ts[vk]);
  g2 := got;
  vdone := 165;
end.
)";

// An element of a constant table read with a constant index computes as a
// value of the table's element type, as the same element read with an
// index known only at run time does (the j forms).
const char *const TypedElementProgram = R"(program main;
const
  ct1: array[0..3] of dword = (0, 300, 4096, 10);
  ts: array[0..1] of short = (-3, 5);
  cb: array[0..1] of byte = (200, 100);
var
  d: dword; @V
  j, j1: byte; @V
  o1, o2, o3, o4, o5, o6, o7, o8: byte;
  p4, p5, p6, p7: byte;
  r1, r2, q1, q2: byte;
  vdone: byte;
begin
  d := 0;
  j := 0;
  j1 := 1;
  o1 := (-3) > ct1[0];
  o2 := (-3) > d;
  o3 := (-3) > ct1[j];
  o4 := ts[0] < cb[0];
  p4 := ts[j] < cb[j];
  o5 := cb[0] > -1;
  p5 := cb[j] > -1;
  o6 := hi(ts[0]);
  p6 := hi(ts[j]);
  o7 := ts[0] shr 1;
  p7 := ts[j] shr 1;
  o8 := -ts[0];
  if cb[1] - cb[0] >= 100 then r1 := 1 else r1 := 2;
  if cb[j1] - cb[j] >= 100 then q1 := 1 else q1 := 2;
  if ct1[0] - ct1[3] > 0 then r2 := 1 else r2 := 2;
  if ct1[j] - ct1[3] > 0 then q2 := 1 else q2 := 2;
  vdone := 165;
end.
)";

// "x := e op x" where e is an element (of a constant table or of an array
// with a variable index), a value read through a pointer or a variable
// narrower than x: e is not loaded into x before x is read, for the operators that read x in place, for bytes,
// integers, dwords and a record field, and for an element indexed by x.
const char *const ElementBesideDestinationProgram = R"(program main;
type
  TR0 = record
    f0, f1: integer;
  end;
const
  ct0: array[0..3] of byte = (6, 5, 200, 100);
  cw: array[0..3] of word = (1, 2, 40000, 4);
var
  sv: short; @V
  ps: ^short;
  rr: TR0;
  j: byte; @V
  a: array[0..3] of byte;
  pb: ^byte;
  i, k, m, nn, q, n2, n3: integer;
  b1, b2, b3, b4, kx, yb: byte;
  xw1, xw2: word;
  xi: integer;
  d1, d2: dword;
  vdone: byte;

procedure Run;
begin
  i := ct0[j] or i;
  k := ct0[j] + k;
  m := ct0[j] - m;
  nn := a[j] or nn;
  q := ct0[j] * q;
  n2 := a[j] xor n2;
  n3 := pb^ - n3;
  b1 := ct0[j] - b1;
  b2 := a[j] and b2;
  b3 := pb^ + b3;
  b4 := ct0[j] xor b4;
  kx := ct0[j] + a[kx];
  d1 := cw[j] - d1;
  d2 := cw[j] or d2;
  rr.f1 := ps^ - rr.f1;
  xw1 := yb + xw1;
  xw2 := yb or xw2;
  xi := yb - xi;
end;

begin
  j := 2;
  a[2] := 200;
  a[1] := 30;
  pb := @a[2];
  i := -5; k := -5; m := -5; nn := -5; q := -5; n2 := -5; n3 := -5;
  b1 := 7; b2 := 12; b3 := 7; b4 := 7; kx := 1;
  d1 := 70000; d2 := 65536;
  sv := 0; ps := @sv; rr.f0 := 0; rr.f1 := 4;
  yb := 0; xw1 := 38; xw2 := 38; xi := 38;
  Run;
  vdone := 165;
end.
)";

// "x := e op y" where y reaches x through an address (a pointer, a var
// parameter, a field through a pointer, an element with a variable index)
// or at the same fixed address: the first operand is not loaded into x
// before y is read.
const char *const DestinationReachedByAddressProgram = R"(program main;
type
  TR = record
    f, g: word;
  end;
const
  ct0: array[0..3] of word = (6, 5, 200, 100);
var
  a: integer; @V
  j: byte; @V
  zi: byte; @V
  ai: array[0..3] of integer;
  o, m, nn, o4, o6: word;
  o5: word; absolute $50;
  ao5: word; absolute $50;
  p0: ^integer;
  p1, p2, p3: ^word;
  r: TR;
  pr: ^TR;
  vdone: byte;

procedure Run;
begin
  o := p0^ xor p1^;
  m := p0^ + p2^;
  nn := p0^ - p3^;
end;

procedure ViaVar(var x: word);
begin
  o4 := p0^ + x;
end;

procedure ViaVarFromTable(var x: word);
begin
  o6 := ct0[j] - x;
end;

procedure Fields;
begin
  r.f := p0^ + pr^.f;
  o5 := ct0[j] + ao5;
  ai[2] := ct0[zi] - ai[j];
end;

begin
  a := 7;
  j := 2;
  zi := 0;
  ai[2] := 0;
  o := 0; m := 5; nn := 2; o4 := 3; o6 := 1; r.f := 4; o5 := 9;
  p0 := @a;
  p1 := @o; p2 := @m; p3 := @nn;
  pr := @r;
  Run;
  ViaVar(o4);
  ViaVarFromTable(o6);
  Fields;
  vdone := 165;
end.
)";

// A local written from a volatile variable (or a device register) and
// then overwritten, or overwritten by such a read: the other store may go,
// the read stays and so does the local it is stored into.
const char *const DeadLocalFromVolatileProgram = R"(program main;
var
  vx0: byte; volatile;
  vw: word; volatile;
  o, o2: short;
  o3: word;
  o4: longint;
  vdone: byte;

function fn0(a: byte): short;
var
  lv0: short;
begin
  lv0 := vx0;
  lv0 := 2;
  result := a;
end;

function fn1(a: byte): short;
var
  lb: byte;
  lw: word;
  ld: dword;
begin
  lb := PORTB;
  lw := vw + 1;
  ld := vx0;
  lb := 3;
  lw := 4;
  ld := 5;
  result := a + lb;
end;

function fn3: dword;
var
  lv1: byte;
begin
  lv1 := 0;
  lv1 := TRISB;
  result := 0;
end;

function fn2(a: word): word;
var
  lw: word;
begin
  lw := vw;
  lw := vw;
  lw := a;
  result := lw + 1;
end;

begin
  vx0 := 2;
  vw := 7;
  o := fn0(1);
  o2 := fn1(2);
  o3 := fn2(300);
  o4 := fn3;
  vdone := 165;
end.
)";

// A word or byte temporary read by a wider operation (2 + w in dwords):
// were they to share scratch storage, the operation would find the
// temporary "in place" without its extension, over the bytes an earlier
// real operation left there.
const char *const NarrowTemporaryProgram = R"(program main;
var
  vi3: word; @V
  vb: byte; @V
  vr: real;
  o1, o2, o3, o4: byte;
  vdone: byte;

procedure Dirty;
begin
  vr := 1;
end;

begin
  vi3 := 65535;
  vb := 255;
  o1 := 0;
  o2 := 0;
  o3 := 0;
  o4 := 0;
  Dirty;
  case (2 + (vi3 shl 0)) mod 5 of
    2: o1 := 1;
  end;
  Dirty;
  case ((vb shl 0) + 300) mod 7 of
    2: o2 := 1;
  end;
  Dirty;
  if ((vi3 shl 0) + 2) mod 5 = 2 then o3 := 1;
  Dirty;
  if ((vb or 0) + 300) mod 7 = 2 then o4 := 1;
  vdone := 165;
end.
)";

const std::vector<TFoundProgram> FoundPrograms = {
    {"a table element read into a wider destination",
     WideReadProgram,
     {{"d1", 4, 3},
      {"d2", 4, 200},
      {"w1", 2, 200},
      {"i1", 2, -3},
      {"i2", 2, 200},
      {"l1", 4, -3},
      {"d3", 4, 40000},
      {"l2", 4, 65535},
      {"d5", 4, 200},
      {"d4", 4, 65535},
      {"l3", 4, -3},
      {"g1", 4, 100},
      {"g2", 4, -3},
      {"vdone", 1, 165}}},
    {"a table element with a constant index keeps its type",
     TypedElementProgram,
     {{"o1", 1, 255},  // -3 is read as the dword 4294967293
      {"o2", 1, 255},
      {"o3", 1, 255},
      {"o4", 1, 0},  // made in short: 200 is read as -56
      {"p4", 1, 0},
      {"o5", 1, 0},  // made in byte: -1 is read as 255
      {"p5", 1, 0},
      {"o6", 1, 0xFF},
      {"p6", 1, 0xFF},
      {"o7", 1, 0xFE},  // -3 shr 1 in short
      {"p7", 1, 0xFE},
      {"o8", 1, 3},
      {"r1", 1, 1},  // 100 - 200 wraps to the byte 156
      {"q1", 1, 1},
      {"r2", 1, 1},  // 0 - 10 wraps to a large dword
      {"q2", 1, 1},
      {"vdone", 1, 165}}},
    {"an element beside its own destination",
     ElementBesideDestinationProgram,
     {{"i", 2, -5},  // 200 or -5
      {"k", 2, 195},
      {"m", 2, 205},
      {"nn", 2, -5},
      {"q", 2, -1000},
      {"n2", 2, -5 ^ 200},
      {"n3", 2, 205},
      {"b1", 1, 193},
      {"b2", 1, 200 & 12},
      {"b3", 1, 207},
      {"b4", 1, 200 ^ 7},
      {"kx", 1, 230},
      {"d1", 4, 40000 - 70000},
      {"d2", 4, 40000 | 65536},
      {"rr", 4, 0xFFFC0000},  // f1 = -4, f0 = 0
      {"xw1", 2, 38},
      {"xw2", 2, 38},
      {"xi", 2, -38},
      {"vdone", 1, 165}}},
    {"a destination that the other operand reaches through an address",
     DestinationReachedByAddressProgram,
     {{"o", 2, 7}, {"m", 2, 12}, {"nn", 2, 5}, {"o4", 2, 10}, {"o6", 2, 199}, {"r", 2, 11}, {"o5", 2, 209},
      {"ai", 6, 6LL << 32},  // ai[2] = 6 - ai[j] with j = 2: 6
      {"vdone", 1, 165}}},
    {"a local written from a volatile variable, then overwritten",
     DeadLocalFromVolatileProgram,
     {{"o", 1, 1}, {"o2", 1, 5}, {"o3", 2, 301}, {"o4", 4, 0}, {"vdone", 1, 165}}},
    {"a narrower temporary read by a wider operation",
     NarrowTemporaryProgram,
     {{"o1", 1, 1},  // 65537 mod 5
      {"o2", 1, 1},  // 555 mod 7
      {"o3", 1, 1},
      {"o4", 1, 1},
      {"vdone", 1, 165}}},
};

std::string WithInputs(std::string source, bool isVolatile) {
  const std::string mark = "@V";
  for (size_t at = source.find(mark); at != std::string::npos; at = source.find(mark, at))
    source.replace(at, mark.size(), isVolatile ? "volatile;" : "");
  return source;
}

class GpsimElementOperands : public ::testing::TestWithParam<std::tuple<const char *, bool>> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimElementOperands, FoundProgramsGiveTheDialectsValues) {
  const auto [device, isVolatile] = GetParam();
  for (const TFoundProgram &p : FoundPrograms) {
    SCOPED_TRACE(p.Name);
    TTempDir dir;
    TE2eBuild build;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, device, 8, WithInputs(p.Source, isVolatile), 200000, build, run));
    for (const TExpect &e : p.Expect) {
      const long long mask = (1LL << (8 * e.Size)) - 1;
      EXPECT_EQ(ReadVariable(run, build.DbgFile, e.Name, e.Size), e.Value & mask) << e.Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimElementOperands,
                         ::testing::Combine(::testing::Values("P16F877A", "P18F452"), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_volatile" : "_seen");
                         });

}  // namespace
