#!/usr/bin/env bash
# Linux meets the stack on its test image, over a TAP in a namespace of the test's own, in real
# time: the gratuitous ARP the stack sends when its address is bound is seen by tshark in port
# 0's capture, arping gets a reply, and ping is answered, also with payloads that need
# fragmentation up to the reassembly limit (3020 bytes of ICMP message), and not beyond it.
#   stack_ipv4_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
limit=3020   # the stack's reassembly limit: IP payload bytes

harness_open stack-ipv4 --need ping arping tshark --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --gw "$linux"

harness_step 10 "arping gets a reply" arping -q -c 3 -C 1 -i tap0 "$ours"
harness_step 10 "ping is answered" ping -q -c 3 -i 0.2 -W 2 "$ours"
harness_step 10 "a fragmented ping is answered" ping -q -c 2 -i 0.2 -W 2 -s 2000 "$ours"
harness_step 10 "a ping at the reassembly limit is answered" ping -q -c 2 -i 0.2 -W 2 -s $((limit - 8)) "$ours"
harness_log "step: a ping one byte beyond the limit is not answered"
if harness_try 10 ping -q -c 2 -i 0.2 -W 2 -s $((limit - 8 + 1)) "$ours"; then
    harness_fail "a datagram beyond the reassembly limit was answered"
fi

harness_stop_firmware
harness_log "step: tshark sees the gratuitous ARP"
garp=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" \
    -Y "arp.opcode == 1 && arp.src.proto_ipv4 == $ours && arp.dst.proto_ipv4 == $ours" 2>/dev/null | wc -l)
[ "$garp" -ge 1 ] || harness_fail "no gratuitous ARP for $ours in port 0's capture"
harness_log "PASS"
