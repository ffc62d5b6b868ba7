#!/usr/bin/env bash
# The console UART written to a file (--console FILE): the bring-up's lines, the start banner
# and the device-data lines open it byte for byte (the build date by its form), each line feed as carriage return,
# carriage return, line feed, and none of it reaches standard output.
#   console_file.sh IMAGE
. "$(dirname "$0")/harness.sh"
image=$1
harness_open console-file --local
dir=$HARNESS_WORK

"$image" --time fast --stop-after 1 --console "$dir/console" >"$dir/out" 2>&1 </dev/null
status=$?
if [ "$status" -ne 0 ]; then
    echo "expected status 0, got $status"
    cat "$dir/out"
    exit 1
fi
rule=$(printf '=%.0s' $(seq 55))
{
    printf 'RUSK board detected\r\r\nQSGMII board detected\r\r\nEnabling clocks for ANVL_9G!\r\r\n'
    printf '%s\r\r\n           ANVL Ethernet Firmware Demo             \r\r\n%s\r\r\n' "$rule" "$rule"
    printf 'MAELO Version: 0. 1. 1\r\r\nMAELO Build Date (YYYY/MMM/DD):YYYY/MMM/DD\r\r\n'
    printf 'MAELO Commit SHA:MAELO PermissionFlag:0x1ffffff, UART Connected:true,UART Id:2'
} >"$dir/expected"
# The build date, four digits, a month's abbreviation and a day (a space before one digit).
# They open the console; what the running firmware prints after them (the switch, the stack)
# follows.
sed -E 's|^(MAELO Build Date \(YYYY/MMM/DD\):)[0-9]{4}/[A-Z][a-z]{2}/[ 1-3][0-9]|\1YYYY/MMM/DD|' \
    "$dir/console" | head -c "$(wc -c <"$dir/expected")" >"$dir/console.dateless"
if ! cmp -s "$dir/expected" "$dir/console.dateless"; then
    echo "the console file differs from the bring-up lines, the banner and the device data:"
    od -c "$dir/console" | head -20
    exit 1
fi
if grep -q "ANVL Ethernet Firmware Demo" "$dir/out"; then
    echo "the banner reached standard output too"
    exit 1
fi
