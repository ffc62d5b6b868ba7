#!/usr/bin/env bash
# A long run of the firmware image in fast time with flat memory: MAC port 0's wire ends in the
# scripted peer inside the virtual SoC (--wire 0=soak), which leases the firmware its address,
# pings it every virtual second and, every virtual minute, opens a TCP connection to the test
# servers' data source (port 1000) or null sink (port 1001) in turn. Its traffic is paced by
# virtual time, which a host peer could not follow. Prints the process's resident memory and the
# peer's counters each virtual hour, then at the end the peer's last line and the drops the
# image reports at exit (wires and switch; none printed means none counted), the stack's drop
# counters the firmware prints at exit (on its host channel) and the wall time.
#   bench/soak.sh [build-dir] [HOURS]     (default 2 virtual hours; the full run is 24)
set -eu
build=${1:-build/release}
hours=${2:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
status=0
"$build/vornet" --time fast --wire 0=soak --stop-after $((hours * 3600)) \
    --console "$work/console" --host-channel "$work/host" 2>&1 >/dev/null | tee "$work/err" || status=$?
echo
echo "exit status $status after $(($(date +%s) - start)) s of wall time"
grep -q "^vornet: .*drops" "$work/err" || echo "no drops reported by the wires or the switch"
grep "^stack drops: " "$work/host" || echo "the firmware printed no stack drop counters at exit"
grep -q "IP address I/F 1:" "$work/console" || { echo "the firmware never reported its address"; exit 1; }
exit "$status"
