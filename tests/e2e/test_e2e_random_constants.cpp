// Random programs of constants kept in program memory (RandomConstants.h):
// RandomConstants checks the generator (a seed gives one text, every kind
// of constant, part and statement is drawn, the RAM twins differ from the
// program-memory build in the constants' declarations only, no global name
// is a device unit's); GpsimRandomConstants builds a few fixed seeds, both
// twins on the seed's two devices, and runs them in gpsim.
// scripts/randprog.py --family constants runs longer campaigns.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "E2eSupport.h"
#include "RandomConstants.h"
#include "platform/StrUtils.h"

using namespace randomprog;

namespace {

// Every identifier the device units of the random programs' devices write.
std::set<std::string> DeviceIdentifiers() {
  std::set<std::string> names;
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  for (const TDevice &d : Devices)
    for (const char *suffix : {".zeul", "def.zeul"}) {
      std::ifstream in(std::string(KOLVA_DATA_DIR) + "/Defs/" + d.Name + suffix);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator it(s.begin(), s.end(), identifier), end; it != end; ++it)
        names.insert(LowerCase(it->str()));
    }
  return names;
}

// The names a program declares outside its routines.
std::vector<std::string> GlobalNames(const pmconst::TProgram &p) {
  std::vector<std::string> names = {"cunit", "TRowB", "TRowW", "ReadAt", "ReadFirst", "PassText", "Joined",
                                    "Work", "lw", "vdone"};
  for (const pmconst::TConstDecl &c : p.Constants) names.push_back(c.Name);
  for (const auto &[name, value] : p.Indexes) names.push_back(name);
  for (const auto &[name, text] : p.Inputs) names.push_back(name);
  for (const pmconst::TResult &r : p.Results) names.push_back(r.Name);
  return names;
}

}  // namespace

TEST(RandomConstants, ASeedGivesOneTextAndEveryKindIsDrawn) {
  std::set<int> constants, parts, statements;
  int units = 0, runTime = 0, literal = 0, shorter = 0, joined = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const pmconst::TProgram p = pmconst::Generate(seed);
    EXPECT_EQ(pmconst::Print(p, false), pmconst::Print(pmconst::Generate(seed), false));
    EXPECT_EQ(pmconst::Expectations(p).size(), p.Body.size());
    units += p.HasUnit();
    joined += !p.Joined.empty();
    for (const pmconst::TConstDecl &c : p.Constants) {
      constants.insert(int(c.Kind));
      shorter += c.Kind == pmconst::TConstKind::Text && int(c.Texts[0].size()) < c.Capacity;
    }
    for (const pmconst::TStmt &s : p.Body) {
      statements.insert(int(s.Kind));
      for (const pmconst::TPart &part : s.Parts) {
        parts.insert(int(part.Kind));
        if (part.Kind == pmconst::TPartKind::Element) (part.IndexVariable.empty() ? literal : runTime)++;
      }
    }
  }
  EXPECT_EQ(constants.size(), 5u);
  EXPECT_EQ(parts.size(), 5u);
  EXPECT_EQ(statements.size(), 6u);
  EXPECT_GE(units, 15);
  EXPECT_GE(joined, 15);
  EXPECT_GE(shorter, 10);
  EXPECT_GE(literal, 20);
  EXPECT_GE(runTime, 20);
}

// The twins read the same names: their main blocks differ in the values
// the RAM twins take at the start only, their routines in the constant
// pointers only, and both in a twin passed alone to a var parameter (as a
// chain, cut to the parameter: a var parameter takes a variable of its own
// type only).
TEST(RandomConstants, TheRamTwinsDifferInTheConstantsDeclarationsOnly) {
  // The main block, and the routines before it.
  auto mainBlock = [](const std::string &text) { return text.substr(text.rfind("\nbegin\n")); };
  auto routinesOf = [](const std::string &text) {
    const size_t start = text.find("  vdone: byte;\n");
    return text.substr(start, text.rfind("\nbegin\n") - start);
  };
  auto passedAlone = [](std::string text) {
    for (size_t at = text.find("PassText('' + "); at != std::string::npos; at = text.find("PassText('' + "))
      text.erase(at + 9, 5);
    return text;
  };
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const pmconst::TProgram p = pmconst::Generate(seed);
    const std::string rom = passedAlone(pmconst::Print(p, false)), ram = passedAlone(pmconst::Print(p, true));
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + rom + "\n" + ram);
    EXPECT_EQ(ram.find("const"), std::string::npos);
    std::set<std::string> twins;
    for (const pmconst::TConstDecl &c : p.Constants) twins.insert(c.Name);
    // The main block without the statements that set a twin.
    std::string kept;
    for (const std::string &line : SplitLines(mainBlock(ram))) {
      const std::string statement = Trim(line);
      const std::string name = statement.substr(0, statement.find_first_of(" ["));
      if (!twins.count(name)) kept += line + "\n";
    }
    EXPECT_EQ(kept, mainBlock(rom));
    // The routines, with the constant pointers made RAM pointers.
    std::string routines = routinesOf(rom);
    for (size_t at = routines.find("const p:"); at != std::string::npos; at = routines.find("const p:"))
      routines.erase(at, 6);
    EXPECT_EQ(routines, routinesOf(ram));
  }
}

TEST(RandomConstants, NamesAreNotTheDevicesNames) {
  const std::set<std::string> device = DeviceIdentifiers();
  ASSERT_GT(device.size(), 100u) << "the device units were read";
  for (uint64_t seed = 1; seed <= 40; ++seed)
    for (const std::string &name : GlobalNames(pmconst::Generate(seed)))
      EXPECT_FALSE(device.count(LowerCase(name))) << name << " (seed " << seed << ") is a device unit's name";
}

class GpsimRandomConstants : public ::testing::Test {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

// Seeds with rows, addresses, by-reference arguments and a function's
// results (24), a unit (47): together they take a PIC16F877A and a
// PIC16F628A, a PIC18F452 and a PIC18F4520.
TEST_F(GpsimRandomConstants, FixedSeedsHoldTheirValuesInBothTwins) {
  TTempDir dir;
  for (uint64_t seed : {24, 47}) {
    const pmconst::TProgram p = pmconst::Generate(seed);
    const TCheckResult r = pmconst::Check(p, SeedDevices(seed), dir);
    EXPECT_EQ(r.Outcome, TOutcome::Pass) << "seed " << seed << " (kolva-randprog --constants --seed " << seed
                                         << " prints it): " << r.Note << "\n" << r.Report();
    EXPECT_GT(r.Cells, 0);
  }
}
