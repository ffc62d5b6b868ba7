#!/usr/bin/env bash
# The inter-core client from another process against a test image that starts the transport:
# it waits for the image's echo endpoint to be announced, sends to it and gets the echo, then
# sees the image stop and reports it as an error (status 3).
#   ipc_client.sh IMAGE CLIENT PROC     PROC 4: a pool core; 0: the host-OS core
image=$1
client=$2
proc=$3
. "$(dirname "$0")/ipc_common.sh"

ipc_start_image "$image" --stop-after 3
"$client" --shm "$IPC_SHM" --as "$proc" --wait 5 \
    wait-name zel.test.echo 2 send-name 7 zel.test.echo "ping from $proc" until-exit 10 \
    >"$IPC_DIR/client.out" 2>"$IPC_DIR/client.err"
status=$?
ipc_wait_image
[ "$IPC_IMAGE_STATUS" -eq 0 ] || ipc_fail "image ended with status $IPC_IMAGE_STATUS"
[ "$status" -eq 3 ] || ipc_fail "client ended with status $status, not 3 (the firmware exited)"
grep -q "message from 3:30 to 7 (11 bytes): ping from $proc" "$IPC_DIR/client.out" || ipc_fail "no echo"
grep -q "the firmware has exited" "$IPC_DIR/client.err" || ipc_fail "no clear error at the image's exit"
echo "ok"
