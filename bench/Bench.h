// Registration of the benchmarks that run inside a booted kernel.
#pragma once

#include <benchmark/benchmark.h>

// Each benchmark also runs at two fixed iteration counts, so that bench/callgrind.sh can take
// the difference of two whole-program instruction counts as the cost of the iterations alone.
#define VORNET_BENCHMARK(fn)                                                   \
    BENCHMARK(fn);                                                             \
    BENCHMARK(fn)->Name("fixed1/" #fn)->Iterations(VORNET_BENCH_FIXED_ITERS);  \
    BENCHMARK(fn)->Name("fixed2/" #fn)->Iterations(2 * VORNET_BENCH_FIXED_ITERS)

constexpr int VORNET_BENCH_FIXED_ITERS = 1 << 16;
