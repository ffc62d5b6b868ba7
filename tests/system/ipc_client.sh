#!/usr/bin/env bash
# The inter-core client from another process against a test image that starts the transport:
# it waits for the image's echo endpoint to be announced, sends to it and gets the echo, then
# sees the image stop and reports it as an error (status 3).
#   ipc_client.sh IMAGE CLIENT PROC     PROC 4: a pool core; 0: the host-OS core
. "$(dirname "$0")/harness.sh"
image=$1
client=$2
proc=$3

harness_open ipc-client --local
export VORNET_IPC_SHM=$HARNESS_WORK/shm
harness_firmware "$image" --stop-after 3
harness_try 20 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 \
    wait-name zel.test.echo 2 send-name 7 zel.test.echo "ping from $proc" until-exit 10 \
    >"$HARNESS_WORK/client.out" 2>"$HARNESS_WORK/client.err"
status=$?
harness_wait_firmware 10
[ "$FIRMWARE_STATUS" -eq 0 ] || harness_fail "image ended with status $FIRMWARE_STATUS"
[ "$status" -eq 3 ] || harness_fail "client ended with status $status, not 3 (the firmware exited)"
grep -q "message from 3:30 to 7 (11 bytes): ping from $proc" "$HARNESS_WORK/client.out" || harness_fail "no echo"
grep -q "the firmware has exited" "$HARNESS_WORK/client.err" || harness_fail "no clear error at the image's exit"
echo "ok"
