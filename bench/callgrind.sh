#!/usr/bin/env bash
# Host instructions per iteration of each kernel benchmark, counted by callgrind: the
# difference between a run of 2N and a run of N iterations, divided by N, so start-up and
# harness costs cancel out. Usage: bench/callgrind.sh [build-dir] [benchmark-name-regex]
set -euo pipefail
build=${1:-build/release}
pattern=${2:-.}
bin="$build/bench/${BENCH:-kernel_bench}"
iters=65536
names=$("$bin" --time fast --benchmark_list_tests | grep '^fixed1/' | sed 's#^fixed1/##; s#/.*##' | grep -E "$pattern")
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" --time fast \
        --benchmark_filter="^$1/" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for n in $names; do
    one=$(count "fixed1/$n")
    two=$(count "fixed2/$n")
    echo "$n: $(( (two - one) / iters )) instructions per iteration"
done
