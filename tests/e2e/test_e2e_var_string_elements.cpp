// GpsimVarStringElements, built with kolva-build and run in gpsim on
// P16F877A, P16F628A and P18F452: an element of a var string parameter is
// written only where it lies inside the argument, whatever writes it (an
// assignment, a bit assignment, inc, dec, setbit, clearbit, a for loop
// counting in it, a routine it is passed to as a var parameter), whatever
// its index (a constant, a byte, word, integer or short variable, an
// expression; 256 and more, negative), through the parameter itself or
// passed on from another routine's, for an argument that is a variable or
// an element of an array of records. Each argument is a string[2] between
// guard bytes (one before it, two after it); an index inside the argument
// writes its element, one past it writes nothing of the argument nor of
// what lies beside it. And a for loop counts in a variable reached through
// an address (a var parameter, a pointer's target, an element at a run-time
// index) as in a variable of its own.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

// One way of writing the element E; Effect is what it makes of 'b' (98).
struct TElementWrite {
  const char *Name;
  const char *Statement;  // "E" stands for the element
  int Effect;
};
const TElementWrite ElementWrites[] = {
    {"assignment", "E := 88", 88},
    {"bit assignment", "E.0 := 1", 99},
    {"inc", "inc(E)", 99},
    {"dec", "dec(E)", 97},
    {"setbit", "setbit(E, 0)", 99},
    {"clearbit", "clearbit(E, 1)", 96},
    {"var parameter", "AddTen(E)", 108},
    {"for loop", "for E := 5 to 7 do inc(laps)", 7},
};

// The index forms: the routine that writes s[Index] (Type empty: a
// constant index, no parameter), and the values of its calls, one past the
// argument's room and one inside it.
struct TElementIndex {
  const char *Routine, *Type, *Index;
  const char *Past, *Inside;
};
const TElementIndex ElementIndexes[] = {
    {"KC4", "", "4", "", ""},          // a constant past any string[2]
    {"KC1", "", "1", "", ""},          // a constant inside it
    {"KB", "byte", "i", "3", "1"},     //
    {"KW", "word", "i", "258", "1"},   // 258: its low byte is 2, inside
    {"KI", "integer", "i", "-254", "1"},
    {"KS", "short", "i", "-1", "1"},   // -1 as an address offset is the byte before
    {"KX", "byte", "i + 1", "2", "0"}, // an expression
};

std::string ElementProgram(const TElementWrite &Write) {
  std::ostringstream p;
  p << "program main;\n"
       "type\n  TBox = record\n    pre: byte;\n    s: string[2];\n    post: array[0..1] of byte;\n  end;\n"
       "var\n  laps, k: byte;\n  fin: byte;\n";
  // One box per call: b0, b1, ... and the two of the array.
  p << "  b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13: TBox;\n  ba: array[0..1] of TBox;\n\n";
  p << "procedure AddTen(var v: byte);\nbegin\n  v := v + 10;\nend;\n\n";
  std::string statement = Write.Statement;
  for (const TElementIndex &x : ElementIndexes) {
    const std::string element = std::string("s[") + x.Index + "]";
    std::string body = statement;
    body.replace(body.find('E'), 1, element);
    p << "procedure " << x.Routine << "(var s: string[8]" << (*x.Type ? std::string("; i: ") + x.Type : "")
      << ");\nbegin\n  " << body << ";\nend;\n\n";
  }
  // Passed on: the room of the argument goes along.
  p << "procedure KP(var s: string[8]; i: byte);\nbegin\n  KB(s, i);\nend;\n\n";
  p << "procedure Fill(var b: TBox);\nbegin\n  b.pre := 40;\n  b.s := 'ab';\n  b.post[0] := 40;\n"
       "  b.post[1] := 40;\nend;\n\n";
  p << "begin\n  laps := 0;\n  k := 1;\n";
  for (int n = 0; n < 14; ++n) p << "  Fill(b" << n << ");\n";
  p << "  Fill(ba[0]);\n  Fill(ba[1]);\n";
  int box = 0;
  for (const TElementIndex &x : ElementIndexes) {
    if (!*x.Type) {
      p << "  " << x.Routine << "(b" << box++ << ".s);\n";
      continue;
    }
    p << "  " << x.Routine << "(b" << box++ << ".s, " << x.Past << ");\n";
    p << "  " << x.Routine << "(b" << box++ << ".s, " << x.Inside << ");\n";
  }
  p << "  KP(b" << box++ << ".s, 3);\n  KP(b" << box++ << ".s, 1);\n";
  p << "  KB(ba[k].s, 3);\n";
  p << "  fin := 165;\nend.\n";
  return p.str();
}

// The boxes in the order the program passes them, and whether the call
// wrote inside the argument.
struct TBoxCase {
  std::string Variable;
  int Offset;
  bool Inside;
};
std::vector<TBoxCase> ElementBoxes() {
  std::vector<TBoxCase> boxes;
  int box = 0;
  for (const TElementIndex &x : ElementIndexes) {
    if (!*x.Type) {
      boxes.push_back({"b" + std::to_string(box++), 0, std::string(x.Index) == "1"});
      continue;
    }
    boxes.push_back({"b" + std::to_string(box++), 0, false});
    boxes.push_back({"b" + std::to_string(box++), 0, true});
  }
  boxes.push_back({"b" + std::to_string(box++), 0, false});
  boxes.push_back({"b" + std::to_string(box++), 0, true});
  boxes.push_back({"ba", 6, false});
  boxes.push_back({"ba", 0, false});  // the array's other box, untouched
  return boxes;
}

class GpsimVarStringElements : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimVarStringElements, WritesStayInsideTheArgument) {
  for (const TElementWrite &write : ElementWrites) {
    SCOPED_TRACE(write.Name);
    const std::string source = ElementProgram(write);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, source, 400000, b, run)) << source;
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165) << "the program did not reach its end\n" << source;
    int index = 0;
    for (const TBoxCase &box : ElementBoxes()) {
      const int at = VariableAddress(b.DbgFile, box.Variable);
      ASSERT_GE(at, 0) << box.Variable;
      const std::vector<int> expected = {40, 'a', box.Inside ? write.Effect : 'b', 0, 40, 40};
      std::ostringstream found;
      bool same = true;
      for (size_t i = 0; i < expected.size(); ++i) {
        auto it = run.Ram.find(at + box.Offset + int(i));
        const int got = it == run.Ram.end() ? -1 : it->second;
        found << ' ' << got;
        same = same && got == expected[i];
      }
      EXPECT_TRUE(same) << "call " << index << " (" << box.Variable << (box.Offset ? "[1]" : "")
                        << (box.Inside ? ", inside" : ", past the argument") << ") holds" << found.str();
      ++index;
    }
  }
}

// A for loop counts in its variable wherever the variable lies: a var
// parameter, a pointer's target, an element at a run-time index (read and
// written through its address, taken once), up and down, as in a variable
// of its own.
TEST_P(GpsimVarStringElements, ForLoopsCountInVariablesReachedThroughAnAddress) {
  const std::string source = R"(program main;
type
  TR = record
    a: byte;
    b: word;
  end;
var
  laps, g, i, fin: byte;
  na: array[0..3] of byte;
  r: TR;
  pr: ^TR;
  laps2, laps3, laps4: byte;

procedure Count(var k: byte);
begin
  for k := 5 to 7 do
    inc(laps);
end;

begin
  laps := 0; laps2 := 0; laps3 := 0; laps4 := 0;
  na[0] := 0; na[1] := 0; na[2] := 0; na[3] := 0;
  Count(g);
  pr := @r;
  r.a := 0;
  for pr^.b := 298 downto 296 do
    inc(laps2);
  i := 2;
  for na[i] := 1 to 4 do
    inc(laps3);
  for na[i - 1] := 9 downto 8 do
    laps4 := laps4 + na[i - 1];
  fin := 165;
end.
)";
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, source, 200000, b, run));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165);
  const struct {
    const char *Name;
    int Size;
    long long Value;
  } expected[] = {{"g", 1, 7}, {"laps", 1, 3}, {"laps2", 1, 3}, {"laps3", 1, 4}, {"laps4", 1, 17},
                  {"na", 4, 0x00040800}, {"r", 3, 296 << 8}};
  for (const auto &e : expected) EXPECT_EQ(ReadVariable(run, b.DbgFile, e.Name, e.Size), e.Value) << e.Name;
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimVarStringElements, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

// A var parameter of a char array longer than 256 bytes (PIC18: no PIC16
// bank holds one) is cut at its argument's whole room, not at the 255 a
// string holds: elements 260 and 300 (the terminator's place) of a 301-byte
// argument are written, element 301 is not; an element past a short
// argument passed to it is not either, written there directly or through a
// routine that passes its own var parameter on. The arguments are elements
// of one array, each the guard of the one before it.
TEST(GpsimVarStringElementsLong, ElementsPast255AreWrittenWhereTheArgumentHasThem) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  const std::string source = R"(program main;
type
  TBig = array[0..299] of char;
type
  TBox = record
    pre: byte;
    s: string[2];
    post: array[0..1] of byte;
  end;
var
  fin: byte;
  ab: array[0..3] of TBig;
  s0, s1, s2: TBox;

procedure WB(var a: TBig; i: word);
begin
  a[i] := 'x';
end;

procedure IB(var a: TBig; i: word);
begin
  inc(a[i]);
end;

procedure WP(var a: TBig; i: word);
begin
  WB(a, i);
end;

procedure WS(var s: string[20]; i: word);
begin
  WB(s, i);
end;

procedure FillBig(var a: TBig);
var
  j: word;
begin
  for j := 0 to 300 do
    a[j] := 'b';
end;

procedure Fill(var b: TBox);
begin
  b.pre := 40;
  b.s := 'ab';
  b.post[0] := 40;
  b.post[1] := 40;
end;

begin
  FillBig(ab[0]); FillBig(ab[1]); FillBig(ab[2]); FillBig(ab[3]);
  Fill(s0); Fill(s1); Fill(s2);
  WB(ab[0], 260);
  IB(ab[0], 299);
  WB(ab[1], 301);
  WP(ab[1], 280);
  WB(ab[3], 300);
  WS(ab[2], 250);
  WS(ab[2], 256);
  WB(s0.s, 260);
  WB(s1.s, 2);
  WS(s2.s, 3);
  fin := 165;
end.
)";
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, "P18F452", 8, source, 800000, b, run)) << source;
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165) << "the program did not reach its end";
  auto byteAt = [&](int at) {
    auto it = run.Ram.find(at);
    return it == run.Ram.end() ? -1 : it->second;
  };
  // Every element 'b' but those written; an array of 300 chars takes 301
  // bytes. (Through a string parameter the argument has the 255 characters
  // a string holds: 256 is past it.)
  const std::map<int, int> written = {{260, 'x'}, {299, 'c'}, {301 + 280, 'x'}, {602 + 250, 'x'}, {903 + 300, 'x'}};
  const int at = VariableAddress(b.DbgFile, "ab");
  ASSERT_GE(at, 0);
  std::ostringstream others;
  for (int i = 0; i < 4 * 301; ++i) {
    const int got = byteAt(at + i);
    const int expected = written.count(i) ? written.at(i) : 'b';
    if (got != expected) others << " ab[" << i / 301 << "][" << i % 301 << "]=" << got;
  }
  EXPECT_EQ(others.str(), "") << "elements other than expected";
  const struct {
    const char *Box;
    int Element2;  // the terminator's place
  } small[] = {{"s0", 0}, {"s1", 'x'}, {"s2", 0}};
  for (const auto &c : small) {
    const int box = VariableAddress(b.DbgFile, c.Box);
    ASSERT_GE(box, 0) << c.Box;
    std::ostringstream found, expected;
    for (int i = 0; i < 6; ++i) found << ' ' << byteAt(box + i);
    for (int v : {40, int('a'), int('b'), c.Element2, 40, 40}) expected << ' ' << v;
    EXPECT_EQ(found.str(), expected.str()) << c.Box;
  }
}

}  // namespace
