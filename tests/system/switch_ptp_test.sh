#!/usr/bin/env bash
# PTP frames from Linux's ptp4l make time-sync events on the virtual SoC's switch: ptp4l runs as
# master over Ethernet (-2, software timestamps) on TAP swp1, which is MAC port 0 of the switch
# test image (tests/system/switchimage), which prints each receive event. Two runs: the image's
# register set-up files the port's PTP event messages with the time-sync block directly; with
# --driver the switch driver alone does it (the MAC port's ENABLE_ORLO_EVENT command, the
# driver's event drain into its receive ring, found again with LOOKUP_EVENT). In each run the
# Sync messages tshark finds on port 0's wire are the ones filed: receive events (type 4) of
# message 0 on switch port 1, with their sequence ids.
#   switch_ptp_test.sh SWITCH-IMAGE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

harness_begin switch-ptp
harness_need ptp4l tshark
harness_tap swp1 198.51.100.1/24

events() { grep -o "time-sync event: type 4 message 0 sequence [0-9]* port 1 domain 0" "$HARNESS_WORK/firmware.log"; }

# One run of the image with ARGS: at least three Sync receive events, each in the capture.
run()
{
    local name=$1
    shift
    local capture="$HARNESS_WORK/port0-$name.pcap"
    harness_log "step: $name"
    harness_firmware "$image" --wire 0=tap:swp1 --pcap "0=$capture" "$@"
    harness_wait_carrier swp1
    harness_spawn "$HARNESS_WORK/ptp4l-$name.log" ptp4l -2 -S -m -i swp1 --announceReceiptTimeout=2 \
        --logAnnounceInterval=-2 --logSyncInterval=-2
    local ptp4l=${HARNESS_PIDS[-1]}
    for _ in $(seq 150); do
        [ "$(events | wc -l)" -ge 3 ] && break
        sleep 0.2
    done
    [ "$(events | wc -l)" -ge 3 ] ||
        harness_fail "$name: fewer than three Sync receive events (ptp4l: $(tail -n 3 "$HARNESS_WORK/ptp4l-$name.log"))"
    kill "$ptp4l" 2>/dev/null
    wait "$ptp4l" 2>/dev/null
    harness_stop_firmware
    local seen seq
    seen=$(timeout 20 tshark -n -r "$capture" -Y "ptp.v2.messagetype == 0x0" -T fields -e ptp.v2.sequenceid \
           2>/dev/null | sort -u)
    for seq in $(events | awk '{print $8}'); do
        echo "$seen" | grep -qx "$seq" || harness_fail "$name: Sync $seq was filed but is not in port 0's capture"
    done
}

run registers
run driver --driver
harness_log "PASS"
