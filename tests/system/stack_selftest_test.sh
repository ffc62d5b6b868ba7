#!/usr/bin/env bash
# The console's self-tests on the stack's test image (--telnet, --services test-servers) against
# Linux peers over a TAP in a namespace of the test's own, in real time: "test echo" and "test
# send" through Linux echo and discard services, "test shared" and "test connect2" through the
# echo; over IPv6 "ipv6 test echo" and "share" through socat, "oob" against a scripted server that
# sends urgent data, and "tftp" from tftpd (a file shown on 'y', a missing one's server error);
# "test multicast" counts a Linux sender's datagrams to its groups and, without traffic, gives up
# at its limit; "test counter" starts the background counter (its first count 0).
#   stack_selftest_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
ours6=2001:db8::2
linux6=2001:db8::1
password='Vornet-Selftest-1'
peer=$(dirname "$0")/selftest_peer.py

harness_open stack-selftest --need socat python3 in.tftpd --tap tap0 "$linux/24" "$linux6/64" \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --ip6 "$ours6/64" --telnet \
    --console-password "$password" --services test-servers

# Linux's services: echo on port 7, over IPv6 socat's, over IPv4 a thread per connection (the
# 20 MB that "test shared" streams both ways at once stall socat's single loop), discard on
# 1001, an out-of-band sender on port 999 over IPv6, and tftpd over IPv6.
harness_spawn "$HARNESS_WORK/echo6.log" socat TCP6-LISTEN:7,ipv6only=1,fork,reuseaddr PIPE
harness_spawn "$HARNESS_WORK/echo.log" python3 -c '
import socket, threading
def echo(s):
    while True:
        data = s.recv(65536)
        if not data:
            break
        s.sendall(data)
    s.close()
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("'"$linux"'", 7))
ls.listen(16)
while True:
    threading.Thread(target=echo, args=(ls.accept()[0],), daemon=True).start()
'
harness_spawn "$HARNESS_WORK/discard.log" socat -u TCP-LISTEN:1001,fork,reuseaddr GOPEN:/dev/null
harness_spawn "$HARNESS_WORK/oob.log" python3 -c '
import socket
ls = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("'"$linux6"'", 999))
ls.listen(4)
while True:
    s, _ = ls.accept()
    s.send(bytes(range(10)) + b"c", socket.MSG_OOB)
    s.send(bytes(range(10)))
    s.close()
'
mkdir -p "$HARNESS_WORK/tftp"
printf 'hello from tftpd 6\n' >"$HARNESS_WORK/tftp/hello.txt"
harness_tftpd "[$linux6]" "$HARNESS_WORK/tftp"

harness_await "the firmware answers ping" ping -q -c 1 -W 1 "$ours"
harness_await "the static IPv6 address answers" ping -6 -q -c 1 -W 1 "$ours6"
harness_await_tcp "the console listens" "$ours" 23
harness_peers_alive

# The scenarios share one bound, a safety net for a loaded host (idle, all four take some 30 s);
# each scenario's peer gets what is left, gives up on its own at the bound and shows where the
# console stood. One bound for all keeps the test's own failure, and its teardown, within the
# test's time limit when the console hangs.
selftest_seconds=600
selftest_until=$((SECONDS + selftest_seconds))
failed=""
for scenario in ipv4 ipv6 multicast counter; do
    left=$((selftest_until - SECONDS))
    if [ "$left" -le 0 ]; then
        failed="$failed $scenario(no time left)"
        continue
    fi
    harness_log "step: self-tests: $scenario"
    harness_try $((left + 30)) python3 "$peer" "$ours" "$password" "$linux" "$linux6" "$scenario" "$left" ||
        failed="$failed $scenario"
done
[ -z "$failed" ] || harness_fail "self-tests failed:$failed"
harness_log "PASS"
