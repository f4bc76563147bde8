// An independent check of temporary placement: live ranges are recomputed
// from the final MIR after the whole optimiser ran over generated routines,
// and the placement must keep every overlapping pair of scratch temporaries
// apart, put library results at STACK_0, stay inside the 16-byte scratch
// area, keep scratch temporaries from living across a call, and have the
// routine's StackUsage cover every scratch byte in use.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "MirGenerator.h"

namespace {

struct TRange {
  int First = -1, Last = -1;
  int Offset = -1, Size = 0;  // scratch placement
  bool LibraryResult = false;
};

bool IsLibraryOperation(const TinstMIR &i, bool pic16) {
  if (i.Kind != mirOperation) return false;
  bool op = i.Operator == opMul || i.Operator == opDiv || i.Operator == opMod || i.Operator == opTypeCast ||
            i.Operator == opRead || i.OperationType == idtReal;
  bool hardwareMul = i.Operator == opMul && i.OperationType == idtByte && !pic16;
  return op && !hardwareMul;
}

// Offset of a scratch name, or -1.
int ScratchOffset(const std::string &name) {
  if (name.rfind("STACK_", 0) != 0) return -1;
  return std::stoi(name.substr(6));
}

void CheckAllocation(const TMirList &mir, const std::set<const TIntermObj *> &temps, const TIntermObj *routine,
                     bool pic16) {
  std::map<const TIntermObj *, TRange> ranges;
  std::vector<int> calls;
  auto touch = [&](const TIntermObj *x, int k) {
    if (!x || !temps.count(x)) return;
    TRange &r = ranges[x];
    if (r.First < 0) r.First = k;
    r.Last = k;
  };
  for (int k = 0; k < mir.Count(); ++k) {
    const TinstMIR &i = *mir[k];
    touch(i.Dest, k);
    touch(i.Source1, k);
    touch(i.Source2, k);
    if (i.Dest) touch(i.Dest->Index, k);
    if (i.Kind == mirCall || IsLibraryOperation(i, pic16)) calls.push_back(k);
    if (IsLibraryOperation(i, pic16) && i.Dest && temps.count(i.Dest)) ranges[i.Dest].LibraryResult = true;
  }
  uint32_t usage = uint32_t(routine->RoutineId);
  std::vector<std::pair<const TIntermObj *, TRange>> scratch;
  for (auto &[t, r] : ranges) {
    int o = ScratchOffset(t->LinkName);
    if (o < 0) {
      EXPECT_TRUE(t->LinkName.rfind("FLOC_", 0) == 0 || t->LinkName.rfind("FSR", 0) == 0)
          << "temporary left without a place: " << t->LinkName;
      continue;
    }
    r.Offset = o;
    r.Size = t->Size;
    EXPECT_LE(o + t->Size, 16) << t->LinkName << " passes the scratch area";
    if (r.LibraryResult) {
      EXPECT_EQ(o, 0) << "library result placed at " << t->LinkName;
    }
    for (int byte = o; byte < o + t->Size; ++byte)
      EXPECT_TRUE((usage >> byte) & 1) << "StackUsage misses byte " << byte;
    for (int c : calls)
      EXPECT_FALSE(r.First < c && c < r.Last) << t->LinkName << " lives across the call at " << c;
    scratch.push_back({t, r});
  }
  for (size_t i = 0; i < scratch.size(); ++i)
    for (size_t j = i + 1; j < scratch.size(); ++j) {
      const TRange &a = scratch[i].second, &b = scratch[j].second;
      bool bytes = a.Offset < b.Offset + b.Size && b.Offset < a.Offset + a.Size;
      // Sharing at one instruction that reads the first and writes the
      // second is allowed: the instruction reads before it writes.
      bool live = a.First < b.Last && b.First < a.Last;
      if (bytes && live)
        ADD_FAILURE() << scratch[i].first->LinkName << " [" << a.First << "," << a.Last << "] and "
                      << scratch[j].first->LinkName << " [" << b.First << "," << b.Last << "] share bytes";
    }
}

}  // namespace

TEST(Allocation, GeneratedRoutinesKeepTheirInvariants) {
  int checkedScratch = 0, checkedFrame = 0;
  for (bool pic16 : {true, false})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (pic16 ? " PIC16" : " PIC18"));
      TMirBuilder b;
      TMirGenerator gen(b, seed);
      auto temps = gen.Generate(150);
      Toptimizer opt;
      opt.TargetIsPic16 = pic16;
      opt.Run(b.Mir);
      std::set<const TIntermObj *> set(temps.begin(), temps.end());
      CheckAllocation(b.Mir, set, b.Names["_gen"], pic16);
      for (const TIntermObj *t : temps) {
        checkedScratch += t->LinkName.rfind("STACK_", 0) == 0;
        checkedFrame += t->LinkName.rfind("FLOC_", 0) == 0;
      }
      if (HasFailure()) return;
    }
  EXPECT_GT(checkedScratch, 100);
  EXPECT_GT(checkedFrame, 10);
}

TEST(Allocation, CheckerCatchesASharedByte) {
  // The checker itself: two overlapping temporaries named into one byte.
  TMirBuilder b;
  TIntermObj *r = b.Routine("_r");
  TIntermObj *t0 = b.Temp("STACK_0"), *t1 = b.Temp("STACK_0x");
  t1->LinkName = "STACK_0";
  b.Var("a");
  b.Var("x");
  b.Build("begin _r\nSTACK_0 = a + a\nSTACK_0x = a + a\nx = STACK_0 + STACK_0x\nend _r\n");
  r->RoutineId = 1;
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                       &failures);
    CheckAllocation(b.Mir, {t0, t1}, r, true);
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("share bytes"), std::string::npos);
}

TEST(Allocation, FrameGrowsByAnUnnamedByteArray) {
  TMirBuilder b;
  TIntermObj *r = b.Routine("_r");
  TIntermObj *local = b.Local("loc", 3);
  r->Locals.push_back(local);
  b.Var("a");
  b.Var("x");
  b.Temp("t0");
  b.Routine("_f");
  b.Build("begin _r\nt0 = a * a\ncall _f\nx = t0\nend _r\n");
  Toptimizer opt;
  opt.Run(b.Mir);
  EXPECT_EQ(b.Names["t0"]->LinkName, "FLOC__r+3") << "after the 3 bytes of locals";
  EXPECT_EQ(b.Names["t0"]->SourceName, "?FLOC__r+0");
  ASSERT_EQ(r->Locals.size(), 2u);
  const TIntermObj *frame = r->Locals[1];
  EXPECT_EQ(frame->DataType, idtArray);
  EXPECT_EQ(frame->Size, 1);
  EXPECT_EQ(frame->IsArray, 1);
  EXPECT_EQ(frame->ArrayDims, std::vector<int32_t>{1});
  ASSERT_NE(frame->Target, nullptr);
  EXPECT_EQ(frame->Target->Size, 1);
  EXPECT_EQ(r->Size, 4) << "frame size: locals plus frame slots";
}
