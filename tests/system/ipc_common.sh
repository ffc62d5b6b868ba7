# Sourced by the inter-core client tests: a scratch directory with the shared memory file, the
# image the test starts (ended and removed at exit, pass or fail), and ipc_fail, which shows
# every output before it fails.
#   ipc_start_image IMAGE ARGS...   the image in real time on $IPC_SHM, in the background
set -u
IPC_DIR=$(mktemp -d)
IPC_SHM=$IPC_DIR/shm
IPC_IMAGE_PID=""
trap '[ -n "$IPC_IMAGE_PID" ] && kill "$IPC_IMAGE_PID" 2>/dev/null; rm -rf "$IPC_DIR"' EXIT

ipc_fail() {
    echo "FAIL: $1"
    for f in "$IPC_DIR"/*.out "$IPC_DIR"/*.err; do
        [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
    done
    exit 1
}

ipc_start_image() {
    local image=$1
    shift
    VORNET_IPC_SHM=$IPC_SHM "$image" --time real "$@" >"$IPC_DIR/image.out" 2>&1 &
    IPC_IMAGE_PID=$!
}

# Waits for the image to end by itself (up to 10 s); its status in IPC_IMAGE_STATUS.
ipc_wait_image() {
    for _ in $(seq 100); do
        kill -0 "$IPC_IMAGE_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$IPC_IMAGE_PID" 2>/dev/null && ipc_fail "the image is still running past its stop time"
    wait "$IPC_IMAGE_PID"
    IPC_IMAGE_STATUS=$?
    IPC_IMAGE_PID=""
}
