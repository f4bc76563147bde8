// GpsimElementOperands: elements of constant tables and of arrays as
// operands, in programs the random differential tester found and their
// neighbours: an element read into a wider destination, an element with a
// constant index folded at compile time, an element beside its own
// destination in one expression, and locals a routine writes from a
// volatile variable. Each program is built for P16F877A and P18F452 twice,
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
// longint (a variable, a field, a destination through a pointer and a var
// parameter), the last element among them: only the element's own bytes
// are read from code memory, and it is extended by its type.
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
  vdone: byte;

procedure Put(var x: longint);
begin
  x := ts[vk];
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
