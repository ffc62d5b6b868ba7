#!/usr/bin/env bash
# Full-size Ethernet frames (1514 bytes) both ways between Linux and the firmware image, MAC port
# 0 on a TAP at MTU 1500 in a namespace of the test's own, the address from dnsmasq: an
# unfragmentable 1472-byte ping is answered, the data source on port 1000 sends 200,000 bytes of
# its pattern and the null sink on port 1001 takes as many from Linux; port 0's capture shows
# the reply and TCP segments both ways in 1514-byte frames.
#   full_frames_test.sh FIRMWARE-IMAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1

linux=192.0.2.1
ours=192.0.2.2
bytes=200000

harness_open full-frames --need python3 ping nc tshark dnsmasq --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

harness_step 30 "a 1472-byte ping that must not be fragmented is answered" \
    sh -c "until ping -q -M do -s 1472 -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

harness_log "step: the data source sends $bytes bytes of its pattern"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i % 512 + 32) % 256 for i in range($bytes)))" \
    >"$HARNESS_WORK/pattern"
# The request size is 32 bits, least significant byte first; the server closes 5 s after it.
python3 -c "import struct, sys; sys.stdout.buffer.write(struct.pack('<I', $bytes))" |
    harness_try 60 nc "$ours" 1000 >"$HARNESS_WORK/data" ||
    harness_fail "the data source did not close the connection"
cmp -s "$HARNESS_WORK/pattern" "$HARNESS_WORK/data" ||
    harness_fail "port 1000 sent $(stat -c %s "$HARNESS_WORK/data") bytes that are not the $bytes-byte pattern"

harness_log "step: the null sink takes $bytes bytes from Linux"
head -c "$bytes" /dev/urandom >"$HARNESS_WORK/upload"
harness_try 60 python3 - "$ours" "$HARNESS_WORK/upload" <<'PY' || harness_fail "the null sink did not take the bytes"
import socket, sys
data = open(sys.argv[2], "rb").read()
s = socket.create_connection((sys.argv[1], 1001), timeout=30)
s.sendall(data)
s.shutdown(socket.SHUT_WR)
# Every byte acknowledged: the send queue drains before the sink's side closes or times out.
import fcntl, struct, termios, time
while struct.unpack("i", fcntl.ioctl(s.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0] != 0:
    time.sleep(0.1)
s.close()
PY

harness_stop_firmware
harness_log "step: tshark sees the reply and TCP segments both ways in 1514-byte frames"
for filter in "ip.src == $ours && icmp.type == 0 && ip.flags.mf == 0" "ip.src == $ours && tcp.srcport == 1000" \
              "ip.src == $linux && tcp.dstport == 1001"; do
    full=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "frame.len == 1514 && $filter" 2>/dev/null | wc -l)
    [ "$full" -ge 1 ] || harness_fail "no 1514-byte frame with $filter in port 0's capture"
done
harness_log "PASS"
