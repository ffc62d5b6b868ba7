#!/usr/bin/env bash
# Frames across the virtual SoC's 9-port switch between two Linux peers: MAC port 0 on TAP swp1
# and MAC port 2 on TAP swp3 in a namespace of the test's own, in real time, with the switch set
# up for plain forwarding by its test image (tests/system/switchimage). A broadcast from swp1
# comes out on swp3 once the ports' PHYs have linked; then unicasts to the addresses the switch
# learnt go across both ways (tests/system/switch_peer.py), and tshark finds them in the capture
# of MAC port 2's wire.
#   switch_frames_test.sh SWITCH-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

harness_open switch-frames --need python3 tshark --tap swp1 198.51.100.1/24 --tap swp3 198.51.100.3/24 \
    --capture 2 --image "$image" --wire 0=tap:swp1 --wire 2=tap:swp3
harness_step 20 "frames cross the switch between swp1 and swp3" python3 "$HARNESS_DIR/switch_peer.py" swp1 swp3
harness_stop_firmware
harness_log "step: tshark finds the frames on MAC port 2's wire"
seen=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "eth.type == 0x88b5" 2>/dev/null | wc -l)
[ "$seen" -ge 2 ] || harness_fail "expected the broadcast and the unicast to swp3 in port 2's capture, saw $seen"
harness_log "PASS"
