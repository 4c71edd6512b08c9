// The cost of building the application context alone (compiled data, no file read).
#include <benchmark/benchmark.h>

#include "startup/create_context.hpp"

static void BM_CreateContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = startup::create_context({});
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_CreateContext);

BENCHMARK_MAIN();
