# Sourced by the TCP benchmarks after the harness: the addresses on tap0, the test servers'
# requests from Linux's side, and the host CPUs a pinned run keeps the image and its Linux
# peer on.
ours=192.0.2.2
linux=192.0.2.1

# The data source's request: the byte count as 32 bits, least significant byte first. Linux asks
# for twice what it reads, so the source is still sending when the reader has its bytes and
# goes (the source would otherwise wait 5 s for a next request before it closes).
request() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
# Linux reads BYTES from the data source (port 1000) / writes BYTES to the null sink (port 1001);
# peer_pin, when set (taskset -c CPU), keeps Linux's side of it (nc, head, wc) on one host CPU.
peer_pin=()
from_fw() { harness_try 600 "${peer_pin[@]}" sh -c "$(declare -f request); request $((2 * $1)) | nc $ours 1000 | head -c $1 | wc -c"; }
to_fw() { harness_try 600 "${peer_pin[@]}" sh -c "head -c $1 /dev/zero | nc -N $ours 1001"; }
# Linux writes BYTES to the test servers' echo (port 7) while it reads them back: both directions
# at once. Prints the bytes that came back.
echo_fw() { harness_try 600 "${peer_pin[@]}" sh -c "head -c $1 /dev/zero | nc -N $ours 7 | wc -c"; }
# Until the image's address answers (its lease), ARP and a first connection.
ready() { harness_try "$1" sh -c "until nc -z -w 5 $ours 1001; do sleep 0.5; done" >/dev/null 2>&1; }

# Two host CPUs for a pinned run, "IMAGE PEER": the last two, away from CPU 0 where the host
# takes most of its own interrupts; empty on a host with one CPU.
pinned_cpus()
{
    local n
    n=$(nproc)
    [ "$n" -ge 2 ] && echo "$((n - 2)) $((n - 1))"
}
