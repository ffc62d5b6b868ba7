#!/usr/bin/env python3
"""Writes the seed corpus of the Ethernet-input target (tests/fuzz/corpus/ethernet): frames a
peer on the wire sends to 192.168.1.10 (ARP, ICMP echo whole and in fragments, IPv4 with
options, IGMP queries and a report, a VLAN-tagged frame, TCP segments whose numbers the target
leaves alone to the listener on port 7 and to a closed port), to 192.168.5.10 on VLAN 5 (ARP,
then an echo), a frame of an experimental EtherType, IPv6 (echo whole and in fragments, options,
neighbour solicitation, router advertisement), and TCP and UDP to port 7 on both families (a SYN
with options, a handshake and data, out-of-order data and SACK, a lost segment reported with
SACK, FIN, this side closing first, RST, urgent data, a retransmission while the peer waits, a
zero window, a datagram), neighbour advertisements and ICMPv6 errors, each as a record of the
target: its 2-byte header and the frame. Also IPv4 route-recording and source-route options, and
ICMP redirects from the default gateway and from another router. The raw-socket target's corpus (tests/fuzz/corpus/raw)
gets what reaches raw delivery: echo replies of both families, ICMP errors, datagrams of an
unknown protocol (unicast, broadcast, several), frames of the raw Ethernet socket's EtherType
(plain and on an unknown VLAN), with the advertisements and errors."""
import os
import struct

OUR_MAC = bytes([2, 0, 0, 0, 0, 0x10])
PEER_MAC = bytes([2, 0, 0, 0, 0, 0x20])
BROADCAST = b"\xff" * 6
OUR_IP = bytes([192, 168, 1, 10])
PEER_IP = bytes([192, 168, 1, 20])
VLAN_IP = bytes([192, 168, 5, 10])
VLAN_PEER_IP = bytes([192, 168, 5, 20])


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    s = (s & 0xFFFF) + (s >> 16)
    s = (s & 0xFFFF) + (s >> 16)
    return struct.pack("!H", ~s & 0xFFFF)


def ether(dst, ethertype, payload, src=PEER_MAC):
    frame = dst + src + struct.pack("!H", ethertype) + payload
    return frame + b"\0" * max(0, 60 - len(frame))


def ipv4(payload, proto=1, ident=0x1234, flagoff=0, options=b"", total=None, src=PEER_IP, dst=OUR_IP, ttl=64):
    hl = 20 + len(options)
    total = hl + len(payload) if total is None else total
    h = struct.pack("!BBHHHBB", 0x40 | hl // 4, 0, total, ident, flagoff, ttl, proto) + b"\0\0"
    h += src + dst + options
    return h[:10] + checksum(h) + h[12:] + payload


def icmp_echo(ident, seq, data):
    m = struct.pack("!BBHHH", 8, 0, 0, ident, seq) + data
    return m[:2] + checksum(m) + m[4:]


def arp(op, target_mac, sender=PEER_IP, target=OUR_IP):
    return struct.pack("!HHBBH", 1, 0x0800, 6, 4, op) + PEER_MAC + sender + target_mac + target


def tagged(vid, ethertype, payload):
    return ether(OUR_MAC, 0x8100, struct.pack("!HH", vid, ethertype) + payload)


ALL_HOSTS = bytes([224, 0, 0, 1])
ALL_HOSTS_MAC = bytes([1, 0, 0x5E, 0, 0, 1])
ROUTER_ALERT = b"\x94\x04\0\0"


def igmp(kind, max_time, group=b"\0" * 4):
    m = struct.pack("!BBH", kind, max_time, 0) + group
    return ipv4(m[:2] + checksum(m) + m[4:], proto=2, options=ROUTER_ALERT, dst=ALL_HOSTS, ttl=1)


def tcp_raw(sport, dport, seq, ack, flags, options=b"", data=b""):
    """A TCP segment with its checksum, for a frame the target does not fix up."""
    hl = 20 + len(options)
    t = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, (hl // 4) << 4, flags, 8192, 0, 0) + options + data
    pseudo = PEER_IP + OUR_IP + struct.pack("!BBH", 0, 6, len(t))
    return t[:16] + checksum(pseudo + t) + t[18:]


FIX_UP = 0x8000


def wait(n):
    """A record of no frame: the target waits n * n * 100 ms."""
    return (n << 11, b"")


def frames(*each):
    """Each record as the frame's bytes, or as (header bits, bytes): FIX_UP, or a wait."""
    out = b""
    for f in each:
        bits, f = f if isinstance(f, tuple) else (0, f)
        out += struct.pack("!H", bits | len(f)) + f
    return out


GATEWAY_IP = bytes([192, 168, 1, 1])


def redirect(code, gateway):
    """An ICMP redirect to `gateway` quoting a UDP datagram of ours to 10.1.2.3."""
    quoted = ipv4(struct.pack("!HHHH", 7, 9, 8, 0), proto=17, src=OUR_IP, dst=bytes([10, 1, 2, 3]))
    m = struct.pack("!BBH", 5, code, 0) + bytes(gateway) + quoted
    return m[:2] + checksum(m) + m[4:]


echo = icmp_echo(1, 1, bytes(range(48)))
big = icmp_echo(1, 2, bytes(i & 0xFF for i in range(1200)))
seeds = {
    "arp-request": frames(ether(BROADCAST, 0x0806, arp(1, b"\0" * 6))),
    "arp-reply": frames(ether(OUR_MAC, 0x0806, arp(2, OUR_MAC))),
    "icmp-echo": frames(ether(OUR_MAC, 0x0800, ipv4(echo))),
    "icmp-echo-after-arp": frames(ether(OUR_MAC, 0x0806, arp(2, OUR_MAC)), ether(OUR_MAC, 0x0800, ipv4(echo))),
    # One echo in two fragments (offsets in 8-byte units), the second first.
    "icmp-echo-fragments": frames(
        ether(OUR_MAC, 0x0800, ipv4(big[600:], ident=0x4321, flagoff=600 // 8, total=20 + len(big) - 600)),
        ether(OUR_MAC, 0x0800, ipv4(big[:600], ident=0x4321, flagoff=0x2000))),
    "ipv4-options": frames(ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x01\x01\x01\x00"))),
    # Route recording with room and full, a loose source route used up and a strict one with a
    # next hop (not forwarded), a pointer below its first slot and a length past the header.
    "ipv4-route-options": frames(
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x07\x0b\x04" + bytes(8) + b"\x00")),
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x07\x07\x08" + PEER_IP + b"\x00")),
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x83\x07\x08" + PEER_IP + b"\x00")),
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x89\x07\x04" + bytes([192, 168, 1, 30]) + b"\x00")),
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x07\x07\x03" + bytes(4) + b"\x00")),
        ether(OUR_MAC, 0x0800, ipv4(echo, options=b"\x01\x07\x0b\x04"))),
    # Redirects from the default gateway (host and network) and from another router, each
    # quoting a datagram of ours to an off-link host.
    "icmp-redirect": frames(*(ether(OUR_MAC, 0x0800, ipv4(redirect(code, gateway), src=src))
                              for code, gateway, src in ((1, [192, 168, 1, 2], GATEWAY_IP),
                                                         (0, [192, 168, 1, 3], GATEWAY_IP),
                                                         (1, [192, 168, 1, 2], PEER_IP)))),
    "ipv4-udp": frames(ether(OUR_MAC, 0x0800, ipv4(struct.pack("!HHHH", 1234, 7, 12, 0) + b"ping", proto=17))),
    "igmp-query": frames(ether(ALL_HOSTS_MAC, 0x0800, igmp(0x11, 100))),
    "igmp-v1-query": frames(ether(ALL_HOSTS_MAC, 0x0800, igmp(0x11, 0))),
    "igmp-group-query-and-report": frames(ether(ALL_HOSTS_MAC, 0x0800, igmp(0x11, 100, bytes([239, 1, 2, 3]))),
                                          ether(ALL_HOSTS_MAC, 0x0800, igmp(0x16, 0, ALL_HOSTS))),
    "vlan-tagged": frames(ether(OUR_MAC, 0x8100, struct.pack("!HH", 5, 0x0800) + ipv4(echo))),
    "vlan-echo-after-arp": frames(tagged(5, 0x0806, arp(2, OUR_MAC, VLAN_PEER_IP, VLAN_IP)),
                                  tagged(0xA005, 0x0800, ipv4(echo, src=VLAN_PEER_IP, dst=VLAN_IP))),
    "raw-ethertype": frames(ether(OUR_MAC, 0x88B5, bytes(range(64)))),
    # A connection request with MSS and SACK-permitted, then data and a FIN on it (the
    # acknowledgement cannot match the secret initial sequence number, so they draw resets).
    "tcp-syn": frames(ether(OUR_MAC, 0x0800, ipv4(tcp_raw(40000, 7, 1000, 0, 0x02, b"\x02\x04\x05\xb4\x04\x02\x01\x01"), proto=6)),
                      ether(OUR_MAC, 0x0800, ipv4(tcp_raw(40000, 7, 1001, 1, 0x18, data=b"hello"), proto=6)),
                      ether(OUR_MAC, 0x0800, ipv4(tcp_raw(40000, 7, 1006, 1, 0x11), proto=6))),
    # Options of every kind with SACK blocks and an urgent pointer, to a closed port.
    "tcp-options": frames(ether(OUR_MAC, 0x0800, ipv4(tcp_raw(40001, 9, 5000, 7000, 0x30,
                                                          b"\x01\x05\x0a" + struct.pack("!II", 7001, 7002) + b"\x00",
                                                          data=b"urgent"), proto=6))),
}

# IPv6 towards 2001:db8::10 (bound as anycast) and the groups of the device.
OUR_IP6 = bytes.fromhex("20010db8000000000000000000000010")
PEER_IP6 = bytes.fromhex("fe800000000000000000000000000020")
ROUTER_IP6 = bytes.fromhex("fe800000000000000000000000000001")
ALL_NODES = bytes.fromhex("ff020000000000000000000000000001")
SOLICITED = bytes.fromhex("ff0200000000000000000001ff000010")


def ipv6(payload, nh, src=PEER_IP6, dst=OUR_IP6, hop=64):
    return struct.pack("!IHBB", 6 << 28, len(payload), nh, hop) + src + dst + payload


def icmp6(mtype, body, src=PEER_IP6, dst=OUR_IP6):
    m = struct.pack("!BBH", mtype, 0, 0) + body
    pseudo = src + dst + struct.pack("!IxxxB", len(m), 58)
    return m[:2] + checksum(pseudo + m) + m[4:]


def group_mac(dst):
    return b"\x33\x33" + dst[12:]


echo6 = icmp6(128, struct.pack("!HH", 1, 1) + bytes(range(48)))
big6 = icmp6(128, struct.pack("!HH", 1, 2) + bytes(i & 0xFF for i in range(400)))


def frag6(data, offset, more, ident=0x5555):
    return struct.pack("!BBHI", 58, 0, offset | more, ident) + data


ns = icmp6(135, b"\0" * 4 + OUR_IP6 + b"\x01\x01" + PEER_MAC, dst=SOLICITED)
ra = icmp6(134, struct.pack("!BBHII", 64, 0, 1800, 0, 0) + b"\x01\x01" + PEER_MAC +
           struct.pack("!BBHI", 5, 1, 0, 1400) +
           struct.pack("!BBBBIII", 3, 4, 64, 0xC0, 100, 50, 0) + bytes.fromhex("20010db8000700000000000000000000"),
           src=ROUTER_IP6, dst=ALL_NODES)
seeds.update({
    "ipv6-echo": frames(ether(OUR_MAC, 0x86DD, ipv6(echo6, 58))),
    "ipv6-echo-fragments": frames(
        ether(OUR_MAC, 0x86DD, ipv6(frag6(big6[200:], 200, 0), 44)),
        ether(OUR_MAC, 0x86DD, ipv6(frag6(big6[:200], 0, 1), 44))),
    "ipv6-options-echo": frames(ether(OUR_MAC, 0x86DD, ipv6(b"\x3a\x00\x01\x04\0\0\0\0" + echo6, 60))),
    "ipv6-ns": frames(ether(group_mac(SOLICITED), 0x86DD, ipv6(ns, 58, dst=SOLICITED, hop=255))),
    "ipv6-ra": frames(ether(group_mac(ALL_NODES), 0x86DD, ipv6(ra, 58, src=ROUTER_IP6, dst=ALL_NODES, hop=255))),
})

# TCP and UDP to port 7 on both families. Segments go with the target's fix-up: acknowledgement
# numbers count from the stack's initial sequence number (1 acknowledges its SYN), checksums are
# filled in by the target.
PEER_PORT = 40000
ISS = 1000   # the peer's initial sequence number
SYN, FIN, RST, PSH, ACK, URG = 0x02, 0x01, 0x04, 0x08, 0x10, 0x20
MSS = struct.pack("!BBH", 2, 4, 1460)
SACK_OK = b"\x04\x02"
WSCALE = b"\x01\x03\x03\x07"
TIMESTAMPS = b"\x01\x01\x08\x0a" + struct.pack("!II", 100, 0)
SYN_OPTIONS = MSS + SACK_OK + WSCALE + TIMESTAMPS


def sack(*blocks):
    body = b"".join(struct.pack("!II", a, b) for a, b in blocks)
    return b"\x01\x01" + struct.pack("!BB", 5, 2 + len(body)) + body


def tcp(seq, ack, flags, data=b"", options=b"", window=8192, urgent=0):
    options += b"\0" * (-len(options) % 4)
    return struct.pack("!HHIIBBHHH", PEER_PORT, 7, ISS + seq, ack, (20 + len(options)) // 4 << 4, flags, window, 0,
                       urgent) + options + data


def seg4(*args, **kw):
    return (FIX_UP, ether(OUR_MAC, 0x0800, ipv4(tcp(*args, **kw), proto=6)))


def seg6(*args, **kw):
    return (FIX_UP, ether(OUR_MAC, 0x86DD, ipv6(tcp(*args, **kw), 6)))


def udp(data):
    return struct.pack("!HHHH", PEER_PORT, 7, 8 + len(data), 0) + data


ARP_PEER = ether(OUR_MAC, 0x0806, arp(2, OUR_MAC))
NS_PEER = ether(group_mac(SOLICITED), 0x86DD, ipv6(ns, 58, dst=SOLICITED, hop=255))
for family, seg, first in (("", seg4, ARP_PEER), ("6", seg6, NS_PEER)):
    syn = seg(0, 0, SYN, options=SYN_OPTIONS)
    handshake = (first, syn, seg(1, 1, ACK))
    hello = b"hello, port 7\n"
    seeds.update({
        "tcp%s-syn-options" % family: frames(first, syn),
        "tcp%s-handshake-data" % family: frames(*handshake, seg(1, 1, PSH | ACK, hello),
                                                seg(1 + len(hello), 1 + len(hello), ACK)),
        # Data past a hole (the stack answers with SACK blocks), then the hole filled; the peer's
        # acknowledgement of the echo carries a SACK block of its own.
        "tcp%s-out-of-order-sack" % family: frames(
            *handshake, seg(101, 1, ACK, b"b" * 100), seg(201, 1, ACK, b"c" * 100), seg(1, 1, ACK, b"a" * 100),
            seg(301, 101, ACK, options=sack((201, 301))), seg(301, 301, ACK)),
        "tcp%s-fin" % family: frames(*handshake, seg(1, 1, PSH | ACK, hello), seg(1 + len(hello), 1 + len(hello),
                                                                                 FIN | ACK),
                                     seg(2 + len(hello), 2 + len(hello), ACK)),
        # A small MSS, so that the echo of 1200 bytes leaves in three segments; the peer reports
        # the first lost with SACK blocks of the others (three times), waits, then takes it all.
        "tcp%s-sack-hole" % family: frames(
            first, seg(0, 0, SYN, options=struct.pack("!BBH", 2, 4, 500) + SACK_OK), seg(1, 1, ACK),
            seg(1, 1, PSH | ACK, bytes(range(200)) * 6), seg(1201, 1, ACK, options=sack((501, 1001))),
            seg(1201, 1, ACK, options=sack((501, 1201))), seg(1201, 1, ACK, options=sack((501, 1201))),
            wait(3), seg(1201, 1201, ACK)),
        # This side closes first ("q"): its FIN acknowledged, then the peer's, into TIME-WAIT.
        "tcp%s-close-first" % family: frames(*handshake, seg(1, 1, PSH | ACK, b"quit"), seg(5, 6, ACK),
                                             seg(5, 6, FIN | ACK), seg(6, 6, ACK)),
        # The peer's window shuts with the echo unsent; the stack probes it, then it opens.
        "tcp%s-zero-window" % family: frames(*handshake, seg(1, 1, ACK, window=0),
                                             seg(1, 1, PSH | ACK, hello, window=0),
                                             wait(8), seg(1 + len(hello), 1, ACK, window=0),
                                             seg(1 + len(hello), 1, ACK)),
        "tcp%s-rst" % family: frames(*handshake, seg(1, 1, RST)),
        "tcp%s-urgent" % family: frames(*handshake, seg(1, 1, URG | PSH | ACK, b"urgent!", urgent=7)),
        # The echo unacknowledged while the stack's timers run: it is sent again.
        "tcp%s-retransmit" % family: frames(*handshake, seg(1, 1, PSH | ACK, hello),
                                            wait(4), seg(1 + len(hello), 1, ACK)),
    })
seeds.update({
    "udp-port7": frames(ARP_PEER, (FIX_UP, ether(OUR_MAC, 0x0800, ipv4(udp(b"ping"), proto=17)))),
    "udp6-port7": frames(NS_PEER, (FIX_UP, ether(OUR_MAC, 0x86DD, ipv6(udp(b"ping"), 17)))),
})



def icmp6_typed(mtype, code, body, src=PEER_IP6, dst=OUR_IP6):
    m = struct.pack("!BBH", mtype, code, 0) + body
    pseudo = src + dst + struct.pack("!IxxxB", len(m), 58)
    return m[:2] + checksum(pseudo + m) + m[4:]


def quoted6(proto, transport):
    """The start of a datagram the stack sent from port 7 to the peer, as an error quotes it."""
    return ipv6(transport, proto, src=OUR_IP6, dst=PEER_IP6)


UDP6_SENT = quoted6(17, struct.pack("!HHHH", 7, PEER_PORT, 12, 0) + b"ping")
TCP6_SENT = quoted6(6, struct.pack("!HHII", 7, PEER_PORT, 1, ISS + 1) + b"\x50\x12\x20\x00\0\0\0\0")
NA_SOLICITED, NA_OVERRIDE = 0x40, 0x20
na = icmp6(136, struct.pack("!B3x", NA_SOLICITED | NA_OVERRIDE) + PEER_IP6 + b"\x02\x01" + PEER_MAC)
na_unsolicited = icmp6_typed(136, 0, struct.pack("!B3x", NA_OVERRIDE) + PEER_IP6 + b"\x02\x01" + PEER_MAC,
                             dst=ALL_NODES)


def error6(mtype, code, word, quote):
    return ether(OUR_MAC, 0x86DD, ipv6(icmp6_typed(mtype, code, struct.pack("!I", word) + quote), 58))


neighbour_and_errors = {
    "ipv6-na-after-ns": frames(NS_PEER, ether(OUR_MAC, 0x86DD, ipv6(na, 58, hop=255))),
    "ipv6-na-unsolicited": frames(NS_PEER, ether(group_mac(ALL_NODES), 0x86DD,
                                                 ipv6(na_unsolicited, 58, dst=ALL_NODES, hop=255))),
    "ipv6-unreachable-udp": frames(NS_PEER, error6(1, 4, 0, UDP6_SENT)),
    "ipv6-unreachable-tcp": frames(NS_PEER, error6(1, 0, 0, TCP6_SENT)),
    "ipv6-packet-too-big": frames(NS_PEER, error6(2, 0, 1280, UDP6_SENT)),
    "ipv6-time-exceeded": frames(NS_PEER, error6(3, 0, 0, UDP6_SENT)),
    "ipv6-parameter-problem": frames(NS_PEER, error6(4, 1, 6, TCP6_SENT)),
    "ipv6-error-short-quote": frames(error6(1, 0, 0, UDP6_SENT[:40])),
}
seeds.update(neighbour_and_errors)


def icmp_typed(mtype, code, body):
    m = struct.pack("!BBH", mtype, code, 0) + body
    return m[:2] + checksum(m) + m[4:]


UDP_SENT = ipv4(struct.pack("!HHHH", 7, PEER_PORT, 12, 0) + b"ping", proto=17, src=OUR_IP, dst=PEER_IP)
SUBNET_BROADCAST = bytes([192, 168, 1, 255])
reply = icmp_typed(0, 0, struct.pack("!HH", 1, 1) + bytes(range(48)))
reply6 = icmp6(129, struct.pack("!HH", 1, 1) + bytes(range(48)))
raw_seeds = {
    "icmp-echo": seeds["icmp-echo"],
    "icmp-echo-reply": frames(ARP_PEER, ether(OUR_MAC, 0x0800, ipv4(reply))),
    # More replies than the small socket holds: it is full for the later ones.
    "icmp-echo-replies-fill": frames(ARP_PEER, *[ether(OUR_MAC, 0x0800, ipv4(reply, ident=i)) for i in range(6)]),
    "icmp-unreachable-udp": frames(ARP_PEER, ether(OUR_MAC, 0x0800, ipv4(icmp_typed(3, 3, b"\0" * 4 + UDP_SENT)))),
    "icmp-time-exceeded": frames(ether(OUR_MAC, 0x0800, ipv4(icmp_typed(11, 0, b"\0" * 4 + UDP_SENT)))),
    "ipv4-proto-253": frames(ether(OUR_MAC, 0x0800, ipv4(b"experiment", proto=253))),
    "ipv4-proto-253-broadcast": frames(ether(BROADCAST, 0x0800, ipv4(b"to all", proto=253, dst=SUBNET_BROADCAST))),
    "ipv4-proto-253-fragments": frames(
        ether(OUR_MAC, 0x0800, ipv4(bytes(range(16)), proto=253, ident=0x77, flagoff=0x2000)),
        ether(OUR_MAC, 0x0800, ipv4(bytes(range(16, 32)), proto=253, ident=0x77, flagoff=2))),
    "raw-ethertype": seeds["raw-ethertype"],
    "raw-ethertype-many": frames(*[ether(OUR_MAC, 0x88B5, bytes([i]) * 200) for i in range(5)]),
    "raw-ethertype-unknown-vlan": frames(tagged(9, 0x88B5, bytes(range(50)))),
    "ipv6-echo": seeds["ipv6-echo"],
    "ipv6-echo-reply": frames(NS_PEER, ether(OUR_MAC, 0x86DD, ipv6(reply6, 58))),
}
raw_seeds.update(neighbour_and_errors)

here = os.path.dirname(os.path.abspath(__file__))
for corpus, contents in (("ethernet", seeds), ("raw", raw_seeds)):
    out = os.path.join(here, "..", "corpus", corpus)
    os.makedirs(out, exist_ok=True)
    for name, data in contents.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
