#!/usr/bin/env bash
# Firmware -> Linux bulk TCP through MAC port 0 of the firmware image, with a capture of the
# first packets' headers on tap0, Linux's socket state (ss -ti) sampled during the transfer and
# the share of host CPU time the image took during it.
#   [PCAP=1] [STRACE=1] bench/tcp-probe.sh [build-dir] [BYTES]   (root; what it takes stays in OUT)
# PCAP=1 also has the image capture MAC port 0 (host-clock stamps, beside the tap0 capture);
# STRACE=1 traces the image's host I/O and waits for 0.3 s (which slows it).
# SCHED=1 records the host scheduler's switches and wake-ups (perf) for 0.5 s; PIN="A B" pins
# the image to host CPU A and Linux's reader to CPU B.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/system/harness.sh"
. "$here/tcp-peer.sh"
build=${1:-build/release}
bytes=${2:-$((64 * 1024 * 1024))}
out=${OUT:-/tmp/tcp-probe}
mkdir -p "$out"
harness_begin tcp-probe
harness_tap tap0 "$linux/24"
harness_dnsmasq tap0 "$ours" "$ours"
harness_firmware "$build/vornet" --wire 0=tap:tap0 ${PCAP:+--pcap 0=$out/port0.pcap}
harness_wait_carrier tap0
ready 60
"${HARNESS_EXEC[@]}" tshark -i tap0 -s 96 -c "${FRAMES:-60000}" -w "$out/from.pcap" -f "tcp port 1000" >/dev/null 2>&1 &
HARNESS_PIDS+=($!)
sleep 2
( for i in $(seq 40); do "${HARNESS_EXEC[@]}" ss -tin "dport = :1000" ; sleep 0.25; done ) > "$out/ss.txt" 2>&1 &
sampler=$!
fwpid=$FIRMWARE_PID
# PIN="A B": the image's process on host CPU A, Linux's reader (nc, head, wc) on CPU B.
if [ -n "${PIN:-}" ]; then
    set -- $PIN
    taskset -a -p -c "$1" "$fwpid" >/dev/null
    peer_pin=(taskset -c "$2")
fi
# SCHED=1: when the image's process sleeps and wakes on the host, for 0.5 s mid-transfer.
if [ -n "${SCHED:-}" ]; then
    ( python3 -c "import time; print(time.time() - time.monotonic())" > "$out/clock-offset"; perf record -q -k mono -e sched:sched_switch -e sched:sched_wakeup -a -o "$out/sched.data" -- sleep 0.5 ) >/dev/null 2>&1 &
    scheduling=$!
fi
# STRACE=1: the image's host I/O and waits for a moment in the middle of the transfer.
if [ -n "${STRACE:-}" ]; then
    ( sleep 0.3; timeout -s INT 0.3 strace -p "$fwpid" -tt -T -e trace=ppoll,read,write,readv,writev -o "$out/strace.txt" ) &
    tracer=$!
fi
cpu() { awk '{ print $14 + $15 }' /proc/$fwpid/stat; }
c0=$(cpu); start=$(date +%s%N)
from_fw "$bytes"
end=$(date +%s%N); c1=$(cpu)
echo "firmware -> Linux: $(echo "scale=1; $bytes * 8000 / ($end - $start)" | bc) Mbit/s;" \
    "the image's process on a host CPU $(( (c1 - c0) * 10000000 * 100 / (end - start) ))% of the time"
wait $sampler
[ -z "${STRACE:-}" ] || wait $tracer
[ -z "${SCHED:-}" ] || wait $scheduling
sleep 1
