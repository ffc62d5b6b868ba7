#!/usr/bin/env bash
# The JSON configuration server of the firmware image, MAC port 0 on a TAP in a namespace of the
# test's own, the address from dnsmasq: json_client.py checks the framing (a frame in three
# writes, two in one, a client that closes mid-frame), the "No cmd" table, the commands (version,
# VLAN and multicast entries, statistics after the traffic), hostile requests and clients that
# send no whole frame in time (nothing, part of one, or one a byte at a time); then the console's
# reboot restarts the stack, and the server answers again, having said once that its listener went.
#   json_server_test.sh FIRMWARE-IMAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

linux=192.0.2.1
ours=192.0.2.2
password='Vornet-Json-Console-1'
lost='fdPoll() failed with POLLNVAL'

harness_open json-server --need python3 ping dnsmasq --tap tap0 "$linux/24" \
    --image "$image" --wire 0=tap:tap0 --console-password "$password"
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"
harness_step 30 "the console announces the address" \
    sh -c "until grep -q 'ANVL DREB application, IP address I/F 1: $ours' '$HARNESS_WORK/firmware.log'; do sleep 0.3; done"
harness_step 120 "the JSON server answers as it should" python3 "$here/json_client.py" "$ours" 5555
harness_step 90 "after the console's reboot the JSON server answers again" \
    python3 "$here/json_client.py" "$ours" 5555 reboot "$password"
sleep 2
times=$(grep -c "$lost" "$HARNESS_WORK/firmware.log")
[ "$times" -le 1 ] || harness_fail "\"$lost\" printed $times times after the reboot"
harness_log "PASS"
