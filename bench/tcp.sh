#!/usr/bin/env bash
# Bulk TCP throughput over the stack image's TAP test device, or with FIRMWARE=1 through MAC port 0
# of the firmware image (its stack on eth0 behind the switch's host port, its address leased from
# dnsmasq on the TAP), in real time, as root:
#   firmware -> Linux: Linux asks the test servers' data source (port 1000) for BYTES
#   Linux -> firmware: Linux writes BYTES to the test servers' null sink (port 1001)
#   echo: Linux writes ECHO_BYTES (default 16 MiB) to the test servers' echo (port 7) and reads
#     them back at once, both directions loaded (the rate each way; a short echo says how much
#     came back)
#   Linux -> Linux: the same nc transfer between two namespaces over a veth pair
# each printed in Mbit/s, and again with the image (or the receiving Linux) on one host CPU and
# Linux's side on another, as a device and its peer are two machines; then, with CALLGRIND=1,
# host instructions per 1460-byte segment of each direction through the whole image (SoC model,
# wire, kernel, stack), counted by callgrind in one image per direction as the difference of a
# 20 MiB and a 4 MiB transfer, the median of PAIRS such pairs (default 5). HARNESS_KEEP=1 keeps
# the dumps (callgrind.<from|to>.N, one per transfer, the even ones the 20 MiB transfers) for
# callgrind_annotate; CALLGRIND_OPTS adds to callgrind's options (--dump-instr=yes for costs by
# instruction). The drop counters the image prints at exit (the stack's, eth0's and the switch's)
# follow the image's rows.
#   [FIRMWARE=1] [CALLGRIND=1] [PAIRS=n] [CALLGRIND_OPTS=...] [ECHO_BYTES=n] bench/tcp.sh [build-dir] [BYTES]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/system/harness.sh"
. "$here/far.sh"
. "$here/tcp-peer.sh"
build=${1:-build/release}
bytes=${2:-$((256 * 1024 * 1024))}
echo_bytes=${ECHO_BYTES:-$((16 * 1024 * 1024))}
if [ "${FIRMWARE:-0}" = 1 ]; then
    image="$build/vornet"
    image_args=(--wire 0=tap:tap0)
else
    image="$build/tests/system/vornet_stack_image"
    image_args=(--wire 0=tap:tap0 --ip "$ours/24" --gw "$linux" --services test-servers)
fi

# Seconds (with fractions) that a command takes.
seconds()
{
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
mbits() { echo "scale=1; $1 * 8 / $2 / 1000000" | bc; }
# Both directions, then both at once through the echo, printed with a label's suffix.
both_ways()
{
    local t start back
    t=$(seconds from_fw "$bytes")
    echo "firmware -> Linux$1: $(mbits "$bytes" "$t") Mbit/s ($bytes bytes in $t s)"
    t=$(seconds to_fw "$bytes")
    echo "Linux -> firmware$1: $(mbits "$bytes" "$t") Mbit/s ($bytes bytes in $t s)"
    start=$(date +%s%N)
    back=$(echo_fw "$echo_bytes")
    t=$(echo "scale=3; ($(date +%s%N) - $start) / 1000000000" | bc)
    if [ "${back:-0}" = "$echo_bytes" ]; then
        echo "echo, both ways at once$1: $(mbits "$echo_bytes" "$t") Mbit/s each way ($echo_bytes bytes in $t s)"
    else
        echo "echo, both ways at once$1: cut off, ${back:-0} of $echo_bytes bytes back after $t s"
    fi
}

harness_begin tcp-bench
harness_tap tap0 "$linux/24"
[ "${FIRMWARE:-0}" = 1 ] && harness_dnsmasq tap0 "$ours" "$ours"
harness_firmware "$image" "${image_args[@]}"
harness_wait_carrier tap0
ready 60
both_ways ""
# Then with the image on one host CPU and Linux's side on another, as a device and its peer are
# two machines: shared, the image waits behind Linux's reader at each window's ACK.
read -r image_cpu peer_cpu < <(pinned_cpus)
if [ -n "${peer_cpu:-}" ]; then
    taskset -a -p -c "$image_cpu" "$FIRMWARE_PID" >/dev/null
    peer_pin=(taskset -c "$peer_cpu")
    both_ways ", image and Linux on host CPUs $image_cpu and $peer_cpu"
    peer_pin=()
fi
harness_stop_firmware >/dev/null
# What the image counted as dropped, as it printed at exit.
grep -a 'drops:' "$HARNESS_WORK/firmware.log"

# Linux to Linux: a second namespace on the far end of a veth pair; beside the pinned image, also
# with the receiver and the sender on the same two CPUs.
far_namespace
# label, port, then the receiver's and the sender's pinning (taskset -c CPU, or nothing).
veth()
{
    local label=$1 port=$2 t
    read -r -a receiver <<< "$3"
    read -r -a sender <<< "$4"
    ip netns exec "$far" "${receiver[@]}" sh -c "nc -l -p $port >/dev/null" &
    HARNESS_PIDS+=($!)
    sleep 0.5
    t=$(seconds harness_try 600 "${sender[@]}" sh -c "head -c $bytes /dev/zero | nc -N 198.51.100.2 $port")
    echo "Linux -> Linux (veth)$label: $(mbits "$bytes" "$t") Mbit/s ($bytes bytes in $t s)"
}
veth "" 5009 "" ""
[ -z "${peer_cpu:-}" ] || veth ", on host CPUs $image_cpu and $peer_cpu" 5010 "taskset -c $image_cpu" "taskset -c $peer_cpu"

[ "${CALLGRIND:-0}" = 1 ] || exit 0
# Host instructions per segment of one direction, in one image under callgrind: after its
# start-up, pairs of a SMALL and a LARGE transfer, the counts dumped at the end of each; each
# pair's difference over the segments LARGE has more gives a figure (start-up, the connection's
# opening and closing, and the idle ticks while a dump is taken cancel out) and the median of
# the pairs is printed, with their spread. What still moves the figure is how many ACKs the
# receiver sends (a few thousand instructions each, one to between two and ten segments as the
# host's timing batches them): the median of the pairs' ACKs per 100 segments goes beside it,
# counted by Linux (segments it sends to the data source, segments it takes from the null sink).
small=$((4 * 1024 * 1024))
large=$((20 * 1024 * 1024))
pairs=${PAIRS:-5}
segments=$(( (large - small) / 1460 ))
dumped() { sed -n 's/^totals: \([0-9]*\)/\1/p' "$1"; }
# One of Linux's TCP counters in the harness's namespace (OutSegs, InSegs).
linux_tcp() { "${HARNESS_EXEC[@]}" awk -v name="$1" '/^Tcp:/ { if (!at) { for (i = 1; i <= NF; ++i) if ($i == name) at = i } else print $at }' /proc/net/snmp; }
counted()
{
    local direction=$1 out="$HARNESS_WORK/callgrind.$1" pid n=0 i figures=() acks=() counter before took=()
    counter=$([ "$direction" = from ] && echo OutSegs || echo InSegs)
    harness_spawn "$out.log" valgrind --tool=callgrind --compress-strings=no ${CALLGRIND_OPTS:-} --callgrind-out-file="$out" "$image" --time real \
        "${image_args[@]}"
    FIRMWARE_PID=${HARNESS_PIDS[-1]}
    pid=$FIRMWARE_PID
    harness_wait_carrier tap0
    ready 300
    dump() { n=$((n + 1)); callgrind_control -d "$pid" >/dev/null 2>&1 && [ -s "$out.$n" ]; }
    dump || return 1
    for i in $(seq "$pairs"); do
        for bytes in "$small" "$large"; do
            before=$(linux_tcp "$counter")
            if [ "$direction" = from ]; then from_fw "$bytes" >/dev/null; else to_fw "$bytes" >/dev/null; fi
            dump || return 1
            took+=($(( $(linux_tcp "$counter") - before )))
        done
        figures+=($(( ($(dumped "$out.$n") - $(dumped "$out.$((n - 1))")) / segments )))
        acks+=($(( (took[-1] - took[-2]) * 100 / segments )))
    done
    harness_stop_firmware >/dev/null 2>&1
    printf '%s\n' "${figures[@]}" | sort -n | tr '\n' ' '
    echo
    printf '%s\n' "${acks[@]}" | sort -n | tr '\n' ' '
}
for direction in from to; do
    { read -r -a sorted; read -r -a acks; } < <(counted "$direction")
    [ "${#sorted[@]}" = "$pairs" ] || harness_fail "callgrind did not dump the $direction transfers' counts"
    label=$([ "$direction" = from ] && echo "firmware -> Linux" || echo "Linux -> firmware")
    echo "$label: ${sorted[$((pairs / 2))]} host instructions per 1460-byte segment" \
        "(median of $pairs; ${sorted[0]} to ${sorted[-1]}; ${acks[$((pairs / 2))]} ACKs per 100 segments," \
        "${acks[0]} to ${acks[-1]})"
done
