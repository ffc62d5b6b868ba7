# The system-test harness: sourced by a test script. It makes a network namespace of the
# test's own, puts a TAP device and Linux's stack in it, runs the firmware image there in real
# time with a port on that TAP, starts Linux peers (dnsmasq, the TFTP server, radvd) beside it,
# and runs tools against it. Every step is bounded in time; whatever the harness started goes
# away when the script ends, pass or fail (an EXIT trap). Traffic stays inside the namespace:
# its addresses are documentation ones (192.0.2.0/24, 2001:db8::/64).
#
#   . "$(dirname "$0")/harness.sh"           HARNESS_DIR is then tests/system
#   harness_open NAME [OPTION...]            a test's whole opening, in one call:
#       --local                              no namespace and no root: scratch directory,
#                                            teardown and bounded steps only
#       --need TOOL...                       fails the test when a TOOL is missing
#       --tap IFNAME CIDR [CIDR6]            harness_tap
#       --resolver ADDRESS                   harness_resolver
#       --capture PORT                       the image captures PORT to $HARNESS_WORK/portPORT.pcap
#                                            (the first in HARNESS_CAPTURE)
#       --image IMAGE ARG...                 harness_image with the rest of the arguments
#   harness_image IMAGE ARG...               harness_firmware, then harness_wait_carrier for
#                                            every TAP made so far
#   harness_begin NAME                       needs root: skips (status 77) without it
#   harness_tap IFNAME CIDR [CIDR6]          a TAP in the namespace, up, with addresses
#   harness_resolver ADDRESS                 the DNS server the namespace's processes ask
#   harness_firmware IMAGE ARGS...           the image in real time, in the namespace
#   harness_wait_carrier IFNAME              until the firmware holds the TAP
#   harness_dnsmasq IFNAME FIRST LAST        DHCP and DNS for the firmware's side
#   harness_tftpd ADDRESS DIR                a TFTP server serving DIR
#   harness_radvd IFNAME PREFIX [OPTIONS]    router advertisements of PREFIX (OPTIONS: more
#                                            radvd prefix settings, e.g. lifetimes)
#   harness_step SECONDS LABEL CMD...        CMD in the namespace; fails the test unless it
#                                            succeeds within SECONDS
#   harness_await LABEL CMD...               CMD in the namespace, again every 0.2 s until it
#                                            succeeds; fails the test after HARNESS_READY_SECONDS,
#                                            or at once when the firmware has ended
#   harness_await_tcp LABEL HOST PORT        the same, until a TCP connection to HOST PORT opens
#   harness_try SECONDS CMD...               the same, its status returned, never failing
#   harness_stop_firmware                    Ctrl-C to the firmware; its status in FIRMWARE_STATUS
#   harness_wait_firmware SECONDS            until the firmware ends by itself; the same status
#   harness_fail MESSAGE                     fails, showing the firmware's output and the test's
#                                            *.out and *.err files in HARNESS_WORK
# HARNESS_WORK is the test's scratch directory; HARNESS_NS the namespace (empty with --local).
#
# Bounds on waits for something to come up or go (the firmware taking its TAP, answering, ending
# after Ctrl-C) are safety nets, not measurements: each wait ends as soon as its condition holds,
# and HARNESS_READY_SECONDS leaves room for a loaded host, where a start-up that takes a second
# alone can take many.
set -u

HARNESS_READY_SECONDS=60

HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
HARNESS_PIDS=()
HARNESS_TAPS=()
HARNESS_CAPTURES=()
HARNESS_CAPTURE=""
HARNESS_NS=""
HARNESS_EXEC=()   # what runs a command in the namespace (nothing with --local)
HARNESS_WORK=""
HARNESS_NETNS_ETC=""   # the namespace's own /etc files ("ip netns exec" mounts them)
FIRMWARE_PID=""
FIRMWARE_STATUS=""

harness_log() { echo "[$(date +%H:%M:%S)] $*"; }

# Shows the end of the firmware's output and of every *.out and *.err file a test kept in its
# scratch directory, then fails the test.
harness_fail()
{
    harness_log "FAIL: $*"
    local f
    if [ -n "$HARNESS_WORK" ]; then
        for f in "$HARNESS_WORK/firmware.log" "$HARNESS_WORK"/*.out "$HARNESS_WORK"/*.err; do
            [ -f "$f" ] || continue
            echo "--- $(basename "$f"):"
            tail -n 40 "$f"
        done
    fi
    exit 1
}

# Ends each started process by its id (politely, then not), then anything still in the
# namespace, then the namespace and the scratch directory.
harness_teardown()
{
    local status=$?
    trap - EXIT INT TERM
    local pid
    for pid in "${HARNESS_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${HARNESS_PIDS[@]}"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ -n "$HARNESS_NS" ]; then
        for pid in $(ip netns pids "$HARNESS_NS" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns del "$HARNESS_NS" 2>/dev/null
    fi
    [ -z "$HARNESS_NETNS_ETC" ] || rm -rf "$HARNESS_NETNS_ETC"
    if [ -n "$HARNESS_WORK" ] && [ "${HARNESS_KEEP:-0}" != 1 ]; then
        rm -rf "$HARNESS_WORK"
    fi
    exit "$status"
}

# harness_begin NAME [--local]
harness_begin()
{
    local local_only=${2:-}
    if [ "$local_only" != --local ] && [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: $1 needs root for network namespaces and TAP devices (CI runs as root)"
        exit 77
    fi
    local tool
    for tool in ip timeout; do
        [ "$local_only" = --local ] && [ "$tool" = ip ] && continue
        command -v "$tool" >/dev/null || { echo "$1: '$tool' is missing (scripts/setup.sh installs it)"; exit 1; }
    done
    trap harness_teardown EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    HARNESS_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vornet-$1.XXXXXX")
    if [ "$local_only" = --local ]; then
        harness_log "scratch $HARNESS_WORK"
        return
    fi
    HARNESS_NS="vornet-$1-$$"
    ip netns add "$HARNESS_NS" || harness_fail "cannot create the namespace $HARNESS_NS"
    ip -n "$HARNESS_NS" link set lo up
    HARNESS_EXEC=(ip netns exec "$HARNESS_NS")
    harness_log "namespace $HARNESS_NS, scratch $HARNESS_WORK"
}

harness_open()
{
    local name=$1 local_only="" tools=() taps=() resolver=""
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
        --local) local_only=--local; shift ;;
        --need)
            shift
            while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
                tools+=("$1"); shift
            done
            ;;
        --tap)
            if [ $# -ge 4 ] && [ "${4#--}" = "$4" ]; then
                taps+=("$2 $3 $4"); shift 4
            else
                taps+=("$2 $3"); shift 3
            fi
            ;;
        --resolver) resolver=$2; shift 2 ;;
        --capture) HARNESS_CAPTURES+=("$2"); shift 2 ;;
        --image) shift; break ;;
        *) echo "harness_open: unknown option '$1'"; exit 2 ;;
        esac
    done
    harness_begin "$name" $local_only
    [ ${#HARNESS_CAPTURES[@]} -eq 0 ] || HARNESS_CAPTURE="$HARNESS_WORK/port${HARNESS_CAPTURES[0]}.pcap"
    [ ${#tools[@]} -eq 0 ] || harness_need "${tools[@]}"
    [ -z "$resolver" ] || harness_resolver "$resolver"
    local tap
    for tap in "${taps[@]}"; do
        # shellcheck disable=SC2086 # IFNAME CIDR [CIDR6], none with spaces
        harness_tap $tap
    done
    [ $# -eq 0 ] || harness_image "$@"
}

harness_image()
{
    local image=$1 port pcaps=() ifname
    shift
    for port in "${HARNESS_CAPTURES[@]}"; do
        pcaps+=(--pcap "$port=$HARNESS_WORK/port$port.pcap")
    done
    harness_firmware "$image" "${pcaps[@]}" "$@"
    for ifname in "${HARNESS_TAPS[@]}"; do
        harness_wait_carrier "$ifname"
    done
}

# harness_need TOOL...: fails the test when a tool it uses is missing.
harness_need()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || harness_fail "'$tool' is missing (scripts/setup.sh installs it)"
    done
}

# Runs in the namespace, bounded; the status of CMD (124 when it ran out of time).
harness_try()
{
    local seconds=$1
    shift
    timeout --kill-after=2 "$seconds" "${HARNESS_EXEC[@]}" "$@"
}

harness_step()
{
    local seconds=$1 label=$2
    shift 2
    harness_log "step: $label"
    harness_try "$seconds" "$@" || harness_fail "$label (status $?)"
}

harness_await()
{
    local label=$1
    shift
    harness_log "step: $label"
    local until=$((SECONDS + HARNESS_READY_SECONDS))
    until harness_try "$HARNESS_READY_SECONDS" "$@" >/dev/null 2>&1; do
        # A firmware that has ended will never answer: say so now rather than at the bound.
        if [ -n "$FIRMWARE_PID" ] && ! kill -0 "$FIRMWARE_PID" 2>/dev/null; then
            harness_fail "$label: the firmware ended"
        fi
        [ "$SECONDS" -lt "$until" ] || harness_fail "$label: not within $HARNESS_READY_SECONDS s"
        sleep 0.2
    done
}

harness_await_tcp()
{
    harness_await "$1" python3 -c 'import socket, sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 1).close()' "$2" "$3"
}

# A background process in the namespace, ended at teardown.
harness_spawn()
{
    local log=$1
    shift
    "${HARNESS_EXEC[@]}" "$@" >"$log" 2>&1 &
    HARNESS_PIDS+=($!)
}

harness_tap()
{
    local ifname=$1 cidr=$2 cidr6=${3:-}
    harness_step 5 "TAP $ifname" ip tuntap add dev "$ifname" mode tap
    harness_step 5 "$ifname up" ip link set dev "$ifname" up
    harness_step 5 "$ifname $cidr" ip addr add "$cidr" dev "$ifname"
    if [ -n "$cidr6" ]; then
        harness_step 5 "$ifname $cidr6" ip -6 addr add "$cidr6" dev "$ifname" nodad
    fi
    HARNESS_TAPS+=("$ifname")
}

harness_resolver()
{
    local address=$1
    [ -n "$HARNESS_NS" ] || harness_fail "harness_resolver needs a namespace"
    HARNESS_NETNS_ETC=/etc/netns/$HARNESS_NS
    mkdir -p "$HARNESS_NETNS_ETC" && echo "nameserver $address" >"$HARNESS_NETNS_ETC/resolv.conf" ||
        harness_fail "cannot give the namespace its resolver"
}

harness_firmware()
{
    local image=$1
    shift
    [ -x "$image" ] || harness_fail "no firmware image at $image"
    harness_log "firmware: $image --time real $*"
    harness_spawn "$HARNESS_WORK/firmware.log" "$image" --time real "$@"
    FIRMWARE_PID=${HARNESS_PIDS[-1]}
}

# The TAP has its carrier once a process holds it.
harness_wait_carrier()
{
    local ifname=$1
    for _ in $(seq $((HARNESS_READY_SECONDS * 10))); do
        if ip -n "$HARNESS_NS" link show dev "$ifname" 2>/dev/null | grep -q LOWER_UP; then
            return 0
        fi
        kill -0 "$FIRMWARE_PID" 2>/dev/null || harness_fail "the firmware ended before it held $ifname"
        sleep 0.1
    done
    harness_fail "the firmware did not take $ifname within $HARNESS_READY_SECONDS s"
}

# harness_wait_firmware SECONDS [AFTER]: until the firmware ends, failing the test when it still
# runs SECONDS on (AFTER names what should have ended it); its status in FIRMWARE_STATUS.
harness_wait_firmware()
{
    local seconds=$1 after=${2:-}
    [ -n "$FIRMWARE_PID" ] || harness_fail "no firmware to wait for"
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$FIRMWARE_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$FIRMWARE_PID" 2>/dev/null && harness_fail "the firmware did not stop within $seconds s${after:+ of $after}"
    wait "$FIRMWARE_PID"
    FIRMWARE_STATUS=$?
    harness_log "firmware ended with status $FIRMWARE_STATUS"
}

harness_stop_firmware()
{
    [ -n "$FIRMWARE_PID" ] || harness_fail "no firmware to stop"
    kill -INT "$FIRMWARE_PID" 2>/dev/null
    harness_wait_firmware "$HARNESS_READY_SECONDS" Ctrl-C
}

harness_dnsmasq()
{
    local ifname=$1 first=$2 last=$3
    harness_spawn "$HARNESS_WORK/dnsmasq.log" dnsmasq --keep-in-foreground --conf-file=/dev/null \
        --no-resolv --no-hosts --bind-interfaces --interface="$ifname" --except-interface=lo \
        --pid-file="$HARNESS_WORK/dnsmasq.pid" --leasefile-ro --log-dhcp \
        --dhcp-range="$first,$last,255.255.255.0,1h" --address=/peer.test/"$first"
}

harness_tftpd()
{
    local address=$1 dir=$2
    harness_spawn "$HARNESS_WORK/tftpd.log" in.tftpd -L -l -a "$address:69" -s "$dir"
}

harness_radvd()
{
    local ifname=$1 prefix=$2 options=${3:-}
    cat >"$HARNESS_WORK/radvd.conf" <<CONF
interface $ifname {
    AdvSendAdvert on;
    MinRtrAdvInterval 3;
    MaxRtrAdvInterval 10;
    prefix $prefix { AdvOnLink on; AdvAutonomous on; $options };
};
CONF
    # radvd advertises only from a router.
    harness_step 5 "IPv6 forwarding" sysctl -q -w net.ipv6.conf.all.forwarding=1
    harness_spawn "$HARNESS_WORK/radvd.log" radvd --nodaemon --config "$HARNESS_WORK/radvd.conf" \
        --pidfile "$HARNESS_WORK/radvd.pid" --logmethod stderr
}

# Every started peer is still running (a peer that failed to start fails the test).
harness_peers_alive()
{
    local pid
    for pid in "${HARNESS_PIDS[@]}"; do
        kill -0 "$pid" 2>/dev/null || harness_fail "a peer (pid $pid) has ended; its log is in $HARNESS_WORK"
    done
}
