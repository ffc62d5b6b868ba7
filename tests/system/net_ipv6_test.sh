#!/usr/bin/env bash
# IPv6 through the switch on the firmware image, in real time, MAC port 0 on a TAP in a namespace
# of the test's own (the IPv4 address from dnsmasq, for the console): after the console's
# "ipv6 init 1" the groups the stack joined reach the host port, so Linux resolves and pings the
# link-local address (its neighbour solicitation goes to the solicited-node group) and gets an
# answer from the all-nodes group; radvd's prefix then gives an address that answers ping -6.
#   net_ipv6_test.sh FIRMWARE-IMAGE [IMAGE-ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1
shift

linux=192.0.2.1
ours=192.0.2.2
prefix=2001:db8:1::/64
password='Vornet-Ipv6-1'
py=python3
python3 -c 'import pexpect' 2>/dev/null || py=/usr/bin/python3

harness_open net-ipv6 --need ping python3 dnsmasq radvd --tap tap0 "$linux/24" 2001:db8:1::1/64 \
    --image "$image" --wire 0=tap:tap0 --console-password "$password" "$@"
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"
harness_await_tcp "the console listens" "$ours" 23

mac=$(sed -n 's/.*Host MAC address: *//p;/Host MAC address:/{n;p}' "$HARNESS_WORK/firmware.log" |
      grep -oiE '([0-9a-f]{2}:){5}[0-9a-f]{2}' | head -n 1 | tr 'A-F' 'a-f')
[ -n "$mac" ] || harness_fail "the console shows no host MAC address"
# The interface identifier: the MAC with its universal/local bit (0x02) inverted and ff:fe in the
# middle.
IFS=: read -r m0 m1 m2 m3 m4 m5 <<<"$mac"
iid=$(printf '%x:%x:%x:%x' $(((0x$m0 ^ 2) << 8 | 0x$m1)) $((0x$m2 << 8 | 0xff)) $((0xfe00 | 0x$m3)) $((0x$m4 << 8 | 0x$m5)))
linklocal="fe80::$iid"
formed="2001:db8:1:0:$iid"
harness_log "host MAC address $mac, link-local $linklocal"

harness_step 30 "the console's ipv6 init 1" "$py" "$here/telnet_peer.py" "$ours" "$password" ipv6_init
harness_step 20 "Linux pings the link-local address" \
    sh -c "until ping -6 -q -c 1 -W 1 $linklocal%tap0 >/dev/null; do sleep 0.5; done"
harness_step 10 "the firmware answers a ping to the all-nodes group" \
    sh -c "until ping -6 -c 2 -W 1 ff02::1%tap0 | grep -q 'from $linklocal'; do sleep 0.5; done"
harness_radvd tap0 "$prefix"
harness_step 30 "the address from the router advertisement answers ping -6" \
    sh -c "until ping -6 -q -c 1 -W 1 $formed >/dev/null; do sleep 0.5; done"
harness_stop_firmware
harness_log "PASS"
