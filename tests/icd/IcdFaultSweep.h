// The fault sweep of the ICD engines: every fault kind at every transfer of
// a step must end in a box (a clear message) or in the outcome the step has
// without the fault, never in a wrong outcome in silence; afterwards nothing
// waits, the dispatcher agrees with its engine, and the session still ends.
// Garbage inside a data block, which the protocol cannot see, is always
// excused; a family's sweep may excuse more (Excused).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IcdDbgRig.h"

struct TFaultStep {
  const char *Name;
  bool Connected;  // the step runs in an open session
  std::function<void(TDbgRig &)> Act;
  std::function<std::string(TDbgRig &)> Outcome;
};

struct TFaultSweep {
  std::function<std::unique_ptr<TDbgRig>()> MakeRig;
  // Readies a rig: the device and firmware, and with Connected an open
  // session; the transfer count then starts from 0.
  std::function<void(TDbgRig &, bool Connected)> Prepare;
  // A step without a box whose outcome may differ (besides garbage).
  std::function<bool(TIcdFaultKind, TDbgRig &)> Excused = [](TIcdFaultKind, TDbgRig &) { return false; };
};

inline void RunFaultSweep(const std::vector<TFaultStep> &Steps, const TFaultSweep &Sweep) {
  for (const TFaultStep &step : Steps) {
    std::string good;
    int transfers = 0;
    {
      const std::unique_ptr<TDbgRig> rig = Sweep.MakeRig();
      Sweep.Prepare(*rig, step.Connected);
      if (::testing::Test::HasFatalFailure()) return;
      step.Act(*rig);
      ASSERT_TRUE(rig->Link.Presenter.Shown.empty()) << step.Name << "\n" << rig->Link.AllTexts();
      good = step.Outcome(*rig);
      transfers = rig->Link.Sim.Transfers();
    }
    ASSERT_GT(transfers, 0) << step.Name;
    for (int n = 1; n <= transfers; ++n)
      for (TIcdFaultKind kind : {TIcdFaultKind::Drop, TIcdFaultKind::Timeout, TIcdFaultKind::Short,
                                 TIcdFaultKind::Long, TIcdFaultKind::Garbage}) {
        SCOPED_TRACE(std::string(step.Name) + ", " + IcdFaultName(kind) + " at transfer " + std::to_string(n));
        const std::unique_ptr<TDbgRig> owned = Sweep.MakeRig();
        TDbgRig &rig = *owned;
        Sweep.Prepare(rig, step.Connected);
        if (::testing::Test::HasFatalFailure()) return;
        rig.Link.Sim.InjectFault({kind, n});
        const TMicros start = rig.Link.Clock.Now();
        step.Act(rig);
        EXPECT_LT(rig.Link.Clock.Now() - start, Seconds(25));
        rig.Dbg.ProcessMessages();
        const bool boxed = !rig.Link.Presenter.Shown.empty();
        if (!boxed && kind != TIcdFaultKind::Garbage && !Sweep.Excused(kind, rig)) {
          EXPECT_EQ(step.Outcome(rig), good) << "a wrong outcome without a message";
        }
        EXPECT_FALSE(rig.Dbg.FetchBusy);
        TIcdEngine &e = *rig.Dbg.Engine();
        if (!e.Running) {
          EXPECT_FALSE(rig.Dbg.TargetRunning);
        }
        rig.Polling = false;
        rig.Link.Sim.ClearFaults();
        rig.Close();
        EXPECT_FALSE(rig.Dbg.SessionActive);
        EXPECT_FALSE(e.SessionActive);
      }
  }
}
