#!/usr/bin/env bash
# curl and a byte-exact raw client meet the HTTP server of the stack's test image (--http, the
# web account's password as --web-password) over a TAP in a namespace of the test's own, in
# real time: a page's exact status line, headers and bytes; a missing file; HEAD; a POST to a
# plain file; a request line without a version; ten seconds of silence; a head that trickles in
# past its 30 s deadline; the protected realm without, with a valid and with a wrong account; a
# CGI echoing URL-encoded arguments; a multipart upload with NUL bytes parsed into records of
# exact sizes; hostile requests (header lines over the buffer, no line end, huge and negative
# lengths, a multipart boundary that never ends) answered or closed, after which the server
# still answers and the image stops cleanly.
#   stack_http_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
# The longest password an account takes (31 characters): one character more is a wrong one.
password='vornet-web-1-the-longest-one-31'

harness_open stack-http --need curl python3 --tap tap0 "$linux/24" \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --http --web-password "$password"
harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"
harness_step 15 "the server listens" sh -c "until curl -s -o /dev/null http://$ours/; do sleep 0.2; done"

# raw REQUEST-BYTES [--close] [--trickle] [--elapsed]: the whole reply (printf escapes in
# REQUEST-BYTES); --trickle sends the request a byte every 9 s until a reply comes, --elapsed
# adds the seconds from the first byte sent to the reply's end.
cat >"$HARNESS_WORK/raw.py" <<'PY'
import select, socket, sys, time
host, request = sys.argv[1], sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
close = "--close" in sys.argv
s = socket.create_connection((host, 80), timeout=20)
start = time.monotonic()
if "--trickle" in sys.argv:
    for i in range(len(request)):
        s.sendall(request[i:i + 1])
        if select.select([s], [], [], 9)[0]:
            break
elif request:
    s.sendall(request)
if close:
    s.shutdown(socket.SHUT_WR)
reply = b""
try:
    while True:
        more = s.recv(4096)
        if not more:
            break
        reply += more
except ConnectionResetError:
    reply += b"(reset)"
sys.stdout.buffer.write(reply)
if "--elapsed" in sys.argv:
    sys.stdout.write("\nelapsed %d" % int(time.monotonic() - start))
PY
raw() { harness_try 30 python3 "$HARNESS_WORK/raw.py" "$ours" "$@"; }
expect() {   # expect LABEL GOT WANT
    [ "$2" = "$3" ] || harness_fail "$1: got $(printf '%q' "$2"), wanted $(printf '%q' "$3")"
}
html=$'Content-type: text/html \r\n'
page='<html><body>vornet</body></html>'$'\n'
error() { printf 'HTTP/1.0 %s\r\n%sContent-length: %d\r\n\r\n%s' "$1" "$html" "${#2}" "$2"; }
not_found=$(error "404 File Not Found" '<html><body><h1>HTTP/1.0 404 -  File Not Found</h1></body></html>')
bad_request=$(error "400 Bad Request" '<html><body><h1>HTTP/1.0 400 -  Bad Request</h1></body></html>')

harness_log "step: GET of a page, byte for byte"
expect "raw GET /" "$(raw 'GET / HTTP/1.0\r\n\r\n')" "$(printf 'HTTP/1.0 200 OK\r\n%sContent-length: 33\r\n\r\n%s' "$html" "$page")"
expect "curl GET /" "$(harness_try 15 curl -si "http://$ours/")" "$(printf 'HTTP/1.0 200 OK\r\n%sContent-length: 33\r\n\r\n%s' "$html" "$page")"

harness_log "step: a missing file, HEAD, a POST to a plain file, no version"
expect "missing file" "$(raw 'GET /missing.htm HTTP/1.0\r\n\r\n')" "$not_found"
expect "curl's missing file" "$(harness_try 15 curl -s -o /dev/null -w '%{http_code}' "http://$ours/missing.htm")" 404
expect "HEAD" "$(harness_try 15 curl -s -I -o /dev/null -w '%{http_code}' "http://$ours/")" 501
expect "HEAD of a missing file" "$(harness_try 15 curl -s -I -o /dev/null -w '%{http_code}' "http://$ours/missing.htm")" 404
expect "POST to a plain file" "$(harness_try 15 curl -s -o /dev/null -w '%{http_code}' -d a=1 "http://$ours/index.html")" 405
expect "no version" "$(raw 'GET /\r\n\r\n')" "$bad_request"

harness_log "step: ten seconds of silence"
got=$(raw 'GET / HTTP/1.0\r\n' --elapsed)
expect "silence" "${got%$'\n'elapsed *}" "$bad_request"
elapsed=${got##*elapsed }
[ "$elapsed" -ge 9 ] || harness_fail "the silent request was answered after $elapsed s, before its 10 s"

harness_log "step: a request head that trickles in, a byte every 9 s"
got=$(harness_try 60 python3 "$HARNESS_WORK/raw.py" "$ours" 'GET / HTTP/1.0\r\nX-Slow: 1\r\n\r\n' --trickle --elapsed)
expect "trickle" "${got%$'\n'elapsed *}" \
    "$(error "408 Request Timeout" '<html><body><h1>HTTP/1.0 408 -  Request Timeout</h1></body></html>')"
elapsed=${got##*elapsed }
[ "$elapsed" -ge 29 ] && [ "$elapsed" -le 35 ] || harness_fail "the trickling head was answered after $elapsed s, not at its 30 s deadline"

harness_log "step: the protected realm"
got=$(harness_try 15 curl -si "http://$ours/protected/")
expect "challenge" "$got" "$(printf 'HTTP/1.0 401 Authorization Required\r\n%sWWW-Authenticate: Basic realm="DefaultRealm1"\r\nContent-length: 73\r\n\r\n%s' \
    "$html" '<html><body><h1>HTTP/1.0 401 -  Authorization Required</h1></body></html>')"
expect "a valid account" "$(harness_try 15 curl -s -u "username:$password" "http://$ours/protected/")" \
    '<html><body>realm one</body></html>'
expect "a wrong password" "$(harness_try 15 curl -s -o /dev/null -w '%{http_code}' -u "username:${password}x" "http://$ours/protected/")" 401
expect "an empty password" "$(harness_try 15 curl -s -o /dev/null -w '%{http_code}' -u "username:" "http://$ours/protected/")" 401

harness_log "step: a CGI echoes URL-encoded arguments"
expect "args.cgi" "$(harness_try 15 curl -s "http://$ours/args.cgi?a=%41%42&b=%2B&c=x+y")" "$(printf 'a=AB\nb=+\nc=x y')"

harness_log "step: a multipart upload with NUL bytes"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7) % 256 if i % 5 else 0 for i in range(3000)))' >"$HARNESS_WORK/bin.dat"
sum=$(python3 -c 'import sys; print(sum(open(sys.argv[1], "rb").read()) % 65536)' "$HARNESS_WORK/bin.dat")
expect "upload.cgi" "$(harness_try 15 curl -s -F note=hello -F "f=@$HARNESS_WORK/bin.dat" "http://$ours/upload.cgi")" \
    "$(printf 'records 2\nname=note filename=- type=- size=5 sum=532\nname=f filename=bin.dat type=application/octet-stream size=3000 sum=%s' "$sum")"

harness_log "step: hostile requests are answered or closed"
long=$(printf 'x%.0s' $(seq 600))
# label|request|flags: each gets the 400 reply and the connection's end.
while IFS='|' read -r label request flags; do
    # shellcheck disable=SC2086 # flags: none or one word
    expect "$label" "$(raw "$request" $flags)" "$bad_request"
done <<EOF2
a header line over the buffer|GET / HTTP/1.0\r\nX-Long: $long\r\n\r\n|
a target over the buffer|GET /$long HTTP/1.0\r\n\r\n|
no line end, then the peer's end|GET / HTTP/1.0|--close
nothing, then the peer's end||--close
a negative length|POST /echo.cgi HTTP/1.0\r\nContent-length: -5\r\n\r\n|
a huge length|POST /echo.cgi HTTP/1.0\r\nContent-length: 4294967296\r\n\r\n|
a length above the limit|POST /echo.cgi HTTP/1.0\r\nContent-length: 1048577\r\n\r\n|
a body shorter than its length|POST /echo.cgi HTTP/1.0\r\nContent-length: 100\r\n\r\nabc|--close
a multipart boundary that never ends|POST /upload.cgi HTTP/1.0\r\nContent-length: 602\r\n\r\n--$long|
EOF2
expect "after the hostile requests" "$(raw 'GET / HTTP/1.0\r\n\r\n')" "$(printf 'HTTP/1.0 200 OK\r\n%sContent-length: 33\r\n\r\n%s' "$html" "$page")"

harness_stop_firmware
[ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the image ended with $FIRMWARE_STATUS, not 130 (its Ctrl-C stop)"
grep -q -- "$password" "$HARNESS_WORK/firmware.log" && harness_fail "the web password is in the firmware's output"
harness_log "PASS"
