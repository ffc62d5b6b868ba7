#!/usr/bin/env bash
# The stack's test image with IPv6 on under thc-ipv6's flood_router6, in real time over a TAP in
# a namespace of the test's own: 20 s of router advertisements from ever new routers, each with a
# new autonomous prefix of endless lifetimes. Within 10 s of the flood's end the web server, the
# image's TCP echo (IPv4 port 7007, IPv6 port 7 on the link-local address) and UDP echo (port 7),
# ping -6 of the link-local address and the console answer again, and the
# console's memory report shows the arena given back: what stays in use beyond the report before
# the flood is what the bounded tables keep (default routers with their neighbour entries,
# prefixes, addresses formed from them with their local routes).
#   stack_ra_flood_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linklocal=fe80::76:6eff:fe00:1   # the image's link-local address
password='Vornet-Flood-1'
flood_seconds=20
# Blocks the bounded tables may still hold after the flood: 16 default routers and their
# neighbour entries, 16 prefixes, 8 formed addresses and their local routes, with room to spare.
kept_blocks=128
peer=$(dirname "$0")/telnet_peer.py
py=python3
python3 -c 'import pexpect' 2>/dev/null || py=/usr/bin/python3

harness_open stack-ra-flood --need atk6-flood_router6 curl nc ping python3 --tap tap0 192.0.2.1/24 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --ipv6 --http --telnet --console-password "$password"
harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"
harness_step 30 "the link-local address answers ping -6" \
    sh -c "until ping -6 -q -c 1 -W 1 $linklocal%tap0 >/dev/null; do sleep 0.5; done"
harness_await_tcp "the web server listens" "$ours" 80

before=$(harness_try 60 "$py" "$peer" "$ours" "$password" mem) || harness_fail "the memory report before the flood"
harness_log "memory blocks in use before the flood: $before"

harness_log "step: flood_router6 for $flood_seconds s"
harness_try $((flood_seconds + 5)) timeout "$flood_seconds" atk6-flood_router6 tap0 >"$HARNESS_WORK/flood.out" 2>&1
# Every service within 10 s of the flood's end, the console's login and report among them.
harness_step 10 "every service answers within 10 s of the flood's end" sh -c "
    until curl -s -m 2 -o /dev/null http://$ours/index.html; do sleep 0.2; done
    until [ \"\$(echo tcp-echo | nc -q 1 -w 2 $ours 7007)\" = tcp-echo ]; do sleep 0.2; done
    until [ \"\$(printf udp-echo | nc -u -w 1 $ours 7)\" = udp-echo ]; do sleep 0.2; done
    until ping -6 -q -c 1 -W 1 $linklocal%tap0 >/dev/null; do sleep 0.2; done
    until [ \"\$(echo tcp6-echo | nc -6 -q 1 -w 2 $linklocal%tap0 7)\" = tcp6-echo ]; do sleep 0.2; done
    until $py $peer $ours $password mem >$HARNESS_WORK/mem_after.txt; do sleep 0.2; done"
after=$(cat "$HARNESS_WORK/mem_after.txt")
harness_log "memory blocks in use after the flood: $after"
[ "$after" -le $((before + kept_blocks)) ] ||
    harness_fail "the flood left $((after - before)) memory blocks in use, more than the $kept_blocks the bounded tables keep"
harness_stop_firmware
harness_log "PASS"
