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
dir=$HARNESS_WORK
shm=$dir/shm

VORNET_IPC_SHM=$shm "$image" --time real --stop-after 3 >"$dir/image.out" 2>&1 &
pid=$!
HARNESS_PIDS+=("$pid")   # ended at teardown if the test stops early
"$client" --shm "$shm" --as "$proc" --wait 5 \
    wait-name zel.test.echo 2 send-name 7 zel.test.echo "ping from $proc" until-exit 10 \
    >"$dir/client.out" 2>"$dir/client.err"
status=$?
wait "$pid"
image_status=$?

fail() {
    echo "$1"
    echo "--- client output"; cat "$dir/client.out"
    echo "--- client errors"; cat "$dir/client.err"
    echo "--- image output"; cat "$dir/image.out"
    exit 1
}
[ "$image_status" -eq 0 ] || fail "image ended with status $image_status"
[ "$status" -eq 3 ] || fail "client ended with status $status, not 3 (the firmware exited)"
grep -q "message from 3:30 to 7 (11 bytes): ping from $proc" "$dir/client.out" || fail "no echo"
grep -q "the firmware has exited" "$dir/client.err" || fail "no clear error at the image's exit"
echo "ok"
