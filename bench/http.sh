#!/usr/bin/env bash
# HTTP requests per second over the stack image's TAP test device, in real time, as root: wrk
# fetches the small index page of the image's HTTP server (--http; every reply closes its
# connection, so each request is a new connection) for SECONDS, then the same page from
# Linux's python3 http.server in a second namespace over a veth pair (also closing after each
# reply: HTTP/1.0), each as requests per second.
#   bench/http.sh [build-dir] [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/system/harness.sh"
. "$here/far.sh"
build=${1:-build/release}
seconds=${2:-10}
image="$build/tests/system/vornet_stack_image"
ours=192.0.2.2
linux=192.0.2.1
page='<html><body>vornet</body></html>'

rate() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'; }
bench() { harness_try $((seconds + 30)) wrk -t 1 -c 2 -d "${seconds}s" -H "Connection: close" "$1"; }

harness_begin http-bench
harness_need wrk python3
harness_tap tap0 "$linux/24"
harness_firmware "$image" --wire 0=tap:tap0 --ip "$ours/24" --http
harness_wait_carrier tap0
harness_try 15 sh -c "until curl -s -o /dev/null http://$ours/; do sleep 0.2; done"
out=$(bench "http://$ours/")
echo "firmware: $(echo "$out" | rate) requests/s ($(echo "$out" | grep -E 'requests in|errors' | tr -s ' ' | tr '\n' ';'))"
harness_stop_firmware >/dev/null

# Linux's server: a second namespace on the far end of a veth pair, serving the same page.
far_namespace
mkdir -p "$HARNESS_WORK/www"
printf '%s\n' "$page" >"$HARNESS_WORK/www/index.html"
ip netns exec "$far" python3 -m http.server -b 198.51.100.2 -d "$HARNESS_WORK/www" 80 >/dev/null 2>&1 &
HARNESS_PIDS+=($!)
harness_try 15 sh -c "until curl -s -o /dev/null http://198.51.100.2/; do sleep 0.2; done"
out=$(bench "http://198.51.100.2/")
echo "Linux python3 http.server (veth): $(echo "$out" | rate) requests/s ($(echo "$out" | grep -E 'requests in|errors' | tr -s ' ' | tr '\n' ';'))"

[ "${CALLGRIND:-0}" = 1 ] || exit 0
# Instructions of one image run that answers N requests (one connection each), under callgrind;
# the difference of 400 and 200 requests, so start-up cancels out.
counted()
{
    local n=$1 out="$HARNESS_WORK/callgrind.$1"
    harness_spawn "$out.log" valgrind --tool=callgrind --callgrind-out-file="$out" "$image" --time real \
        --wire 0=tap:tap0 --ip "$ours/24" --http
    FIRMWARE_PID=${HARNESS_PIDS[-1]}
    harness_wait_carrier tap0
    harness_try 60 sh -c "until curl -s -o /dev/null http://$ours/; do sleep 0.5; done"
    harness_try 300 sh -c "for i in \$(seq $n); do curl -s -o /dev/null http://$ours/; done"
    harness_stop_firmware >/dev/null 2>&1
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.log"
}
small=$(counted 200)
large=$(counted 400)
echo "firmware: $(( (large - small) / 200 )) host instructions per request"
