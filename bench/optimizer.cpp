// Optimiser speed: one generated routine of front-end-like MIR (expressions
// through temporaries, library calls, calls, jumps, loops, pointers,
// long-lived temporaries) of 2,000 and of 20,000 instructions, optimised
// from scratch each iteration (building the routine is not timed). The
// counter "per_instruction" is the time per input instruction, so the two
// sizes compare directly: near-equal values mean linear scaling.
#include <benchmark/benchmark.h>

#include "tests/codegen/MirGenerator.h"

static void BM_OptimizeRoutine(benchmark::State &state) {
  const int size = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<TMirBuilder>();
    TMirGenerator gen(*b, 7);
    gen.Generate(size);
    Toptimizer opt;
    opt.TargetIsPic16 = 1;
    state.ResumeTiming();
    opt.Run(b->Mir);
    benchmark::DoNotOptimize(b->Mir.Count());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * size);
  state.counters["instructions"] = size;
  state.counters["per_instruction"] =
      benchmark::Counter(double(state.iterations()) * size, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OptimizeRoutine)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
