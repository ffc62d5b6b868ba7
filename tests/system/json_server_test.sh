#!/usr/bin/env bash
# The JSON configuration server of the firmware image, MAC port 0 on a TAP in a namespace of the
# test's own, the address from dnsmasq: json_client.py checks the framing (a frame in three
# writes, two in one, a client that closes mid-frame), the "No cmd" table, the commands (version,
# VLAN and multicast entries, statistics after the traffic) and hostile requests.
#   json_server_test.sh FIRMWARE-IMAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

linux=192.0.2.1
ours=192.0.2.2

harness_open json-server --need python3 ping dnsmasq --tap tap0 "$linux/24" \
    --image "$image" --wire 0=tap:tap0
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"
harness_step 30 "the console announces the address" \
    sh -c "until grep -q 'ANVL DREB application, IP address I/F 1: $ours' '$HARNESS_WORK/firmware.log'; do sleep 0.3; done"
harness_step 120 "the JSON server answers as it should" python3 "$here/json_client.py" "$ours" 5555
harness_log "PASS"
