#!/usr/bin/env python3
"""Writes the seed corpus of the Ethernet-input target (tests/fuzz/corpus/ethernet): frames a
peer on the wire sends to 192.168.1.10 (ARP, ICMP echo whole and in fragments, IPv4 with
options, IGMP queries and a report, a VLAN-tagged frame, TCP segments to the listener on
port 7 and to a closed port), to 192.168.5.10 on VLAN 5 (ARP, then an echo), and a frame of
an experimental EtherType, each as a 2-byte big-endian length and the frame."""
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


def tcp(sport, dport, seq, ack, flags, options=b"", data=b""):
    hl = 20 + len(options)
    t = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, (hl // 4) << 4, flags, 8192, 0, 0) + options + data
    pseudo = PEER_IP + OUR_IP + struct.pack("!BBH", 0, 6, len(t))
    return t[:16] + checksum(pseudo + t) + t[18:]


def frames(*each):
    return b"".join(struct.pack("!H", len(f)) + f for f in each)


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
    "tcp-syn": frames(ether(OUR_MAC, 0x0800, ipv4(tcp(40000, 7, 1000, 0, 0x02, b"\x02\x04\x05\xb4\x04\x02\x01\x01"), proto=6)),
                      ether(OUR_MAC, 0x0800, ipv4(tcp(40000, 7, 1001, 1, 0x18, data=b"hello"), proto=6)),
                      ether(OUR_MAC, 0x0800, ipv4(tcp(40000, 7, 1006, 1, 0x11), proto=6))),
    # Options of every kind with SACK blocks and an urgent pointer, to a closed port.
    "tcp-options": frames(ether(OUR_MAC, 0x0800, ipv4(tcp(40001, 9, 5000, 7000, 0x30,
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

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "corpus", "ethernet")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
