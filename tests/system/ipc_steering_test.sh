#!/usr/bin/env bash
# A client core's steering on the firmware image, from another process acting as pool core 4
# on endpoint 26, MAC port 0 on a TAP with Linux behind it: the core attaches (extended attach:
# a flow and a MAC address of its partition), asks for the broadcast address as its steering and
# is refused, then registers and drops its own address; while it stays attached Linux, its
# neighbour cache emptied, gets the firmware's ARP reply and its ping answered; then it detaches.
#   ipc_steering_test.sh FIRMWARE-IMAGE VORNET-IPC
. "$(dirname "$0")/harness.sh"
image=$1
client=$2

linux=192.0.2.1
ours=192.0.2.2
device=1   # core 4's switch device

# A packet: header {device, type, source 1, id, size} and payload, little-endian, as hex.
packet() { python3 -c "import struct,sys; d,t,i=map(int,sys.argv[1:4]); p=bytes.fromhex(sys.argv[4]);
print((struct.pack('<BBBII',d,t,1,i,11+len(p))+p).hex())" "$@"; }
# A request of TYPE for the attached client: {type, handle id, core key} and more bytes.
request() { python3 -c "import struct,sys; t,h,k=int(sys.argv[1]),int(sys.argv[2]),int(sys.argv[3]);
print((struct.pack('<BQI',t,h,k)+bytes.fromhex(sys.argv[4])).hex())" "$@"; }
# The response statuses the client printed, one a line, in order.
statuses() { python3 -c "import re,struct,sys
for h in re.findall(r'message from 3:26 to 200 \(\d+ bytes\): ([0-9a-f]+)', open(sys.argv[1]).read()):
    b = bytes.fromhex(h)
    if len(b) >= 15 and b[1] == 1: print(struct.unpack_from('<i', b, 11)[0])" "$1"; }

harness_open ipc-steering --need ping arping python3 dnsmasq --tap tap0 "$linux/24"
export VORNET_IPC_SHM=$HARNESS_WORK/shm
harness_image "$image" --wire 0=tap:tap0
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

# Core 4 lists its device, connects and attaches.
harness_try 30 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 10 hex \
    wait-name rpmsg-kdrv 10 \
    send-hex 200 26 "$(packet 0 0 7 00)" \
    send-hex 200 26 "$(packet 0 2 8 02"$(printf %02x "$device")")" \
    send-hex 200 26 "$(packet "$device" 0 9 0101)" \
    listen 2 >"$HARNESS_WORK/attach.out" 2>"$HARNESS_WORK/attach.err" ||
    harness_fail "the attach session failed"
read -r handle key flow mac < <(python3 - "$HARNESS_WORK/attach.out" <<'PY'
import re, struct, sys
for h in re.findall(r"message from 3:26 to 200 \((\d+) bytes\): ([0-9a-f]+)", open(sys.argv[1]).read()):
    b = bytes.fromhex(h[1])
    if len(b) == 81 and b[1] == 1 and struct.unpack_from("<I", b, 3)[0] == 9:
        status, handle, key = struct.unpack_from("<iQI", b, 11)
        if status == 0:
            print(handle, key, struct.unpack_from("<I", b, 11 + 56)[0], b[11 + 64:11 + 70].hex())
PY
)
[ -n "${handle:-}" ] || harness_fail "no attach response with status 0"
harness_log "attached: handle $handle key $key flow $flow MAC $mac"

# Broadcast as its steering (refused), then its own address registered and dropped; the core
# stays attached while Linux asks.
flow_le=$(python3 -c "import struct,sys; print(struct.pack('<I',int(sys.argv[1])).hex())" "$flow")
harness_try 30 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 10 hex \
    send-hex 200 26 "$(packet "$device" 0 10 "$(request 6 "$handle" "$key" "ffffffffffff$flow_le")")" \
    listen 1 \
    send-hex 200 26 "$(packet "$device" 0 11 "$(request 6 "$handle" "$key" "$mac$flow_le")")" \
    listen 1 \
    send-hex 200 26 "$(packet "$device" 0 12 "$(request 7 "$handle" "$key" "$mac$flow_le")")" \
    listen 1 >"$HARNESS_WORK/steer.out" 2>"$HARNESS_WORK/steer.err" ||
    harness_fail "the steering session failed"
got=$(statuses "$HARNESS_WORK/steer.out" | tr '\n' ' ')
harness_log "statuses: $got"
harness_step 5 "Linux forgets the firmware's address" ip neigh flush dev tap0
harness_step 10 "arping gets a reply" arping -q -c 3 -C 1 -i tap0 "$ours"
harness_step 10 "ping is answered" ping -q -c 2 -W 2 "$ours"
[ "$got" = "-2 0 0 " ] ||
    harness_fail "expected broadcast refused (-2), its own address registered and dropped (0 0): $got"

harness_try 30 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 10 hex \
    send-hex 200 26 "$(packet "$device" 0 13 "$(request 12 "$handle" "$key" "")")" \
    listen 1 >"$HARNESS_WORK/detach.out" 2>"$HARNESS_WORK/detach.err" ||
    harness_fail "the detach session failed"
[ "$(statuses "$HARNESS_WORK/detach.out")" = "0" ] || harness_fail "the detach was not answered with status 0"
harness_log "PASS"
