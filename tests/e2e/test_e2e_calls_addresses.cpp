// GpsimCallsAndAddresses: values reached through an address, as a program
// runs them on P16F877A and P18F452: bits 0 .. 31 of words and dwords read
// through every kind of address (an element with a variable index, a field
// of such an element, a pointer, a var parameter, testbit), as values and as
// if conditions.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "E2eSections.h"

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
    const std::string type = f.Wide ? "dword" : "word";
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

INSTANTIATE_TEST_SUITE_P(Devices, GpsimCallsAndAddresses, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
