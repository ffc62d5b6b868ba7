#!/usr/bin/env bash
# Linux's nc, socat and python3 clients meet the test servers behind the server daemon on the
# stack's test image (--services test-servers), over a TAP in a namespace of the test's own, in
# real time: TCP and UDP echo on port 7 (an empty datagram comes back empty; a 2,800-byte one
# crosses the link in fragments both ways, as tshark sees, and comes back whole), the data source
# on port 1000 answers a request for 1300 bytes with exactly the pattern, the out-of-band sender
# on port 999 sends 21 bytes with 'c' as the urgent byte, and a fourth echo client waits until
# one of the first three ends.
#   stack_servers_test.sh STACK-IMAGE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1

harness_begin stack-servers
harness_need nc socat python3 tshark sha256sum
harness_tap tap0 "$linux/24"
capture="$HARNESS_WORK/port0.pcap"
harness_firmware "$image" --wire 0=tap:tap0 --pcap "0=$capture" --ip "$ours/24" --services test-servers
harness_wait_carrier tap0
harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"

harness_log "step: nc and socat through the TCP echo"
reply=$(printf 'hello vornet\n' | harness_try 10 nc -N -w 5 "$ours" 7)
[ "$reply" = "hello vornet" ] || harness_fail "no TCP echo for nc (got '$reply')"
reply=$(printf 'hello socat\n' | harness_try 10 socat -t 5 - "TCP:$ours:7")
[ "$reply" = "hello socat" ] || harness_fail "no TCP echo for socat (got '$reply')"

harness_log "step: nc and socat through the UDP echo"
reply=$(harness_try 10 sh -c "printf 'hello udp' | nc -u -w 2 $ours 7")
[ "$reply" = "hello udp" ] || harness_fail "no UDP echo for nc (got '$reply')"
reply=$(printf 'hello udp socat' | harness_try 10 socat -t 2 - "UDP:$ours:7")
[ "$reply" = "hello udp socat" ] || harness_fail "no UDP echo for socat (got '$reply')"

harness_log "step: an empty datagram comes back empty"
got=$(harness_try 10 python3 - "$ours" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(3)
s.sendto(b"", (sys.argv[1], 7))
data, peer = s.recvfrom(100)
print("%d bytes from port %d" % (len(data), peer[1]))
PY
)
[ "$got" = "0 bytes from port 7" ] || harness_fail "the empty datagram's echo was '$got'"

harness_log "step: a 2800-byte datagram comes back whole"
head -c 2800 /dev/urandom >"$HARNESS_WORK/dgram"
harness_try 10 socat -t 3 -b 4096 - "UDP:$ours:7" <"$HARNESS_WORK/dgram" >"$HARNESS_WORK/dgram.back"
[ "$(sha256sum <"$HARNESS_WORK/dgram")" = "$(sha256sum <"$HARNESS_WORK/dgram.back")" ] ||
    harness_fail "the 2800-byte datagram came back as $(stat -c %s "$HARNESS_WORK/dgram.back") other bytes"

harness_log "step: port 1000 answers a request for 1300 bytes with exactly the pattern"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i % 512 + 32) % 256 for i in range(1300)))' >"$HARNESS_WORK/pattern"
# The request size is 32 bits, least significant byte first; the server closes 5 s after it.
printf '\024\005\000\000' | harness_try 15 nc "$ours" 1000 >"$HARNESS_WORK/data" ||
    harness_fail "the data source did not close the connection"
cmp -s "$HARNESS_WORK/pattern" "$HARNESS_WORK/data" ||
    harness_fail "port 1000 sent $(stat -c %s "$HARNESS_WORK/data") bytes that are not the 1300-byte pattern"

harness_log "step: port 999 sends 21 bytes, 'c' the urgent one"
got=$(harness_try 10 python3 - "$ours" <<'PY'
import socket, sys, time
s = socket.create_connection((sys.argv[1], 999), timeout=5)
time.sleep(1)   # everything has arrived and the server has closed
urgent = s.recv(1, socket.MSG_OOB)
data = b""
while True:
    more = s.recv(100)
    if not more:
        break
    data += more
print(urgent.decode(), data.hex())
PY
)
[ "$got" = "c 0001020304050607080900010203040506070809" ] || harness_fail "port 999 sent '$got'"

harness_log "step: a fourth echo client waits until one of the first three ends"
got=$(harness_try 20 python3 - "$ours" <<'PY'
import socket, sys
def client(tag):
    s = socket.create_connection((sys.argv[1], 7), timeout=5)
    s.sendall(tag)
    return s
first = [client(t) for t in (b"a", b"b", b"c")]
print(b"".join(s.recv(1) for s in first).decode())
fourth = client(b"d")
fourth.settimeout(1.5)
try:
    print("early", fourth.recv(1).decode())
except socket.timeout:
    print("waits")
first[0].close()
fourth.settimeout(3)
print("then", fourth.recv(1).decode())
PY
)
[ "$got" = "$(printf 'abc\nwaits\nthen d')" ] || harness_fail "the four echo clients saw '$got'"

harness_stop_firmware
harness_log "step: tshark sees the 2800-byte datagram in fragments both ways"
for src in "$linux" "$ours"; do
    frags=$(timeout 20 tshark -n -r "$capture" -Y "ip.src == $src && ip.flags.mf == 1" 2>/dev/null | wc -l)
    [ "$frags" -ge 1 ] || harness_fail "no fragment from $src in port 0's capture"
done
harness_log "PASS"
