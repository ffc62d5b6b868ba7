#!/usr/bin/env python3
"""A flood into one end of the switch: COUNT broadcast frames of SIZE bytes of the local
experimental EtherType (0x88b5), sent on IFNAME in bursts, paced so that the TAP's queue
keeps most of them.

  switch_flood.py IFNAME COUNT SIZE
"""
import socket
import struct
import sys
import time

from packets import ETHERTYPE_LOCAL_EXPERIMENTAL

BURST = 200


def main():
    ifname, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    sock.bind((ifname, 0))
    mac = sock.getsockname()[4]
    frame = b"\xff" * 6 + mac + struct.pack("!H", ETHERTYPE_LOCAL_EXPERIMENTAL) + bytes(size - 14)
    sent = 0
    while sent < count:
        for _ in range(min(BURST, count - sent)):
            try:
                sock.send(frame)
            except BlockingIOError:
                pass
            sent += 1
        time.sleep(0.002)
    print(f"sent {sent} frames")


main()
