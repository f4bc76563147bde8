// Values reached through an address and values passed between routines, as
// the front end compiles them: bits of values loaded through an address,
// structured function results, structured var parameters assigned from each
// other, calls nested in arguments, negated reals. (The programs' behaviour
// is checked in gpsim by the end-to-end tests.)
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

namespace {

// The routines that Routine reaches through its callee lists, itself
// included when some chain leads back to it.
std::set<const TFunction *> Reached(const TFunction *Routine) {
  std::set<const TFunction *> seen;
  std::function<void(const TFunction *)> walk = [&](const TFunction *r) {
    for (const TFunction *c : r->Calls)
      if (c && seen.insert(c).second) walk(c);
  };
  walk(Routine);
  return seen;
}

}  // namespace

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
  EXPECT_NE(r.Mir.find("<-  4 & 4   (midx"), std::string::npos) << r.Mir;  // the constant's second byte, masked
}

// The caller hands the function the address of a buffer of its own before
// each call: a temporary of the statement (the area of the routine's
// statement temporaries at an offset), so every statement starts at the
// area's beginning and two results passed together get a buffer each.
TEST(FrontEndCallsAddresses, StructuredResultsGetTheAddressOfTheCallersBuffer) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(
      "type TP = record px: byte; py: word; end;\nvar qp: TP; qs: string[8]; n: word;\n"
      "function MakeP(a: byte): TP;\nbegin\n  result.px := a;\nend;\n"
      "function Greet: string[8];\nbegin\n  result := 'HI';\nend;\n"
      "function Sum(var a: TP; var b: TP): word;\nbegin\n  result := a.px + b.px;\nend;",
      "qp := MakeP(7);\nqs := Greet;\nMakeP(1);\nn := Sum(MakeP(2), MakeP(3));"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  const std::string &m = r.Mir;
  const std::regex address(R"(\t_makep_local_result\+0 \[1\] <- addr\((\?main_Local_Text\+[0-9]+) )");
  std::vector<std::string> buffers;
  for (auto it = std::sregex_iterator(m.begin(), m.end(), address); it != std::sregex_iterator(); ++it)
    buffers.push_back((*it)[1]);
  ASSERT_EQ(buffers.size(), 4u) << m;
  EXPECT_EQ(buffers[0], "?main_Local_Text+0") << "each statement starts at the area's beginning";
  EXPECT_EQ(buffers[1], buffers[0]);
  EXPECT_EQ(buffers[2], buffers[0]);
  EXPECT_EQ(buffers[3], "?main_Local_Text+3") << "two results passed together";
  const size_t greet = m.find("_greet_local_result+0 [1] <- addr(?main_Local_Text+0 [9])");
  ASSERT_NE(greet, std::string::npos) << m;
  EXPECT_LT(greet, m.find("CALL _greet")) << m;
  EXPECT_LT(m.find("_makep_local_result+0"), m.find("CALL _makep")) << m;
}

// Inside a routine, assigning one structured var parameter to another
// copies the data (the address is passed on only to a by-reference
// parameter of a call): a record by a counted loop, a string up to its
// terminator, cut to the room of the destination's argument (strcat2).
TEST(FrontEndCallsAddresses, StructuredVarParametersAssignedFromEachOtherCopyTheData) {
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    for (const char *type : {"TP", "string[6]"}) {
      SCOPED_TRACE(type);
      TFrontEnd f(device);
      TFrontEndResult r = f.Compile(ProgramText(
          std::string("type TP = record px: byte; py: word; end;\nvar a, b: ") + type + ";\n" +
              "procedure Copy(var d: " + type + "; var s: " + type + ");\nbegin\n  d := s;\nend;",
          "Copy(a, b);"));
      ASSERT_EQ(r.ErrorCount, 0) << r.Text();
      const std::string body = r.Mir.substr(0, r.Mir.find("_main:"));
      EXPECT_EQ(body.find("FARG_Copy [" + std::string(f.C->IsPic18 ? "2" : "1") + "] <- FARG_Copy+"),
                std::string::npos)
          << body;
      if (std::string(type) == "TP")
        EXPECT_NE(body.find("then goto test_L_"), std::string::npos) << "a counted copy loop\n" << body;
      else
        EXPECT_NE(body.find("strcat2"), std::string::npos) << "a copy up to the terminator\n" << body;
    }
  }
}

// Arguments that call functions are computed first, left to right, and the
// arguments are stored only then: no routine called in the arguments becomes
// a callee of the called routine, so nothing but real recursion reads as
// recursion.
TEST(FrontEndCallsAddresses, NestedCallsAddNoCalleesToTheCalledRoutine) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(
      "var za, zw: word; zb, o, o40, o41: byte;\n"
      "function AddW(a: word; b: byte): word;\nbegin\n  result := a + b;\nend;\n"
      "function FA(x: byte): byte;\nbegin\n  result := x + 1;\nend;\n"
      "function FB(x: byte): byte;\nbegin\n  result := x + x;\nend;\n"
      "function FC(x: byte): byte;\nbegin\n  result := x + 10;\nend;\n"
      "function G(a: byte; b: byte): byte;\nbegin\n  result := a + b;\nend;\n"
      "procedure L(a: byte; b: byte; c: byte);\nbegin\n  o := a;\nend;\n"
      "function Self(x: byte): byte;\nbegin\n  if x = 0 then result := 0 else result := Self(x - 1);\nend;",
      "zw := AddW(AddW(za, 2), 3);\no := FA(FB(FC(zb)));\no40 := FA(FB(zb)); o41 := FB(FC(zb));\n"
      "L(1, G(FC(zb), 1), 2);\no := FA(FC(zb)) + FC(FA(zb));\no := G(G(2, 3), FC(1));\no := Self(3);"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  for (const char *name : {"AddW", "FA", "FB", "FC", "G", "L"}) {
    TFunction *routine = f.C->FindRoutine(name);
    ASSERT_NE(routine, nullptr) << name;
    EXPECT_EQ(Reached(routine).count(routine), 0u) << name << " reaches itself";
  }
  for (TFunction *aux : f.C->AuxRoutines) EXPECT_TRUE(aux->Calls.empty()) << aux->Name;
  TFunction *self = f.C->FindRoutine("Self");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(Reached(self).count(self), 1u) << "a routine calling itself stays recursive";

  // G(G(2, 3), FC(1)): both calls run before any argument of the outer G
  // is stored; the inner G stores its own arguments first.
  const size_t innerStore = r.Mir.rfind("FARG_G [1] <- 2");
  ASSERT_NE(innerStore, std::string::npos) << r.Mir;
  const size_t innerCall = r.Mir.find("CALL _g", innerStore);
  const size_t fcCall = r.Mir.find("CALL _fc", innerCall);
  const size_t outerStore = r.Mir.find("FARG_G [1] <- ", innerCall);
  const size_t outerCall = r.Mir.find("CALL _g", innerCall + 1);
  EXPECT_LT(innerCall, fcCall) << r.Mir;
  EXPECT_LT(fcCall, outerStore) << r.Mir;
  EXPECT_LT(outerStore, outerCall) << r.Mir;
}

// A negated real is a real: stored into an integer it is converted, with
// the warning of every implicit conversion.
TEST(FrontEndCallsAddresses, NegatedRealIntoAnIntegerIsConverted) {
  struct TCase {
    const char *Statement;
    const char *Routine;  // where the negation is
  } cases[] = {{"zl := -qa;", "_main:"}, {"zi := -qa * 2.0;", "_main:"}, {"zl := NegI(qa);", "_negi:"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Statement);
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText(
        "var qa: real; zl: longint; zi: integer;\n"
        "function NegI(x: real): longint;\nbegin\n  result := -x;\nend;",
        c.Statement));
    ASSERT_EQ(r.ErrorCount, 0) << r.Text();
    EXPECT_TRUE(r.Has(9, 'W')) << r.Text();
    // 0.0 - x computed as a real (operation type 7), then converted.
    const std::string body = r.Mir.substr(r.Mir.find(c.Routine));
    const size_t negation = body.find("<-  0.0000000e+00 - ");
    ASSERT_NE(negation, std::string::npos) << r.Mir;
    const std::string line = body.substr(negation, body.find('\n', negation) - negation);
    EXPECT_NE(line.find("(midx: 7)"), std::string::npos) << line;
    EXPECT_NE(body.find("(type cast)", negation), std::string::npos) << r.Mir;
  }
}
