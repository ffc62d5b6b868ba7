#!/usr/bin/env bash
# IGMP between Linux and the stack on its test image, over a TAP in a namespace of the test's
# own, in real time. The image's UDP echo socket joins 239.1.2.3 (--join): tshark sees the
# version-2 report with TTL 1 and the router-alert option at once and again about 5 s later; a
# datagram Linux sends to the group comes back from the echo task, one to a group nobody
# joined does not; Linux's general query is answered with a report for the group, and after a
# version-1 query (maximum response time 0) the answer is a version-1 report.
#   stack_igmp_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
group=239.1.2.3
other=239.9.9.9

harness_open stack-igmp --need nc tshark python3 --tap tap0 "$linux/24" --capture 0 \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --join "$group"
# Linux sends to groups (and its query to all-hosts) out of the TAP.
harness_step 5 "multicast route" ip route add 224.0.0.0/4 dev tap0

harness_log "step: datagrams to $group and to $other"
sleep 6   # the join's report and its repeat 5 s later
for attempt in 1 2 3; do   # the first echo may wait for ARP
    printf 'to the group' | harness_try 5 nc -u -w 1 "$group" 7
    printf 'to no one' | harness_try 5 nc -u -w 1 "$other" 7
done

# A general query from a raw IGMP socket, its maximum response time (tenths of a second) in argv.
query='
import socket, struct, sys
m = bytearray(struct.pack("!BBH4s", 0x11, int(sys.argv[1]), 0, bytes(4)))
s = sum(struct.unpack("!4H", m))
s = (s & 0xFFFF) + (s >> 16)
m[2:4] = struct.pack("!H", ~s & 0xFFFF)
sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_IGMP)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
sock.sendto(bytes(m), ("224.0.0.1", 0))
'
harness_step 5 "Linux's version-2 general query (maximum response 2 s)" python3 -c "$query" 20
sleep 2
harness_step 5 "Linux's version-1 general query" python3 -c "$query" 0
sleep 2

harness_stop_firmware
read_capture() { timeout 20 tshark -n -r "$HARNESS_CAPTURE" -T fields -e frame.time_relative -Y "$1" 2>/dev/null; }

harness_log "step: tshark sees the reports with TTL 1 and router alert"
reports=$(read_capture "igmp.type == 0x16 && igmp.maddr == $group && ip.src == $ours && ip.dst == $group && ip.ttl == 1 && ip.opt.type == 148")
count=$(printf '%s\n' "$reports" | grep -c .)
[ "$count" -ge 3 ] || harness_fail "expected the join's two reports and the query's answer, saw $count: $reports"
gap=$(printf '%s\n' "$reports" | awk 'NR == 1 { a = $1 } NR == 2 { printf "%d", ($1 - a) * 10 }')
# The capture's clock is the host's: on a loaded machine the firmware's 5 s timer can be seen up
# to a couple of seconds late, never early.
[ "$gap" -ge 45 ] && [ "$gap" -le 75 ] || harness_fail "the repeat came $gap tenths of a second after the join's report"

harness_log "step: the version-2 query was answered"
query_at=$(read_capture "igmp.type == 0x11 && igmp.version == 2 && ip.src == $linux" | head -n 1)
[ -n "$query_at" ] || harness_fail "Linux's version-2 query is not in port 0's capture"
answered=$(printf '%s\n' "$reports" | awk -v q="$query_at" '$1 > q && $1 < q + 2.5' | grep -c .)
[ "$answered" -ge 1 ] || harness_fail "no report within 2 s of the query at $query_at"

harness_log "step: the version-1 query was answered with a version-1 report"
v1_at=$(read_capture "igmp.type == 0x11 && igmp.version == 1 && ip.src == $linux" | head -n 1)
[ -n "$v1_at" ] || harness_fail "Linux's version-1 query is not in port 0's capture"
v1_reports=$(read_capture "igmp.type == 0x12 && igmp.maddr == $group && ip.src == $ours && ip.ttl == 1 && ip.opt.type == 148")
answered=$(printf '%s\n' "$v1_reports" | awk -v q="$v1_at" '$1 > q && $1 < q + 1.5' | grep -c .)
[ "$answered" -ge 1 ] || harness_fail "no version-1 report within 1 s of the version-1 query at $v1_at"

harness_log "step: the group's datagrams came back, the other group's did not"
echoed=$(read_capture "udp.srcport == 7 && ip.src == $ours && ip.dst == $linux && frame contains \"to the group\"" | grep -c .)
[ "$echoed" -ge 1 ] || harness_fail "no echo of the datagram to $group"
stray=$(read_capture "udp.srcport == 7 && ip.src == $ours && frame contains \"to no one\"" | grep -c .)
[ "$stray" -eq 0 ] || harness_fail "a datagram to $other, which nobody joined, was echoed"
harness_log "PASS"
