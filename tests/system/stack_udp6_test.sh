#!/usr/bin/env bash
# Linux talks UDP over IPv6 to the stack on its test image, over a TAP in a namespace of the
# test's own, in real time: nc -6 -u's datagram comes back from the echo task on port 7, to the
# static address and to the link-local one, and a datagram to a closed port draws an ICMPv6
# port unreachable, which Linux reports to nc as a refusal and tshark sees in port 0's capture.
#   stack_udp6_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=2001:db8::2
linux=2001:db8::1
ll=fe80::76:6eff:fe00:1
closed=9999

harness_open stack-udp6 --need nc ping tshark --tap tap0 192.0.2.1/24 "$linux/64" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip6 "$ours/64"
# Detection must finish before the address answers.
harness_step 15 "the static address answers" \
    sh -c "until ping -6 -q -c 1 -W 1 '$ours' >/dev/null; do sleep 0.2; done"

for to in "$ours" "$ll%tap0"; do
    harness_log "step: nc -6 -u's datagram to $to comes back from port 7"
    reply=""
    for attempt in 1 2 3; do   # the first datagram may wait for neighbour discovery
        reply=$(harness_try 10 sh -c "printf 'hello vornet6' | nc -6 -u -w 2 $to 7")
        [ "$reply" = "hello vornet6" ] && break
    done
    [ "$reply" = "hello vornet6" ] || harness_fail "no echo from [$to]:7 (got '$reply')"
done

# nc's UDP probe (-z) fails when Linux hands it the refusal the port unreachable carries.
harness_step 10 "nc -6's probe of port 7 succeeds" nc -6 -u -z -v -w 1 "$ours" 7
harness_log "step: nc -6's probe of a closed port is refused"
if harness_try 10 nc -6 -u -z -v -w 1 "$ours" $closed; then
    harness_fail "Linux reported no refusal for port $closed"
fi

harness_stop_firmware
harness_log "step: tshark sees the port unreachable"
unreach=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" \
    -Y "icmpv6.type == 1 && icmpv6.code == 4 && ipv6.src == $ours && udp.dstport == $closed" 2>/dev/null | wc -l)
[ "$unreach" -ge 1 ] || harness_fail "no ICMPv6 port unreachable from $ours in port 0's capture"
harness_log "PASS"
