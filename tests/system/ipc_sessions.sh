#!/usr/bin/env bash
# Two client sessions one after the other against one running test image, as a user runs
# them: the second attaches to the rings as the first left them, so its message is echoed
# once (and nothing of the first session's comes back), and it hears a name announced after
# it attached (the image announces on request); the first session's announcement is not
# repeated to it.
#   ipc_sessions.sh IMAGE CLIENT PROC     PROC 4: a pool core; 0: the host-OS core
. "$(dirname "$0")/harness.sh"
image=$1
client=$2
proc=$3

harness_open ipc-sessions --local
export VORNET_IPC_SHM=$HARNESS_WORK/shm
dir=$HARNESS_WORK
harness_firmware "$image" --stop-after 6
harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 \
    wait-name zel.test.echo 3 send-name 7 zel.test.echo "first" listen 0.5 \
    >"$dir/first.out" 2>"$dir/first.err" || harness_fail "the first session failed"
[ "$(grep -c ': first$' "$dir/first.out")" -eq 1 ] || harness_fail "the first session's echo did not come once"
harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 \
    send 7 30 "second" send 7 30 "announce zel.test.later" wait-name zel.test.later 3 listen 0.5 names \
    >"$dir/second.out" 2>"$dir/second.err" || harness_fail "the second session failed"
[ "$(grep -c ': second$' "$dir/second.out")" -eq 1 ] || harness_fail "the second session's echo did not come once"
grep -q ": first$" "$dir/second.out" && harness_fail "the second session heard the first one's messages"
grep -q "^name zel.test.later endpoint 30$" "$dir/second.out" || harness_fail "the later announcement was not heard"
grep -q "^name zel.test.echo " "$dir/second.out" && harness_fail "an earlier announcement was repeated"
harness_wait_firmware 10
[ "$FIRMWARE_STATUS" -eq 0 ] || harness_fail "the image ended with status $FIRMWARE_STATUS"
echo "ok"
