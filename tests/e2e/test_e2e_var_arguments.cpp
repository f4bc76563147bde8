// GpsimVarArguments, built with kolva-build and run in gpsim on P16F877A,
// P16F628A and P18F452: a routine that writes all of its by-reference
// parameter (a string cut to its length, a record, an array) writes its
// argument and nothing beside it, through every designator form (a field, an
// element by constant and by variable index, a pointer's target, a var
// parameter passed on, a local), in the main program and in a routine; and a
// string literal passed by reference gets a buffer as large as the
// parameter, which the routine may fill (the program runs to its end and
// every variable holds its value). Each argument lies in a record between
// two guard bytes on each side, set to $A5 $5A.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

const char *const Declarations = R"(program main;
type
  TB = record
    a: byte;
    y: word;
  end;
type
  TBoxS = record
    pre: array[0..1] of byte;
    s: string[3];
    post: array[0..1] of byte;
  end;
type
  TBoxB = record
    pre: array[0..1] of byte;
    r: TB;
    post: array[0..1] of byte;
  end;
type
  TBoxA = record
    pre: array[0..1] of byte;
    n: array[0..2] of byte;
    post: array[0..1] of byte;
  end;
var
  bs, ls: TBoxS;
  xs: array[0..2] of TBoxS;
  bb, lb: TBoxB;
  xb: array[0..2] of TBoxB;
  ba, la: TBoxA;
  xa: array[0..2] of TBoxA;
  ps: ^TBoxS;
  pb: ^TBoxB;
  pa: ^TBoxA;
  k: byte;
  gA: string[3];
  gD, gE: string[12];
  fin: byte;

procedure VS(var s: string[3]);
begin
  s := s + 'QRSTUVW';
end;

procedure VB(var p: TB);
begin
  p.a := p.a + 1;
  p.y := $1234;
end;

procedure VA(var a: array[0..2] of byte);
begin
  a[0] := a[0] + 1;
  a[2] := $99;
end;

procedure PassOn(var s: string[3]; var p: TB; var a: array[0..2] of byte);
begin
  VS(s);
  VB(p);
  VA(a);
end;

)";

// The routines of part 1: a string literal passed to a parameter that the
// routine fills, locals passed on.
const char *const LocalRoutines = R"(function FL(var s: string[10]): string[12];
begin
  s := gA + 'LONGTEXT';
  result := s + '!';
end;

procedure Locals;
var
  ms: TBoxS;
  mb: TBoxB;
  ma: TBoxA;
begin
  ms := ls;
  mb := lb;
  ma := la;
  PassOn(ms.s, mb.r, ma.n);
  ls := ms;
  lb := mb;
  la := ma;
  VS('');
  VS('ab');
end;

)";

// The boxes, and the first value of their argument (a string, or the first
// byte of a record or array).
struct TBox {
  const char *Name;  // as the source writes it
  const char *Variable;
  int Offset;        // bytes from the variable's address
  char Kind;         // 's' string, 'b' record, 'a' array
  const char *First;
};
constexpr int BoxBytes[] = {8, 7, 7};  // TBoxS, TBoxB, TBoxA
const TBox Boxes[] = {
    {"bs", "bs", 0, 's', "a"},           {"xs[1]", "xs", 8, 's', "ab"},     {"xs[2]", "xs", 16, 's', ""},
    {"xs[0]", "xs", 0, 's', "abc"},      {"ls", "ls", 0, 's', "x"},         {"bb", "bb", 0, 'b', "\x01"},
    {"xb[1]", "xb", 7, 'b', "\x02"},     {"xb[2]", "xb", 14, 'b', "\x03"},  {"xb[0]", "xb", 0, 'b', "\x04"},
    {"lb", "lb", 0, 'b', "\x05"},        {"ba", "ba", 0, 'a', "\x01"},      {"xa[1]", "xa", 7, 'a', "\x02"},
    {"xa[2]", "xa", 14, 'a', "\x03"},    {"xa[0]", "xa", 0, 'a', "\x04"},   {"la", "la", 0, 'a', "\x05"},
};

// The boxes a part of the program uses: the main program's designator forms
// (part 0), or the locals and var parameters passed on of the routines and
// the string literals (part 1). A PIC16 reaches every argument through FSR,
// below 100h, where the two parts together do not fit.
bool InPart(const TBox &b, int Part) { return (b.Name[0] == 'l') == (Part == 1); }

std::string Program(int Part) {
  std::ostringstream p;
  p << Declarations << (Part == 1 ? LocalRoutines : "") << "begin\n  gA := 'abc';\n  k := 2;\n";
  if (Part == 0) p << "  ps := @xs[0];\n  pb := @xb[0];\n  pa := @xa[0];\n";
  for (const TBox &b : Boxes) {
    if (!InPart(b, Part)) continue;
    p << "  " << b.Name << ".pre[0] := $A5; " << b.Name << ".pre[1] := $5A; " << b.Name << ".post[0] := $A5; "
      << b.Name << ".post[1] := $5A;\n";
    if (b.Kind == 's')
      p << "  " << b.Name << ".s := '" << b.First << "';\n";
    else if (b.Kind == 'b')
      p << "  " << b.Name << ".r.a := " << int(b.First[0]) << "; " << b.Name << ".r.y := 0;\n";
    else
      p << "  " << b.Name << ".n[0] := " << int(b.First[0]) << "; " << b.Name << ".n[1] := 7; " << b.Name
        << ".n[2] := 0;\n";
  }
  if (Part == 0)
    // A field, elements by constant and by variable index, a pointer's target.
    p << "  VS(bs.s); VS(xs[1].s); VS(xs[k].s); VS(ps^.s);\n"
         "  VB(bb.r); VB(xb[1].r); VB(xb[k].r); VB(pb^.r);\n"
         "  VA(ba.n); VA(xa[1].n); VA(xa[k].n); VA(pa^.n);\n";
  else
    p << "  gD := gA + FL('') + gA;\n"
         "  gE := FL('');\n"
         "  VS('');\n"
         "  VS('ab');\n"
         "  Locals;\n";
  p << "  fin := 165;\nend.\n";
  return p.str();
}

// The bytes a box must hold: its guards and its argument as the routines
// left it.
std::vector<int> Expected(const TBox &b) {
  std::vector<int> bytes = {0xA5, 0x5A};
  if (b.Kind == 's') {
    const std::string s = (std::string(b.First) + "QRSTUVW").substr(0, 3);
    for (char c : s) bytes.push_back(uint8_t(c));
    bytes.push_back(0);
    while (bytes.size() < 6) bytes.push_back(-1);  // after the terminator: not looked at
  } else if (b.Kind == 'b') {
    bytes.insert(bytes.end(), {b.First[0] + 1, 0x34, 0x12});
  } else {
    bytes.insert(bytes.end(), {b.First[0] + 1, 7, 0x99});
  }
  bytes.insert(bytes.end(), {0xA5, 0x5A});
  return bytes;
}

::testing::AssertionResult Holds(const TE2eRun &Run, int Address, const std::vector<int> &Bytes) {
  std::ostringstream found;
  bool same = true;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    auto it = Run.Ram.find(Address + int(i));
    const int got = it == Run.Ram.end() ? -2 : it->second;
    found << ' ' << got;
    if (Bytes[i] >= 0 && got != Bytes[i]) same = false;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "holds" << found.str();
}

std::vector<int> StringBytes(const std::string &Text) {
  std::vector<int> bytes(Text.begin(), Text.end());
  bytes.push_back(0);
  return bytes;
}

class GpsimVarArguments : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimVarArguments, RoutinesWriteTheirArgumentsOnly) {
  for (int part : {0, 1}) {
    const std::string source = Program(part);
    SCOPED_TRACE(source);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, source, 400000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165) << "the program did not reach its end";
    for (const TBox &box : Boxes) {
      if (!InPart(box, part)) continue;
      const int at = VariableAddress(b.DbgFile, box.Variable);
      ASSERT_GE(at, 0) << box.Variable;
      EXPECT_TRUE(Holds(run, at + box.Offset, Expected(box))) << box.Name;
    }
    EXPECT_TRUE(Holds(run, VariableAddress(b.DbgFile, "gA"), StringBytes("abc")));
    if (part == 1) {
      EXPECT_TRUE(Holds(run, VariableAddress(b.DbgFile, "gD"), StringBytes("abcabcLONGTE")));
      EXPECT_TRUE(Holds(run, VariableAddress(b.DbgFile, "gE"), StringBytes("abcLONGTEX!")));
    }
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "k", 1), 2);
  }
}

// The routines every program of the language writes for its strings, once
// for all of them: a var string parameter takes a string of any declared
// length, reads it up to its terminator (a string[40] holding 30 characters
// has 30), and writes it cut to the argument's own room (an element, an
// assignment, a join, a var parameter passed on), never past its end. Each
// argument lies in a record between guard bytes $A5 $5A.
const char *const AnyLengthDeclarations = R"(var
  b4, f4: TB4;
  b8, f8: TB8;
  b16: TB16;
  b40: TB40;
  p8: ^TB8;
  g8: string[8];
  g40: string[40];
  l4, l8, l16, l40, e48, e4g, e40, lp: byte;
  fin: byte;

function StrLen(var s: string[16]): byte;
var
  i: byte;
begin
  i := 0;
  while s[i] <> 0 do
    i := i + 1;
  result := i;
end;

function StrEq(var a, b: string[16]): byte;
var
  i, go: byte;
begin
  result := 1;
  i := 0;
  go := 1;
  while go = 1 do
  begin
    if a[i] <> b[i] then
    begin
      result := 0;
      go := 0;
    end
    else if a[i] = 0 then
      go := 0;
    i := i + 1;
  end;
end;

procedure Upper(var s: string[16]);
var
  i: byte;
begin
  i := 0;
  while s[i] <> 0 do
  begin
    if (s[i] >= 97) and (s[i] <= 122) then
      s[i] := s[i] - 32;
    i := i + 1;
  end;
end;

procedure PassOn(var s: string[16]);
begin
  Upper(s);
end;

procedure Add(var s: string[16]);
begin
  s := s + 'XYZ';
end;

procedure Put(var s: string[16]);
begin
  s := 'hello world!';
end;

procedure Fill(var s: string[16]);
var
  i: byte;
begin
  for i := 0 to 20 do
    s[i] := 65;
end;

procedure CopyOut(var s: string[16]);
begin
  g40 := s;
end;

)";

// Three programs (a PIC16 reaches every argument through FSR, below 100h,
// where all of them together do not fit): reads, writes, a whole string
// read out of a longer argument.
std::string AnyLengthProgram(int Part) {
  const char *const boxes[3][4] = {{"b4", "b8", "b16", "b40"}, {"b4", "b8", "b16", "b40"}, {"b40", "", "", ""}};
  std::ostringstream p;
  p << "program main;\n";
  for (int n : {4, 8, 16, 40})
    p << "type\n  TB" << n << " = record\n    pre: array[0..1] of byte;\n    s: string[" << n
      << "];\n    post: array[0..1] of byte;\n  end;\n";
  p << AnyLengthDeclarations << "begin\n";
  for (const char *box : boxes[Part])
    if (*box) p << "  " << box << ".pre[0] := $A5; " << box << ".pre[1] := $5A; " << box << ".post[0] := $A5; " << box
                << ".post[1] := $5A;\n";
  if (Part == 1)
    for (const char *box : {"f4", "f8"})
      p << "  " << box << ".pre[0] := $A5; " << box << ".pre[1] := $5A; " << box << ".post[0] := $A5; " << box
        << ".post[1] := $5A;\n";
  if (Part != 2) p << "  b4.s := 'abc';\n  b8.s := 'abcdefg';\n  b16.s := 'hello';\n";
  p << "  b40.s := 'abcdefghijklmnopqrstuvwxyz0123';\n";
  if (Part == 0)
    p << "  l4 := StrLen(b4.s);\n  l8 := StrLen(b8.s);\n  l16 := StrLen(b16.s);\n  l40 := StrLen(b40.s);\n"
         "  Upper(b4.s);\n  p8 := @b8;\n  Upper(p8^.s);\n  PassOn(b16.s);\n  Upper(b40.s);\n  g8 := 'ABC';\n"
         "  e48 := StrEq(b4.s, b8.s);\n  e4g := StrEq(b4.s, g8);\n  e40 := StrEq(b40.s, b40.s);\n";
  else if (Part == 1)
    p << "  Add(b4.s);\n  Add(b8.s);\n  Add(b16.s);\n  Add(b40.s);\n  Put(f4.s);\n  Fill(f8.s);\n";
  else
    p << "  CopyOut(b40.s);\n  lp := StrLen(g40);\n";
  p << "  fin := 165;\nend.\n";
  return p.str();
}

struct TAnyLengthBox {
  int Part;
  const char *Variable;
  int Chars;         // the string's declared length
  const char *Text;  // what it holds at the end
};

TEST_P(GpsimVarArguments, StringsOfAnyLength) {
  const struct {
    int Part;
    const char *Name;
    int Value;
  } values[] = {{0, "l4", 3},  {0, "l8", 7},  {0, "l16", 5}, {0, "l40", 30},
                {0, "e48", 0}, {0, "e4g", 1}, {0, "e40", 1}, {2, "lp", 30}};
  const TAnyLengthBox boxes[] = {
      {0, "b4", 4, "ABC"},
      {0, "b8", 8, "ABCDEFG"},
      {0, "b16", 16, "HELLO"},
      {0, "b40", 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {1, "b4", 4, "abcX"},
      {1, "b8", 8, "abcdefgX"},
      {1, "b16", 16, "helloXYZ"},
      {1, "b40", 40, "abcdefghijklmnopqrstuvwxyz0123XYZ"},
      {1, "f4", 4, "hell"},
      {2, "b40", 40, "abcdefghijklmnopqrstuvwxyz0123"},
  };
  for (int part : {0, 1, 2}) {
    const std::string source = AnyLengthProgram(part);
    SCOPED_TRACE(source);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, source, 2000000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165) << "the program did not reach its end";
    for (const auto &v : values)
      if (v.Part == part) EXPECT_EQ(ReadVariable(run, b.DbgFile, v.Name, 1), v.Value) << v.Name;
    for (const TAnyLengthBox &box : boxes) {
      if (box.Part != part) continue;
      std::vector<int> bytes = {0xA5, 0x5A};
      const std::vector<int> text = StringBytes(box.Text);
      bytes.insert(bytes.end(), text.begin(), text.end());
      while (int(bytes.size()) < 2 + box.Chars + 1) bytes.push_back(-1);
      bytes.insert(bytes.end(), {0xA5, 0x5A});
      const int at = VariableAddress(b.DbgFile, box.Variable);
      ASSERT_GE(at, 0) << box.Variable;
      EXPECT_TRUE(Holds(run, at, bytes)) << box.Variable;
    }
    if (part == 1) {
      // Written element by element up to its room, terminator place included.
      std::vector<int> filled = {0xA5, 0x5A};
      filled.insert(filled.end(), 9, 65);
      filled.insert(filled.end(), {0xA5, 0x5A});
      EXPECT_TRUE(Holds(run, VariableAddress(b.DbgFile, "f8"), filled));
    }
    if (part == 2)
      EXPECT_TRUE(Holds(run, VariableAddress(b.DbgFile, "g40"), StringBytes("abcdefghijklmnopqrstuvwxyz0123")));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimVarArguments, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

}  // namespace
