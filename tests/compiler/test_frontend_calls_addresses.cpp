// Values reached through an address and values passed between routines, as
// the front end compiles them: bits of values loaded through an address,
// structured function results, structured var parameters assigned from each
// other, calls nested in arguments, negated reals. (The programs' behaviour
// is checked in gpsim by the end-to-end tests.)
#include <gtest/gtest.h>

#include <regex>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

// A bit above 7 of a value loaded through an address is read from that value
// itself: no operand names a byte of a temporary, which the optimiser's
// placement of the temporary would leave without an address.
TEST(FrontEndCallsAddresses, HighBitsThroughAnAddressNameNoByteOfATemporary) {
  const std::string vars =
      "type TR = record t: byte; f: longint; end;\n"
      "var ba: array[4] of word; bl: array[4] of longint; rs: array[3] of TR; j, r: byte;\n"
      "  pw: ^word; pl: ^longint;\n";
  const std::string routine = "procedure V(var w: word; var d: longint);\nbegin\n  r := w.10;\n  r := d.31;\nend;\n";
  const char *const reads[] = {"r := ba[j].10;",         "if ba[j].15 then r := 1;", "r := bl[j].16;",
                               "r := bl[j].31;",         "r := rs[j].f.24;",         "r := pw^.12;",
                               "if pl^.20 then r := 1;", "r := testbit(ba[j], 12);", "r := testbit(bl[j], 31);"};
  const std::regex byteOfTemporary(R"(\?T\d+\+\d)");
  for (const char *device : {Pic16, Pic18}) {
    for (const char *read : reads) {
      SCOPED_TRACE(std::string(device) + ": " + read);
      TFrontEnd f(device);
      TFrontEndResult r = f.Compile(ProgramText(vars + routine, read));
      ASSERT_EQ(r.ErrorCount, 0) << r.Text();
      EXPECT_FALSE(std::regex_search(r.Mir, byteOfTemporary)) << r.Mir;
    }
  }
}

// The bit of a constant is known when the program is compiled.
TEST(FrontEndCallsAddresses, HighBitOfAConstant) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText("const K = $0400;\nvar r: byte;\n", "r := K.10;"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  EXPECT_EQ(r.Mir.find("k+1"), std::string::npos) << r.Mir;
  EXPECT_NE(r.Mir.find("<- 4   (midx"), std::string::npos) << r.Mir;  // the constant's second byte
}
