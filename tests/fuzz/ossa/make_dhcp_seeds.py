#!/usr/bin/env python3
"""Writes the seed corpus of the DHCP-reply target (tests/fuzz/corpus/dhcp): an OFFER, an ACK
with a mask, routers, name servers, a domain, lease times and an unknown option, and a NAK; the
"-own" ones with an odd first sname byte, so that the target takes xid and chaddr from them."""
import os
import struct

MAC = bytes([2, 0, 0, 0, 0, 0x10])


def reply(kind, extra=b"", own=False):
    msg = bytearray(240)
    msg[0:4] = bytes([2, 1, 6, 0])
    msg[44] = 1 if own else 0
    msg[4:8] = bytes([0x78, 0x56, 0x34, 0x12])
    msg[16:20] = bytes([10, 0, 0, 50])
    msg[28:34] = MAC
    msg[236:240] = bytes([99, 130, 83, 99])
    msg += bytes([53, 1, kind, 54, 4, 10, 0, 0, 1])
    if kind != 6:
        msg += bytes([51, 4]) + struct.pack("!I", 3600)
    msg += extra + bytes([255])
    return bytes(msg)


# A mask, two routers, three name servers, a domain, T1 and T2, and option 80.
ACK_OPTIONS = (bytes([1, 4, 255, 255, 255, 0, 3, 8, 10, 0, 0, 1, 10, 0, 0, 2, 6, 12]) + bytes([10, 0, 0, 1] * 3)
               + bytes([15, 8]) + b"vornet.t" + bytes([58, 4, 0, 0, 7, 8, 59, 4, 0, 0, 12, 80, 80, 2, 1, 2]))
SEEDS = {
    "offer": reply(2),
    "offer-own": reply(2, own=True),
    "ack": reply(5, ACK_OPTIONS),
    "ack-own": reply(5, ACK_OPTIONS, own=True),
    "nak": reply(6),
}
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "corpus", "dhcp")
os.makedirs(out, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
