#!/usr/bin/env bash
# A flood through the switch's models: 60,000 broadcasts from swp1, forwarded out of every
# MAC port, leave the image's memory where it was (the models keep only the last few frames
# they sent), and frames still cross between swp1 and swp3 after it.
#   switch_flood_test.sh SWITCH-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

# A sanitizer build keeps freed memory in quarantine, which would read as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
harness_open switch-flood --need python3 --tap swp1 198.51.100.1/24 --tap swp3 198.51.100.3/24 \
    --image "$image" --wire 0=tap:swp1 --wire 2=tap:swp3
harness_step 20 "frames cross the switch before the flood" python3 "$HARNESS_DIR/switch_peer.py" swp1 swp3

resident() { awk '/^VmRSS:/ { print $2 }' "/proc/$FIRMWARE_PID/status"; }
before=$(resident)
harness_step 60 "60,000 broadcasts of 1000 bytes into swp1" python3 "$HARNESS_DIR/switch_flood.py" swp1 60000 1000
sleep 1
after=$(resident)
harness_log "resident memory: ${before} kB before the flood, ${after} kB after"
[ $((after - before)) -lt 16384 ] || harness_fail "the image grew by $((after - before)) kB in the flood"
harness_step 20 "frames cross the switch after the flood" python3 "$HARNESS_DIR/switch_peer.py" swp1 swp3
harness_stop_firmware
harness_log "PASS"
