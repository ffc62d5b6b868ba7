#!/usr/bin/env bash
# Linux talks TCP to the stack on its test image, over a TAP in a namespace of the test's own, in
# real time: an nc session with the test servers' echo on port 7, then 16 MiB through it (16 MiB
# each way at once, digests compared) on a clean wire, and through the image's own echo on port
# 7007 on one that loses and reorders frames (the wire's --impair option), and a connect to a closed port refused; tshark
# sees the SYN-ACK carry MSS 1460 and no window scaling, so no window ever exceeds 65535.
#   stack_tcp_test.sh STACK-IMAGE [clean|impaired|all]
. "$(dirname "$0")/harness.sh"
image=$1
which=${2:-all}

ours=192.0.2.2
linux=192.0.2.1

# One run of the image on the wire; the rest of the arguments go to the SoC.
run_image()
{
    harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --gw "$linux" --services test-servers "$@"
}

# 16 MiB of random bytes through the echo service on PORT; the digests of what went and what came
# back.
transfer()
{
    local label=$1 limit=$2 port=$3
    local data="$HARNESS_WORK/data.$label" back="$HARNESS_WORK/back.$label"
    head -c $((16 * 1024 * 1024)) /dev/urandom >"$data"
    harness_log "step: 16 MiB through the echo service ($label)"
    harness_try "$limit" sh -c "nc -N $ours $port <'$data' >'$back'" || harness_fail "the transfer ($label) did not finish"
    local sent got
    sent=$(sha256sum <"$data" | cut -d' ' -f1)
    got=$(sha256sum <"$back" | cut -d' ' -f1)
    [ "$sent" = "$got" ] || harness_fail "the echoed bytes differ ($label): $(stat -c %s "$back") bytes came back"
}

harness_open stack-tcp --need nc sha256sum tshark --tap tap0 "$linux/24"

if [ "$which" = clean ] || [ "$which" = all ]; then
    capture="$HARNESS_WORK/port0.pcap"
    run_image --pcap "0=$capture"
    harness_log "step: an nc session with the echo service"
    reply=""
    for attempt in 1 2 3; do   # the first connect may wait for ARP
        reply=$(printf 'hello vornet\n' | harness_try 10 nc -N -w 5 "$ours" 7)
        [ "$reply" = "hello vornet" ] && break
    done
    [ "$reply" = "hello vornet" ] || harness_fail "no echo from TCP port 7 (got '$reply')"
    harness_log "step: a connect to a closed port is refused"
    if harness_try 10 nc -z -w 2 "$ours" 9999; then
        harness_fail "a connect to closed port 9999 succeeded"
    fi
    transfer clean 120 7
    harness_stop_firmware
    harness_log "step: tshark sees MSS 1460 and no window scaling on the SYN-ACKs"
    synacks=$(timeout 60 tshark -n -r "$capture" -Y "ip.src == $ours && tcp.flags.syn == 1 && tcp.flags.ack == 1" \
        -T fields -e tcp.options.mss_val -e tcp.options.wscale.shift 2>/dev/null)
    [ -n "$synacks" ] || harness_fail "no SYN-ACK from $ours in port 0's capture"
    echo "$synacks" | awk -F'\t' '$1 != 1460 || $2 != "" { bad = 1 } END { exit bad }' ||
        harness_fail "a SYN-ACK without MSS 1460 or with window scaling: $synacks"
fi

if [ "$which" = impaired ] || [ "$which" = all ]; then
    # The image's own echo on port 7007 waits through the retransmission stalls of a lossy wire,
    # which can outlast the 5 s after which the test servers' echo ends a silent session.
    run_image --impair 0=loss:1,reorder:2,seed:7
    transfer impaired 240 7007
    harness_stop_firmware
fi
harness_log "PASS"
