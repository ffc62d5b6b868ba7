#!/usr/bin/env python3
"""A Linux peer for raw Ethernet frames: sends one frame of an EtherType out of an interface
and waits for the frame that comes back.

  raweth_peer.py IFNAME DST-MAC ETHERTYPE SIZE [--expect-none]

SIZE is the whole frame's length, header included. The echo must come from DST-MAC to this
interface with the same EtherType and payload; with --expect-none nothing of that EtherType may
come back within the wait. Exit status 0 when the expectation holds.
"""
import select
import socket
import sys
import time

WAIT_SECONDS = 3.0


def mac_bytes(text):
    return bytes(int(part, 16) for part in text.split(":"))


def main():
    args = sys.argv[1:]
    expect_none = "--expect-none" in args
    args = [a for a in args if a != "--expect-none"]
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    ifname, dst_text, type_text, size_text = args
    ethertype, size, dst = int(type_text, 16), int(size_text), mac_bytes(dst_text)
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ethertype))
    s.bind((ifname, 0))
    ours = s.getsockname()[4]
    payload = bytes((i * 7 + size) & 0xFF for i in range(size - 14))
    frame = dst + ours + ethertype.to_bytes(2, "big") + payload
    s.send(frame)
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([s], [], [], left)[0]:
            if expect_none:
                return 0
            print(f"no echo of the {size}-byte frame within {WAIT_SECONDS} s", file=sys.stderr)
            return 1
        got, addr = s.recvfrom(4096)
        if addr[2] == socket.PACKET_OUTGOING:
            continue   # our own frame, as the interface sent it
        if expect_none:
            print(f"a {len(got)}-byte frame came back", file=sys.stderr)
            return 1
        # The echo may come back padded to the wire's minimum.
        if got[:6] != ours or got[6:12] != dst or got[12:14] != frame[12:14] or got[14:14 + len(payload)] != payload:
            print(f"unexpected frame of {len(got)} bytes: {got[:32].hex()}", file=sys.stderr)
            return 1
        print(f"echo of {len(got)} bytes from {dst_text}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
