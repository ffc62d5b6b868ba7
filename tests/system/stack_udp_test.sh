#!/usr/bin/env bash
# Linux talks UDP to the stack on its test image, over a TAP in a namespace of the test's own, in
# real time: nc's datagram comes back from the echo task on port 7, and a datagram to a closed
# port draws an ICMP port unreachable, which Linux reports to nc as a refusal and tshark sees in
# port 0's capture.
#   stack_udp_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
closed=9999

harness_open stack-udp --need nc tshark --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --gw "$linux"

harness_log "step: nc's datagram comes back from port 7"
reply=""
for attempt in 1 2 3; do   # the first datagram may wait for ARP
    reply=$(harness_try 10 sh -c "printf 'hello vornet' | nc -u -w 2 $ours 7")
    [ "$reply" = "hello vornet" ] && break
done
[ "$reply" = "hello vornet" ] || harness_fail "no echo from port 7 (got '$reply')"

# nc's UDP probe (-z) fails when Linux hands it the refusal the port unreachable carries.
harness_step 10 "nc's probe of port 7 succeeds" nc -u -z -v -w 1 "$ours" 7
harness_log "step: nc's probe of a closed port is refused"
if harness_try 10 nc -u -z -v -w 1 "$ours" $closed; then
    harness_fail "Linux reported no refusal for port $closed"
fi

harness_stop_firmware
harness_log "step: tshark sees the port unreachable"
unreach=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "icmp.type == 3 && icmp.code == 3 && ip.src == $ours && udp.dstport == $closed" \
    2>/dev/null | wc -l)
[ "$unreach" -ge 1 ] || harness_fail "no ICMP port unreachable from $ours in port 0's capture"
harness_log "PASS"
