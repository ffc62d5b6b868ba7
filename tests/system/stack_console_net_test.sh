#!/usr/bin/env bash
# The console's network commands on the stack's test image (--telnet) against Linux peers over a
# TAP in a namespace of the test's own, in real time, each family a table of command and
# transcript (console_transcripts.py): tftp against tftpd-hpa (files of 0, 512, 1300 and 5000
# bytes, a missing one); ping to Linux (five replies), with record route, to a missing host (five
# time-outs) and to a peer whose crafted replies carry options that a careless walk would never
# leave; ping6 to Linux's global and link-local addresses; echo tcp, udp and tcpurg against
# Linux's echo and out-of-band servers. The image's --tftp6 fetches the same files with
# Nt6TftpRecv from tftpd-hpa over IPv6.
#   stack_console_net_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
crafted=192.0.2.3
missing=192.0.2.99
ours6=2001:db8::2
linux6=2001:db8::1
password='Vornet-Net-Checks-1'
peer=$(dirname "$0")/console_transcripts.py

harness_open stack-console-net --need in.tftpd python3 --tap tap0 "$linux/24" "$linux6/64"
harness_step 5 "a second address for the crafted replies" ip addr add "$crafted/24" dev tap0
mkdir "$HARNESS_WORK/tftp" && python3 "$peer" files "$HARNESS_WORK/tftp" || harness_fail "no files for the TFTP server"
harness_tftpd "$linux" "$HARNESS_WORK/tftp"
harness_tftpd "[$linux6]" "$HARNESS_WORK/tftp"
harness_spawn "$HARNESS_WORK/echo.out" python3 "$peer" echo-server "$linux"
fetches=()
for f in f0 f512 f1300 f5000 missing; do fetches+=(--tftp6 "$linux6,$f"); done
harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --ip6 "$ours6/64" --telnet --console-password "$password" \
    "${fetches[@]}"
harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"
harness_step 15 "the console listens" sh -c "until python3 -c 'import socket; socket.create_connection((\"$ours\", 23), 1).close()' 2>/dev/null; do sleep 0.2; done"
harness_peers_alive
linklocal=$(ip -n "$HARNESS_NS" -6 addr show dev tap0 scope link | sed -n 's/.*inet6 \(fe80::[0-9a-f:]*\)\/64.*/\1/p')
[ -n "$linklocal" ] || harness_fail "Linux has no link-local address on tap0"

harness_step 60 "console: tftp" python3 "$peer" "$ours" "$password" tftp server="$linux"
harness_step 120 "console: ping" python3 "$peer" "$ours" "$password" ping linux="$linux" missing="$missing"
# Linux's own echo replies stop, so only the crafted ones come back.
harness_step 5 "Linux answers no echo requests" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
harness_step 60 "console: ping with crafted replies" python3 "$peer" "$ours" "$password" ping-crafted crafted="$crafted"
harness_step 5 "Linux answers echo requests again" sysctl -q -w net.ipv4.icmp_echo_ignore_all=0
harness_step 60 "console: ping6" python3 "$peer" "$ours" "$password" ping6 linux6="$linux6" linklocal="$linklocal"
harness_step 90 "console: echo" python3 "$peer" "$ours" "$password" echo peer="$linux"

# The fetches ran early on; their lines reach the log when the image stops.
harness_stop_firmware
[ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the image ended with $FIRMWARE_STATUS, not 130 (its Ctrl-C stop)"
grep -q 'tftp6: done' "$HARNESS_WORK/firmware.log" || harness_fail "the IPv6 fetches did not end"
while read -r want; do
    grep -qF -- "$want" "$HARNESS_WORK/firmware.log" || harness_fail "Nt6TftpRecv: no line '$want'"
done < <(python3 "$peer" tftp6-lines)
harness_log "PASS"
