#!/usr/bin/env bash
# The stack's IPv6 on its test image configures itself from radvd's advertisements, in real
# time over a TAP in a namespace of the test's own: the advertised prefix gives an address that
# answers ping -6, the router a default route that carries the answers to an off-link source;
# when radvd stops it advertises router lifetime 0, which takes the default route at once, and
# the address goes when its valid lifetime (20 s) runs out.
#   stack_ipv6_router_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

prefix=2001:db8:1::/64
formed=2001:db8:1::76:6eff:fe00:1   # the prefix and the image's interface identifier
offlink=2001:db8:9::1                # a source only the default route leads back to

harness_open stack-ipv6-router --need ping radvd --tap tap0 192.0.2.1/24 2001:db8:1::1/64
harness_step 5 "a second Linux address off the firmware's links" ip -6 addr add "$offlink/64" dev tap0 nodad
harness_radvd tap0 "$prefix" "AdvValidLifetime 20; AdvPreferredLifetime 10; DeprecatePrefix on;"
harness_image "$image" --wire 0=tap:tap0 --ipv6
harness_peers_alive

harness_step 30 "the autoconfigured address answers ping -6" \
    sh -c "until ping -6 -q -c 1 -W 1 $formed >/dev/null; do sleep 0.5; done"
harness_step 10 "answers to an off-link source take the default route" \
    ping -6 -q -c 3 -i 0.2 -W 2 -I "$offlink" "$formed"

harness_log "step: radvd stops with a final advertisement of router lifetime 0"
kill -TERM "$(cat "$HARNESS_WORK/radvd.pid")"
sleep 2
harness_log "step: the default route is gone"
if harness_try 10 ping -6 -q -c 2 -i 0.2 -W 2 -I "$offlink" "$formed"; then
    harness_fail "an off-link source was still answered after router lifetime 0"
fi
harness_step 10 "the address still answers on-link" ping -6 -q -c 2 -i 0.2 -W 2 "$formed"
harness_step 40 "the address goes with its valid lifetime" \
    sh -c "while ping -6 -q -c 1 -W 1 $formed >/dev/null; do sleep 1; done"
harness_stop_firmware
harness_log "PASS"
