#!/usr/bin/env python3
"""Two Linux ends of the switch: frames of the local experimental EtherType (0x88b5) sent on one
TAP must come out of the other, as a learning switch forwards them.

  switch_peer.py IFNAME-A IFNAME-B

A broadcast from A reaches B (sent again until the ports' PHYs have linked); then a unicast
from B to A's address reaches A, and a unicast from A to B's address reaches B. Each frame
carries a marker of its own; the frames each side sent itself are not counted. Exit status 0
when all three arrive.
"""
import os
import select
import socket
import struct
import sys
import time

from packets import ETH_P_ALL, ETHERTYPE_LOCAL_EXPERIMENTAL

TYPE = struct.pack("!H", ETHERTYPE_LOCAL_EXPERIMENTAL)
PACKET_OUTGOING = 4
LINK_SECONDS = 8.0
WAIT_SECONDS = 2.0


class End:
    def __init__(self, ifname):
        self.name = ifname
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind((ifname, 0))
        self.mac = self.sock.getsockname()[4]

    def send(self, dst, marker):
        self.sock.send(dst + self.mac + TYPE + marker + bytes(46 - len(marker)))

    # True when a frame carrying `marker` arrives (not one this end sent) within `seconds`.
    def sees(self, marker, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return False
            frame, addr = self.sock.recvfrom(2048)
            if addr[2] != PACKET_OUTGOING and frame[12:14] == TYPE and frame[14:14 + len(marker)] == marker:
                return True


def main():
    a, b = End(sys.argv[1]), End(sys.argv[2])
    tag = os.urandom(4).hex().encode()
    deadline = time.monotonic() + LINK_SECONDS
    while True:
        a.send(b"\xff" * 6, b"flood " + tag)
        if b.sees(b"flood " + tag, 0.3):
            break
        if time.monotonic() > deadline:
            print(f"no broadcast from {a.name} came out on {b.name}")
            return 1
    checks = [(b, a, b"to-a " + tag), (a, b, b"to-b " + tag)]
    for sender, receiver, marker in checks:
        sender.send(receiver.mac, marker)
        if not receiver.sees(marker, WAIT_SECONDS):
            print(f"the unicast from {sender.name} to {receiver.name}'s address did not arrive")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
