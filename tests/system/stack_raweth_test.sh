#!/usr/bin/env bash
# Raw Ethernet frames of an experimental EtherType (0x88b5) between a Linux peer (python3 on an
# AF_PACKET socket, tests/system/raweth_peer.py) and the stack's raw Ethernet echo on its test
# image, over a TAP in a namespace of the test's own, in real time: frames up to the interface's
# MTU (the whole frame counting) come back byte for byte from the stack's MAC; a full-size frame
# of 1514 bytes is refused by the stack's send with EMSGSIZE (40) and nothing comes back.
#   stack_raweth_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
mac=02:76:6e:00:00:01   # the image's eth0
type=0x88b5

harness_open stack-raweth --need python3 tshark --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --raweth $type
harness_step 10 "the stack answers ping (it is up)" ping -q -c 1 -W 5 "$ours"

for size in 60 61 1000 1500; do
    harness_step 10 "a $size-byte frame comes back" python3 "$HARNESS_DIR/raweth_peer.py" tap0 $mac $type $size
done
harness_step 10 "a 1514-byte frame does not come back" python3 "$HARNESS_DIR/raweth_peer.py" tap0 $mac $type 1514 --expect-none

harness_stop_firmware
harness_log "step: the stack refused to send the 1514-byte frame"
grep -q "raw echo: frame of 1514 bytes refused (40)" "$HARNESS_WORK/firmware.log" ||
    harness_fail "no EMSGSIZE refusal of the 1514-byte frame in the firmware's output"
harness_log "step: tshark sees the echoes leave the stack's MAC"
echoes=$(timeout 20 tshark -n -r "$HARNESS_CAPTURE" -Y "eth.type == $type && eth.src == $mac" 2>/dev/null | wc -l)
[ "$echoes" -eq 4 ] || harness_fail "expected 4 echoes from $mac in port 0's capture, saw $echoes"
harness_log "PASS"
