#!/usr/bin/env bash
# Runs one fuzz target: `seeds` replays every input of its seed corpus once; `run` fuzzes from
# the seeds for VORNET_FUZZ_SECONDS (default 30), adding what it finds to a work corpus in the
# build tree (never to the seeds). VORNET_FUZZ_SEED fixes libFuzzer's random seed (0, the
# default, draws one), so that a failure of a short run repeats when the run is repeated. Crashes, time-outs and leaks fail, with the input written
# under the build tree's artifacts/ (libFuzzer prints its path and, when small, its bytes).
# Usage: run.sh TARGET SEED_DIR WORK_DIR seeds|run
set -euo pipefail
target=$1 seeds=$2 work=$3 what=$4
mkdir -p "$work/corpus" "$work/artifacts"
common=(-artifact_prefix="$work/artifacts/" -timeout=10 -max_len=1024 -print_final_stats=1)
case $what in
seeds)
    shopt -s nullglob
    inputs=("$seeds"/*)
    [ ${#inputs[@]} -gt 0 ] || { echo "run.sh: no seeds in $seeds" >&2; exit 1; }
    exec "$target" "${common[@]}" "${inputs[@]}"
    ;;
run)
    exec "$target" "${common[@]}" -max_total_time="${VORNET_FUZZ_SECONDS:-30}" \
        -seed="${VORNET_FUZZ_SEED:-0}" "$work/corpus" "$seeds"
    ;;
*)
    echo "run.sh: say seeds or run, not '$what'" >&2
    exit 2
    ;;
esac
