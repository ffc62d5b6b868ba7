#!/usr/bin/env bash
# The user-mode network end to end: the stack's test image on port 0 with the user-mode
# network's guest address, and a UDP host forward from the loopback address to its echo on
# port 7. The image runs in a namespace of the test's own, so the forward's listening port is
# that namespace's and nothing leaves it.
#   stack_user_network_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

guest=10.0.2.15   # the user-mode network's guest address and gateway
gateway=10.0.2.2
hostport=15007

harness_open stack-user --need nc \
    --image "$image" --wire 0=user --hostfwd "udp:$hostport:7" --ip "$guest/24" --gw "$gateway"

harness_log "step: a datagram to the host forward comes back from port 7"
reply=""
for attempt in 1 2 3 4 5; do   # the forward is listening once the image is up
    reply=$(harness_try 5 sh -c "printf 'hello vornet' | nc -u -w 1 127.0.0.1 $hostport")
    [ "$reply" = "hello vornet" ] && break
    sleep 0.5
done
[ "$reply" = "hello vornet" ] || harness_fail "no echo through the host forward (got '$reply')"

harness_stop_firmware
