#!/usr/bin/env bash
# Frames across the switch driver's QSGMII ports between Linux peers: the switch test image
# opens the driver (--driver) with MAC port 1 (the quad PHY's main lane) on TAP swp2 and MAC
# port 4 (a sub-port) on TAP swp5. Each port links through the QSGMII path of the virtual SoC
# (SerDes lane, SGMII wrapper negotiation, quad PHY) once the firmware holds the TAP; then frames
# cross the switch between the two TAPs (tests/system/switch_peer.py).
#   switch_qsgmii_test.sh SWITCH-IMAGE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

harness_begin switch-qsgmii
harness_need python3
harness_tap swp2 198.51.100.2/24
harness_tap swp5 198.51.100.5/24
harness_firmware "$image" --wire 1=tap:swp2 --wire 4=tap:swp5 --driver
harness_wait_carrier swp2
harness_wait_carrier swp5

# Until the firmware's log holds LINE, at most 10 s.
wait_line()
{
    local line=$1
    for _ in $(seq 100); do
        grep -qx "$line" "$HARNESS_WORK/firmware.log" && return 0
        kill -0 "$FIRMWARE_PID" 2>/dev/null || harness_fail "the firmware ended waiting for '$line'"
        sleep 0.1
    done
    harness_fail "expected '$line' in the firmware's output within 10 s"
}

harness_log "step: both QSGMII port links come up"
wait_line "port 1 link up"
wait_line "port 4 link up"
harness_step 20 "frames cross the switch between swp2 and swp5" python3 "$here/switch_peer.py" swp2 swp5
harness_stop_firmware
harness_log "PASS"
