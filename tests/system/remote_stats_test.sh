#!/usr/bin/env bash
# The remote services of the firmware image on endpoint 21, from another process acting as the
# host-OS core, while Linux floods the firmware's address with pings over MAC port 0's TAP:
# the statistics service reports MAC port 0 linked with receive traffic (the requests) and the
# host port with receive traffic (the firmware's replies), and the CPU-load service lists the
# "REMOTE_SRV" task.
#   remote_stats_test.sh FIRMWARE-IMAGE VORNET-IPC
. "$(dirname "$0")/harness.sh"
image=$1
client=$2

linux=192.0.2.1
ours=192.0.2.2

# A request: service name (64 bytes), cmd, flags 0, prm_size, status 0, prm_size zero bytes.
request() { python3 -c "import struct,sys; n,c,s=sys.argv[1],int(sys.argv[2]),int(sys.argv[3]);
print((n.encode().ljust(64,b'\0')+struct.pack('<IIIi',c,0,s,0)+bytes(s)).hex())" "$@"; }

harness_open remote-stats --need ping dnsmasq python3 --tap tap0 "$linux/24"
export VORNET_IPC_SHM=$HARNESS_WORK/shm
harness_image "$image" --wire 0=tap:tap0
harness_dnsmasq tap0 "$ours" "$ours"
harness_step 60 "the leased address answers ping" \
    sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.5; done"

harness_spawn "$HARNESS_WORK/flood.out" ping -q -f -w 12 "$ours"
# The host-OS core comes up; the services start and collect for a few periods under the flood.
harness_try 30 "$client" --shm "$VORNET_IPC_SHM" --as 0 --wait 10 hex \
    wait-name rpmsg_chrdev 10 listen 2 \
    send-hex 1024 21 "$(request com.zel.maelo_stats 2 160)" \
    send-hex 1024 21 "$(request com.zel.perf_stats 3 260)" \
    listen 2 >"$HARNESS_WORK/client.out" 2>"$HARNESS_WORK/client.err"
status=$?
[ "$status" -eq 0 ] || harness_fail "client ended with status $status"

harness_log "step: the replies"
python3 - "$HARNESS_WORK/client.out" <<'PY' || harness_fail "wrong replies"
import re, struct, sys
replies = [bytes.fromhex(h) for h in re.findall(r"message from 3:21 to 1024 \(\d+ bytes\): ([0-9a-f]+)", open(sys.argv[1]).read())]
assert len(replies) == 2, f"{len(replies)} replies"
stats, load = replies
assert len(stats) == 240 and struct.unpack_from("<i", stats, 76)[0] == 0, "statistics status"
enabled = stats[80:89]
tx = struct.unpack_from("<9Q", stats, 96)
rx = struct.unpack_from("<9Q", stats, 168)
print("enabled", list(enabled), "tx", tx, "rx", rx)
assert enabled[0] == 1 and enabled[1] == 1, "host port and MAC port 0 reported"
assert rx[1] > 0 and rx[0] > 0, "receive traffic on MAC port 0 and on the host port"
assert tx[1] > 0 and tx[0] > 0, "transmit traffic on MAC port 0 and on the host port"
assert len(load) == 340 and struct.unpack_from("<i", load, 76)[0] == 0, "load status"
n = struct.unpack_from("<I", load, 80)[0]
names = [load[84 + 16 * i:84 + 16 * i + 12].split(b"\0")[0].decode() for i in range(n)]
print("tasks", names)
assert "REMOTE_SRV" in names, "REMOTE_SRV listed"
PY
harness_log "PASS"
