#!/usr/bin/env bash
# The console's table, account, statistics, IPv6 and name-lookup commands on the stack's test
# image (--telnet, --http, the resolver asking dnsmasq) over a TAP in a namespace of the test's
# own, in real time, typed by console_cmds_peer.py with Linux's side of each check between the
# commands: nslookup and v6nslookup against dnsmasq; a route to a network behind Linux makes its
# host reachable; a VLAN interface made at the console answers a tagging peer, and with a static
# ARP entry "vlan send" puts its ten datagrams on the wire to the static MAC with the priorities
# in turn; an account added at the console lets curl into the protected realm until it is
# deleted; the counter and socket tables; IPv6 switched on and given an address that Linux
# pings. A second run without a name server prints the resolver's "No DNS Reply".
#   stack_console_cmds_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
behind=203.0.113.2
static_mac=02:aa:bb:cc:dd:ee
password='Vornet-Console-2'
peer=$HARNESS_DIR/console_cmds_peer.py

harness_open stack-console-cmds --need ping curl tshark dnsmasq python3 --tap tap0 "$linux/24" "2001:db8::1/64" \
    --capture 0
# The host behind Linux: an address of Linux's own on another link.
harness_step 5 "a link behind Linux" ip link add veth-r type veth peer name veth-h
harness_step 5 "its host $behind" sh -c "ip link set veth-r up && ip link set veth-h up && ip addr add $behind/24 dev veth-h"
harness_spawn "$HARNESS_WORK/dnsmasq.log" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv \
    --no-hosts --bind-interfaces --listen-address="$linux" --except-interface=lo --no-dhcp-interface=tap0 \
    --pid-file="$HARNESS_WORK/dnsmasq.pid" --log-facility=- --local=/lan/ \
    --host-record=host1.lan,192.0.2.50,2001:db8::50 --cname=alias.lan,host1.lan
harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --telnet --console-password "$password" --http --dns "$linux"
harness_peers_alive
harness_await "the firmware answers ping" ping -q -c 1 -W 1 "$ours"
harness_await_tcp "the console listens" "$ours" 23

for family in lookup route vlan acct ipv6; do
    harness_step 120 "console commands: $family" python3 "$peer" "$ours" "$password" "$family"
done
harness_stop_firmware

harness_log "step: the ten datagrams of vlan send, to the static MAC, tagged with the priorities in turn"
prios=$(timeout "$HARNESS_READY_SECONDS" tshark -n -r "$HARNESS_CAPTURE" -Y "eth.dst == $static_mac && udp.dstport == 10000 && vlan.id == 100" \
    -T fields -e vlan.priority 2>/dev/null | tr '\n' ' ')
[ "$prios" = "5 0 1 2 3 4 5 6 7 5 " ] || harness_fail "vlan send's tag priorities were '$prios', not '5 0 1 2 3 4 5 6 7 5 '"

harness_log "step: no name server"
harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --telnet --console-password "$password"
harness_await_tcp "the console listens" "$ours" 23
harness_step 120 "console commands: nolookup" python3 "$peer" "$ours" "$password" nolookup
harness_stop_firmware
harness_log "PASS"
