#!/usr/bin/env bash
# Stations on the wire may not take the stack's memory or routes for good. The stack image on a
# /16 (the widest of the networks it meets), with the web server and the console, over a TAP in
# a namespace of the test's own, in real time: a flood of ARP requests from ever new made-up
# senders, then one of forged ICMP redirects from the default gateway for ever new
# destinations. During and after each flood a new connection to the web server is answered;
# the redirect routes stay at their bound; once their lifetime (shortened for the test with
# --route-lifetime) has passed the routes are gone and the console's memory report shows their
# blocks given back.
#   stack_route_flood_test.sh STACK-IMAGE
. "$(dirname "$0")/harness.sh"
image=$1

ours=192.0.2.2
linux=192.0.2.1
newgate=192.0.2.3
password='Vornet-Console-1'
lifetime=15          # seconds a redirect-made route lives (--route-lifetime)
redirect_bound=64    # the stack's bound of redirect-made routes
route_period=12      # the route table's expiry check runs every 11.5 s
slack=24             # blocks the console session and the web connections may hold meanwhile
peer="python3 $(dirname "$0")/route_flood_peer.py"

harness_open stack-route-flood --need python3 --tap tap0 "$linux/16" \
    --image "$image" --wire 0=tap:tap0 --ip "$ours/16" --gw "$linux" --http --telnet \
    --console-password "$password" --route-lifetime "$lifetime"
harness_await_tcp "the web server listens" "$ours" 80
harness_await_tcp "the console listens" "$ours" 23

# Runs one flood in the background and asks the web server for a page while it lasts.
flood_with_web()
{
    local what=$1
    shift
    harness_log "step: a flood of $what, the web server asked meanwhile"
    harness_spawn "$HARNESS_WORK/$what.out" $peer "$@"
    local flooder=${HARNESS_PIDS[-1]}
    sleep 2
    harness_step 15 "the web server answers during the flood of $what" $peer web "$ours"
    wait $flooder || harness_fail "the flood of $what failed"
    harness_step 15 "the web server answers after the flood of $what" $peer web "$ours"
}

console_figures()
{
    harness_try 60 $peer console "$ours" "$password" >"$HARNESS_WORK/console.out" ||
        harness_fail "the console gave no memory report"
    read -r _ blocks _ routes <"$HARNESS_WORK/console.out"
    harness_log "console: $blocks blocks in use, $routes redirect routes"
}

flood_with_web "arp-requests" arps tap0 "$ours" 3000 8
console_figures
before=$blocks

flood_with_web "redirects" redirects tap0 "$linux" "$newgate" "$ours" 3000 8
console_figures
[ "$routes" -le "$redirect_bound" ] || harness_fail "$routes redirect routes, above the bound of $redirect_bound"
[ "$routes" -ge 1 ] || harness_fail "no redirect was taken"
flooded=$blocks
[ "$flooded" -ge $((before + routes)) ] || harness_fail "the redirect routes took no blocks ($before, then $flooded)"

harness_log "step: the redirect routes' lifetime passes"
sleep $((lifetime + 2 * route_period))
console_figures
[ "$routes" -eq 0 ] || harness_fail "$routes redirect routes outlived their lifetime"
[ "$blocks" -le $((before + slack)) ] || harness_fail "$blocks blocks in use, $before before the redirects: not given back"
harness_step 15 "the web server answers at the end" $peer web "$ours"

harness_stop_firmware
harness_log "PASS"
