// The optimiser driver: routine and block splitting, pending insertions, the
// pass order, and whole routines through every pass on both families.
#include <gtest/gtest.h>

#include "PassRunner.h"

// Indices count from the begin at 0 to the end at 10, and neither belongs to a block. A label
// opens a block; a goto, conditional jump, return or gosub closes one. So L1 at 2 runs to the goto
// at 4, and z = 1 at 5 starts a new block although nothing jumps to it.
TEST(Optimizer, BasicBlocks) {
  TMirBuilder b;
  DeclareStandard(b);
  b.Build("begin _r\nx = 1\nL1:\ny = 1\ngoto L1\nz = 1\nif x goto L1\nreturn\ngosub L2\nL2:\nend _r\n");
  auto r = MakeRoutineRecord(b.Mir);
  std::vector<std::pair<int, int>> blocks;
  for (const auto &bl : r->Blocks) blocks.push_back({bl.First, bl.Last});
  std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 4}, {5, 6}, {7, 7}, {8, 8}, {9, 9}};
  EXPECT_EQ(blocks, expected);

  TMirBuilder empty;
  DeclareStandard(empty);
  empty.Build("begin _r\nend _r\n");
  EXPECT_TRUE(MakeRoutineRecord(empty.Mir)->Blocks.empty());
}

// Insertion indices refer to the list as it was before any insertion, and an item goes in front of
// the instruction with that index. B and C share index 5 and keep the order in which they were
// added. The list holds 8 instructions, so index 8 appends D at the end.
TEST(Optimizer, SortedInsertListKeepsListOrder) {
  TMirBuilder b;
  DeclareStandard(b);
  b.Build("begin _r\nx = 1\nx = 2\nx = 3\nx = 4\nx = 5\nx = 6\nend _r\n");
  TSortedInsertList list;
  auto item = [&](const char *label, int index) {
    auto i = std::make_unique<TinstMIR>();
    i->Kind = mirLabel;
    i->Target = label;
    return TInsertItem{std::move(i), index};
  };
  list.Add(item("B", 5));
  list.Add(item("A", 1));
  list.Add(item("C", 5));
  list.Add(item("D", 8));
  list.InsertInto(b.Mir);
  std::vector<std::string> order;
  for (int k = 0; k < b.Mir.Count(); ++k) order.push_back(b.Mir[k]->Kind == mirLabel ? b.Mir[k]->Target : ".");
  std::vector<std::string> expected = {".", "A", ".", ".", ".", ".", "B", "C", ".", ".", ".", "D"};
  EXPECT_EQ(order, expected);
}

TEST(Optimizer, RoutinesKeepTheirNumbersAndTheOrderOfSteps) {
  TMirBuilder b;
  DeclareStandard(b);
  b.Build("x = 9\n"
          "begin _r\nt0 = a + b\nreturn\nx = t0\nend _r\n"
          "begin _f\ny = 1\nend _f\n");
  Toptimizer opt;
  std::vector<std::string> steps;
  opt.OnPassDone = [&](const char *step, const TOptimRoutine &) {
    // Repeated reports of the same step in a row are collapsed to one, so the comparison covers
    // the order of steps and not how often each one reports.
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  };
  opt.Run(b.Mir);
  ASSERT_EQ(opt.Routines.size(), 2u);
  EXPECT_EQ(b.Mir[opt.Routines[0]->BeginIndex]->Source1, b.Names["_r"]);
  // BeginIndex is read after the run, so it must still point at the begin instruction even if
  // passes have changed the list in between.
  EXPECT_EQ(b.Mir[opt.Routines[1]->BeginIndex]->Source1, b.Names["_f"]);
  EXPECT_EQ(b.Mir[0]->Kind, mirOperation) << "an instruction outside routines stays in place";
  std::vector<std::string> expected = {"PropagateConstants", "PropagateCopies", "EliminateCommonExpressions",
                                       "PropagateConstants", "PropagateCopies", "EliminateCommonExpressions",
                                       "PropagateConstants", "PropagateCopies", "EliminateCommonExpressions",
                                       "PropagateConstants", "PropagateCopies", "EliminateCommonExpressions",
                                       "RemoveDeadStores",   "RewriteMarkers",  "FuseAndCoalesce",
                                       "AssignPointerRegisters", "AllocateTemporaries"};
  // Only the first 17 steps are compared: four rounds of the three propagation passes, then the
  // five closing ones. The min keeps the iterator in range when fewer steps were recorded.
  std::vector<std::string> first(steps.begin(), steps.begin() + std::min(steps.size(), expected.size()));
  EXPECT_EQ(first, expected);
}

// Whole routines through the optimiser; PIC16 and PIC18 side by side.
TEST(Optimizer, WholeRoutines) {
  // The expected texts differ where the families do. PIC16 keeps the product in STACK_0, while
  // PIC18 computes it directly in x; the pointer lives in FSR or in FSR0L. The negated test of a <
  // b becomes a jump on a >= b, and the constant chain folds as 3 + 4 = 7, then 7 * 2 = 14.
  struct Case {
    const char *Name;
    const char *Program;
    const char *Pic16;
    const char *Pic18;
  } cases[] = {
      {"if with a comparison and a multiplication",
       "t0 = a < b\nifnot t0 goto L1\nt1 = a * b\nt2 = t1 + c\nx = t2\nL1:\nreturn",
       " if ( a [1] >= b [1]) then goto L1\n STACK_0 [1] <-  a [1] * b [1]\n x [1] <-  STACK_0 [1] + c [1]\n"
       " x [1] <- x [1]\nL1:\n return\n",
       " if ( a [1] >= b [1]) then goto L1\n x [1] <-  a [1] * b [1]\n x [1] <-  x [1] + c [1]\n"
       " x [1] <- x [1]\nL1:\n return\n"},
      {"constants fold through a chain", "x = 3\nt0 = x + 4\nt1 = t0 * 2\ny = t1",
       " x [1] <- 3\n y [1] <- 14\n", " x [1] <- 3\n y [1] <- 14\n"},
      {"dead code after a goto and a jump to the next label", "goto L1\nx = 1\nL1:\ny = 2",
       "L1:\n y [1] <- 2\n", "L1:\n y [1] <- 2\n"},
      {"pointer dereference", "pt = addr a\ny = *pt",
       " FSR [1] <- addr(a [1])\n y [1] <- *FSR [1]\n", " FSR0L [1] <- addr(a [1])\n y [1] <- *FSR0L [1]\n"},
  };
  for (const auto &c : cases)
    for (bool pic16 : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (pic16 ? " PIC16" : " PIC18"));
      // Run edits the instruction list in place, so each family needs a freshly built program.
      TMirBuilder b;
      DeclareStandard(b);
      b.Build(std::string("begin _r\n") + c.Program + "\nend _r\n");
      Toptimizer opt;
      opt.TargetIsPic16 = pic16;
      opt.Run(b.Mir);
      std::string all = Listing(b.Mir), body;
      size_t pos = 0;
      while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl - pos);
        pos = nl + 1;
        // The routine's own frame lines are the same in each case and are left out, which keeps
        // the expected texts down to the body.
        if (line != "_r:" && line != "  begin" && line != "  end") body += line + "\n";
      }
      EXPECT_EQ(body, pic16 ? c.Pic16 : c.Pic18);
    }
}
