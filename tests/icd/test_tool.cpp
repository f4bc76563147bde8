// kolva-icd, the link's test tool: the database commands, an identification
// on the simulated debugger with and without faults, its exit statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"

namespace {

// Runs the built kolva-icd program as a child process and checks its exit status and the text it
// prints. Each test has its own TTool, whose temporary home holds the settings and caches, so
// neither the user's files nor another test can change a result. Text the tool writes to stderr is
// checked in the same string as its stdout.
struct TTool {
  TTempDir Home;
  // The tool reads settings.ini and the user's caches: keep both in a
  // private folder.
  int Run(const std::string &args, std::string *out) const {
    // `args` are words without blanks.
    std::vector<std::string> argv = {KOLVA_ICD_TOOL};
    std::istringstream words(args);
    // Splitting at blanks turns an empty string into a call without arguments, which the
    // bad-arguments test uses.
    for (std::string w; words >> w;) argv.push_back(w);
    TRunOptions options;
    // No test passes --data, so the data folder is handed over here.
    options.Env = {{"XDG_CONFIG_HOME", Home.Path() + "/config"},
                   {"XDG_CACHE_HOME", Home.Path() + "/cache"},
                   {"KOLVA_DATA_DIR", KOLVA_DATA_DIR}};
    return RunProgram(argv, out, options);
  }
};

TEST(IcdTool, ListsAndDumpsTheShippedDatabase) {
  TTool tool;
  std::string out;
  ASSERT_EQ(tool.Run("devices", &out), 0) << out;
  EXPECT_NE(out.find("16F PIC16F877A\n"), std::string::npos);
  EXPECT_NE(out.find("18F PIC18F452\n"), std::string::npos);
  EXPECT_NE(out.find("18FJ PIC18F26J50\n"), std::string::npos);
  ASSERT_EQ(tool.Run("dump PIC16F877A", &out), 0) << out;
  // Searching backwards from position 0 can match only at the start, so the dump must begin with
  // this rule.
  EXPECT_EQ(out.rfind("=====", 0), 0u);
  EXPECT_NE(out.find("pgmmem     : 0x000000 - 0x001FFF\r\n"), std::string::npos) << out;
  // A well-formed request for an unknown device is a failure (1), not a usage error (2).
  EXPECT_EQ(tool.Run("dump PIC99X1", &out), 1);
  EXPECT_NE(out.find("no device PIC99X1"), std::string::npos);
}

TEST(IcdTool, IdentifiesTheSimulatedProgrammer) {
  TTool tool;
  std::string out;
  ASSERT_EQ(tool.Run("identify --simulate", &out), 0) << out;
  EXPECT_NE(out.find("hardware: TERVANTO prog\n"), std::string::npos) << out;
  EXPECT_NE(out.find("firmware: 0x0706070F\n"), std::string::npos) << out;
  ASSERT_EQ(tool.Run("identify --simulate --family 18FJ", &out), 0) << out;
  EXPECT_NE(out.find("hardware: Quirendo prog\n"), std::string::npos) << out;
  // Here the family is given by its index instead of its name.
  ASSERT_EQ(tool.Run("identify --simulate --family 5", &out), 0) << out;
  EXPECT_NE(out.find("hardware: dsTERVANTO prog\n"), std::string::npos) << out;
}

TEST(IcdTool, AFaultEndsInAnErrorAndExitStatusOne) {
  TTool tool;
  struct Case {
    const char *Fault;
    const char *Shown;
  } cases[] = {
      {"drop@1", "Error: Error in call to Device driver / No such device"},
      {"timeout@2", "Error: Device's response is timeout ! /"},
      {"short@12", "Error: Device's response is timeout ! /"},
      {"garbage@12", "Error: [TERVANTO prog] Not detected!"},
      {"short@4", "Error: Device's response is timeout ! / the read pipe delivered 255 of 256 bytes"},
  };
  // The tool must print both the link's error box and its own closing line. A line break in a box
  // arrives as " / ", which is why the expected texts contain it.
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(tool.Run(std::string("identify --simulate --fault ") + c.Fault, &out), 1) << c.Fault << "\n" << out;
    EXPECT_NE(out.find(c.Shown), std::string::npos) << c.Fault << "\n" << out;
    EXPECT_NE(out.find("identification failed"), std::string::npos) << out;
  }
}

TEST(IcdTool, WithoutSimulationTheMissingSettingsAreNamed) {
  TTool tool;
  std::string out;
  // The private home has no settings file yet, so neither the simulation nor any USB ids are
  // configured.
  EXPECT_EQ(tool.Run("identify", &out), 1);
  EXPECT_NE(out.find("No USB ids of the debugger are known: set [ICD] VendorId, ProductId of settings.ini"),
            std::string::npos)
      << out;
  // The setting selects the simulated debugger as the switch does.
  tool.Home.Write("config/kolva/kolvaIDE/settings.ini", "[ICD]\r\nSimulate=TRUE\r\n");
  // Same command as before: only the file written into the same home makes it succeed.
  EXPECT_EQ(tool.Run("identify", &out), 0) << out;
}

TEST(IcdTool, BadArgumentsExitWithTwo) {
  TTool tool;
  // Among the cases, family 9 is outside 0..7, "drop" lacks its transfer number, "melt" is no
  // fault kind, transfers count from 1, and a valid fault still needs --simulate.
  for (const char *args : {"", "frobnicate", "dump", "dump A B", "devices extra", "identify --family 9",
                           "identify --simulate --fault drop", "identify --simulate --fault melt@3",
                           "identify --simulate --fault drop@0", "identify --fault drop@1", "identify --bogus"}) {
    std::string out;
    EXPECT_EQ(tool.Run(args, &out), 2) << args << "\n" << out;
    EXPECT_NE(out.find("usage:"), std::string::npos) << args;
  }
}

}  // namespace
