#!/usr/bin/env bash
# A TAP deleted under the running stack image: the image lets it go (and says so) instead of
# spinning on a dead descriptor, and when Linux makes the TAP again the image takes it again,
# so ping is answered as before.
#   stack_tap_removal_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1

harness_open stack-tap-removal --need ping --tap tap0 "$linux/24" \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24"
harness_step 10 "ping is answered" ping -q -c 2 -i 0.2 -W 2 "$ours"

harness_step 5 "tap0 deleted" ip link del dev tap0
for _ in $(seq 50); do
    grep -q "TAP 'tap0' has gone" "$HARNESS_WORK/firmware.log" && break
    sleep 0.1
done
grep -q "TAP 'tap0' has gone" "$HARNESS_WORK/firmware.log" || harness_fail "the image did not notice tap0 going"
kill -0 "$FIRMWARE_PID" 2>/dev/null || harness_fail "the image ended when tap0 went"

harness_tap tap0 "$linux/24"
harness_wait_carrier tap0
harness_step 10 "ping is answered on the new tap0" ping -q -c 2 -i 0.2 -W 2 "$ours"
grep -q "TAP 'tap0' is back" "$HARNESS_WORK/firmware.log" || harness_fail "the image did not say it took tap0 again"
harness_stop_firmware
harness_log "PASS"
