#!/usr/bin/env bash
# In fast time, a DNS query the stack's test image sends to the user-mode network's DNS address
# is forwarded to the host's resolver (here a server in the test's namespace that answers after
# 20 ms, at the host's pace) and its answer arrives within the image's 2-second wait: virtual
# time waits for the host while the user-mode network awaits an answer.
#   stack_user_dns_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

harness_open stack-dns --need python3 --resolver 127.0.0.1
harness_spawn "$HARNESS_WORK/dns.log" python3 "$HARNESS_DIR/dns_slow_peer.py" 0.02
# A query sent before the server is bound is refused, and the user-mode network stops polling
# its socket: wait for the server (a loaded machine starts python slowly).
for _ in $(seq 100); do grep -q listening "$HARNESS_WORK/dns.log" && break; sleep 0.1; done
harness_peers_alive
grep -q listening "$HARNESS_WORK/dns.log" || harness_fail "the DNS server did not start"

harness_log "step: the image's query is answered in fast time"
harness_try 30 "$image" --time fast --stop-after 5 --wire 0=user --ip 10.0.2.15/24 --gw 10.0.2.2 \
    --dns-probe 10.0.2.3 >"$HARNESS_WORK/firmware.log" 2>&1 || harness_fail "the image failed (status $?)"
grep -q "dns probe: answer" "$HARNESS_WORK/firmware.log" || harness_fail "no answer to the image's query"
harness_log "PASS"
