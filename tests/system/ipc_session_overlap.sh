#!/usr/bin/env bash
# Two client sessions as the same core at once against one running test image: the second is
# refused at once (status 2, saying the core is in use) while the first goes on undisturbed,
# and once the first has ended the core's rings serve the next session.
#   ipc_session_overlap.sh IMAGE CLIENT PROC     PROC 4: a pool core; 0: the host-OS core
. "$(dirname "$0")/harness.sh"
image=$1
client=$2
proc=$3

harness_open ipc-session-overlap --local
export VORNET_IPC_SHM=$HARNESS_WORK/shm
dir=$HARNESS_WORK
harness_firmware "$image" --stop-after 8
harness_spawn "$dir/first.out" timeout 10 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 \
    wait-name zel.test.echo 3 send-name 7 zel.test.echo "first" listen 2 send 7 30 "still first" listen 0.5
first=${HARNESS_PIDS[-1]}
for _ in $(seq 60); do
    grep -q ': first$' "$dir/first.out" && break
    sleep 0.05
done
grep -q ': first$' "$dir/first.out" || harness_fail "the first session got no echo"

harness_try 5 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 1 send 7 30 "second" listen 0.5 \
    >"$dir/second.out" 2>"$dir/second.err"
status=$?
[ "$status" -eq 2 ] || harness_fail "the second session ended with status $status, not 2"
grep -q "processor $proc is in use by another session" "$dir/second.err" || harness_fail "no clear refusal"

wait "$first" || harness_fail "the first session failed"
[ "$(grep -c ': first$' "$dir/first.out")" -eq 1 ] || harness_fail "the first session's echo did not come once"
[ "$(grep -c ': still first$' "$dir/first.out")" -eq 1 ] || harness_fail "the first session was disturbed"
grep -q ": second$" "$dir/first.out" && harness_fail "the refused session's message reached the firmware"

harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 send 7 30 "third" listen 0.5 \
    >"$dir/third.out" 2>"$dir/third.err" || harness_fail "the session after the first failed"
[ "$(grep -c ': third$' "$dir/third.out")" -eq 1 ] || harness_fail "the session after the first got no echo"
harness_wait_firmware 10
[ "$FIRMWARE_STATUS" -eq 0 ] || harness_fail "the image ended with status $FIRMWARE_STATUS"
echo "ok"
