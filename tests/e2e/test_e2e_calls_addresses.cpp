// GpsimCallsAndAddresses: values reached through an address and values
// passed between routines, as a program runs them on P16F877A and P18F452:
// - bits 0 .. 31 of words and dwords read through every kind of address (an
//   element with a variable index, a field of such an element, a pointer, a
//   var parameter, testbit), as values and as if conditions;
// - record and string function results, record and string var parameters
//   assigned from each other;
// - calls nested in the arguments of other calls (of themselves too);
// - negated reals stored into integers.
// The bits make one program per device, the rest another.
//
// CallsAndAddressesBuilds: what the builds refuse (recursion, absolute
// variables in the scratch RAM, a routine that fits no code page), with the
// message at the line it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "E2eSections.h"
#include "compiler/unIntermObj.h"
#include "platform/StrUtils.h"

namespace {

// ---------------------------------------------------------------- bits through addresses

// A form reads bit $ of a value through an address; "@" stands for the
// operand holding the first value (V), "%" for the one holding its
// complement (C). Values are read from V, conditions from C, so each bit
// is met both set and clear.
struct TBitForm {
  const char *Stem;
  bool Wide;             // dword (bits 0..31), else word (bits 0..15)
  const char *Template;  // the read, e.g. "tbw[@].$"
  const char *First, *Second;
};

const uint32_t WordValue = 0x8101, DwordValue = 0x80010081;

const std::vector<TBitForm> BitForms = {
    {"ew", false, "tbw[@].$", "tja", "tjb"},
    {"ed", true, "tbd[@].$", "tja", "tjb"},
    {"fw", false, "tbrs[@].fw.$", "tja", "tjb"},
    {"fd", true, "tbrs[@].fd.$", "tja", "tjb"},
    {"pw", false, "@^.$", "pwa", "pwb"},
    {"pl", true, "@^.$", "pla", "plb"},
    {"vw", false, "@.$", "vwa", "vwb"},
    {"vd", true, "@.$", "vda", "vdb"},
    {"tw", false, "testbit(tbw[@], $)", "tja", "tjb"},
    {"td", true, "testbit(tbd[@], $)", "tja", "tjb"},
};

std::vector<int> BitsOf(const TBitForm &f) {
  return f.Wide ? std::vector<int>{0, 7, 8, 15, 16, 31} : std::vector<int>{0, 7, 8, 15};
}

std::string Read(const TBitForm &f, const char *operand, int bit) {
  std::string out;
  for (const char *c = f.Template; *c; ++c) {
    if (*c == '@')
      out += operand;
    else if (*c == '$')
      out += std::to_string(bit);
    else
      out += *c;
  }
  return out;
}

struct TGeneratedSection {
  std::deque<std::string> Texts;  // stable storage of the section's strings
  TSection Section{};
  const char *Keep(std::string s) { return Texts.emplace_back(std::move(s)).c_str(); }
};

// One routine per form: tv_<stem> gathers the bits of V that it reads, the
// first one highest (tv := tv shl 1 + bit); tc_<stem> gets 2^i for the
// i-th bit of C that an if finds set. The var parameter forms read the
// parameters of their routine.
std::unique_ptr<TGeneratedSection> BitSection() {
  auto s = std::make_unique<TGeneratedSection>();
  std::string decl =
      "type\n  TBitRec = record\n    tag: byte;\n    fw: word;\n    fd: dword;\n  end;\n"
      "var\n  tbw: array[2] of word;\n  tbd: array[2] of dword;\n  tbrs: array[2] of TBitRec;\n"
      "  tja, tjb: byte;\n  twa, twb: word;\n  tla, tlb: longint;\n  pwa, pwb: ^word;\n  pla, plb: ^longint;\n";
  std::string inputs;
  const uint32_t cw = ~WordValue & 0xFFFF, cd = ~DwordValue;
  auto hex = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "$%X", unsigned(v));
    return std::string(b);
  };
  inputs += "  tja := 1; tjb := 0;\n";
  inputs += "  tbw[1] := " + hex(WordValue) + "; tbw[0] := " + hex(cw) + ";\n";
  inputs += "  tbd[1] := " + hex(DwordValue) + "; tbd[0] := " + hex(cd) + ";\n";
  inputs += "  tbrs[1].fw := " + hex(WordValue) + "; tbrs[0].fw := " + hex(cw) + ";\n";
  inputs += "  tbrs[1].fd := " + hex(DwordValue) + "; tbrs[0].fd := " + hex(cd) + ";\n";
  inputs += "  twa := " + hex(WordValue) + "; twb := " + hex(cw) + ";\n";
  inputs += "  tla := " + hex(DwordValue) + "; tlb := " + hex(cd) + ";\n";
  inputs += "  pwa := @twa; pwb := @twb; pla := @tla; plb := @tlb;\n";

  std::string routines, body;
  for (const TBitForm &f : BitForms) {
    const std::vector<int> bits = BitsOf(f);
    const std::string stem = f.Stem, tc = "tc_" + stem, tv = "tv_" + stem;
    decl += "  " + tv + ", " + tc + ": byte;\n";
    const bool param = f.Template[0] == '@' && f.Template[1] == '.';
    std::string text = "  " + tv + " := 0;\n";
    for (int b : bits) text += "  " + tv + " := (" + tv + " shl 1) + " + Read(f, f.First, b) + ";\n";
    text += "  " + tc + " := 0;\n";
    for (size_t i = 0; i < bits.size(); ++i)
      text += "  if " + Read(f, f.Second, bits[i]) + " then " + tc + " := " + tc + " + " +
              std::to_string(1 << i) + ";\n";
    const std::string type = f.Wide ? "longint" : "word";
    routines += "procedure Bits_" + stem +
                (param ? std::string("(var ") + f.First + ": " + type + "; var " + f.Second + ": " + type + ")" : "") +
                ";\nbegin\n" + text + "end;\n\n";
    body += "  Bits_" + stem + (param ? f.Wide ? "(tla, tlb)" : "(twa, twb)" : "") + ";\n";
    const uint32_t v = f.Wide ? DwordValue : WordValue, c = f.Wide ? cd : cw;
    long long values = 0, mask = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
      values = (values << 1) + ((v >> bits[i]) & 1);
      if ((c >> bits[i]) & 1) mask += 1LL << i;
    }
    s->Section.Expect.push_back({s->Keep(tv), 1, values});
    s->Section.Expect.push_back({s->Keep(tc), 1, mask});
  }
  s->Section.Name = "bits read through addresses";
  s->Section.Declarations = s->Keep(decl);
  s->Section.Inputs = s->Keep(inputs);
  s->Section.Routines = s->Keep(routines);
  s->Section.Body = s->Keep(body);
  return s;
}

// ---------------------------------------------------------------- structured values

const TSection StructuredValues = {
    "record and string results and var parameters",
    0,
    "type\n  TPt = record\n    px: byte;\n    py: word;\n  end;\n\ntype\n  TName = string[4];\n\n"
    "var\n  sqp, sqq, sqr, sqc, sqe0, sqe1: TPt;\n  sqa: array[2] of TPt;\n  sqs, sqt: string[4];\n"
    "  sn1, sn2, sn3: TName;\n  sqsum, sqk: byte;\n  sqsumv: word;\n",
    "  sqp.px := 9; sqp.py := 9;\n  sqq.px := 11; sqq.py := 2222;\n  sqk := 1;\n"
    "  sn1 := 'ABC';\n  sn2 := 'xy';\n",
    "function MakePt(a: byte): TPt;\nbegin\n  result.px := a;\n  result.py := 1234;\nend;\n\n"
    "function Greet: string[4];\nbegin\n  result := 'HI';\nend;\n\n"
    // A structured result made from another one: the inner result lives in
    // this function's own buffer.
    "function NextPt(a: byte): TPt;\nbegin\n  result := MakePt(a + 1);\n  result.py := result.py + 1;\nend;\n\n"
    "function SumPt(a: TPt; b: TPt): byte;\nbegin\n  result := a.px + b.px;\nend;\n\n"
    "function SumPtVar(var a: TPt; var b: TPt): word;\nbegin\n  result := a.px + b.px;\nend;\n\n"
    "procedure CopyPt(var d: TPt; var s: TPt);\nbegin\n  d := s;\nend;\n\n"
    "procedure CopyName(var d: TName; var s: TName);\nbegin\n  d := s;\nend;\n\n"
    "procedure PutPt(var s: TPt; i: byte);\nbegin\n  sqa[i] := s;\nend;\n\n"
    "procedure GetPt(var d: TPt; i: byte);\nbegin\n  d := sqa[i];\nend;\n\n",
    // Two results passed together (by value and by address) take a buffer
    // each; a result dropped by a call statement is still written somewhere.
    "  sqp := MakePt(7);\n  sqs := Greet;\n  sqa[sqk] := MakePt(3);\n  sqr := NextPt(20);\n"
    "  sqsum := SumPt(MakePt(30), MakePt(4));\n  sqsumv := SumPtVar(MakePt(5), MakePt(6));\n"
    "  MakePt(99);\n"
    "  CopyName(sn3, sn1);\n  CopyName(sn1, sn2);\n"
    "  PutPt(sqq, 0);\n  GetPt(sqc, 1);\n  CopyPt(sqq, sqp);\n  sqt := 'OLD';\n  sqt := Greet;\n"
    "  sqe0 := sqa[0];\n  sqe1 := sqa[1];\n",
    {{"sqp", 3, 7 + (1234 << 8)},
     {"sqs", 3, 'H' + ('I' << 8)},
     {"sqr", 3, 21 + (1235 << 8)},
     {"sqsum", 1, 34},
     {"sqsumv", 2, 11},
     {"sn3", 4, 0x434241},
     {"sn1", 3, 'x' + ('y' << 8)},
     {"sqe1", 3, 3 + (1234 << 8)},
     {"sqe0", 3, 11 + (2222 << 8)},
     {"sqc", 3, 3 + (1234 << 8)},
     {"sqq", 3, 7 + (1234 << 8)},
     {"sqt", 3, 'H' + ('I' << 8)}},
};

// ---------------------------------------------------------------- fields into wider targets

// A field read into a wider target takes the field's own bytes and extends
// them by the field's type, through every way to a record. Each record's
// next bytes hold $D2 so that a read of one byte too many shows. A field at
// offset 0 has its record's name (a by-value record parameter "FARG_F+3",
// an element "_a+3" already used whole), so each case uses its record whole
// as well.
const TSection FieldReads = {
    "record fields read into wider targets",
    0,
    "type\n  TFw = record\n    fb: byte;\n    fw: word;\n    fs: short;\n  end;\n\n"
    "type\n  TFi = record\n    ib: byte;\n    ic: byte;\n  end;\n\n"
    "type\n  TFo = record\n    oi: TFi;\n    ow: word;\n  end;\n\n"
    "type\n  TWf = record\n    wa: word;\n    wb: byte;\n  end;\n\n"
    "var\n  frp, frq: TFw;\n  fra: array[3] of TFw;\n  fro: TFo;\n  frt: TFi;\n  frw: TWf;\n  frpp: ^TFw;\n"
    "  frj: byte;\n  fr1, fr2, fr3, fr4, fr5, fr6, fr7, fr8: word;\n  frl1, frl2: longint;\n  fri1, fri2: integer;\n",
    "  frp.fb := 12; frp.fw := $D2D2; frp.fs := -3;\n  frq.fb := 22; frq.fw := $D2D2; frq.fs := -5;\n"
    "  fro.oi.ib := 7; fro.oi.ic := 9; fro.ow := $D2D2;\n  frw.wa := 1000; frw.wb := $D2;\n  frj := 1;\n",
    "function FrSum(a: TFw; b: TFw): word;\nbegin\n  result := a.fb + b.fb;\nend;\n\n"
    "function FrSumVar(var a: TFw; var b: TFw): word;\nbegin\n  result := a.fb + b.fb;\nend;\n\n"
    "function FrLong(a: byte; b: TFw): longint;\nbegin\n  result := b.fb;\nend;\n\n"
    "function FrShort(a: TFw; b: TFw): integer;\nbegin\n  result := b.fs;\nend;\n\n"
    "function FrInner(a: byte; o: TFo): word;\nvar\n  t: TFi;\nbegin\n  t := o.oi;\n"
    "  result := o.oi.ib + t.ic;\nend;\n\n"
    "function FrWord(a: byte; b: TWf): longint;\nbegin\n  result := b.wa;\nend;\n\n",
    "  fr1 := FrSum(frp, frq);\n  fr2 := FrSumVar(frp, frq);\n"
    "  fra[1] := frq;\n  fr3 := fra[1].fb + frp.fb;\n"
    "  frpp := @frq;\n  fr4 := frpp^.fb + frp.fb;\n"
    "  fr5 := fra[frj].fb + frp.fb;\n"
    "  frl1 := FrLong(1, frq);\n  fri1 := FrShort(frp, frq);\n"
    "  fr6 := FrInner(1, fro);\n  frl2 := FrWord(1, frw);\n"
    "  frt := fro.oi;\n  fr7 := fro.oi.ib + frp.fb;\n  fri2 := frq.fs;\n  fr8 := fra[1].fb;\n",
    {{"fr1", 2, 34},
     {"fr2", 2, 34},
     {"fr3", 2, 34},
     {"fr4", 2, 34},
     {"fr5", 2, 34},
     {"frl1", 4, 22},
     {"fri1", 2, -5},
     {"fr6", 2, 16},
     {"frl2", 4, 1000},
     {"fr7", 2, 19},
     {"fri2", 2, -5},
     {"fr8", 2, 22}},
};

// ---------------------------------------------------------------- nested calls

const TSection NestedCalls = {
    "calls nested in arguments",
    0,
    "var\n  nza, nzw, nzw2, nw1: word;\n  nzb, no1, no40, no41, nhk, ng, nlres, nr1, nr2: byte;\n"
    "  narr: array[4] of word;\n  nab: array[4] of byte;\n",
    "  nza := 100; nzb := 5;\n  narr[2] := 500; nab[1] := 11; nab[2] := 22;\n",
    "function NestAdd(a: word; b: byte): word;\nbegin\n  result := a + b;\nend;\n\n"
    "function NestA(x: byte): byte;\nbegin\n  result := x + 1;\nend;\n\n"
    "function NestB(x: byte): byte;\nbegin\n  result := x + x;\nend;\n\n"
    "function NestC(x: byte): byte;\nbegin\n  result := x + 10;\nend;\n\n"
    "function NestG(a: byte; b: byte): byte;\nbegin\n  result := a + b;\nend;\n\n"
    "function NestK(x: byte): byte;\nbegin\n  result := x + 3;\nend;\n\n"
    "function NestH(x: byte): byte;\nbegin\n  result := x + x;\nend;\n\n"
    "procedure NestL(a: byte; b: byte; c: byte);\nbegin\n  nlres := a + b + c;\nend;\n\n"
    "procedure NestInc(var w: word);\nbegin\n  w := w + 1;\nend;\n\n"
    "procedure NestSwap(var a: byte; var b: byte);\nvar\n  t: byte;\nbegin\n  t := a;\n  a := b;\n  b := t;\nend;\n\n",
    "  nzw := NestAdd(NestAdd(nza, 2), 3);\n  no1 := NestA(NestB(NestC(nzb)));\n"
    "  no40 := NestA(NestB(nzb));\n  no41 := NestB(NestC(nzb));\n"
    "  NestL(1, NestG(NestK(nzb), 1), 2);\n  nhk := NestH(NestK(nzb)) + NestK(NestH(nzb));\n"
    // The inner call of NestG stores NestG's own parameters: the outer call's
    // arguments are stored after it.
    "  ng := NestG(NestG(2, 3), NestK(1));\n  nzw2 := NestAdd(nza, NestG(NestK(nzb), 1));\n"
    // A var parameter whose variable is chosen by a call receives its address.
    "  NestInc(narr[NestK(0) - 1]);\n  NestSwap(nab[NestK(0) - 2], nab[NestK(0) - 1]);\n"
    "  nw1 := narr[2];\n  nr1 := nab[1];\n  nr2 := nab[2];\n",
    {{"nzw", 2, 105},
     {"no1", 1, 31},
     {"no40", 1, 11},
     {"no41", 1, 30},
     {"nlres", 1, 12},
     {"nhk", 1, 16 + 13},
     {"ng", 1, 9},
     {"nzw2", 2, 109},
     {"nw1", 2, 501},
     {"nr1", 1, 22},
     {"nr2", 1, 11}},
};

// ---------------------------------------------------------------- negated reals

long long RealImage(double x) {
  const MicrochipFloat b = RealToMicrochip(x).Bytes;
  return b[0] | (b[1] << 8) | (b[2] << 16) | ((long long)b[3] << 24);
}

TSection NegatedReals() {
  return {
      "negated reals into integers",
      0,
      "var\n  nqa, nqb: real;\n  nzl, nzl2, nzl3: longint;\n  nzi: integer;\n",
      "  nqa := 38.5;\n",
      "function NegI(x: real): longint;\nbegin\n  result := -x;\nend;\n\n",
      "  nzl := -nqa;\n  nzi := -nqa * 2.0;\n  nzl2 := longint(-nqa);\n  nzl3 := NegI(nqa);\n  nqb := -nqa;\n",
      {{"nzl", 4, -38}, {"nzi", 2, -77}, {"nzl2", 4, -38}, {"nzl3", 4, -38}, {"nqb", 4, RealImage(-38.5)}},
  };
}

class GpsimCallsAndAddresses : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimCallsAndAddresses, BitsThroughAddresses) {
  const auto bits = BitSection();
  EXPECT_EQ(RunSections({&bits->Section}, GetParam()), "");
}

// One program; apart from the bits' program, as together their variables
// would not leave the PIC16's RAM below 100h to the buffers of the main
// block that are reached through FSR.
TEST_P(GpsimCallsAndAddresses, StructuredValuesNestedCallsNegatedReals) {
  static const TSection reals = NegatedReals();
  EXPECT_EQ(RunSections({&StructuredValues, &NestedCalls, &reals}, GetParam()), "");
}

TEST_P(GpsimCallsAndAddresses, FieldsIntoWiderTargets) { EXPECT_EQ(RunSections({&FieldReads}, GetParam()), ""); }

// The same across units: the function and the routines live in a unit the
// program uses.
TEST_P(GpsimCallsAndAddresses, RoutinesOfAnotherUnit) {
  const std::string unit =
      "unit shapes;\n\ntype\n  TPt = record\n    px: byte;\n    py: word;\n  end;\n\n"
      "function MakePt(a: byte): TPt;\nbegin\n  result.px := a;\n  result.py := 1234;\nend;\n\n"
      "function Label2: string[4];\nbegin\n  result := 'AB';\nend;\n\n"
      "procedure CopyPt(var d: TPt; var s: TPt);\nbegin\n  d := s;\nend;\n\n"
      "function Twice(x: byte): byte;\nbegin\n  result := x + x;\nend;\n\nend.\n";
  const std::string program =
      "program main;\nuses shapes;\nvar\n  up, uq: TPt;\n  us: string[4];\n  uk: byte;\n\n"
      "begin\n  up.px := 9;\n  up := MakePt(7);\n  us := Label2;\n  CopyPt(uq, up);\n"
      "  uk := Twice(Twice(3));\nend.\n";
  TTempDir dir;
  const TE2eBuild b = BuildFiles(dir, GetParam(), 8, {{"shapes.zeul", unit}, {"main.zeul", program}}, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  const TE2eRun run = RunHex(GetParam(), b.HexFile, 100000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "up", 3), 7 + (1234 << 8));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "uq", 3), 7 + (1234 << 8));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "us", 3), 'A' + ('B' << 8));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "uk", 1), 12);
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimCallsAndAddresses, ::testing::Values("P16F877A", "P18F452"));


// ---------------------------------------------------------------- refused builds

// The message line of kolva-build that holds Text, "" when none does.
std::string MessageLine(const TE2eBuild &b, const std::string &Text) {
  for (const std::string &line : SplitLines(b.Output))
    if (line.find(Text) != std::string::npos) return line;
  return "";
}

TEST(CallsAndAddressesBuilds, RecursionIsStillRefused) {
  TTempDir dir;
  const TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                                   "program main;\nvar rv: byte;\n"
                                   "function Countdown(x: byte): byte;\nbegin\n"
                                   "  if x = 0 then result := 0 else result := Countdown(x - 1);\nend;\n"
                                   "begin\n  rv := Countdown(3);\nend.\n");
  EXPECT_NE(b.Status, 0) << b.Output;
  EXPECT_NE(MessageLine(b, "Recursion of Countdown"), "") << b.Output;
}

// The scratch RAM of the compiled code is not the program's to place a
// variable in: the build is refused at the declaration, which names the
// range (the PIC16F84A's lies in the middle of its only RAM).
TEST(CallsAndAddressesBuilds, AbsoluteVariableInTheScratchRamIsRefused) {
  struct TCase {
    const char *Device;
    const char *Address;
    const char *Range;
  } cases[] = {{"P16F877A", "$70", "070h-07Fh"}, {"P16F877A", "$F3", "070h-07Fh"}, {"P16F84A", "$40", "040h-04Fh"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Address);
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, c.Device, 8,
                                     std::string("program main;\nvar\n  keep: byte; absolute ") + c.Address +
                                         "; volatile;\n  wa, wb: word;\nbegin\n  keep := 5;\n"
                                         "  wa := wb * wa;\n  wb := wa div wb;\nend.\n");
    EXPECT_NE(b.Status, 0) << b.Output;
    const std::string line = MessageLine(b, std::string("scratch RAM ") + c.Range);
    EXPECT_NE(line.find("Absolute address inside the scratch RAM"), std::string::npos) << b.Output;
    EXPECT_NE(line.find("keep\tmain.zeul\t3"), std::string::npos) << b.Output;
  }
}

// A routine larger than a code page names itself and says so, also beside
// a routine placed with setorg.
TEST(CallsAndAddressesBuilds, RoutineLargerThanAPageIsNamed) {
  std::string big;
  for (int i = 0; i < 800; ++i) big += "  w" + std::to_string(i % 20) + " := " + std::to_string(i * 7) + ";\n";
  std::string vars;
  for (int i = 0; i < 20; ++i) vars += (i ? ", w" : "w") + std::to_string(i);
  for (const char *org : {"  setorg(Small, $1800);\n", ""}) {
    SCOPED_TRACE(org);
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                                     "program main;\nvar " + vars + ": word;\n" +
                                         "procedure Small;\nbegin\n  w0 := 1;\nend;\n"
                                         "procedure Big;\nbegin\n" + big + "end;\n"
                                         "begin\n" + org + "  Small;\n  Big;\nend.\n");
    EXPECT_NE(b.Status, 0) << b.Output;
    const std::string line = MessageLine(b, "is larger than a code page (2048 words)\tmain.zeul\t7");
    EXPECT_NE(line.find("Linker error: Routine 'Big' ("), std::string::npos) << b.Output;
    EXPECT_EQ(MessageLine(b, "Not enough ROM"), "") << b.Output;
    EXPECT_EQ(MessageLine(b, "NOT ENOUGH ROM"), "") << b.Output;
  }
}

}  // namespace
