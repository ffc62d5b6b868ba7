#!/usr/bin/env bash
# Linux talks TCP over IPv6 to the stack on its test image, over a TAP in a namespace of the
# test's own, in real time: an nc -6 session with the echo service on port 7, to the static and
# to the link-local address; 1 MiB through the echo service, digests compared; a connect to a
# closed port refused; then, on a link whose router advertises an MTU of 1280, the firmware's
# SYN|ACK offers an MSS of 1220 and the echo still comes back whole; last, 4 MiB through the echo
# on a wire that loses 1% and reorders 2% of the frames (the wire's --impair option).
#   stack_tcp6_test.sh STACK-IMAGE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

ours=2001:db8::2
linux=2001:db8::1
ll=fe80::76:6eff:fe00:1

# One run of the image on the wire; the rest of the arguments go to the SoC.
run_image()
{
    harness_firmware "$image" --wire 0=tap:tap0 --pcap "0=$capture" --ip6 "$ours/64" "$@"
    harness_wait_carrier tap0
    # Detection must finish before the address answers.
    harness_step 15 "the static address answers" \
        sh -c "until ping -6 -q -c 1 -W 1 '$ours' >/dev/null; do sleep 0.2; done"
}

echo_session()
{
    local to=$1 reply=""
    harness_log "step: an nc -6 session with the echo service at $to"
    for attempt in 1 2 3; do   # the first connect may wait for neighbour discovery
        reply=$(printf 'hello vornet6\n' | harness_try 10 nc -6 -N -w 5 "$to" 7)
        [ "$reply" = "hello vornet6" ] && break
    done
    [ "$reply" = "hello vornet6" ] || harness_fail "no echo from TCP port 7 at $to (got '$reply')"
}

harness_begin stack-tcp6
harness_need nc ping radvd sha256sum tshark
harness_tap tap0 192.0.2.1/24 "$linux/64"
capture="$HARNESS_WORK/port0.pcap"
run_image
echo_session "$ours"
echo_session "$ll%tap0"
harness_log "step: a connect to a closed port is refused"
if harness_try 10 nc -6 -z -w 2 "$ours" 9999; then
    harness_fail "a connect to closed port 9999 succeeded"
fi
# MiB random bytes through the echo service within a time limit; the digests compared.
transfer()
{
    local label=$1 mib=$2 limit=$3
    local data="$HARNESS_WORK/data.$label" back="$HARNESS_WORK/back.$label"
    head -c $((mib * 1024 * 1024)) /dev/urandom >"$data"
    harness_log "step: $mib MiB through the echo service ($label)"
    harness_try "$limit" sh -c "nc -6 -N $ours 7 <'$data' >'$back'" || harness_fail "the transfer ($label) did not finish"
    [ "$(sha256sum <"$data" | cut -d' ' -f1)" = "$(sha256sum <"$back" | cut -d' ' -f1)" ] ||
        harness_fail "the echoed bytes differ ($label): $(stat -c %s "$back") bytes came back"
}

transfer clean 1 60
harness_stop_firmware
harness_log "step: tshark sees the firmware offer an MSS of 1440 on the 1500-byte link"
mss=$(timeout 20 tshark -n -r "$capture" -Y "ipv6.src == $ours && tcp.flags.syn == 1 && tcp.flags.ack == 1" \
    -T fields -e tcp.options.mss_val 2>/dev/null | sort -u)
[ "$mss" = 1440 ] || harness_fail "the firmware's SYN|ACK offered MSS '$mss', not 1440"

# A 1280-byte link: Linux's side and the router's advertisement say so.
harness_step 5 "tap0 mtu 1280" ip link set dev tap0 mtu 1280
cat >"$HARNESS_WORK/radvd.conf" <<CONF
interface tap0 {
    AdvSendAdvert on;
    MinRtrAdvInterval 3;
    MaxRtrAdvInterval 10;
    AdvLinkMTU 1280;
    prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous off; };
};
CONF
harness_step 5 "IPv6 forwarding" sysctl -q -w net.ipv6.conf.all.forwarding=1
capture="$HARNESS_WORK/port0-1280.pcap"
harness_spawn "$HARNESS_WORK/radvd.log" radvd --nodaemon --config "$HARNESS_WORK/radvd.conf" \
    --pidfile "$HARNESS_WORK/radvd.pid" --logmethod stderr
run_image
# The firmware takes the link MTU from the first advertisement it hears.
harness_step 20 "an advertisement reached the firmware" \
    sh -c "until timeout 2 tshark -n -r '$capture' -Y 'icmpv6.type == 134' 2>/dev/null | grep -q .; do sleep 0.5; done"
sleep 1
echo_session "$ours"
harness_stop_firmware
harness_log "step: tshark sees the firmware offer an MSS of 1220 on the 1280-byte link"
mss=$(timeout 20 tshark -n -r "$capture" -Y "ipv6.src == $ours && tcp.flags.syn == 1 && tcp.flags.ack == 1" \
    -T fields -e tcp.options.mss_val 2>/dev/null | sort -u)
[ "$mss" = 1220 ] || harness_fail "the firmware's SYN|ACK offered MSS '$mss', not 1220"

# A lossy, reordering wire on the 1280-byte link.
capture="$HARNESS_WORK/port0-impaired.pcap"
run_image --impair 0=loss:1,reorder:2,seed:7
echo_session "$ours"
transfer impaired 4 180
harness_stop_firmware
harness_log "PASS"
