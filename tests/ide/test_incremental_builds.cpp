// Incremental builds give what a clean build of the same sources gives,
// whatever came before: random projects of several units under random
// sequences of edits, failed builds and their mends, removed and touched
// unit objects, units moved between the project's folder and a folder of
// its search path, included files in several folders, search path order
// changes, copied projects, device, clock and build-type changes, builds
// started together, unit objects cut short or emptied (IncrementalBuilds.h).
// A few fixed seeds run here; a campaign runs more:
//   KOLVA_INCREMENTAL_SEEDS=FIRST-LAST [KOLVA_INCREMENTAL_STEPS=N]
//   ide_tests --gtest_filter=IncrementalBuilds.Campaign
// KOLVA_INCREMENTAL_DEBUG=1 prints every step's edits and sources as it
// goes (for a step that crashes rather than disagrees).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "IncrementalBuilds.h"

namespace {

// The steps of a run whose edits say `what`.
int StepsThat(const TIncrementalRun &run, const std::string &what) {
  int n = 0;
  for (const TIncrementalStep &s : run.Steps) n += s.What.find(what) != std::string::npos;
  return n;
}

TIncrementalRun RunSeed(uint32_t seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  TIncrementalRun run = RunIncrementalBuilds(seed, steps);
  EXPECT_EQ(run.Failure, "");
  // A tester whose clean builds all fail proves nothing.
  EXPECT_GT(run.CleanSuccesses, int(run.Steps.size()) / 3) << "seed " << seed;
  return run;
}

}  // namespace

TEST(IncrementalBuilds, FixedSeedsBuildAsCleanBuilds) {
  int moved = 0, movedBack = 0, together = 0, damaged = 0, emptied = 0;
  for (uint32_t seed : {7u, 12u}) {
    const TIncrementalRun run = RunSeed(seed, 14);
    moved += StepsThat(run, "moved to the library folder");
    movedBack += StepsThat(run, "moved back to the project's folder");
    together += StepsThat(run, "builds started together");
    damaged += StepsThat(run, " cut to ");
    emptied += StepsThat(run, " emptied");
  }
  // The seeds move units between the project's folder and its library
  // folder, both ways, start builds together, and cut unit objects short
  // and empty them.
  EXPECT_GT(moved, 0);
  EXPECT_GT(movedBack, 0);
  EXPECT_GT(together, 0);
  EXPECT_GT(damaged, 0);
  EXPECT_GT(emptied, 0);
}

// Included files in several folders (the unit's own, the project's, two
// library folders), the search path's library folders swapped, dropped and
// put back, and both projects copied with "cp -a" and built from the copy
// on: each build gives what a clean build of a copy gives. (An object was
// fresh while the file its include read first was unchanged, whatever the
// include would find now.)
TEST(IncrementalBuilds, IncludesAcrossFoldersSearchPathOrdersAndCopiedProjects) {
  int copies = 0, searchPath = 0, includes = 0;
  for (uint32_t seed : {3u, 21u}) {
    const TIncrementalRun run = RunSeed(seed, 14);
    copies += StepsThat(run, "copied (cp -a)");
    searchPath += StepsThat(run, "the search path");
    includes += StepsThat(run, ".inc put in") + StepsThat(run, ".inc in ") + StepsThat(run, ".inc beside");
  }
  EXPECT_GT(copies, 0);
  EXPECT_GT(searchPath, 0);
  EXPECT_GT(includes, 0);
}

TEST(IncrementalBuilds, Campaign) {
  const char *seeds = std::getenv("KOLVA_INCREMENTAL_SEEDS");
  if (!seeds) GTEST_SKIP() << "KOLVA_INCREMENTAL_SEEDS=FIRST-LAST runs a campaign";
  const std::string range = seeds;
  const size_t dash = range.find('-');
  const uint32_t first = uint32_t(std::stoul(range.substr(0, dash)));
  const uint32_t last = dash == std::string::npos ? first : uint32_t(std::stoul(range.substr(dash + 1)));
  const char *steps = std::getenv("KOLVA_INCREMENTAL_STEPS");
  const int n = steps ? std::atoi(steps) : 25;
  int total = 0;
  for (uint32_t seed = first; seed <= last; ++seed) {
    const TIncrementalRun run = RunIncrementalBuilds(seed, n);
    total += int(run.Steps.size());
    EXPECT_EQ(run.Failure, "") << "seed " << seed;
    std::printf("seed %u: %d steps, %d clean builds succeeded, %d moves, %d with builds started together, %d copies, "
                "%d search path changes, %d with damaged objects%s\n",
                seed, int(run.Steps.size()), run.CleanSuccesses,
                StepsThat(run, "moved to the library folder") + StepsThat(run, "moved back to the project's folder"),
                StepsThat(run, "builds started together"), StepsThat(run, "copied (cp -a)"),
                StepsThat(run, "the search path"), StepsThat(run, " cut to ") + StepsThat(run, " emptied"),
                run.Failure.empty() ? "" : ", FAILED");
    std::fflush(stdout);
  }
  std::printf("%d steps\n", total);
}
