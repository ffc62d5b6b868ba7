#!/usr/bin/env bash
# Linux meets the stack's IPv6 on its test image, over a TAP in a namespace of the test's own, in
# real time: ping -6 of the link-local address, of the all-nodes group and of a static address
# is answered, also with payloads that need fragmentation up to the reassembly limit (and not
# beyond it); ndisc6 gets a neighbour advertisement; while solicitations from thousands of
# sources behind one MAC flood it (tests/system/nd_flood_peer.py), a fresh Linux address is
# still answered; a second image started with an address Linux already holds reports the
# duplicate; no listener report leaves the firmware.
#   stack_ipv6_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=2001:db8::2
linux=2001:db8::1
fresh=2001:db8::77
ll=fe80::76:6eff:fe00:1
# The largest datagram one packet buffer holds: 3072-byte blocks less the allocator's word and
# the 24 bytes of link header and trailer room: 3044 bytes, less the IPv6 and ICMPv6 headers.
limit=2996

harness_open stack-ipv6 --need ping ndisc6 tshark python3 --tap tap0 192.0.2.1/24 "$linux/64" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip6 "$ours/64"
# Two probes half a second apart and a second's wait for an answer, then the address answers.
harness_step 15 "ping -6 of the link-local address is answered" \
    sh -c "until ping -6 -q -c 1 -W 1 '$ll%tap0' >/dev/null; do sleep 0.2; done; ping -6 -q -c 3 -i 0.2 -W 2 '$ll%tap0'"
harness_log "step: ping -6 of ff02::1 is answered by the firmware"
replies=$(harness_try 10 ping -6 -c 3 -i 0.2 -W 2 "ff02::1%tap0" | grep -c "from $ll")
[ "$replies" -ge 1 ] || harness_fail "no echo reply from $ll to ff02::1"
harness_step 15 "ping -6 of the static address is answered" \
    sh -c "until ping -6 -q -c 1 -W 1 '$ours' >/dev/null; do sleep 0.2; done; ping -6 -q -c 3 -i 0.2 -W 2 '$ours'"
harness_step 10 "a fragmented ping is answered" ping -6 -q -c 2 -i 0.2 -W 2 -s 2000 "$ours"
harness_step 10 "a ping at the reassembly limit is answered" ping -6 -q -c 2 -i 0.2 -W 2 -s "$limit" "$ours"
harness_log "step: a ping one byte beyond the limit is not answered"
if harness_try 10 ping -6 -q -c 2 -i 0.2 -W 2 -s $((limit + 1)) "$ours"; then
    harness_fail "a datagram beyond the reassembly limit was answered"
fi
harness_step 10 "ndisc6 gets an advertisement" ndisc6 -q -r 3 -w 1000 "$ours" tap0
harness_spawn "$HARNESS_WORK/flood.log" python3 "$HARNESS_DIR/nd_flood_peer.py" tap0 "$ours" 3000 30
flood=${HARNESS_PIDS[-1]}
harness_step 10 "the flood has begun" sh -c "until grep -q 'first pass' '$HARNESS_WORK/flood.log'; do sleep 0.2; done"
harness_step 5 "a fresh Linux address" ip -6 addr add "$fresh/64" dev tap0 nodad
harness_step 10 "the fresh address is answered during the flood" ping -6 -q -c 3 -i 0.5 -W 3 -I "$fresh" "$ours"
kill -TERM "$flood"

harness_stop_firmware
grep -q "IPv6 address $ours on interface 1: ready" "$HARNESS_WORK/firmware.log" ||
    harness_fail "the firmware did not report $ours ready"

# A second image claiming the address Linux has: Linux defends it, the image reports it (the
# console is written out when the image stops).
harness_firmware "$image" --wire 0=tap:tap0 --ip6 "$linux/64"
harness_wait_carrier tap0
sleep 4
harness_stop_firmware
grep -q "IPv6 address $linux on interface 1: duplicate on the link" "$HARNESS_WORK/firmware.log" ||
    harness_fail "the firmware did not report $linux as a duplicate"

harness_log "step: tshark sees the two probes and no listener report"
probes=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" \
    -Y "icmpv6.type == 135 && ipv6.src == :: && icmpv6.nd.ns.target_address == $ll" 2>/dev/null | wc -l)
[ "$probes" -eq 2 ] || harness_fail "$probes detection probes for $ll in port 0's capture, not 2"
reports=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "(icmpv6.type == 131 || icmpv6.type == 143) && eth.src == 02:76:6e:00:00:01" 2>/dev/null | wc -l)
[ "$reports" -eq 0 ] || harness_fail "$reports listener reports from the firmware in port 0's capture"
harness_log "PASS"
