#!/usr/bin/env bash
# A headless browser (Debian's chromium) takes a screenshot of the firmware's index page
# through the user-mode network's host forward, and the screenshot is not blank: it has many
# colours, black text on a mostly white page, and the logo's blue, so the page and its images
# were served and drawn.
#   web_screenshot_test.sh FIRMWARE-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

http=18081
args=(--wire 0=user --hostfwd "tcp:$http:80")

harness_open web-screenshot --need chromium python3 curl --image "$image" "${args[@]}"
url="http://127.0.0.1:$http/index.html"
harness_step 30 "the page is served through the host forward" sh -c "until curl -sf -o /dev/null $url; do sleep 0.3; done"

shot="$HARNESS_WORK/index.png"
harness_step 60 "the browser takes the screenshot" chromium --headless --no-sandbox --disable-gpu \
    --user-data-dir="$HARNESS_WORK/profile" --hide-scrollbars --window-size=800,700 --screenshot="$shot" "$url"
[ -s "$shot" ] || harness_fail "no screenshot"
report=$(python3 "$HARNESS_DIR/png_colours.py" "$shot" ffffff 000000 00468c) || harness_fail "unreadable screenshot"
harness_log "screenshot: $(echo "$report" | tr '\n' ' ')"
total=$((800 * 700))
colours=$(echo "$report" | sed -n 's/.*colours \([0-9]*\).*/\1/p')
white=$(echo "$report" | sed -n 's/^near ffffff \([0-9]*\)/\1/p')
black=$(echo "$report" | sed -n 's/^near 000000 \([0-9]*\)/\1/p')
blue=$(echo "$report" | sed -n 's/^near 00468c \([0-9]*\)/\1/p')
[ "$colours" -gt 8 ] || harness_fail "the screenshot has $colours colours: blank"
[ "$white" -gt $((total / 2)) ] || harness_fail "the page is not mostly white ($white of $total pixels)"
[ "$black" -gt 500 ] || harness_fail "no text drawn ($black black pixels)"
[ "$blue" -gt 200 ] || harness_fail "no logo drawn ($blue of its blue pixels)"
harness_stop_firmware
harness_log "PASS"
