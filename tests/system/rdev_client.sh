#!/usr/bin/env bash
# Endpoint 26 from another process: the inter-core client, as pool core 4 or as the host-OS
# core 0, against a test image that serves the proxy server. It lists its device, connects,
# sends a packet shorter than a header (dropped), attaches with the extended attach and pings;
# the image answers each with its record and keeps serving. A core that hosts no device (PROC
# 1) gets a device-info response without devices, and nothing else it sends is answered.
#   rdev_client.sh IMAGE CLIENT PROC
. "$(dirname "$0")/harness.sh"
image=$1
client=$2
proc=$3
device=1   # a stranger asks for device 1, which is not its own
[ "$proc" -eq 0 ] && device=2

# A packet: header {device, type, source 1, id, size} and payload, little-endian, as hex.
packet() { python3 -c "import struct,sys; d,t,i=map(int,sys.argv[1:4]); p=bytes.fromhex(sys.argv[4]);
print((struct.pack('<BBBII',d,t,1,i,11+len(p))+p).hex())" "$@"; }
ping_data=$(python3 -c "print(bytes(range(128)).hex())")

harness_open rdev-client --local
export VORNET_IPC_SHM=$HARNESS_WORK/shm
harness_firmware "$image" --stop-after 8
harness_try 30 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 hex \
    wait-name rpmsg-kdrv 5 \
    send-hex 200 26 "$(packet 0 0 7 00)" \
    send-hex 200 26 "$(packet 0 2 1 02"$(printf %02x "$device")")" \
    send-hex 200 26 0000 \
    send-hex 200 26 "$(packet "$device" 0 9 0101)" \
    send-hex 200 26 "$(packet "$device" 0 10 14"$ping_data")" \
    listen 4 >"$HARNESS_WORK/client.out" 2>"$HARNESS_WORK/client.err"
status=$?
harness_wait_firmware 20
[ "$status" -eq 0 ] || harness_fail "client ended with status $status"
[ "$FIRMWARE_STATUS" -eq 0 ] || harness_fail "image ended with status $FIRMWARE_STATUS"
dev=$(printf %02x "$device")
if [ "$proc" -ne 0 ] && [ "$proc" -ne 4 ]; then
    # 89 bytes: the response head with num_devices 0; its connect and requests are refused.
    grep -q "message from 3:26 to 200 (89 bytes): 00010007000000590000000100" "$HARNESS_WORK/client.out" ||
        harness_fail "no empty device-info response"
    [ "$(grep -c "message from 3:26 to 200" "$HARNESS_WORK/client.out")" -eq 1 ] || harness_fail "a refused request answered"
    echo "ok"
    exit 0
fi
# Device info: 130 bytes, one device, this core's id.
grep -q "message from 3:26 to 200 (130 bytes): 00010007000000820000000101${dev}03" "$HARNESS_WORK/client.out" ||
    harness_fail "no device-info response listing device $device"
# The extended attach: 81 bytes, status 0.
grep -q "message from 3:26 to 200 (81 bytes): ${dev}0100090000005100000000000000" "$HARNESS_WORK/client.out" ||
    harness_fail "no attach response with status 0"
grep -q "message from 3:26 to 200 (139 bytes): ${dev}01000a0000008b000000${ping_data}" "$HARNESS_WORK/client.out" ||
    harness_fail "no ping echo"
echo "ok"
