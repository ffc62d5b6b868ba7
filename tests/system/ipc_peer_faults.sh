#!/usr/bin/env bash
# What another process can do to the firmware's shared memory file, against the test image
# that starts the transport:
#   second    a second firmware on the same file is refused (status 2, naming the first's pid)
#   corrupt   a peer sets the old lock word and pushes the firmware's FIFOs far past their
#             depth: the firmware drains them, still answers a client and stops on time
#   kickfile  a regular file where the kick pipe goes: the firmware refuses it (status 2)
#   truncate  the file cut short: the client ends with status 4 and a clear message, and so
#             does the firmware at its next look at the mailboxes
#   ipc_peer_faults.sh IMAGE CLIENT SCENARIO
set -u
image=$1
client=$2
scenario=$3
here=$(dirname "$0")
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
shm=$dir/shm

fail() {
    echo "FAIL: $1"
    for f in "$dir"/*.out "$dir"/*.err; do
        [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
    done
    exit 1
}

if [ "$scenario" = kickfile ]; then
    echo "not a pipe" >"$shm.kick"
    VORNET_IPC_SHM=$shm timeout 10 "$image" --time real --stop-after 1 >"$dir/image.out" 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "the firmware ended with status $status, not 2"
    grep -q "the kick file '$shm.kick' is not a named pipe" "$dir/image.out" || fail "no clear refusal"
    echo "ok"
    exit 0
fi

VORNET_IPC_SHM=$shm "$image" --time real --stop-after 4 >"$dir/image.out" 2>&1 &
pid=$!
timeout 10 "$client" --shm "$shm" --as 4 --wait 5 wait-name zel.test.echo 3 >"$dir/first.out" 2>"$dir/first.err" ||
    fail "the first session did not attach"

case $scenario in
second)
    VORNET_IPC_SHM=$shm timeout 10 "$image" --time real --stop-after 1 >"$dir/second.out" 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "the second firmware ended with status $status, not 2"
    grep -q "is in use by the firmware with pid $pid" "$dir/second.out" || fail "the refusal does not name pid $pid"
    ;;
corrupt)
    python3 "$here/ipc_page_writer.py" "$shm" corrupt || fail "the peer could not write the page"
    timeout 10 "$client" --shm "$shm" --as 4 --wait 5 send 7 30 "after the peer" listen 1 \
        >"$dir/client.out" 2>"$dir/client.err" || fail "the client session failed"
    grep -q "message from 3:30 to 7 (14 bytes): after the peer" "$dir/client.out" || fail "no echo after the peer"
    ;;
truncate)
    timeout 10 "$client" --shm "$shm" --as 4 --wait 5 listen 8 >"$dir/client.out" 2>"$dir/client.err" &
    client_pid=$!
    sleep 0.5
    python3 "$here/ipc_page_writer.py" "$shm" truncate || fail "the peer could not truncate the file"
    wait "$client_pid"
    status=$?
    [ "$status" -eq 4 ] || fail "the client ended with status $status, not 4"
    grep -q "the shared memory file was truncated" "$dir/client.err" || fail "no clear message from the client"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac

for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the firmware is still running past its stop time"
wait "$pid"
status=$?
pid=""
if [ "$scenario" = truncate ]; then
    [ "$status" -eq 4 ] || fail "the firmware ended with status $status, not 4"
    grep -q "the shared memory file was truncated" "$dir/image.out" || fail "no clear message from the firmware"
else
    [ "$status" -eq 0 ] || fail "the firmware ended with status $status"
fi
echo "ok"
