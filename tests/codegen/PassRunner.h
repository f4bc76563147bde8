// Test helper: the standard operands of the pass tables and a runner that
// applies one optimiser step to a routine the way the pipeline does.
#pragma once
#include <functional>
#include <string>

#include "MirBuilder.h"

// Standard operands: _r and _f routines; byte globals a b c x y z; word
// globals w w2; dword global d; short global s; byte locals l m; parameter
// prm; byte temporaries t0..t9; word temporaries u0..u3; dword temporaries
// q0..q4; volatile byte global v; a local record rec (4 bytes) with byte
// part rb0; a record temporary tr; pointer temporaries pt pt2 and the
// indexed objects ptr (through pt) and ptr2 (through pt2); globals at fixed
// addresses: word aw at $50, byte ab at $50 (over aw's low byte) and byte
// ac at $52.
inline void DeclareStandard(TMirBuilder &b) {
  b.Routine("_r");
  b.Routine("_f");
  for (const char *n : {"a", "b", "c", "x", "y", "z"}) b.Var(n, 1);
  b.Var("w", 2);
  b.Var("w2", 2);
  b.Var("d", 4);
  b.Typed("s", 1, idtShort, scGlobal);
  b.Local("l");
  b.Local("m");
  b.Var("prm", 1, scParameter);
  for (int i = 0; i < 10; ++i) b.Temp("t" + std::to_string(i), 1);
  for (int i = 0; i < 4; ++i) b.Temp("u" + std::to_string(i), 2);
  for (int i = 0; i < 5; ++i) b.Temp("q" + std::to_string(i), 4);
  b.Var("v", 1)->TypeAttr[2] = mqVolatile;
  TIntermObj *rec = b.Typed("rec", 4, idtRecord, scLocal);
  b.Local("rb0")->PartOf = rec;
  b.Typed("tr", 4, idtRecord, scTemporary);
  TIntermObj *pt = b.Typed("pt", 1, idtPointer, scTemporary);
  TIntermObj *pt2 = b.Typed("pt2", 1, idtPointer, scTemporary);
  pt->Target = b.Var("pointee", 1);
  pt2->Target = b.Names["pointee"];
  b.Var("ptr", 1)->SetIndex(pt);
  b.Var("ptr2", 1)->SetIndex(pt2);
  b.Var("aw", 2)->FixedAddress = 0x50;
  b.Var("ab", 1)->FixedAddress = 0x50;
  b.Var("ac", 1)->FixedAddress = 0x52;
}

// Runs one named step over the single routine of the builder's list:
// constants, copies, cse, unreachable, nextlabel, deadstores, markers,
// fusion (def-use table, two fusion sweeps, deletions), coalesce (def-use
// table, coalescing; no deletions), pointers, allocate (def-use table,
// interference, allocation), all (the whole optimiser).
inline void RunStep(Toptimizer &opt, TMIRmachine &mir, const std::string &step) {
  if (step == "all") {
    opt.Run(mir);
    return;
  }
  auto r = MakeRoutineRecord(mir);
  opt.Mir = &mir;
  opt.CurrentRoutineObject = r->Begin() ? r->Begin()->Source1 : nullptr;
  if (step == "constants") PropagateConstants(opt, *r);
  else if (step == "copies") PropagateCopies(opt, *r);
  else if (step == "cse") EliminateCommonExpressions(opt, *r);
  else if (step == "unreachable") RemoveUnreachableBlocks(opt, *r);
  else if (step == "nextlabel") RemoveJumpsToNextLabel(opt, *r);
  else if (step == "deadstores") RemoveDeadStores(opt, *r);
  else if (step == "markers") {
    opt.DeadList.clear();
    RewriteMarkers(opt, *r);
    mir.DeleteIndexes(opt.DeadList);
  } else if (step == "fusion") {
    BuildDefUseTable(opt, *r);
    FuseBlockEndJumps(opt, *r);
    FuseBlockEndJumps(opt, *r);
    mir.DeleteIndexes(opt.DeadList);
  } else if (step == "coalesce") {
    BuildDefUseTable(opt, *r);
    CoalesceDestinations(opt, *r);
  } else if (step == "pointers") {
    BuildDefUseTable(opt, *r);
    AssignPointerRegisters(opt, *r);
  } else if (step == "allocate") {
    BuildDefUseTable(opt, *r);
    opt.DeadList.clear();
    BuildInterference(opt, *r);
    AllocateTemporaries(opt, *r);
  } else {
    throw std::runtime_error("unknown step " + step);
  }
}
