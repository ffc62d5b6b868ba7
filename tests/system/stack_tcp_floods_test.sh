#!/usr/bin/env bash
# The stack's test image under TCP floods from the tools people point at network devices, over
# a TAP in a namespace of the test's own, in real time; each service answers at once after the
# flood.
#   syn: hping3's six SYNs to port 80 from random sources that never answer (their SYN-ACKs go
#        to Linux, which drops them), then curl gets the page within 5 s: the half-open
#        connections give their places in the HTTP listener's small backlog to the new request
#        instead of holding it for the 75 s of their handshake.
#   zero-window: ipv6toolkit's tcp6 for 20 s opens connections to the IPv6 echo on port 7 from
#        ever new link-local sources, sends "hello" on each and shuts its window, so that the
#        echo's answer can never be sent; once it stops, the peers answer nothing. Within 10 s
#        of its end the web page, the console's password prompt, the test servers' TCP echo on
#        IPv4 port 7, the UDP echoes over IPv4 and IPv6 and the flooded IPv6 echo itself
#        answer: the flooded echo's connections (4 sessions, 4 waiting in its listen queue)
#        hold no more than their share of the sockets and the heap, and the echo resets a
#        session whose peer has taken nothing of its answer for 2 s, so that the ones waiting
#        in its queue, and then the new connection, have their turn.
#   stack_tcp_floods_test.sh STACK-IMAGE syn|zero-window
. "$(dirname "$0")/harness.sh"
image=$1
scenario=${2:-syn}

ours=192.0.2.2
linux=192.0.2.1
ours6=2001:db8::2
linux6=2001:db8::1
password='Vornet-Console-1'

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

# Each service answers within SECONDS: the page, the console's password prompt, the TCP echoes
# over IPv4 and IPv6, and the UDP echoes over IPv4 and IPv6.
services_within()
{
    harness_step $(($1 + 5)) "$2" python3 - "$ours" "$ours6" "$1" <<'PY'
import socket, sys, time, urllib.request
ours, ours6, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
deadline = time.monotonic() + seconds

def left():
    return max(0.1, deadline - time.monotonic())

def exchange(host, port, send, want):
    s = socket.create_connection((host, port), timeout=left())
    s.sendall(send)
    got = b""
    while want not in got:
        s.settimeout(left())
        more = s.recv(4096)
        if not more:
            break
        got += more
    s.close()
    return want in got

def datagram(host, send):
    s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_DGRAM)
    while True:   # again every second: a datagram may be lost
        s.settimeout(min(1.0, left()))
        s.sendto(send, (host, 7))
        try:
            if s.recv(100) == send:
                return True
        except socket.timeout:
            if time.monotonic() >= deadline:
                return False

checks = {
    "the page": lambda: urllib.request.urlopen("http://%s/index.html" % ours, timeout=left()).status == 200,
    "the console's password prompt": lambda: exchange(ours, 23, b"", b"assword"),
    "the IPv4 echo": lambda: exchange(ours, 7, b"vornet", b"vornet"),
    "the UDP echo": lambda: datagram(ours, b"vornet"),
    "the IPv6 UDP echo": lambda: datagram(ours6, b"vornet"),
    "the IPv6 echo": lambda: exchange(ours6, 7, b"vornet", b"vornet"),
}
failed = []
for name, check in checks.items():
    try:
        ok = check()
    except OSError as e:
        ok = False
        print(name, e, file=sys.stderr)
    if not ok:
        failed.append(name)
print("unanswered: " + ", ".join(failed) if failed else "all answered", file=sys.stderr)
sys.exit(1 if failed else 0)
PY
}

zero_window_flood()
{
    harness_open stack-tcp-zero-window --need tcp6 python3 --tap tap0 "$linux/24" "$linux6/64" \
        --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --ip6 "$ours6/64" --http --telnet \
        --console-password "$password" --services test-servers
    harness_step 15 "both addresses answer" \
        sh -c "until ping -q -c 1 -W 1 $ours >/dev/null && ping -6 -q -c 1 -W 1 $ours6 >/dev/null; do sleep 0.2; done"
    services_within 10 "the services before the flood"
    harness_log "step: tcp6's zero-window connection flood for 20 s"
    harness_try 30 timeout 20 tcp6 -i tap0 -d "$ours6" -a 7 -L -s fe80::a:0/112 -l -r 300pps --tcp-flags auto \
        --data hello --flood-ports 10 --window-mode close >"$HARNESS_WORK/tcp6.out" 2>&1
    services_within 10 "every service within 10 s of the flood's end"
}

case $scenario in
syn) syn_flood ;;
zero-window) zero_window_flood ;;
*) harness_fail "unknown scenario '$scenario'" ;;
esac
harness_stop_firmware
[ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the image ended with $FIRMWARE_STATUS, not 130 (its Ctrl-C stop)"
harness_log "PASS"
