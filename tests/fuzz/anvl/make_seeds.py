#!/usr/bin/env python3
# Writes the seed corpora of fuzz_switch_receive (corpus/switch): records of a 2-byte header
# (bits 10..0 length, bit 15 port 7 rather than 0, bit 14 to the host port's MAC, bits 13..11
# ticks to wait) and a frame; and of fuzz_inter_vlan_sw (corpus/inter-vlan): the same records
# on MAC port 0, bit 15 the fix-up that writes the classifier's fields over the frame.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'switch')
PEER_MAC = bytes.fromhex('020000000001')
BCAST = b'\xff' * 6
HOST = b'\0' * 6   # replaced by the host port's MAC (bit 14)
OUR_IP, PEER_IP = bytes([192, 0, 2, 2]), bytes([192, 0, 2, 1])


def record(frame, port7=False, to_host=False, wait=0):
    h = len(frame) | (0x8000 if port7 else 0) | (0x4000 if to_host else 0) | wait << 11
    return struct.pack('>H', h) + frame


def ether(dst, etype, payload, src=PEER_MAC):
    return dst + src + struct.pack('>H', etype) + payload


def checksum(b):
    if len(b) % 2:
        b += b'\0'
    s = sum(struct.unpack('>%dH' % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return struct.pack('>H', ~s & 0xFFFF)


def ipv4(proto, payload, src=PEER_IP, dst=OUR_IP):
    h = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(payload), 1, 0, 64, proto, 0, src, dst)
    return h[:10] + checksum(h) + h[12:] + payload


def icmp_echo(seq, data=b'switch'):
    body = struct.pack('>BBHHH', 8, 0, 0, 0x1234, seq) + data
    return body[:2] + checksum(body) + body[4:]


arp_request = ether(BCAST, 0x0806, struct.pack('>HHBBH', 1, 0x0800, 6, 4, 1) + PEER_MAC + PEER_IP + b'\0' * 6 + OUR_IP)
echo = ether(HOST, 0x0800, ipv4(1, icmp_echo(1)))
seeds = {
    'arp-request': record(arp_request, wait=2),
    'arp-then-echo': record(arp_request, wait=2) + record(echo, to_host=True, wait=2),
    'echo-port7': record(arp_request, port7=True, wait=2) + record(echo, port7=True, to_host=True),
    'runt': record(ether(HOST, 0x0800, b'\x45'), to_host=True),
    'empty-frame': record(b''),
    'oversized': record(ether(HOST, 0x0800, ipv4(17, b'\0' * 1600)), to_host=True),
    'vlan-tagged': record(ether(HOST, 0x8100, struct.pack('>HH', 5, 0x0800) + ipv4(1, icmp_echo(2))), to_host=True),
    'bad-ip-checksum': record(ether(HOST, 0x0800, ipv4(17, b'\0\7\0\7\0\x0c\x12\x34abcd')[:10] + b'\0\0' +
                                    ipv4(17, b'\0\7\0\7\0\x0c\x12\x34abcd')[12:]), to_host=True),
    'unknown-unicast': record(ether(bytes.fromhex('02aabbccddee'), 0x0800, ipv4(1, icmp_echo(3)))),
    'multicast-and-pause': record(ether(bytes.fromhex('01005e000001'), 0x0800, ipv4(2, b'\x11\x64\xee\x9b' + b'\0' * 4,
                                                                                    dst=bytes([224, 0, 0, 1])))) +
                           record(ether(bytes.fromhex('0180c2000001'), 0x8808, b'\0\1\xff\xff' + b'\0' * 42)),
    'ipv6-ns': record(ether(bytes.fromhex('3333ff000002'), 0x86DD,
                            bytes.fromhex('6000000000203aff') + bytes.fromhex('fe80000000000000' '0000000000000001') +
                            bytes.fromhex('ff0200000000000000000001ff000002') + b'\x87\0\0\0\0\0\0\0' +
                            bytes.fromhex('fe800000000000000000000000000002') + b'\1\1' + PEER_MAC)),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


# The software inter-VLAN route: frames from 10.0.1.1 on VLAN 10 to 10.0.7.7, fixed up by the
# target (addresses, tag, EtherType); the IPv4 header as given.
FIX = 0x8000
ROUTE_SRC, ROUTE_DST = bytes([10, 0, 1, 1]), bytes([10, 0, 7, 7])


def routed(ttl=64, proto=17, payload=b'\0\x07\0\x07\0\x0crouted', vlan_bits=0, good_checksum=True, ihl=5,
           options=b'', ethertype=0x0800, tpid=0x8100):
    h = struct.pack('>BBHHHBBH4s4s', 0x40 | ihl, 0, 20 + len(options) + len(payload), 7, 0, ttl, proto, 0,
                    ROUTE_SRC, ROUTE_DST) + options
    h = h[:10] + (checksum(h) if good_checksum else b'\x12\x34') + h[12:]
    return HOST * 2 + struct.pack('>HHH', tpid, vlan_bits << 12 | 10, ethertype) + h + payload


def fixed(frame, wait=1):
    return struct.pack('>H', FIX | len(frame) | wait << 11) + frame


inter_vlan = {
    'routed': fixed(routed()),
    'routed-several': b''.join(fixed(routed(ttl=t), wait=0) for t in (64, 2, 255, 128)) + fixed(routed()),
    'routed-priority-and-options': fixed(routed(vlan_bits=0xA, ihl=6, options=b'\x01\x01\x01\x00')),
    'routed-bad-checksum': fixed(routed(good_checksum=False)),
    'ttl-1-and-0': fixed(routed(ttl=1)) + fixed(routed(ttl=0)),
    'not-ipv4-version': fixed(routed(ihl=5)[:18] + b'\x65' + routed()[19:]),
    'short-header-length': fixed(routed(ihl=4)),
    'runt': fixed(routed()[:30]) + fixed(routed()[:38]),
    'large': fixed(routed(payload=bytes(range(256)) * 5)),
    'untouched-other-frame': record(routed()[:12] + b'\x08\x00' + routed()[18:]),
}
out = os.path.join(HERE, '..', 'corpus', 'inter-vlan')
os.makedirs(out, exist_ok=True)
for name, data in inter_vlan.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
