// The value a function returns travels through the scratch area: the
// callee's return object is placed at "STACK_0" (as a library result is),
// which is where the caller's call-result temporary reads it. The front end
// declares the return object as a local of the function; left in the
// function's frame it would never reach the caller.
#include <gtest/gtest.h>

#include "PassRunner.h"

namespace {

struct TReturnCase {
  const char *Name;
  int Size;
  int32_t DataType;
};

constexpr TReturnCase ReturnCases[] = {
    {"byte", 1, idtByte}, {"word", 2, idtWord}, {"dword", 4, idtDword}, {"real", 4, idtReal}};

}  // namespace

TEST(OptimizerReturnValue, TheReturnedObjectAndTheCallResultShareStack0) {
  for (const TReturnCase &c : ReturnCases) {
    for (bool pic16 : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (pic16 ? " PIC16" : " PIC18"));
      TMirBuilder b;
      DeclareStandard(b);
      TIntermObj *result = b.Typed("res", c.Size, c.DataType, scLocal);  // the function's result variable
      TIntermObj *value = b.Typed("rv", c.Size, c.DataType, scLocal);    // its return object
      TIntermObj *got = b.Typed("got", c.Size, c.DataType, scCallResult);
      b.Typed("keep", c.Size, c.DataType, scGlobal);
      b.Var("one", 1);
      b.Build("begin _f\nres = a\nrv = res\nreturn rv\nend _f\n"
              "begin _r\ngot = call _f\nkeep = got\nend _r\n");
      Toptimizer opt;
      opt.TargetIsPic16 = pic16;
      opt.Run(b.Mir);
      EXPECT_EQ(value->LinkName, "STACK_0");
      EXPECT_EQ(got->LinkName, "STACK_0");
      EXPECT_NE(result->LinkName.rfind("STACK_", 0), 0u) << "the result variable keeps its own cell";
      // The return object's bytes are in the callee's scratch usage.
      const uint32_t usage = uint32_t(b.Names["_f"]->RoutineId);
      EXPECT_EQ(usage & ((1u << c.Size) - 1), (1u << c.Size) - 1);
    }
  }
}

// A return in the middle of a function (exit) and the one at its end return
// the same object: both leave the value in STACK_0.
TEST(OptimizerReturnValue, EveryReturnOfAFunctionUsesStack0) {
  TMirBuilder b;
  DeclareStandard(b);
  TIntermObj *value = b.Typed("rv", 2, idtWord, scLocal);
  b.Typed("res", 2, idtWord, scLocal);
  b.Build("begin _f\nres = w\nif a goto L1\nrv = res\nreturn rv\nL1:\nres = w2\nrv = res\nreturn rv\nend _f\n");
  Toptimizer opt;
  opt.Run(b.Mir);
  EXPECT_EQ(value->LinkName, "STACK_0");
}
