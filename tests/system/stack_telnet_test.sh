#!/usr/bin/env bash
# The console of the stack's test image behind its telnet server (--telnet, the password as
# --console-password) over a TAP in a namespace of the test's own, in real time: raw clients see
# the option offers, the banner and the password prompt and get the answers to a table of option
# cases; the Linux telnet client logs in, asks for help in mixed case, types an invalid word and
# mem, while a second connection is told the console is busy, and says bye; three wrong passwords
# end a session; a connection left at the password prompt is closed once the 60 s login time-out
# has passed and the next one logs in; pswd refuses an empty password and its new one is asked at the next login;
# hostile input (IAC at the end of a read, a 10 KB line, a NUL flood, a sub-negotiation that never
# ends) leaves the console serving; with "test counter" counting, the console's ping, Linux's ping
# and a new session are still answered. Without --console-password the image makes a password
# for the run, shows it in one start-up line, and lets only that one in.
#   stack_telnet_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
password='Vornet-Console-1'
peer=$(dirname "$0")/telnet_peer.py
# The peer needs pexpect: the first python3 on the path if it has it, else the system's, which
# scripts/setup.sh gives it.
py=python3
python3 -c 'import pexpect' 2>/dev/null || py=/usr/bin/python3

harness_open stack-telnet --need telnet python3 --tap tap0 "$linux/24" \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/24" --telnet --console-password "$password"
harness_step 15 "the firmware answers ping" sh -c "until ping -q -c 1 -W 1 $ours >/dev/null; do sleep 0.2; done"
harness_step 15 "the server listens" sh -c "until python3 -c 'import socket; socket.create_connection((\"$ours\", 23), 1).close()' 2>/dev/null; do sleep 0.2; done"

for scenario in raw session logins login_timeout pswd hostile; do
    harness_step 90 "console scenario: $scenario" "$py" "$peer" "$ours" "$password" "$scenario"
done

# "test counter" starts a background counter that runs for the rest of the run: the console's
# ping still gets its replies, and Linux's ping and a new console session are still answered.
harness_step 60 "the console pings while the counter counts" \
    python3 "$(dirname "$0")/console_transcripts.py" "$ours" "$password" counter "linux=$linux"
harness_step 15 "Linux's ping is answered while the counter counts" ping -q -c 3 -W 2 "$ours"
harness_step 90 "a console session while the counter counts" "$py" "$peer" "$ours" "$password" session

harness_stop_firmware
[ "$FIRMWARE_STATUS" -eq 130 ] || harness_fail "the image ended with $FIRMWARE_STATUS, not 130 (its Ctrl-C stop)"
grep -q -- "$password" "$HARNESS_WORK/firmware.log" && harness_fail "the console password is in the firmware's output"

harness_log "step: a password made for the run"
harness_image "$image" --wire 0=tap:tap0 --ip "$ours/24" --telnet
harness_step 15 "the server listens" sh -c "until python3 -c 'import socket; socket.create_connection((\"$ours\", 23), 1).close()' 2>/dev/null; do sleep 0.2; done"
lines=$(grep -c "console password for this run: " "$HARNESS_WORK/firmware.log")
[ "$lines" -eq 1 ] || harness_fail "the made password was shown $lines times, not once"
made=$(sed -n 's/.*console password for this run: \([A-Za-z0-9]*\).*/\1/p' "$HARNESS_WORK/firmware.log")
[ ${#made} -ge 12 ] || harness_fail "the made password '$made' is short"
harness_step 90 "the made password logs in" "$py" "$peer" "$ours" "$made" logins
harness_stop_firmware
[ "$(grep -c -- "$made" "$HARNESS_WORK/firmware.log")" -eq 1 ] || harness_fail "the made password is shown more than once"
harness_log "PASS"
