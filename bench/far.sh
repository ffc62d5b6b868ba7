# Sourced by the benchmarks after the harness: far_namespace makes a second namespace, $far, on
# the far end of a veth pair from the harness's namespace (198.51.100.1 here, 198.51.100.2
# there, its loop-back up), for a Linux peer to measure against; it goes at the end.
far_namespace()
{
    far="$HARNESS_NS-far"
    ip netns add "$far" || harness_fail "cannot create $far"
    trap 'ip netns del "$far" 2>/dev/null; harness_teardown' EXIT
    ip -n "$HARNESS_NS" link add veth0 type veth peer name veth1 netns "$far"
    ip -n "$HARNESS_NS" addr add 198.51.100.1/24 dev veth0
    ip -n "$far" addr add 198.51.100.2/24 dev veth1
    ip -n "$HARNESS_NS" link set veth0 up
    ip -n "$far" link set veth1 up
    ip -n "$far" link set lo up
}
