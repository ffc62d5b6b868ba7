#!/usr/bin/env python3
"""A Linux peer that floods neighbour solicitations from many IPv6 sources behind one MAC.

  nd_flood_peer.py IFNAME TARGET SOURCES SECONDS

Each pass sends one solicitation for TARGET to its solicited-node group from each of SOURCES
addresses 2001:db8::1:0, 2001:db8::1:1, ..., every one from the MAC 02:00:00:00:f1:00 (which
its source link-layer option names too), 2000 a second. Passes follow one another for SECONDS;
a line is printed after the first. Exit status 0.
"""
import errno
import socket
import struct
import sys
import time

from packets import ETHERTYPE_IPV6, checksum

FLOOD_MAC = bytes([0x02, 0, 0, 0, 0xF1, 0x00])
ICMPV6, NS_TYPE, OPT_SOURCE_LLADDR = 58, 135, 1
RATE, BURST = 2000, 100   # solicitations a second, sent in bursts of this many


def solicitation(src, target):
    group = socket.inet_pton(socket.AF_INET6, "ff02::1:ff00:0")[:13] + target[13:]
    body = bytes(4) + target + bytes([OPT_SOURCE_LLADDR, 1]) + FLOOD_MAC
    pseudo = src + group + struct.pack("!I3xB", 4 + len(body), ICMPV6)
    message = struct.pack("!BBH", NS_TYPE, 0, checksum(pseudo + bytes([NS_TYPE, 0, 0, 0]) + body)) + body
    ipv6 = struct.pack("!IHBB", 0x60000000, len(message), ICMPV6, 255) + src + group
    ether = bytes([0x33, 0x33]) + group[12:] + FLOOD_MAC + struct.pack("!H", ETHERTYPE_IPV6)
    return ether + ipv6 + message


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    ifname, target_text, count_text, seconds_text = sys.argv[1:]
    target = socket.inet_pton(socket.AF_INET6, target_text)
    base = socket.inet_pton(socket.AF_INET6, "2001:db8::1:0")
    frames = [solicitation(base[:14] + struct.pack("!H", i), target) for i in range(int(count_text))]
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((ifname, 0))
    end = time.monotonic() + float(seconds_text)
    passes = 0
    while time.monotonic() < end:
        for n, frame in enumerate(frames):
            if n % BURST == 0:
                time.sleep(BURST / RATE)   # a pace the firmware keeps up with: a flood, not a jam
            try:
                s.send(frame)
            except OSError as e:
                if e.errno != errno.ENOBUFS:
                    raise
                time.sleep(0.001)   # the TAP's queue is full: the firmware reads behind
        passes += 1
        if passes == 1:
            print(f"first pass of {len(frames)} solicitations sent", flush=True)
    print(f"{passes} passes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
