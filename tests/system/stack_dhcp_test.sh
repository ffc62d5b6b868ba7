#!/usr/bin/env bash
# The stack's test image takes its address by DHCP (--dhcp), over a TAP in a namespace of the
# test's own, in real time:
#   lease   from dnsmasq: Linux pings the leased address; dnsmasq logs the exchange with the host
#           name "zelsoc"; tshark sees the 548-byte DISCOVER (flags 0, the MAC in chaddr and in
#           option 61, options 61, 12, 53, 55 and End in that order, the request list 1, 3, 6, 15,
#           44, 46, 47) and its REQUEST in the same exchange;
#   renew   from a scripted server with a 30 s lease that then stays silent: renewals by unicast
#           with the address in ciaddr, then a broadcast rebinding, then the lease removed with
#           the client's report 0x112 and discovery again;
#   nak     the scripted server refuses the first renewal: address and gateway go (0x112), and
#           a new exchange leases the address again;
#   reboot  the console's reboot restarts the stack on the same configuration several times with
#           dnsmasq naming a name server that is not there, then once with one that is: a name
#           lookup asks the current lease's server and is answered.
#   stack_dhcp_test.sh STACK-IMAGE [lease|renew|nak|reboot|all]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
image=$1
which=${2:-all}

linux=192.0.2.1
leased=192.0.2.50

harness_begin stack-dhcp
harness_need dnsmasq tshark python3 ping
harness_tap tap0 "$linux/24"

# The image writes its console out when it stops; the scripted server logs as it goes.
console_has()
{
    grep -q -- "$1" "$HARNESS_WORK/firmware.log" || harness_fail "the console has no '$1'"
}

# The kinds of message the scripted server saw, runs folded: d DISCOVER, u a renewal to the
# server, b a broadcast REQUEST with the address in ciaddr, r a REQUEST while selecting.
seen_order()
{
    awk -v s="$linux" -v a="$leased" '
        function mark(k) { if (last != k) printf "%s", k; last = k }
        $2 == 1 { mark("d"); next }
        $2 == 3 && $4 == "0.0.0.0" { mark("r"); next }
        $2 == 3 && $3 == s && $4 == a { mark("u"); next }
        $2 == 3 && $3 == "255.255.255.255" && $4 == a { mark("b") }' "$HARNESS_WORK/peer.log"
}

# wait_order SECONDS PATTERN: until the server's order matches the shell PATTERN.
wait_order()
{
    local seconds=$1 pattern=$2
    for _ in $(seq $((seconds * 5))); do
        # shellcheck disable=SC2053 # a pattern on purpose
        [[ $(seen_order) == $pattern ]] && return 0
        sleep 0.2
    done
    harness_fail "the server saw '$(seen_order)' within $seconds s, not $pattern"
}

wait_leased()
{
    harness_step "$1" "the leased address answers ping" \
        sh -c "until ping -q -c 1 -W 1 $leased >/dev/null; do sleep 0.3; done"
}

# The image on the wire with its DHCP client; the rest of the arguments go to the SoC.
run_image()
{
    : >"$HARNESS_WORK/firmware.log"
    harness_image "$image" --wire 0=tap:tap0 --dhcp "$@"
}

# The scripted server in MODE with a 30 s lease (its pid in PEER), the image, and the lease.
scripted_lease()
{
    : >"$HARNESS_WORK/peer.log"
    harness_spawn "$HARNESS_WORK/peer.log" python3 -u "$here/dhcp_peer.py" tap0 "$linux" "$leased" 30 "$1"
    PEER=${HARNESS_PIDS[-1]}
    sleep 0.3
    kill -0 "$PEER" 2>/dev/null || harness_fail "the scripted server did not start ($(cat "$HARNESS_WORK/peer.log"))"
    run_image
    wait_leased 30
}

stop_peer()
{
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

lease_from_dnsmasq()
{
    harness_log "part: a lease from dnsmasq"
    # One address in the range, and the log on standard error for the test to read.
    harness_spawn "$HARNESS_WORK/dnsmasq.log" dnsmasq --keep-in-foreground --conf-file=/dev/null \
        --no-resolv --no-hosts --bind-interfaces --interface=tap0 --except-interface=lo \
        --pid-file="$HARNESS_WORK/dnsmasq.pid" --leasefile-ro --log-dhcp --log-facility=- \
        --dhcp-range="$leased,$leased,255.255.255.0,1h"
    local dnsmasq=${HARNESS_PIDS[-1]}
    local capture="$HARNESS_WORK/lease.pcap"
    run_image --pcap "0=$capture"
    wait_leased 30
    harness_step 10 "Linux pings the leased address" ping -q -c 3 -W 2 "$leased"
    grep -q "DHCPACK(tap0) $leased .* zelsoc" "$HARNESS_WORK/dnsmasq.log" ||
        { cat "$HARNESS_WORK/dnsmasq.log"; harness_fail "dnsmasq did not acknowledge $leased to zelsoc"; }
    harness_stop_firmware
    stop_peer "$dnsmasq"
    console_has "address $leased bound on interface 1"
    console_has "DHCP client report 0x111"

    harness_log "step: tshark reads the DISCOVER"
    local fields
    fields=$(tshark -r "$capture" -Y "dhcp.option.dhcp == 1" -T fields -E separator=' ' -e udp.length \
        -e dhcp.flags -e dhcp.option.type -e dhcp.option.end -e dhcp.option.request_list_item \
        -e dhcp.option.hostname -e dhcp.hw.mac_addr -e dhcp.id 2>/dev/null | head -n 1)
    harness_log "DISCOVER: $fields"
    read -r length flags types end requested name macs xid <<<"$fields"
    [ "$length" = 556 ] || harness_fail "the DISCOVER's UDP length is $length, not 8 + 548"
    [ "$flags" = 0x0000 ] || harness_fail "the DISCOVER's flags are $flags"
    [[ "$types" == 61,12,53,55,* && "$end" = 255 ]] || harness_fail "the DISCOVER's options are $types, end $end"
    [ "$requested" = 1,3,6,15,44,46,47 ] || harness_fail "the DISCOVER asks for $requested"
    [ "$name" = zelsoc ] || harness_fail "the DISCOVER's host name is '$name'"
    # chaddr, and option 61's MAC form.
    [ "$macs" = 02:76:6e:00:00:01,02:76:6e:00:00:01 ] || harness_fail "the DISCOVER's MAC addresses are $macs"
    local rxid
    rxid=$(tshark -r "$capture" -Y "dhcp.option.dhcp == 3" -T fields -e dhcp.id 2>/dev/null | head -n 1)
    [ "$rxid" = "$xid" ] || harness_fail "the REQUEST's xid $rxid is not the DISCOVER's $xid"
}

renew_then_lose()
{
    harness_log "part: a 30 s lease renewed, rebound and lost"
    scripted_lease silent
    # Renewals by unicast from T1 (15 s), a broadcast rebinding once T2 (26 s) is near, then,
    # the lease lost, a new DISCOVER.
    wait_order 60 "drub*d*"
    [[ $(seen_order) == drubd* ]] || harness_fail "the server saw '$(seen_order)'"
    [ "$(awk -v s="$linux" '$2 == 3 && $3 == s' "$HARNESS_WORK/peer.log" | wc -l)" -ge 2 ] ||
        harness_fail "fewer than two unicast renewals"
    harness_stop_firmware
    stop_peer "$PEER"
    console_has "DHCP client report 0x112"
    console_has "address $leased taken from interface 1"
}

nak_on_renewal()
{
    harness_log "part: a NAK on renewal"
    scripted_lease nak
    # The renewal is refused: the client starts again and leases the address once more.
    wait_order 40 "drudr*"
    wait_leased 20
    harness_stop_firmware
    stop_peer "$PEER"
    console_has "DHCP client report 0x112"
    console_has "address $leased taken from interface 1"
    [ "$(grep -c "address $leased bound on interface 1" "$HARNESS_WORK/firmware.log")" -ge 2 ] ||
        harness_fail "the address was not bound again after the NAK"
}

# dnsmasq leasing the address with NAMESERVER as option 6, its log in LOG (its pid in DNSMASQ);
# the rest of the arguments go to dnsmasq.
dnsmasq_naming()
{
    local log=$1 nameserver=$2
    shift 2
    : >"$log"
    harness_spawn "$log" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
        --bind-interfaces --interface=tap0 --except-interface=lo --pid-file="$HARNESS_WORK/dnsmasq.pid" \
        --leasefile-ro --log-dhcp --log-queries --log-facility=- \
        --dhcp-range="$leased,$leased,255.255.255.0,1h" --dhcp-option=6,"$nameserver" "$@"
    DNSMASQ=${HARNESS_PIDS[-1]}
}

# console COMMAND: logs in to the console, types COMMAND and prints what came back up to the
# next prompt (or until the console closed).
console()
{
    harness_try 60 python3 - "$leased" "$password" "$1" <<'PY'
import socket, sys
host, password, line = sys.argv[1:4]
s = socket.create_connection((host, 23), timeout=30)
got = b""
for want, send in ((b"Password: ", password), (b">", line)):
    while want not in got:
        more = s.recv(4096)
        if not more:
            sys.exit("the console closed before %r: %r" % (want, got[-200:]))
        got += more
    got = b""
    s.sendall(send.encode() + b"\r\n")
try:
    while not got.endswith(b"\n>"):
        more = s.recv(4096)
        if not more:
            break
        got += more
except socket.timeout:
    pass
print(got.replace(b"\r\n", b"\n").decode(errors="replace"))
PY
}

# wait_acks LOG N: until dnsmasq has acknowledged the address N times.
wait_acks()
{
    harness_step 60 "dnsmasq's acknowledgement $2" \
        sh -c "until [ \$(grep -c 'DHCPACK(tap0) $leased' '$1') -ge $2 ]; do sleep 0.2; done"
}

reboot_then_lookup()
{
    harness_log "part: console reboots, then a name lookup through the current lease's server"
    password='Vornet-Dhcp-Console-1'
    # Nothing answers DNS at the first leases' name server.
    dnsmasq_naming "$HARNESS_WORK/dnsmasq-1.log" 192.0.2.9 --port=0
    run_image --telnet --console-password "$password"
    wait_acks "$HARNESS_WORK/dnsmasq-1.log" 1
    local n
    for n in 2 3 4; do
        harness_await_tcp "the console listens" "$leased" 23
        console reboot >/dev/null
        wait_acks "$HARNESS_WORK/dnsmasq-1.log" "$n"
    done
    stop_peer "$DNSMASQ"
    dnsmasq_naming "$HARNESS_WORK/dnsmasq-2.log" "$linux" --host-record=host1.lan,192.0.2.60
    harness_await_tcp "the console listens" "$leased" 23
    console reboot >/dev/null
    wait_acks "$HARNESS_WORK/dnsmasq-2.log" 1
    harness_await_tcp "the console listens" "$leased" 23
    local answer
    answer=$(console "nslookup host1.lan")
    harness_log "nslookup: $answer"
    grep -q "IPAddr = 192.0.2.60" <<<"$answer" || harness_fail "the lookup was not answered by the lease's name server"
    grep -q "query\[A\] host1.lan" "$HARNESS_WORK/dnsmasq-2.log" || harness_fail "dnsmasq saw no query"
    harness_stop_firmware
    stop_peer "$DNSMASQ"
}

case "$which" in
lease) lease_from_dnsmasq ;;
renew) renew_then_lose ;;
nak) nak_on_renewal ;;
reboot) reboot_then_lookup ;;
all) lease_from_dnsmasq; renew_then_lose; nak_on_renewal; reboot_then_lookup ;;
*) harness_fail "unknown part '$which'" ;;
esac
harness_log "PASS"
