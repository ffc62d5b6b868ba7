#!/usr/bin/env bash
# Linux meets the stack's resets over IPv4 and IPv6, on its test image over a TAP in a
# namespace of the test's own, in real time: the reset service on port 10 closes each connection
# at once with linger time 0, so the client reads the end of the stream and its next write
# fails with EPIPE (Linux's report of a reset that meets a connection in CLOSE_WAIT; without the
# reset the write would succeed); tshark sees the firmware's FIN, then its RST|ACK, from each
# address: the abortive close's own reset, not the bare RST that answers a segment for a
# connection already gone.
#   stack_tcp_reset_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
ours6=2001:db8::2

# Connects, reads to the end, writes: prints the write's error name, or "no error".
client()
{
    python3 - "$1" <<'PY'
import errno, select, socket, sys, time
host = sys.argv[1]
family = socket.AF_INET6 if ":" in host else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM)
s.settimeout(5)
try:
    s.connect((host, 10))
except BrokenPipeError:
    # On a loaded host the FIN and the reset can both arrive before connect returns: Linux
    # then reports the reset that met CLOSE_WAIT at the connect itself.
    print("EPIPE")
    sys.exit(0)
while s.recv(100):
    pass
# The reset follows the FIN: Linux reports the connection hung up once it has met it (for at
# most 5 s; without a reset the write below then succeeds).
poller = select.poll()
poller.register(s, select.POLLHUP)
deadline = time.monotonic() + 5
while time.monotonic() < deadline and not any(ev & select.POLLHUP for _, ev in poller.poll(100)):
    pass
try:
    s.send(b"after the end")
    print("no error")
except OSError as e:
    print(errno.errorcode.get(e.errno, str(e.errno)))
PY
}

harness_open stack-tcp-reset --need python3 tshark --tap tap0 192.0.2.1/24 2001:db8::1/64 --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --ip6 "$ours6/64"
harness_step 15 "both addresses answer" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null && ping -6 -q -c 1 -W 1 $ours6 >/dev/null; do sleep 0.2; done"
for to in "$ours" "$ours6"; do
    harness_log "step: the reset service at $to"
    got=""
    for attempt in 1 2 3; do   # the first connect may wait for address resolution
        got=$(harness_try 15 bash -c "$(declare -f client); client $to" 2>&1)
        [ "$got" = EPIPE ] && break
    done
    [ "$got" = EPIPE ] || harness_fail "the client's write after the end at $to gave '$got', not EPIPE"
done
harness_stop_firmware
for src in "ip.src == $ours" "ipv6.src == $ours6"; do
    harness_log "step: tshark sees FIN, then RST|ACK from $src"
    flags=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "$src && tcp.srcport == 10 && (tcp.flags.fin == 1 || tcp.flags.reset == 1)" \
        -T fields -e tcp.flags 2>/dev/null | head -n 2 | tr '\n' ' ')
    [ "$flags" = "0x0011 0x0014 " ] || harness_fail "the firmware's closing segments from $src were '$flags'"
done
harness_log "PASS"
