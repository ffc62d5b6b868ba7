#!/usr/bin/env bash
# What another process can do to the firmware's shared memory file, against the test image
# that starts the transport:
#   second    a second firmware on the same file is refused (status 2, naming the first's pid)
#   corrupt   a peer sets the old lock word and pushes the firmware's FIFOs far past their
#             depth: the firmware drains them, still answers a client and stops on time
#   kickfile  a regular file where the kick pipe goes: the firmware refuses it (status 2)
#   starting  the file locked by a firmware still starting (no pid written yet): refused with
#             status 2, saying so
#   truncate  the file cut short: the client ends with status 4 and a clear message, and so
#             does the firmware at its next look at the mailboxes
#   scramble  a peer writes random words over the whole mailbox page: the firmware drains
#             what it reads, answers a host-OS and a pool session and stops on time
#   ipc_peer_faults.sh IMAGE CLIENT SCENARIO
image=$1
client=$2
scenario=$3
writer=$(dirname "$0")/ipc_page_writer.py
. "$(dirname "$0")/ipc_common.sh"

if [ "$scenario" = kickfile ] || [ "$scenario" = starting ]; then
    holder=""
    if [ "$scenario" = kickfile ]; then
        echo "not a pipe" >"$IPC_SHM.kick"
        refusal="the kick file '$IPC_SHM.kick' is not a named pipe"
    else
        python3 "$writer" "$IPC_SHM" hold >"$IPC_DIR/holder.out" 2>&1 &
        holder=$!
        for _ in $(seq 100); do
            grep -q held "$IPC_DIR/holder.out" && break
            sleep 0.05
        done
        refusal="the shared memory file '$IPC_SHM' is in use by a firmware that is still starting"
    fi
    VORNET_IPC_SHM=$IPC_SHM timeout 10 "$image" --time real --stop-after 1 >"$IPC_DIR/image.out" 2>&1
    status=$?
    [ -n "$holder" ] && kill "$holder"
    [ "$status" -eq 2 ] || ipc_fail "the firmware ended with status $status, not 2"
    grep -q "$refusal" "$IPC_DIR/image.out" || ipc_fail "no clear refusal"
    echo "ok"
    exit 0
fi

ipc_start_image "$image" --stop-after 4
timeout 10 "$client" --shm "$IPC_SHM" --as 4 --wait 5 wait-name zel.test.echo 3 \
    >"$IPC_DIR/first.out" 2>"$IPC_DIR/first.err" || ipc_fail "the first session did not attach"

expected=0
case $scenario in
second)
    VORNET_IPC_SHM=$IPC_SHM timeout 10 "$image" --time real --stop-after 1 >"$IPC_DIR/second.out" 2>&1
    status=$?
    [ "$status" -eq 2 ] || ipc_fail "the second firmware ended with status $status, not 2"
    grep -q "is in use by the firmware with pid $IPC_IMAGE_PID" "$IPC_DIR/second.out" ||
        ipc_fail "the refusal does not name pid $IPC_IMAGE_PID"
    ;;
corrupt)
    python3 "$writer" "$IPC_SHM" corrupt || ipc_fail "the peer could not write the page"
    timeout 10 "$client" --shm "$IPC_SHM" --as 4 --wait 5 send 7 30 "after the peer" listen 1 \
        >"$IPC_DIR/client.out" 2>"$IPC_DIR/client.err" || ipc_fail "the client session failed"
    grep -q "message from 3:30 to 7 (14 bytes): after the peer" "$IPC_DIR/client.out" ||
        ipc_fail "no echo after the peer"
    ;;
scramble)
    python3 "$writer" "$IPC_SHM" scramble || ipc_fail "the peer could not write the page"
    # The host-OS core's first session hears the name; processor 4's second does not.
    for session in "0 wait-name zel.test.echo 3" "4"; do
        set -- $session
        proc=$1
        shift
        timeout 10 "$client" --shm "$IPC_SHM" --as "$proc" --wait 5 "$@" send 7 30 "after the scramble" listen 1 \
            >"$IPC_DIR/client$proc.out" 2>"$IPC_DIR/client$proc.err"
        grep -q "message from 3:30 to 7 (18 bytes): after the scramble" "$IPC_DIR/client$proc.out" ||
            ipc_fail "no echo to processor $proc after the peer"
    done
    ;;
truncate)
    timeout 10 "$client" --shm "$IPC_SHM" --as 4 --wait 5 listen 8 >"$IPC_DIR/client.out" 2>"$IPC_DIR/client.err" &
    client_pid=$!
    sleep 0.5
    python3 "$writer" "$IPC_SHM" truncate || ipc_fail "the peer could not truncate the file"
    wait "$client_pid"
    status=$?
    [ "$status" -eq 4 ] || ipc_fail "the client ended with status $status, not 4"
    grep -q "the shared memory file was truncated" "$IPC_DIR/client.err" || ipc_fail "no clear message from the client"
    expected=4
    ;;
*)
    ipc_fail "unknown scenario $scenario"
    ;;
esac

ipc_wait_image
[ "$IPC_IMAGE_STATUS" -eq "$expected" ] || ipc_fail "the firmware ended with status $IPC_IMAGE_STATUS, not $expected"
case $scenario in
truncate)
    grep -q "the shared memory file was truncated" "$IPC_DIR/image.out" || ipc_fail "no clear message from the firmware"
    ;;
corrupt)
    grep -q "vornet: mailbox: [1-9][0-9]* FIFO fill levels another core made impossible, drained" "$IPC_DIR/image.out" ||
        ipc_fail "the drained FIFOs were not reported"
    ;;
esac
echo "ok"
