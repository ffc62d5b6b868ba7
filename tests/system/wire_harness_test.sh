#!/usr/bin/env bash
# The harness itself, before the firmware has a network stack: the firmware's port 0 on a TAP
# in the harness's namespace, with Linux's peers beside it.
#   wire_harness_test.sh IMAGE capture    Linux's frames (ARP for the firmware's address, an
#                                         ICMP echo) reach the port's capture, in order, and
#                                         the capture opens in tshark
#   wire_harness_test.sh IMAGE teardown   a test that fails half-way (a step that runs out of
#                                         time) leaves no namespace and no process behind
set -u
here=$(cd "$(dirname "$0")" && pwd)   # sourced by each scenario: the teardown's runs in a child
image=$1
scenario=$2

capture()
{
    . "$here/harness.sh"
    harness_open capture --tap vn0 192.0.2.1/24 2001:db8::1/64 --capture 0 \
        --image "$image" --stop-after 60 --wire 0=tap:vn0
    local pcap=$HARNESS_CAPTURE
    mkdir -p "$HARNESS_WORK/tftp"
    harness_dnsmasq vn0 192.0.2.100 192.0.2.150
    harness_tftpd 192.0.2.1 "$HARNESS_WORK/tftp"
    harness_radvd vn0 2001:db8::/64
    sleep 0.5
    harness_peers_alive

    # Nothing answers yet: each of these only has to put its frames on the wire.
    harness_try 5 arping -c 2 -w 3 -i vn0 192.0.2.2 >/dev/null
    harness_step 5 "static neighbour" ip neigh replace 192.0.2.2 lladdr 02:00:00:00:00:02 dev vn0
    harness_try 5 ping -c 1 -W 1 192.0.2.2 >/dev/null
    sleep 0.3
    harness_stop_firmware
    [ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the firmware ended with $FIRMWARE_STATUS, not 130"

    local fields
    fields=$(harness_try 20 tshark -r "$pcap" -T fields -e frame.time_epoch -e _ws.col.Protocol \
        -e _ws.col.Info 2>/dev/null) || harness_fail "tshark cannot read the capture"
    echo "$fields" | awk -F'\t' '{ print "  " $2 "\t" $3 }'
    echo "$fields" | grep -q $'\tARP\tWho has 192.0.2.2? Tell 192.0.2.1' ||
        harness_fail "no ARP request for the firmware's address in the capture"
    echo "$fields" | grep -q $'\tICMP\tEcho (ping) request' ||
        harness_fail "no ICMP echo request in the capture"
    # The ARP requests come before the echo request, and the timestamps never go back.
    local firstArp firstPing
    firstArp=$(echo "$fields" | grep -n $'\tARP\t' | head -1 | cut -d: -f1)
    firstPing=$(echo "$fields" | grep -n $'\tICMP\t' | head -1 | cut -d: -f1)
    [ "$firstArp" -lt "$firstPing" ] || harness_fail "the ARP request is not before the echo request"
    echo "$fields" | awk -F'\t' 'NR > 1 && $1 < last { exit 1 } { last = $1 }' ||
        harness_fail "the capture's timestamps go back"
    harness_log "pass"
}

# The failing test runs as a child; what it started is named in a file for the check after.
teardown()
{
    local record
    record=$(mktemp)
    (
        . "$here/harness.sh"
        harness_open teardown --tap vn0 192.0.2.1/24 --image "$image" --stop-after 60 --wire 0=tap:vn0
        harness_dnsmasq vn0 192.0.2.100 192.0.2.150
        echo "$HARNESS_NS $HARNESS_WORK ${HARNESS_PIDS[*]}" >"$record"
        harness_step 1 "a step that runs out of time" sleep 30
        harness_log "not reached"
    )
    local status=$?
    read -r ns work pids <"$record" || true
    rm -f "$record"
    [ "$status" -ne 77 ] || exit 77   # skipped: not root
    [ "$status" -ne 0 ] || { echo "teardown: the failing test passed"; exit 1; }
    [ -n "${ns:-}" ] || { echo "teardown: the failing test never started"; exit 1; }
    if ip netns list | grep -qw "$ns"; then
        echo "teardown: namespace $ns is still there"
        ip netns del "$ns"
        exit 1
    fi
    [ ! -e "$work" ] || { echo "teardown: $work is still there"; exit 1; }
    for pid in $pids; do
        if kill -0 "$pid" 2>/dev/null; then
            echo "teardown: process $pid is still running"
            exit 1
        fi
    done
    echo "teardown: namespace, scratch directory and processes ($pids) are gone"
}

case "$scenario" in
capture) capture ;;
teardown) teardown ;;
*) echo "unknown scenario '$scenario'"; exit 2 ;;
esac
