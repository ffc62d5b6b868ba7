#!/usr/bin/env bash
# PTP frames from Linux's ptp4l make time-sync events on the virtual SoC's switch: ptp4l runs as
# master over Ethernet (-2, software timestamps) on TAP swp1, which is MAC port 0 of the switch
# test image (tests/system/switchimage), whose port files received PTP event messages with the
# time-sync block and prints each event. The Sync messages tshark finds on port 0's wire are
# the ones the block filed: receive events (type 4) of message 0 on switch port 1, with their
# sequence ids.
#   switch_ptp_test.sh SWITCH-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

harness_open switch-ptp --need ptp4l tshark --tap swp1 198.51.100.1/24 --capture 0 \
    --image "$image" --wire 0=tap:swp1
harness_spawn "$HARNESS_WORK/ptp4l.log" ptp4l -2 -S -m -i swp1 --announceReceiptTimeout=2 \
    --logAnnounceInterval=-2 --logSyncInterval=-2
events() { grep -o "time-sync event: type 4 message 0 sequence [0-9]* port 1 domain 0" "$HARNESS_WORK/firmware.log"; }
for _ in $(seq 100); do
    [ "$(events | wc -l)" -ge 3 ] && break
    sleep 0.2
done
[ "$(events | wc -l)" -ge 3 ] || harness_fail "fewer than three Sync receive events (ptp4l: $(tail -n 3 "$HARNESS_WORK/ptp4l.log"))"
harness_stop_firmware
harness_log "step: every filed Sync is one tshark finds on port 0's wire"
seen=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "ptp.v2.messagetype == 0x0" -T fields -e ptp.v2.sequenceid 2>/dev/null |
       sort -u)
for seq in $(events | awk '{print $8}'); do
    echo "$seen" | grep -qx "$seq" || harness_fail "Sync $seq was filed but is not in port 0's capture"
done
harness_log "PASS"
