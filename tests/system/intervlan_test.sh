#!/usr/bin/env bash
# Inter-VLAN forwarding through the firmware image between two Linux peers: MAC port 0 on TAP
# tap0 (the firmware's stack leases its address there) and MAC port 3 on TAP tap3, in a
# namespace of the test's own, MAC port 3's wire captured:
#   - the address hook's broadcast entry: an ARP broadcast from tap0 leaves by MAC port 3;
#   - software forwarding (command 9): tagged IPv4 UDP from tap0 in VLAN 100 to the router MAC
#     leaves by MAC port 3 in VLAN 200 with the request's destination MAC, the router MAC as
#     source, the TTL one less, the priority kept and a valid header checksum.
# The TAPs' MTU is 1400: full-size frames from a peer do not reach the firmware's stack today.
#   intervlan_test.sh FIRMWARE-IMAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

linux=192.0.2.1
ours=192.0.2.2
router=02:00:00:00:00:02
far=02:00:00:00:03:03   # the destination host behind MAC port 3

harness_open intervlan --need python3 ping arping tshark dnsmasq --tap tap0 "$linux/24" --tap tap3 198.51.100.3/24 \
    --capture 3 --image "$image" --wire 0=tap:tap0 --wire 3=tap:tap3
harness_try 5 ip link set dev tap0 mtu 1400 || harness_fail "the TAP's MTU stays as it is"
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"
near=$(harness_try 5 cat /sys/class/net/tap0/address)
[ -n "$near" ] || harness_fail "tap0 has no MAC address"

harness_step 20 "an ARP broadcast from tap0 (nobody answers it)" sh -c "arping -q -c 3 -I tap0 192.0.2.99; true"
request='{"cmd":9,"src_mac_addr":"'$near'","src_IpAddr":"10.0.1.2","ing_vlanId":100,"ing_portNum":0,'
request+='"dst_mac_addr":"'$far'","dst_IpAddr":"10.0.2.2","egr_vlanId":200,"egr_portNum":3}'
harness_log "step: command 9 is taken"
for try in $(seq 20); do
    reply=$(harness_try 10 python3 "$here/intervlan_peer.py" json "$ours" 5555 "$request")
    [ "$reply" = '{"status":0}' ] && break
    sleep 0.5
done
[ "$reply" = '{"status":0}' ] || harness_fail "command 9 answered '$reply' ($try tries)"
harness_step 20 "tagged datagrams of the flow from tap0" \
    python3 "$here/intervlan_peer.py" udp tap0 "$near" "$router" 100 10.0.1.2 10.0.2.2 5
sleep 1
harness_stop_firmware

harness_log "step: the ARP broadcast left by MAC port 3"
arps=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "arp.opcode == 1 && eth.src == $near" 2>/dev/null | wc -l)
[ "$arps" -ge 1 ] || harness_fail "no ARP request from $near on MAC port 3's wire"

harness_log "step: the routed datagrams left by MAC port 3, rewritten (checksum status 1: good)"
timeout 20 tshark -n -r "$HARNESS_CAPTURE" -o ip.check_checksum:TRUE -T fields -E separator=' ' \
    -e eth.dst -e eth.src -e vlan.id -e vlan.priority -e ip.ttl -e ip.checksum.status \
    -Y "udp.dstport == 40001" >"$HARNESS_WORK/routed.txt" 2>/dev/null
harness_log "$(head -n 3 "$HARNESS_WORK/routed.txt")"
[ -s "$HARNESS_WORK/routed.txt" ] || harness_fail "no routed datagram on MAC port 3's wire"
bad=$(awk -v far="$far" -v router="$router" \
    '!($1 == far && $2 == router && $3 == 200 && $4 == 5 && $5 == 63 && ($6 == 1 || $6 == "Good"))' \
    "$HARNESS_WORK/routed.txt")
[ -z "$bad" ] || harness_fail "datagrams not rewritten as asked: $bad"
harness_log "PASS"
