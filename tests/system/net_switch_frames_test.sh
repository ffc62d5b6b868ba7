#!/usr/bin/env bash
# Frames across the switch as the firmware's own configuration opens it: the eth0 test image
# brings eth0 up, so the switch manager opens the switch with the application's open
# configuration and VLAN plan, MAC port 0 on TAP swp1 and MAC port 2 on TAP swp3 in a namespace of
# the test's own, in real time. Untagged frames from swp1 and swp3 travel in their ports' VLANs,
# which have every port as member and tag none on egress: a broadcast from swp1 comes out on swp3
# untagged, and unicasts to the addresses the switch learnt go across both ways
# (tests/system/switch_peer.py).
#   net_switch_frames_test.sh IMAGE [IMAGE-ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1
shift

harness_open net-switch-frames --need python3 --tap swp1 198.51.100.1/24 --tap swp3 198.51.100.3/24 \
    --image "$image" --wire 0=tap:swp1 --wire 2=tap:swp3 "$@"
harness_step 20 "frames cross the switch between swp1 and swp3" python3 "$here/switch_peer.py" swp1 swp3
harness_stop_firmware
harness_log "PASS"
