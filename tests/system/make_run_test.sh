#!/usr/bin/env bash
# `make run` with one option added, as a newcomer types it: the option adds to make run's
# defaults, so port 0 stays on the user-mode network and the web pages answer on port 8080 of
# the loop-back address, the protected sample page to the web account the option set. make runs
# in a namespace of the test's own, so port 8080 is that namespace's. The build is the checkout's
# own build/release, which `make test` has built already.
#   make_run_test.sh FIRMWARE-IMAGE   (the image is the one make run builds; only its tree counts)
. "$(dirname "$0")/harness.sh"
root=$(cd "$HARNESS_DIR/../.." && pwd)
guest=10.0.2.15
web_password='Newcomer-PW-1'
base=http://127.0.0.1:8080

harness_open make-run --need make curl
harness_spawn "$HARNESS_WORK/firmware.log" make -C "$root" --no-print-directory run \
    RUN_ARGS="--web-password $web_password"
FIRMWARE_PID=${HARNESS_PIDS[-1]}

harness_step 90 "the console announces the DHCP address" \
    sh -c "until grep -q 'ANVL DREB application, IP address I/F 1: $guest' '$HARNESS_WORK/firmware.log'; do sleep 0.3; done"
harness_step 30 "the index page answers on port 8080" \
    sh -c "until curl -sf -o /dev/null $base/index.html; do sleep 0.3; done"

status() { harness_try 15 curl -s -o /dev/null -w '%{http_code}' "$@"; }
harness_log "step: the protected page is refused a wrong password and served to the account"
code=$(status -u "username:wrong" "$base/protected/sample.htm")
[ "$code" = 401 ] || harness_fail "a wrong password got $code, not 401"
code=$(status -u "username:$web_password" "$base/protected/sample.htm")
[ "$code" = 200 ] || harness_fail "username with the option's password got $code, not 200"

# make passes SIGTERM on to the image, which stops through its orderly exit path.
kill -TERM "$FIRMWARE_PID"
harness_step 15 "make run ends on SIGTERM" sh -c "while kill -0 $FIRMWARE_PID 2>/dev/null; do sleep 0.2; done"
grep -q 'ANVL DREB application' "$HARNESS_WORK/firmware.log" || harness_fail "no console output"
! grep -qF "$web_password" "$HARNESS_WORK/firmware.log" || harness_fail "the web password was shown on the terminal"
harness_log "PASS"
