#!/usr/bin/env bash
# The firmware's stack on its "eth0" over the switch host port, in real time, MAC port 0 on a
# TAP in a namespace of the test's own, the address from dnsmasq:
#   - Linux pings the firmware and arping gets a reply; the ARP replies in port 0's capture come
#     from the host port's MAC (the "Host MAC address" the console shows);
#   - an echo request from an address nobody answers ARP for makes the firmware ask for it again
#     and again; the cable is pulled (the TAP goes down) while it does: the requests it sends
#     meanwhile wait in the firmware and, once the cable is back, are the first frames it sends,
#     back to back.
#   net_eth0_test.sh IMAGE [IMAGE-ARG...]   (the eth0 test image takes --ip 192.0.2.2/24; an image
#                                            with a DHCP client leases that address from dnsmasq)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1
shift

linux=192.0.2.1
ours=192.0.2.2
nobody=192.0.2.9   # no one answers ARP for it
pulled_for=4       # seconds: the firmware's ARP retries come every second or two

harness_open net-eth0 --need ping arping tshark python3 dnsmasq --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0 "$@"
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

mac=$(sed -n 's/.*Host MAC address: *//p;/Host MAC address:/{n;p}' "$HARNESS_WORK/firmware.log" |
      grep -oiE '([0-9a-f]{2}:){5}[0-9a-f]{2}' | head -n 1 | tr 'A-F' 'a-f')
[ -n "$mac" ] || harness_fail "the console shows no host MAC address"
harness_log "host MAC address $mac"
harness_step 10 "arping gets a reply" arping -q -c 3 -C 1 -i tap0 "$ours"

harness_step 10 "an echo request from $nobody" python3 "$here/unresolved_ping.py" tap0 "$mac" "$ours" "$nobody"
sleep 0.5
harness_step 5 "the cable is pulled" ip link set dev tap0 down
sleep "$pulled_for"
harness_step 5 "the cable is back" ip link set dev tap0 up
harness_step 20 "ping is answered again" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"
harness_stop_firmware

harness_log "step: the ARP reply comes from the host port's MAC"
replies=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -T fields -e eth.src \
    -Y "arp.opcode == 2 && arp.src.proto_ipv4 == $ours" 2>/dev/null | sort -u)
[ "$replies" = "$mac" ] || harness_fail "ARP replies for $ours came from '$replies', not $mac"

# The firmware's frames in order, with their times; the longest silence is the pulled cable.
timeout 20 tshark -n -r "$HARNESS_CAPTURE" -T fields -e frame.time_epoch -e arp.dst.proto_ipv4 \
    -Y "eth.src == $mac" >"$HARNESS_WORK/sent.txt" 2>/dev/null
harness_log "step: what waited for the cable leaves first"
awk -v nobody="$nobody" -v pulled="$pulled_for" '
    { t[NR] = $1; who[NR] = $2 }
    END {
        gap = 0
        for (i = 2; i <= NR; i++) if (t[i] - t[i - 1] > gap) { gap = t[i] - t[i - 1]; at = i }
        if (gap < pulled - 1) { print "no silence while the cable was out"; exit 1 }
        n = 0
        for (i = at; i <= NR && who[i] == nobody && (i == at || t[i] - t[i - 1] < 0.05); i++) n++
        if (n < 2) { print "after the cable came back the first frames were not the waiting requests"; exit 1 }
        printf "%d requests for %s waited and left first\n", n, nobody
    }' "$HARNESS_WORK/sent.txt" >"$HARNESS_WORK/order.out" ||
    harness_fail "$(cat "$HARNESS_WORK/order.out")"
harness_log "$(cat "$HARNESS_WORK/order.out")"
harness_log "PASS"
