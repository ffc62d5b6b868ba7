#!/usr/bin/env bash
# The firmware's web pages and console on the user-mode network, as `make run` starts them: the
# image takes its address by DHCP from the user-mode network, and host forwards bring the HTTP
# server (port 80) and the telnet console (port 23) to the loop-back address. curl fetches the
# index page and its images, asks inform.cgi for each status page (GET and POST) and for what it
# refuses (405), is refused the protected sample page without the web account (401) and served
# it with it, and posts both sample forms, a <script> value coming back escaped; a raw client
# logs in to the console, and the test servers' echo on port 7 answers. The image runs in a
# namespace of the test's own, so the forwards' listening ports are that namespace's; the
# namespace's resolver, behind the user-mode network's DNS, knows the ipinfo page's two names.
#   web_pages_test.sh FIRMWARE-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

guest=10.0.2.15
http=18080
telnet=12323
echo_port=17007
# The longest password an account takes (31 characters).
web_password='Vornet-Web-1-the-longest-one-31'
console_password='Vornet-Console-1'
args=(--wire 0=user --hostfwd "tcp:$http:80" --hostfwd "tcp:$telnet:23" --hostfwd "tcp:$echo_port:7"
      --web-password "$web_password" --console-password "$console_password")

# The user-mode network forwards the firmware's DNS queries to the namespace's resolver: a
# dnsmasq on its loop-back address that knows the two names the ipinfo page looks up.
harness_open web-pages --need curl python3 dnsmasq --resolver 127.0.0.1
harness_spawn "$HARNESS_WORK/dns.log" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --listen-address=127.0.0.1 --bind-interfaces --pid-file="$HARNESS_WORK/dnsmasq.pid" \
    --ptr-record=15.2.0.10.in-addr.arpa,vornet.test --ptr-record=2.2.0.10.in-addr.arpa,gateway.test
harness_image "$image" "${args[@]}"
base="http://127.0.0.1:$http"
harness_step 30 "the console announces the DHCP address" \
    sh -c "until grep -q 'ANVL DREB application, IP address I/F 1: $guest' '$HARNESS_WORK/firmware.log'; do sleep 0.3; done"
harness_step 30 "the page is served through the host forward" \
    sh -c "until curl -sf -o /dev/null $base/index.html; do sleep 0.3; done"

expect_has() {   # expect_has LABEL TEXT WANTED...
    local label=$1 text=$2 want
    shift 2
    for want in "$@"; do
        case "$text" in *"$want"*) ;; *) harness_fail "$label: no '$want' in: $text" ;; esac
    done
}
expect_not() {   # expect_not LABEL TEXT UNWANTED
    case "$2" in *"$3"*) harness_fail "$1: '$3' in: $2" ;; esac
}
status() { harness_try 15 curl -s -o /dev/null -w '%{http_code}' "$@"; }
page() { harness_try 15 curl -s "$@"; }

harness_log "step: the index page and its images, whole"
for entry in index.html:1978 zellogo.gif:1137 zeltagline.gif:653; do
    size=$(harness_try 15 curl -sf -o /dev/null -w '%{size_download}' "$base/${entry%%:*}")
    [ "$size" = "${entry##*:}" ] || harness_fail "${entry%%:*}: $size bytes, not ${entry##*:}"
done
expect_has "index" "$(page "$base/index.html")" "<title>TCP/IP Client Demo</title>" 'action="inform.cgi"' \
    'href="protected/sample.htm"'

harness_log "step: inform.cgi's pages, and what it refuses"
expect_has "GET sockets" "$(page "$base/inform.cgi?sockets")" "<h2>TCP Sockets</h2>" "LISTEN" "<h2>UDP Sockets</h2>"
expect_has "POST route" "$(page -d ip=route "$base/inform.cgi")" "<h1>TCP/IP Current Route Table</h1>" \
    "<td>$guest" "local (if-1)"
expect_has "POST ipinfo" "$(page -d ip=ipinfo "$base/inform.cgi")" \
    "<td>HTTP Server IP Address</td><td>$guest</td>" "<td>HTTP Server Hostname</td><td>vornet.test</td>" \
    "<td>Your IP Address</td><td>10.0.2.2</td>" "<td>Your Hostname</td><td>gateway.test</td>"
for refused in "$base/inform.cgi?ip=sockets" "$base/inform.cgi"; do
    [ "$(status "$refused")" = 405 ] || harness_fail "GET $refused is not refused with 405"
done
[ "$(status -d ip= "$base/inform.cgi")" = 405 ] || harness_fail "POST ip= is not refused with 405"

harness_log "step: the protected sample page needs the web account"
[ "$(status "$base/protected/sample.htm")" = 401 ] || harness_fail "no 401 without the account"
[ "$(status -u username:wrong "$base/protected/sample.htm")" = 401 ] || harness_fail "no 401 with a wrong password"
[ "$(status -u "username:${web_password}x" "$base/protected/sample.htm")" = 401 ] ||
    harness_fail "no 401 with the password and one character more"
[ "$(status -u "username:$web_password" "$base/protected/sample.htm")" = 200 ] || harness_fail "no 200 with the account"

harness_log "step: the sample forms echo their fields, escaped"
reply=$(page -u "username:$web_password" --data-urlencode 'name=<script>alert(1)</script>' -d pizza=cheese \
    -d color=blue "$base/protected/sample.cgi")
expect_has "sample.cgi" "$reply" "<tr><td>Name:</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td></tr>" \
    "<tr><td>Favorite Pizza:</td><td>cheese</td></tr>" "<tr><td>Favorite Color:</td><td>blue</td></tr>"
expect_not "sample.cgi" "$reply" "<script>"
printf 'short<data>' >"$HARNESS_WORK/upload.txt"
reply=$(page -u "username:$web_password" --form-string 'name=<b>ann</b>' -F "myfile=@$HARNESS_WORK/upload.txt;filename=<i>.txt" \
    "$base/protected/sample_multi.cgi")
expect_has "sample_multi.cgi" "$reply" "<tr><td>RECORD NUMBER:</td><td>2</td></tr>" \
    "<tr><td>Data:</td><td>&lt;b&gt;ann&lt;/b&gt;</td></tr>" "<tr><td>Filename:</td><td>&lt;i&gt;.txt</td></tr>" \
    "<tr><td>Data:</td><td>short&lt;data&gt;</td></tr>"
expect_not "sample_multi.cgi" "$reply" "<b>ann"
# A file of some kilobytes comes in full-size frames: the page gives its size.
head -c 3000 /dev/zero | tr '\0' 'v' >"$HARNESS_WORK/upload.bin"
reply=$(page -u "username:$web_password" -F "myfile=@$HARNESS_WORK/upload.bin" "$base/protected/sample_multi.cgi")
expect_has "sample_multi.cgi, 3000 bytes" "$reply" "<tr><td>Data Size:</td><td>3000</td></tr>"

harness_log "step: malformed forms are answered, every text escaped, and the server goes on"
harness_step 60 "malformed forms" python3 - "$http" "$web_password" <<'PY'
import base64, socket, sys
port, auth = int(sys.argv[1]), base64.b64encode(b"username:" + sys.argv[2].encode()).decode()
def ask(raw):
    s = socket.create_connection(("127.0.0.1", port), timeout=15)
    s.sendall(raw)
    got = b""
    while True:
        more = s.recv(4096)
        if not more:
            return got
        got += more
def post(path, body, ctype):
    return ("POST %s HTTP/1.0\r\nAuthorization: Basic %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
            % (path, auth, ctype, len(body))).encode() + body
multi, form = "multipart/form-data; boundary=--X", "application/x-www-form-urlencoded"
part = lambda head, data: b"----X\r\n" + head + b"\r\n\r\n" + data + b"\r\n"
for path, body, ctype in [
        ("sample.cgi", b"=&=&&name&color=<script>&", form),
        ("sample_multi.cgi", b"no boundary at all", multi),
        ("sample_multi.cgi", b"----X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated", multi),
        ("sample_multi.cgi", part(b"", b"") + b"----X--\r\n", multi),
        ("sample_multi.cgi", part(b'Content-Disposition: form-data; name="a\0<script>"; filename=""\r\n'
                                  b"Content-Type: text/<script>", b"\0<script>\0") + b"----X--\r\n", multi),
        ("sample_multi.cgi", b"".join(part(b'Content-Disposition: form-data; name="%d"' % i, b"<script>")
                                      for i in range(12)) + b"----X--\r\n", multi)]:
    reply = ask(post("/protected/" + path, body, ctype))
    if not reply.startswith(b"HTTP/1.0 200") or b"<script>" in reply:
        sys.exit("%s %r: %r" % (path, body[:40], reply[:300]))
    if not ask(b"GET /index.html HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 200"):
        sys.exit("the server stopped after %s %r" % (path, body[:40]))
PY

harness_log "step: the console's login through the telnet forward"
harness_step 30 "console login" python3 - "$telnet" "$console_password" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
def until(want):
    got, end = b"", time.monotonic() + 20
    while want not in got and time.monotonic() < end:
        more = s.recv(512)
        if not more:
            break
        got += more.replace(b"\xff\xfb\x01", b"").replace(b"\xff\xfb\x03", b"")
    if want not in got:
        sys.exit("no %r in %r" % (want, got))
until(b"Password: ")
s.sendall(sys.argv[2].encode() + b"\r\n")
until(b">")
s.sendall(b"bye\r\n")
PY

harness_log "step: the test servers' TCP echo through a host forward"
echoed=$(harness_try 15 python3 -c "
import socket, sys
s = socket.create_connection(('127.0.0.1', $echo_port), timeout=10)
s.sendall(b'hello vornet')
s.shutdown(socket.SHUT_WR)
got = b''
while True:
    more = s.recv(100)
    if not more:
        break
    got += more
sys.stdout.write(got.decode())")
[ "$echoed" = "hello vornet" ] || harness_fail "the echo on port 7 gave '$echoed'"

harness_stop_firmware
for secret in "$web_password" "$console_password"; do
    grep -q -- "$secret" "$HARNESS_WORK/firmware.log" && harness_fail "a password is in the firmware's output"
done
harness_log "PASS"
