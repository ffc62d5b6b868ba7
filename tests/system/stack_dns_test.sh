#!/usr/bin/env bash
# The firmware's resolver on the stack's test image against dnsmasq in a namespace of the test's
# own, in real time: A, CNAME and PTR lookups through DNSGetHostByName and DNSGetHostByAddr,
# AAAA and IPv6 PTR through DNSGetHostByName2 and DNSGetHostByAddr2, a name that does not exist;
# then, with a silent first server, tshark sees three queries to it (each with its own
# identifier, flags 0x0100, one question) before the second server is asked and answers.
#   stack_dns_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
silent=192.0.2.3

harness_open stack-dns --need dnsmasq tshark python3 --tap tap0 "$linux/24" --capture 0
harness_step 5 "$silent on tap0" ip addr add "$silent/24" dev tap0
harness_spawn "$HARNESS_WORK/dnsmasq.log" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv \
    --no-hosts --bind-interfaces --listen-address="$linux" --except-interface=lo --no-dhcp-interface=tap0 \
    --pid-file="$HARNESS_WORK/dnsmasq.pid" --log-queries --log-facility=- --local=/lan/ \
    --host-record=host1.lan,192.0.2.50,2001:db8::50 --cname=alias.lan,host1.lan
# A server that takes every query and answers none.
harness_spawn "$HARNESS_WORK/silent.log" python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('$silent', 53))
while True:
    s.recvfrom(600)
"
sleep 0.5
harness_peers_alive

# Runs the image with ARGS for SECONDS, time enough for its lookups; the log (written as the
# image ends) stays in firmware.log.
lookups()
{
    local seconds=$1
    shift
    harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --stop-after "$seconds" "$@"
    for _ in $(seq $((seconds * 10 + 100))); do
        kill -0 "$FIRMWARE_PID" 2>/dev/null || break
        sleep 0.1
    done
    harness_stop_firmware
    grep -q "lookups: done" "$HARNESS_WORK/firmware.log" || harness_fail "the lookups did not end within $seconds s"
}
# Fails unless the log has LINE (the text after the uptime prefix).
expect()
{
    grep -qF -- "$1" "$HARNESS_WORK/firmware.log" || harness_fail "no '$1' in the image's log"
}

harness_log "step: lookups against dnsmasq"
lookups 5 --dns "$linux" --lookup host1.lan --lookup alias.lan --lookup 192.0.2.50 --lookup nothere.lan \
    --lookup6 host1.lan --lookup6 2001:db8::50
expect "lookup host1.lan: result 0 (No Error)"
expect "lookup host1.lan: Hostname = host1.lan"
expect "lookup host1.lan: AddrCnt  = 1"
expect "lookup host1.lan: IPAddr = 192.0.2.50"
expect "lookup alias.lan: Hostname = host1.lan"
expect "lookup alias.lan: IPAddr = 192.0.2.50"
expect "lookup 192.0.2.50: Hostname = host1.lan"
expect "lookup 192.0.2.50: IPAddr = 192.0.2.50"
expect "lookup nothere.lan: result 3 (Does Not Exist)"
v6=$(grep -F "lookup host1.lan: IPv6 Addr = " "$HARNESS_WORK/firmware.log" | sed 's/.*IPv6 Addr = //')
python3 -c "import ipaddress,sys; sys.exit(ipaddress.ip_address('$v6') != ipaddress.ip_address('2001:db8::50'))" 2>/dev/null ||
    harness_fail "the AAAA lookup gave '$v6'"
expect "lookup 2001:db8::50: Hostname = host1.lan"
grep -q "query\[PTR\] 0.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa" "$HARNESS_WORK/dnsmasq.log" ||
    harness_fail "dnsmasq saw no IPv6 PTR question"

harness_log "step: a silent first server"
rm -f "$HARNESS_CAPTURE"
lookups 10 --dns "$silent" --dns "$linux" --lookup host1.lan
expect "lookup host1.lan: IPAddr = 192.0.2.50"
queries=$(timeout 30 tshark -n -r "$HARNESS_CAPTURE" -Y "dns.flags.response == 0 && ip.src == $ours" \
    -T fields -e ip.dst -e dns.id -e dns.flags -e dns.count.queries 2>/dev/null)
echo "$queries" | awk -v silent="$silent" -v linux="$linux" '
    { dst[NR] = $1; id[NR] = $2; if ($3 != "0x0100" || $4 != 1) bad = 1 }
    END {
        if (NR != 4 || dst[1] != silent || dst[2] != silent || dst[3] != silent || dst[4] != linux) bad = 1
        if (id[1] == id[2] || id[2] == id[3] || id[1] == id[3]) bad = 1
        exit bad
    }' || harness_fail "not three queries to $silent, then one to $linux: $queries"
harness_log "PASS"
