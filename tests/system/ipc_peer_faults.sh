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
. "$(dirname "$0")/harness.sh"
image=$1
client=$2
scenario=$3
writer=$HARNESS_DIR/ipc_page_writer.py

harness_open ipc-peer-faults --local
export VORNET_IPC_SHM=$HARNESS_WORK/shm
dir=$HARNESS_WORK

if [ "$scenario" = kickfile ] || [ "$scenario" = starting ]; then
    holder=""
    if [ "$scenario" = kickfile ]; then
        echo "not a pipe" >"$VORNET_IPC_SHM.kick"
        refusal="the kick file '$VORNET_IPC_SHM.kick' is not a named pipe"
    else
        python3 "$writer" "$VORNET_IPC_SHM" hold >"$dir/holder.out" 2>&1 &
        holder=$!
        for _ in $(seq 100); do
            grep -q held "$dir/holder.out" && break
            sleep 0.05
        done
        refusal="the shared memory file '$VORNET_IPC_SHM' is in use by a firmware that is still starting"
    fi
    harness_try 10 "$image" --time real --stop-after 1 >"$dir/image.out" 2>&1
    status=$?
    [ -n "$holder" ] && kill "$holder"
    [ "$status" -eq 2 ] || harness_fail "the firmware ended with status $status, not 2"
    grep -q "$refusal" "$dir/image.out" || harness_fail "no clear refusal"
    echo "ok"
    exit 0
fi

harness_firmware "$image" --stop-after 4
harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 5 wait-name zel.test.echo 3 \
    >"$dir/first.out" 2>"$dir/first.err" || harness_fail "the first session did not attach"

expected=0
case $scenario in
second)
    harness_try 10 "$image" --time real --stop-after 1 >"$dir/second.out" 2>&1
    status=$?
    [ "$status" -eq 2 ] || harness_fail "the second firmware ended with status $status, not 2"
    grep -q "is in use by the firmware with pid $FIRMWARE_PID" "$dir/second.out" ||
        harness_fail "the refusal does not name pid $FIRMWARE_PID"
    ;;
corrupt)
    python3 "$writer" "$VORNET_IPC_SHM" corrupt || harness_fail "the peer could not write the page"
    harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 5 send 7 30 "after the peer" listen 1 \
        >"$dir/client.out" 2>"$dir/client.err" || harness_fail "the client session failed"
    grep -q "message from 3:30 to 7 (14 bytes): after the peer" "$dir/client.out" ||
        harness_fail "no echo after the peer"
    ;;
scramble)
    python3 "$writer" "$VORNET_IPC_SHM" scramble || harness_fail "the peer could not write the page"
    # The host-OS core's first session hears the name; processor 4's second does not.
    for session in "0 wait-name zel.test.echo 3" "4"; do
        set -- $session
        proc=$1
        shift
        harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as "$proc" --wait 5 "$@" send 7 30 "after the scramble" listen 1 \
            >"$dir/client$proc.out" 2>"$dir/client$proc.err"
        grep -q "message from 3:30 to 7 (18 bytes): after the scramble" "$dir/client$proc.out" ||
            harness_fail "no echo to processor $proc after the peer"
    done
    ;;
truncate)
    harness_try 10 "$client" --shm "$VORNET_IPC_SHM" --as 4 --wait 5 listen 8 >"$dir/client.out" 2>"$dir/client.err" &
    client_pid=$!
    sleep 0.5
    python3 "$writer" "$VORNET_IPC_SHM" truncate || harness_fail "the peer could not truncate the file"
    wait "$client_pid"
    status=$?
    [ "$status" -eq 4 ] || harness_fail "the client ended with status $status, not 4"
    grep -q "the shared memory file was truncated" "$dir/client.err" || harness_fail "no clear message from the client"
    expected=4
    ;;
*)
    harness_fail "unknown scenario $scenario"
    ;;
esac

harness_wait_firmware 10
[ "$FIRMWARE_STATUS" -eq "$expected" ] || harness_fail "the firmware ended with status $FIRMWARE_STATUS, not $expected"
case $scenario in
truncate)
    grep -q "the shared memory file was truncated" "$dir/firmware.log" || harness_fail "no clear message from the firmware"
    ;;
corrupt)
    grep -q "vornet: mailbox: [1-9][0-9]* FIFO fill levels another core made impossible, drained" "$dir/firmware.log" ||
        harness_fail "the drained FIFOs were not reported"
    ;;
esac
echo "ok"
