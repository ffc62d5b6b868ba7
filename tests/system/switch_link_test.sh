#!/usr/bin/env bash
# Port links of the switch driver against Linux peers: the switch test image opens the driver
# as the switch manager does (--driver), with MAC port 0 on TAP swp1 and MAC port 2 on TAP swp3.
# Each port's link comes up through its PHY and the periodic tick once the firmware holds the
# TAP; taking swp1 down pulls MAC port 0's cable, so its link goes down, and bringing it up
# again brings the link back. Frames then still cross the switch between the two TAPs
# (tests/system/switch_peer.py).
#   switch_link_test.sh SWITCH-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

harness_open switch-link --need python3 --tap swp1 198.51.100.1/24 --tap swp3 198.51.100.3/24 \
    --image "$image" --wire 0=tap:swp1 --wire 2=tap:swp3 --driver

# Until the firmware's log holds LINE COUNT times, at most 10 s.
wait_lines()
{
    local line=$1 count=$2
    for _ in $(seq 100); do
        [ "$(grep -cx "$line" "$HARNESS_WORK/firmware.log")" -ge "$count" ] && return 0
        kill -0 "$FIRMWARE_PID" 2>/dev/null || harness_fail "the firmware ended waiting for '$line'"
        sleep 0.1
    done
    harness_fail "expected '$line' $count time(s) in the firmware's output within 10 s"
}

harness_log "step: both port links come up"
wait_lines "port 0 link up" 1
wait_lines "port 2 link up" 1
harness_log "step: swp1 down takes MAC port 0's link down"
ip -n "$HARNESS_NS" link set swp1 down || harness_fail "cannot take swp1 down"
wait_lines "port 0 link down" 1
harness_log "step: swp1 up brings it back"
ip -n "$HARNESS_NS" link set swp1 up || harness_fail "cannot bring swp1 up"
wait_lines "port 0 link up" 2
grep -q "port 2 link down" "$HARNESS_WORK/firmware.log" && harness_fail "MAC port 2's link went down"
harness_step 20 "frames cross the switch between swp1 and swp3" python3 "$HARNESS_DIR/switch_peer.py" swp1 swp3
harness_stop_firmware
harness_log "PASS"
