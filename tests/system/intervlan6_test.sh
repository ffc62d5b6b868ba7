#!/usr/bin/env bash
# Hardware inter-VLAN routing (command 10) on the firmware image between two hosts: VLAN 100 on
# MAC port 0 (TAP tap0, 2000:0:0:1::2) and VLAN 200 on MAC port 3 (TAP tap3, 2000:0:0:2::2), each
# host's MAC the request's and the router MAC 02:00:00:00:00:02 its neighbour for the other. The
# hosts are packet sockets on the TAPs (intervlan_peer.py ping6; this kernel has no VLAN
# devices): IPv6 echoes are answered across the switch, both ways rewritten (VLAN, the router MAC
# as source, the hop limit one less), and MAC port 3's capture shows the requests as they left.
# The firmware's own address comes by DHCP on tap0.
# The TAP's MTU is 1400: full-size frames from a peer do not reach the firmware's stack today.
#   intervlan6_test.sh FIRMWARE-IMAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

linux=192.0.2.1
ours=192.0.2.2
router=02:00:00:00:00:02
near=02:00:00:00:01:02   # the host in VLAN 100 behind MAC port 0
far=02:00:00:00:02:02    # the host in VLAN 200 behind MAC port 3

harness_open intervlan6 --need python3 ping tshark dnsmasq --tap tap0 "$linux/24" --tap tap3 198.51.100.3/24 \
    --capture 3 --image "$image" --wire 0=tap:tap0 --wire 3=tap:tap3
harness_try 5 ip link set dev tap0 mtu 1400 || harness_fail "the TAP's MTU stays as it is"
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

request='{"cmd":10,"src_mac_addr":"'$near'","src_IpAddr":"10.0.1.2","ing_vlanId":100,"ing_portNum":0,'
request+='"dst_mac_addr":"'$far'","dst_IpAddr":"10.0.2.2","egr_vlanId":200,"egr_portNum":3}'
reply=$(harness_try 10 python3 "$here/intervlan_peer.py" json "$ours" 5555 "$request")
[ "$reply" = '{"status":0}' ] || harness_fail "command 10 answered '$reply'"
harness_log "command 10: $reply"

harness_step 30 "IPv6 echoes across the VLANs" python3 "$here/intervlan_peer.py" ping6 tap0 "$near" tap3 "$far" "$router" 3
sleep 0.5
harness_stop_firmware

harness_log "step: the echo requests left MAC port 3 rewritten"
timeout 20 tshark -n -r "$HARNESS_CAPTURE" -T fields -E separator=' ' -e eth.dst -e eth.src -e vlan.id -e ipv6.hlim \
    -Y "icmpv6.type == 128" >"$HARNESS_WORK/routed.txt" 2>/dev/null
harness_log "$(head -n 3 "$HARNESS_WORK/routed.txt")"
[ -s "$HARNESS_WORK/routed.txt" ] || harness_fail "no echo request on MAC port 3's wire"
bad=$(awk -v far="$far" -v router="$router" '!($1 == far && $2 == router && $3 == 200 && $4 == 63)' \
    "$HARNESS_WORK/routed.txt")
[ -z "$bad" ] || harness_fail "echo requests not rewritten as asked: $bad"
harness_log "PASS"
