#!/usr/bin/env bash
# The firmware image boots, runs main (whose start banner appears on the console UART, on
# standard output) and leaves through its orderly exit path, which flushes the trace ring to the
# host channel, with the expected status.
#   boot_and_stop.sh IMAGE time-limit   --stop-after 1 in fast time: status 0
#   boot_and_stop.sh IMAGE sigint       real time, Ctrl-C after half a second: status 130
. "$(dirname "$0")/harness.sh"
image=$1
scenario=$2
harness_open boot-and-stop --local
out=$HARNESS_WORK/out

case "$scenario" in
time-limit)
    "$image" --time fast --stop-after 1 >"$out" 2>&1
    status=$? expected=0
    ;;
sigint)
    # The time limit only guards against a signal that came too early to be taken: the run then
    # ends with status 0 and the test fails instead of hanging.
    "$image" --time real --stop-after 60 >"$out" 2>&1 &
    pid=$!
    sleep 0.5
    kill -INT "$pid"
    wait "$pid"
    status=$? expected=130
    ;;
*)
    echo "unknown scenario '$scenario'"
    exit 2
    ;;
esac

if [ "$status" -ne "$expected" ]; then
    echo "$scenario: expected status $expected, got $status"
    cat "$out"
    exit 1
fi
grep -q "ANVL Ethernet Firmware Demo" "$out" || { echo "$scenario: no banner on the console:"; cat "$out"; exit 1; }
