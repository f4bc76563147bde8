// GpsimRandomLockStep16 / GpsimRandomLockStep18: the simulators beside gpsim,
// one instruction at a time, on the random tester's compiled programs
// (RandomProgram.h: every kind of code it generates, interrupts and timer
// reads included), for PIC16F877A and PIC18F452. Every register either side
// writes is compared after every instruction, the whole RAM every 2,000
// steps and at the end; the only differences allowed are the harness's
// listed ones. The seeds are split into shards, each its own test. A
// program that does not build (too big for the device, or a fault of the
// compiler that the random tester's own checks report) is passed over.
//
// GpsimRandomInterruptLockStep16 / 18: programs with an interrupt routine,
// whose timer 0 interrupt is raised besides at random instructions, in
// gpsim and in the simulator alike: gpsim takes it where the program has it
// enabled and the simulator jumps to the interrupt there (PIC18: the
// routine ends in RETFIE FAST and keeps no W of its own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "E2eSupport.h"
#include "GpsimLockStep.h"
#include "RandomProgram.h"
#include "RandomProgramCheck.h"

namespace {

// A shard compares the first Count programs that build among the seeds
// from FirstSeed on (at most Span seeds).
struct TRandomShard {
  const char *Device;
  uint64_t FirstSeed;
  int Count;
  // Programs with an interrupt routine only, its interrupt raised at
  // random instructions.
  bool Raise = false;
};
// A whole run compares 2 programs a shard (24 a device), so that the
// test suite keeps its time; KOLVA_LOCKSTEP_PROGRAMS=25 compares 25 a shard,
// 300 a device, as a campaign does.
constexpr int ShardSpan = 100;
constexpr int Shards = 12;

int ShardPrograms() {
  const char *text = std::getenv("KOLVA_LOCKSTEP_PROGRAMS");
  const int n = text ? std::atoi(text) : 2;
  return n < 1 ? 2 : n > 25 ? 25 : n;
}

void PrintTo(const TRandomShard &Shard, std::ostream *Out) {
  *Out << Shard.Device << ": " << Shard.Count << " programs from seed " << Shard.FirstSeed;
}

std::vector<TRandomShard> RandomShards(const char *Device, uint64_t FirstSeed, bool Raise = false) {
  std::vector<TRandomShard> shards;
  for (int i = 0; i < Shards; ++i)
    shards.push_back({Device, FirstSeed + uint64_t(i * ShardSpan), ShardPrograms(), Raise});
  return shards;
}

// The steps before which timer 0's interrupt is raised: one every 100 to
// 800 steps, from the program's seed.
std::vector<long> RaiseSteps(uint64_t Seed, long MaxSteps) {
  std::mt19937_64 random(Seed * 7919 + 17);
  std::vector<long> steps;
  for (long k = 100 + long(random() % 400); k < MaxSteps; k += 100 + long(random() % 700)) steps.push_back(k);
  return steps;
}

void RunShard(const TRandomShard &Shard) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  const randomprog::TDevice *device = randomprog::FindDevice(Shard.Device);
  ASSERT_NE(device, nullptr);
  TTempDir dir;
  int compared = 0;
  for (uint64_t seed = Shard.FirstSeed; seed < Shard.FirstSeed + ShardSpan && compared < Shard.Count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const randomprog::TProgram generated = randomprog::Generate(seed);
    if (Shard.Raise && !generated.HasIsr) continue;
    // The program and its unit, each seed in a folder of its own.
    const std::string folder = "s" + std::to_string(seed);
    const TE2eBuild build = BuildFiles(dir, Shard.Device, 8, randomprog::SourceFiles(generated, *device, false, folder),
                                       folder + "/randprog.zeul");
    // A program that does not build is the random tester's finding (a
    // program too big for the device, or a fault of the compiler that
    // GpsimRandomPrograms and kolva-randprog report): it is not run here.
    if (build.Status != 0) {
      std::cout << "seed " << seed << " on " << Shard.Device << " does not build: "
                << randomprog::FirstError(build.Output) << "\n";
      continue;
    }
    TLockStepProgram program;
    program.Name = "seed " + std::to_string(seed);
    program.Device = Shard.Device;
    program.HexFile = build.HexFile;
    program.DbgFile = build.DbgFile;
    program.MaxSteps = 60000;
    if (Shard.Raise) program.RaiseTimer0At = RaiseSteps(seed, program.MaxSteps);
    const TLockStepReport report = RunLockStep(program);
    std::string seen;
    for (const auto &[name, count] : report.Differences) seen += "  " + name + ": " + std::to_string(count) + "\n";
    if (std::getenv("KOLVA_LOCKSTEP_REPORT"))
      std::cout << program.Name << " on " << program.Device << ": " << report.Steps << " steps, ended by "
                << report.End << ", " << report.Raised << " interrupts raised\n" << seen;
    ASSERT_TRUE(report.Passed) << report.Failure << "\nexpected differences met:\n" << seen;
    EXPECT_GT(report.Dumps, 0);
    if (Shard.Raise) {
      EXPECT_GT(report.Raised, 0);
      EXPECT_GT(report.Differences.count("interrupts"), 0u) << "no interrupt taken";
    }
    ++compared;
  }
  EXPECT_EQ(compared, Shard.Count) << "too few programs of the seeds build";
}

std::string ShardName(const ::testing::TestParamInfo<TRandomShard> &Info) {
  return "From" + std::to_string(Info.param.FirstSeed);
}

class GpsimRandomLockStep16 : public ::testing::TestWithParam<TRandomShard> {};
class GpsimRandomLockStep18 : public ::testing::TestWithParam<TRandomShard> {};
class GpsimRandomInterruptLockStep16 : public ::testing::TestWithParam<TRandomShard> {};
class GpsimRandomInterruptLockStep18 : public ::testing::TestWithParam<TRandomShard> {};

TEST_P(GpsimRandomLockStep16, AgreesWithGpsim) { RunShard(GetParam()); }
TEST_P(GpsimRandomLockStep18, AgreesWithGpsim) { RunShard(GetParam()); }
TEST_P(GpsimRandomInterruptLockStep16, AgreesWithGpsim) { RunShard(GetParam()); }
TEST_P(GpsimRandomInterruptLockStep18, AgreesWithGpsim) { RunShard(GetParam()); }

// One instantiation per shard: each is its own CTest test, so the shards run
// side by side.
#define KOLVA_RANDOM_SHARD(N)                                                                                  \
  INSTANTIATE_TEST_SUITE_P(Shard##N, GpsimRandomLockStep16,                                                   \
                           ::testing::Values(RandomShards("P16F877A", 1000)[N]), ShardName);                 \
  INSTANTIATE_TEST_SUITE_P(Shard##N, GpsimRandomLockStep18,                                                   \
                           ::testing::Values(RandomShards("P18F452", 2000)[N]), ShardName)
KOLVA_RANDOM_SHARD(0);
KOLVA_RANDOM_SHARD(1);
KOLVA_RANDOM_SHARD(2);
KOLVA_RANDOM_SHARD(3);
KOLVA_RANDOM_SHARD(4);
KOLVA_RANDOM_SHARD(5);
KOLVA_RANDOM_SHARD(6);
KOLVA_RANDOM_SHARD(7);
KOLVA_RANDOM_SHARD(8);
KOLVA_RANDOM_SHARD(9);
KOLVA_RANDOM_SHARD(10);
KOLVA_RANDOM_SHARD(11);

// Four shards a family: the programs with an interrupt routine among the
// seeds from 5000 on.
#define KOLVA_INTERRUPT_SHARD(N)                                                                               \
  INSTANTIATE_TEST_SUITE_P(Shard##N, GpsimRandomInterruptLockStep16,                                          \
                           ::testing::Values(RandomShards("P16F877A", 5000, true)[N]), ShardName);           \
  INSTANTIATE_TEST_SUITE_P(Shard##N, GpsimRandomInterruptLockStep18,                                          \
                           ::testing::Values(RandomShards("P18F452", 6000, true)[N]), ShardName)
KOLVA_INTERRUPT_SHARD(0);
KOLVA_INTERRUPT_SHARD(1);
KOLVA_INTERRUPT_SHARD(2);
KOLVA_INTERRUPT_SHARD(3);

}  // namespace
