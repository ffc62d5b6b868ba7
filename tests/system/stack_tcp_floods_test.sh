#!/usr/bin/env bash
# The stack's test image under TCP floods from the tools people point at network devices, over
# a TAP in a namespace of the test's own, in real time; each service answers at once after the
# flood.
#   syn: hping3's six SYNs to port 80 from random sources that never answer (their SYN-ACKs go
#        to Linux, which drops them), then curl gets the page within 5 s: the half-open
#        connections give their places in the HTTP listener's small backlog to the new request
#        instead of holding it for the 75 s of their handshake.
#   stack_tcp_floods_test.sh STACK-IMAGE syn
. "$(dirname "$0")/harness.sh"
image=$1
scenario=${2:-syn}

ours=192.0.2.2
linux=192.0.2.1

# The page within SECONDS of asking, or the test fails with LABEL.
page_within()
{
    harness_step $(($1 + 5)) "$2" curl -s -f -o /dev/null --max-time "$1" "http://$ours/index.html"
}

syn_flood()
{
    harness_open stack-tcp-syn-flood --need hping3 curl --tap tap0 "$linux/24" \
        --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --gw "$linux" --http
    harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"
    harness_step 15 "the server listens" sh -c "until curl -s -o /dev/null http://$ours/; do sleep 0.2; done"
    # hping3's status says whether replies came back, and none come to random sources.
    harness_step 15 "six spoofed SYNs to port 80" \
        sh -c "hping3 -q -S -p 80 --rand-source -c 6 -i u1000 $ours >'$HARNESS_WORK/hping3.out' 2>&1; true"
    page_within 5 "the page right after the SYNs"
}

case $scenario in
syn) syn_flood ;;
*) harness_fail "unknown scenario '$scenario'" ;;
esac
harness_stop_firmware
[ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the image ended with $FIRMWARE_STATUS, not 130 (its Ctrl-C stop)"
harness_log "PASS"
