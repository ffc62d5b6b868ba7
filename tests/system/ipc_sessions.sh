#!/usr/bin/env bash
# Two client sessions one after the other against one running test image, as a user runs
# them: the second attaches to the rings as the first left them, so its message is echoed
# once (and nothing of the first session's comes back), and it hears a name announced after
# it attached (the image announces on request); the first session's announcement is not
# repeated to it.
#   ipc_sessions.sh IMAGE CLIENT PROC     PROC 4: a pool core; 0: the host-OS core
image=$1
client=$2
proc=$3
. "$(dirname "$0")/ipc_common.sh"

ipc_start_image "$image" --stop-after 6
timeout 10 "$client" --shm "$IPC_SHM" --as "$proc" --wait 5 \
    wait-name zel.test.echo 3 send-name 7 zel.test.echo "first" listen 0.5 \
    >"$IPC_DIR/first.out" 2>"$IPC_DIR/first.err" || ipc_fail "the first session failed"
[ "$(grep -c ': first$' "$IPC_DIR/first.out")" -eq 1 ] || ipc_fail "the first session's echo did not come once"
timeout 10 "$client" --shm "$IPC_SHM" --as "$proc" --wait 5 \
    send 7 30 "second" send 7 30 "announce zel.test.later" wait-name zel.test.later 3 listen 0.5 names \
    >"$IPC_DIR/second.out" 2>"$IPC_DIR/second.err" || ipc_fail "the second session failed"
[ "$(grep -c ': second$' "$IPC_DIR/second.out")" -eq 1 ] || ipc_fail "the second session's echo did not come once"
grep -q ": first$" "$IPC_DIR/second.out" && ipc_fail "the second session heard the first one's messages"
grep -q "^name zel.test.later endpoint 30$" "$IPC_DIR/second.out" || ipc_fail "the later announcement was not heard"
grep -q "^name zel.test.echo " "$IPC_DIR/second.out" && ipc_fail "an earlier announcement was repeated"
ipc_wait_image
[ "$IPC_IMAGE_STATUS" -eq 0 ] || ipc_fail "the image ended with status $IPC_IMAGE_STATUS"
echo "ok"
