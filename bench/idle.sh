#!/usr/bin/env bash
# The firmware image idle in fast time: host instructions per 1 ms tick, counted by callgrind
# (the difference of a 20 s and a 10 s run, over the 10,000 ticks between them), and how many
# virtual seconds pass per host second in a 600 s run. Usage: bench/idle.sh [build-dir]
set -euo pipefail
bin="${1:-build/release}/vornet"
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" --time fast \
        --stop-after "$1" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ten=$(count 10)
twenty=$(count 20)
echo "idle tick (image): $(( (twenty - ten) / 10000 )) instructions per 1 ms tick"
start=$(date +%s%N)
"$bin" --time fast --stop-after 600 >/dev/null
end=$(date +%s%N)
echo "fast time, idle image: $(( 600 * 1000000000 / (end - start) ))x real"
