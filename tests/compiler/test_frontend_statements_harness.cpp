// The front-end harness itself: its fixture store and its message capture.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"

using namespace frontend;

TEST(FrontEndHarness, FixtureHoldsTheRegistersOfEachFamily) {
  struct Case {
    const char *Device;
    const char *Present;
    const char *Absent;
    int32_t Address;
  } cases[] = {
      {Pic16, "FSR", "FSR0L", 0x04},
      {Pic18, "FSR0L", "FSR", 0xFE9},
  };
  for (const Case &c : cases) {
    TFrontEnd f(c.Device);
    int i = f.Store->GlobalNames.IndexOf(c.Present);
    ASSERT_GE(i, 0) << c.Device;
    auto *v = dynamic_cast<TVariable *>(f.Store->GlobalNames.Objects(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->FixedAddress, c.Address);
    EXPECT_EQ(v->Scope, vsAbsolute);
    EXPECT_LT(f.Store->GlobalNames.IndexOf(c.Absent), 0) << c.Device;
    ASSERT_NE(f.Store->FindProcedure("strcat2"), nullptr);
    EXPECT_EQ(f.Store->FindProcedure("strcat2")->ParamCount(), 2);
  }
}

TEST(FrontEndHarness, MessagesCarryKindNumberAndPosition) {
  // The header is the spine's: a unit header where a program is expected.
  TFrontEndResult r = CompileSnippet("unit x;\nbegin end.", Pic16);
  ASSERT_FALSE(r.Messages.empty());
  EXPECT_EQ(r.Messages[0].Format(), "E 4 @1:1 Syntax error: Expected 'program' but 'unit' found");
  EXPECT_NE(r.Result, 0);
}
