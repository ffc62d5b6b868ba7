#!/usr/bin/env bash
# The scripted peer of --wire PORT=soak against the firmware image for a little over two virtual
# minutes: it leases the address, every ping but one sent in the last instant is answered, and
# both TCP exchanges (data source, null sink) close with nothing stalled or reset.
#   soak_peer_test.sh IMAGE
image=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$image" --time fast --wire 0=soak --stop-after 130 --console "$work/console" \
    --host-channel "$work/host" 2>"$work/err" >/dev/null || { echo "status $?"; cat "$work/err"; exit 1; }
line=$(grep "^soak: end" "$work/err") || { echo "no last line from the peer:"; cat "$work/err"; exit 1; }
fail() { echo "$1: $line"; exit 1; }
[[ $line =~ leases\ ([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] || fail "no lease"
[[ $line =~ pings\ ([0-9]+)\ sent,\ ([0-9]+)\ answered ]] || fail "no ping counts"
[ "${BASH_REMATCH[1]}" -ge 120 ] && [ "${BASH_REMATCH[2]}" -ge $((BASH_REMATCH[1] - 1)) ] || fail "pings unanswered"
[[ $line =~ tcp\ 2\ started,\ 2\ done,\ 0\ stalled,\ 0\ resets,\ 4096\ bytes\ from\ 1000,\ 4096\ bytes\ to\ 1001 ]] ||
    fail "TCP exchanges"
if grep "drops" "$work/err"; then exit 1; fi
exit 0
