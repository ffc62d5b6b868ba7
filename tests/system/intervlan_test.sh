#!/usr/bin/env bash
# Inter-VLAN routing through the firmware image between two Linux hosts: MAC port 0 on TAP tap0
# (the firmware's stack leases its address there, 192.0.2.2) and MAC port 3 on TAP tap3, in a
# namespace of the test's own, MAC port 3's wire captured. The hosts are packet sockets on the
# TAPs (intervlan_peer.py; this kernel has no VLAN devices).
#   software: command 9. The address hook's broadcast entry carries an ARP broadcast from tap0
#     out of MAC port 3; tagged IPv4 UDP from tap0 in VLAN 100 to the router MAC leaves MAC port
#     3 in VLAN 200 with the request's destination MAC, the router MAC as source, the TTL one
#     less, the priority kept and a valid header checksum.
#   hardware: command 10. IPv6 echoes between 2000:0:0:1::2 in VLAN 100 behind MAC port 0 and
#     2000:0:0:2::2 in VLAN 200 behind MAC port 3, each host's MAC the request's and the router
#     MAC 02:00:00:00:00:02 its neighbour for the other, are answered across the switch, both
#     ways rewritten (VLAN, the router MAC as source, the hop limit one less); MAC port 3's
#     capture shows the requests as they left.
#   intervlan_test.sh FIRMWARE-IMAGE software|hardware
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1
scenario=$2

linux=192.0.2.1
ours=192.0.2.2
router=02:00:00:00:00:02

harness_open "intervlan-$scenario" --need python3 ping arping tshark dnsmasq --tap tap0 "$linux/24" \
    --tap tap3 198.51.100.3/24 --capture 3 --image "$image" --wire 0=tap:tap0 --wire 3=tap:tap3
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

# json_command CMD NEAR-MAC FAR-MAC: the inter-VLAN request until the server takes it (command 9
# waits for the forwarding task's set-up).
json_command()
{
    local request reply try
    request='{"cmd":'$1',"src_mac_addr":"'$2'","src_IpAddr":"10.0.1.2","ing_vlanId":100,"ing_portNum":0,'
    request+='"dst_mac_addr":"'$3'","dst_IpAddr":"10.0.2.2","egr_vlanId":200,"egr_portNum":3}'
    harness_log "step: command $1 is taken"
    for try in $(seq 20); do
        reply=$(harness_try 10 python3 "$here/intervlan_peer.py" json "$ours" 5555 "$request")
        [ "$reply" = '{"status":0}' ] && return 0
        sleep 0.5
    done
    harness_fail "command $1 answered '$reply' ($try tries)"
}

# expect_on_port3 FILTER FIELDS AWK-TEST LABEL: every frame of the filter in MAC port 3's capture
# passes the test, and there is one.
expect_on_port3()
{
    local filter=$1 fields=$2 test=$3 label=$4 args=() f bad
    for f in $fields; do args+=(-e "$f"); done
    harness_log "step: $label"
    timeout 20 tshark -n -r "$HARNESS_CAPTURE" -o ip.check_checksum:TRUE -T fields -E separator=' ' "${args[@]}" \
        -Y "$filter" >"$HARNESS_WORK/port3.txt" 2>/dev/null
    harness_log "$(head -n 3 "$HARNESS_WORK/port3.txt")"
    [ -s "$HARNESS_WORK/port3.txt" ] || harness_fail "$label: none on MAC port 3's wire"
    bad=$(awk -v far="$far" -v router="$router" "!($test)" "$HARNESS_WORK/port3.txt")
    [ -z "$bad" ] || harness_fail "$label: $bad"
}

case $scenario in
software)
    far=02:00:00:00:03:03
    near=$(harness_try 5 cat /sys/class/net/tap0/address)
    [ -n "$near" ] || harness_fail "tap0 has no MAC address"
    harness_step 20 "an ARP broadcast from tap0 (nobody answers it)" sh -c "arping -q -c 3 -I tap0 192.0.2.99; true"
    json_command 9 "$near" "$far"
    harness_step 20 "tagged datagrams of the flow from tap0" \
        python3 "$here/intervlan_peer.py" udp tap0 "$near" "$router" 100 10.0.1.2 10.0.2.2 5
    sleep 1
    harness_stop_firmware
    expect_on_port3 "arp.opcode == 1 && eth.src == $near" "eth.src" "1" "the ARP broadcast left by MAC port 3"
    # Checksum status 1: good.
    expect_on_port3 "udp.dstport == 40001" "eth.dst eth.src vlan.id vlan.priority ip.ttl ip.checksum.status" \
        '$1 == far && $2 == router && $3 == 200 && $4 == 5 && $5 == 63 && ($6 == 1 || $6 == "Good")' \
        "the routed datagrams left by MAC port 3, rewritten"
    ;;
hardware)
    near=02:00:00:00:01:02
    far=02:00:00:00:02:02
    json_command 10 "$near" "$far"
    harness_step 30 "IPv6 echoes across the VLANs" \
        python3 "$here/intervlan_peer.py" ping6 tap0 "$near" tap3 "$far" "$router" 3
    sleep 0.5
    harness_stop_firmware
    expect_on_port3 "icmpv6.type == 128" "eth.dst eth.src vlan.id ipv6.hlim" \
        '$1 == far && $2 == router && $3 == 200 && $4 == 63' "the echo requests left MAC port 3 rewritten"
    ;;
*) harness_fail "no scenario '$scenario'" ;;
esac
harness_log "PASS"
