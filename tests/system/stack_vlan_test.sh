#!/usr/bin/env bash
# Linux talks to the stack on its test image over VLAN 100 (a Linux VLAN sub-interface of the
# TAP, in a namespace of the test's own, in real time): ping and the UDP echo are answered on the
# stack's VLAN interface, and tshark sees every answer tagged with VLAN 100 and the priority bits
# the interface's map gives it: the default priority (5) for ICMP, whose packets carry none, and
# the map's entry for the UDP echo's socket priority (2 -> 6). A second run asks for VLAN id
# 4096, which the stack refuses with EINVAL (-22) while eth0 runs on.
#   stack_vlan_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
vours=198.51.100.2
vlinux=198.51.100.1
map=01634527   # tag priority for packet priorities 0..7

harness_open stack-vlan --need ping nc tshark --tap tap0 "$linux/24" --capture 0
# Linux's own VLAN sub-interface where the kernel has 802.1Q; else a peer that tags its frames
# itself on a packet socket (vlan_peer.py).
kernel_vlan=1
if ! harness_try 5 ip link add link tap0 name tap0.100 type vlan id 100; then
    kernel_vlan=0
    command -v python3 >/dev/null || harness_fail "'python3' is missing (scripts/setup.sh installs it)"
    harness_log "this kernel has no 802.1Q interfaces: tests/system/vlan_peer.py tags the frames"
else
    harness_step 5 "tap0.100 up" ip link set dev tap0.100 up
    harness_step 5 "tap0.100 $vlinux/24" ip addr add "$vlinux/24" dev tap0.100
fi
harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" \
    --vlan 100,5,$map --vlan-ip "$vours/24" --udp-priority 2

if [ $kernel_vlan = 1 ]; then
    harness_step 15 "ping over VLAN 100 is answered" ping -q -c 3 -i 0.2 -W 3 -I tap0.100 "$vours"
    harness_log "step: the UDP echo answers over VLAN 100"
    reply=""
    for _ in 1 2 3; do
        reply=$(harness_try 10 sh -c "printf 'tagged' | nc -u -w 2 $vours 7")
        [ "$reply" = "tagged" ] && break
    done
    [ "$reply" = "tagged" ] || harness_fail "no echo from $vours port 7 (got '$reply')"
else
    harness_step 30 "ping and the UDP echo over VLAN 100 are answered" \
        python3 "$HARNESS_DIR/vlan_peer.py" tap0 100 "$vlinux" "$vours" 5 6
fi
harness_step 10 "ping on eth0 untagged is answered" ping -q -c 1 -W 3 "$ours"

harness_stop_firmware
grep -q "Successfully created new VLAN Device" "$HARNESS_WORK/firmware.log" ||
    harness_fail "the stack did not report its VLAN interface"
count() { timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "$1" 2>/dev/null | wc -l; }
harness_log "step: tshark sees the answers tagged as the map says"
replies=$(count "vlan.id == 100 && icmp.type == 0 && ip.src == $vours && vlan.priority == 5")
[ "$replies" -ge 3 ] || harness_fail "expected 3 echo replies tagged VLAN 100 priority 5, saw $replies"
other=$(count "icmp.type == 0 && ip.src == $vours && !(vlan.id == 100 && vlan.priority == 5)")
[ "$other" -eq 0 ] || harness_fail "$other echo replies from $vours left otherwise tagged"
udp=$(count "vlan.id == 100 && udp.srcport == 7 && ip.src == $vours && vlan.priority == 6")
[ "$udp" -ge 1 ] || harness_fail "no UDP echo tagged VLAN 100 priority 6 (the map's entry for 2)"
untagged=$(count "icmp.type == 0 && ip.src == $ours && !vlan")
[ "$untagged" -ge 1 ] || harness_fail "no untagged echo reply from $ours"

harness_log "step: VLAN id 4096 is refused"
harness_firmware "$image" --wire 0=tap:tap0 --ip "$ours/24" --vlan 4096
harness_wait_carrier tap0
harness_step 15 "eth0 runs on without the VLAN" ping -q -c 1 -W 3 "$ours"
harness_stop_firmware
grep -q "Error: Unable to create a VLAN Device errcode=-22" "$HARNESS_WORK/firmware.log" ||
    harness_fail "the stack did not refuse VLAN id 4096 with -22"
harness_log "PASS"
