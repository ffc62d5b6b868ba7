#!/usr/bin/env bash
# The firmware image with no cable on any port, in fast time: its DHCP client gives up again and
# again, and each time the console says it retries; the image still stops cleanly.
#   dhcp_retry_test.sh FIRMWARE-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1
harness_open dhcp-retry --local

harness_log "step: 1500 virtual seconds without a DHCP server"
harness_try 60 "$image" --time fast --stop-after 1500 --console-password 'Vornet-Console-1' \
    >"$HARNESS_WORK/firmware.log" 2>&1 || harness_fail "the image ended with status $?"
retries=$(grep -c "DHCP client timed out. Retrying..... " "$HARNESS_WORK/firmware.log")
[ "$retries" -ge 2 ] || harness_fail "the console shows $retries DHCP retries, not several"
harness_log "PASS ($retries retries)"
