#!/usr/bin/env bash
# HTTP requests per second, in real time, as root: wrk fetches a page for SECONDS with one
# connection per request ("Connection: close"), from the stack image's HTTP server over its TAP
# test device (--http, its small index page), or with FIRMWARE=1 from the firmware image's web
# pages through MAC port 0 (its stack on eth0 behind the switch's host port, its address leased
# from dnsmasq on the TAP; its index page); then the same bytes from lighttpd in a second
# namespace over a veth pair (installed through scripts/setup.sh when missing). Each line gives
# requests per second and wrk's socket errors and non-2xx/3xx replies. With CALLGRIND=1, host
# instructions per request through the whole image, the difference of 400 and 200 requests so
# that start-up cancels out. With PCAP=1 the image runs a second time, capturing MAC port 0
# (--pcap), and the line after it gives that rate's ratio to the first and the frames captured.
#   [FIRMWARE=1] [PCAP=1] [CALLGRIND=1] bench/http.sh [build-dir] [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/system/harness.sh"
. "$here/far.sh"
build=${1:-build/release}
seconds=${2:-10}
ours=192.0.2.2
linux=192.0.2.1
if [ "${FIRMWARE:-0}" = 1 ]; then
    image="$build/vornet"
    image_args=(--wire 0=tap:tap0)
    path=/index.html
else
    image="$build/tests/system/vornet_stack_image"
    image_args=(--wire 0=tap:tap0 --ip "$ours/24" --http)
    path=/
fi

command -v lighttpd >/dev/null || "$here/../scripts/setup.sh" lighttpd >/dev/null
rate() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'; }
# wrk prints its socket-error and non-2xx lines only when there are some.
faults()
{
    local errors non2xx
    errors=$(echo "$out" | sed -n 's/^ *Socket errors: *//p')
    non2xx=$(echo "$out" | sed -n 's/^ *Non-2xx or 3xx responses: *//p')
    echo "socket errors: ${errors:-none}; non-2xx or 3xx: ${non2xx:-0}"
}
bench() { harness_try $((seconds + 30)) wrk -t 1 -c 2 -d "${seconds}s" -H "Connection: close" "$1"; }
report() { echo "$1: $(echo "$out" | rate) requests/s ($(faults))"; }
# Until the page answers (for the firmware image, once its lease is in).
served() { harness_try "$2" sh -c "until curl -sf -o /dev/null $1; do sleep 0.3; done"; }

harness_begin http-bench
harness_need wrk curl
[ "${PCAP:-0}" = 1 ] && harness_need capinfos
# wrk opens a connection per request, and whichever end closes first keeps the connection's
# port pair in TIME-WAIT for 60 s. Against lighttpd wrk's side closes first; against the
# firmware it does too whenever it has read the whole reply before the firmware's FIN comes.
# With Linux's default range (32768-60999) wrk's TIME-WAIT ports run out within seconds, and
# long before that every connect() spends its time searching the range for a free port, so the
# run measures wrk's ports, not the server (lighttpd fell to about 500 requests a second after
# two seconds; the image, whose stack sends no timestamps, so that Linux's TIME-WAIT reuse never
# applies to its connections, fell to about 100 after about 15 s, once wrk held 32,000
# TIME-WAIT ports). In the namespace where wrk runs, the range is therefore 1024-65535 and
# wrk's side keeps no TIME-WAIT at all (tcp_max_tw_buckets 0: a closed connection's port is free
# at once), so the ports in use are the two open connections', however long the run and
# whoever closes first. The servers keep their own TIME-WAIT as they would.
harness_step 5 "wrk's port range" sysctl -q -w net.ipv4.ip_local_port_range="1024 65535"
harness_step 5 "no TIME-WAIT on wrk's side" sysctl -q -w net.ipv4.tcp_max_tw_buckets=0
harness_tap tap0 "$linux/24"
[ "${FIRMWARE:-0}" = 1 ] && harness_dnsmasq tap0 "$ours" "$ours"
name="firmware$([ "${FIRMWARE:-0}" = 1 ] && echo " image through the switch")"
# One run of the image with ARGS added: started, its page answering, measured, stopped.
image_run()
{
    harness_firmware "$image" "${image_args[@]}" "$@"
    harness_wait_carrier tap0
    served "http://$ours$path" 60 || harness_fail "the image's page did not answer"
}
image_run
mkdir -p "$HARNESS_WORK/www"
harness_try 15 curl -sf -o "$HARNESS_WORK/www/index.html" "http://$ours$path" || harness_fail "cannot fetch the page"
out=$(bench "http://$ours$path")
report "$name"
harness_stop_firmware >/dev/null
if [ "${PCAP:-0}" = 1 ]; then
    plain=$(echo "$out" | rate)
    capture="$HARNESS_WORK/port0.pcap"
    image_run --pcap "0=$capture"
    out=$(bench "http://$ours$path")
    report "$name, capturing port 0"
    harness_stop_firmware >/dev/null
    echo "with the capture: $(echo "$out" | rate | awk -v plain="$plain" '{ printf "%.2f", $1 / plain }')x" \
        "the rate without; $(capinfos -c -M "$capture" | sed -n 's/^Number of packets: *//p') frames captured"
fi

# lighttpd: a second namespace on the far end of a veth pair, serving the same bytes.
far_namespace
cat >"$HARNESS_WORK/lighttpd.conf" <<CONF
server.document-root = "$HARNESS_WORK/www"
server.bind = "198.51.100.2"
server.port = 80
server.max-keep-alive-requests = 0
index-file.names = ("index.html")
CONF
ip netns exec "$far" lighttpd -D -f "$HARNESS_WORK/lighttpd.conf" >"$HARNESS_WORK/lighttpd.log" 2>&1 &
HARNESS_PIDS+=($!)
served "http://198.51.100.2$path" 15 || harness_fail "lighttpd did not answer"
out=$(bench "http://198.51.100.2$path")
report "Linux lighttpd (veth)"

[ "${CALLGRIND:-0}" = 1 ] || exit 0
# One image under callgrind: a dump once its page answers (start-up, discarded), then one after
# each of two runs of N curl requests; each run's dump divided by N, the lower of the two. The
# counts are dumped while the image runs (callgrind_control), as its exit under valgrind is not
# dependable.
n=200
harness_spawn "$HARNESS_WORK/callgrind.log" valgrind --tool=callgrind --callgrind-out-file="$HARNESS_WORK/callgrind" \
    "$image" --time real "${image_args[@]}"
FIRMWARE_PID=${HARNESS_PIDS[-1]}
harness_wait_carrier tap0
served "http://$ours$path" 300 || harness_fail "the image under callgrind did not answer"
dumps=0
dump() { dumps=$((dumps + 1)); callgrind_control -d "$FIRMWARE_PID" >/dev/null 2>&1 && [ -s "$HARNESS_WORK/callgrind.$dumps" ]; }
totals() { sed -n 's/^totals: \([0-9]*\)/\1/p' "$HARNESS_WORK/callgrind.$dumps"; }
dump || harness_fail "callgrind_control could not dump"
best=""
for run in 1 2; do
    harness_try 600 sh -c "for i in \$(seq $n); do curl -s -o /dev/null http://$ours$path; done"
    dump || harness_fail "callgrind_control could not dump"
    per=$(( $(totals) / n ))
    { [ -z "$best" ] || [ "$per" -lt "$best" ]; } && best=$per
done
echo "firmware: $best host instructions per request (curl, one connection each, idle time included)"
