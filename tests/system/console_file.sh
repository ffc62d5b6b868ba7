#!/usr/bin/env bash
# The console UART written to a file (--console FILE): the start banner reaches it byte for
# byte, each line feed as carriage return, carriage return, line feed, and none of it reaches
# standard output.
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
printf '%s\r\r\n           ANVL Ethernet Firmware Demo             \r\r\n%s\r\r\n' "$rule" "$rule" >"$dir/expected"
if ! cmp -s "$dir/expected" "$dir/console"; then
    echo "the console file differs from the banner:"
    od -c "$dir/console" | head -20
    exit 1
fi
if grep -q "ANVL Ethernet Firmware Demo" "$dir/out"; then
    echo "the banner reached standard output too"
    exit 1
fi
