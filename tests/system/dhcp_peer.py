#!/usr/bin/env python3
"""A scripted DHCP server for the client's lease states, on port 67 of IFNAME.

It offers ADDRESS to the first DISCOVER and acknowledges the REQUEST for it with a lease of
LEASE seconds (no renewal or rebinding times, so the client takes half and seven eighths of it),
the router SERVER and mask 255.255.255.0. Every message it receives is logged on standard output
as one line: "seconds type destination ciaddr xid" (seconds since the first message, the
type's number, the datagram's destination address). Then, by MODE:
  silent   nothing more is answered: the client renews, rebinds and gives the lease up;
  nak      the first renewal is refused with a NAK, and the next exchange served as the first.
Replies to a client without an address go to the broadcast address.

  dhcp_peer.py IFNAME SERVER ADDRESS LEASE MODE
"""
import socket
import struct
import sys
import time

COOKIE = bytes([99, 130, 83, 99])
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)   # Linux's number, where Python does not name it


def options(msg):
    out, i = {}, 240
    while i < len(msg):
        code = msg[i]
        if code == 0:
            i += 1
            continue
        if code == 255 or i + 1 >= len(msg):
            break
        n = msg[i + 1]
        out.setdefault(code, msg[i + 2:i + 2 + n])
        i += 2 + n
    return out


def reply(req, kind, server, address, lease):
    msg = bytearray(240)
    msg[0:4] = bytes([2, 1, 6, 0])
    msg[4:8] = req[4:8]
    msg[16:20] = socket.inet_aton(address if kind != 6 else "0.0.0.0")
    msg[28:44] = req[28:44]
    msg[236:240] = COOKIE
    opts = [(53, bytes([kind])), (54, socket.inet_aton(server))]
    if kind != 6:
        opts += [(51, struct.pack("!I", lease)), (1, socket.inet_aton("255.255.255.0")),
                 (3, socket.inet_aton(server))]
    for code, value in opts:
        msg += bytes([code, len(value)]) + value
    msg += bytes([255])
    return bytes(msg)


def main():
    ifname, server, address, lease, mode = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, ifname.encode())
    sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    sock.bind(("0.0.0.0", 67))
    start, acked, naked = None, False, False
    while True:
        msg, ancillary, _, _ = sock.recvmsg(2048, 256)
        if len(msg) < 240 or msg[0] != 1 or msg[236:240] != COOKIE:
            continue
        dst = "?"
        for level, kind, data in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                dst = socket.inet_ntoa(data[8:12])
        start = start or time.monotonic()
        kind = options(msg).get(53, b"\0")[0]
        ciaddr = socket.inet_ntoa(msg[12:16])
        print(f"{time.monotonic() - start:.1f} {kind} {dst} {ciaddr} {msg[4:8].hex()}", flush=True)
        answer = None
        if kind == 1 and not acked:
            answer = reply(msg, 2, server, address, lease)
        elif kind == 3 and ciaddr == "0.0.0.0" and not acked:
            answer, acked = reply(msg, 5, server, address, lease), True
        elif kind == 3 and mode == "nak" and not naked:
            answer, naked, acked = reply(msg, 6, server, address, lease), True, False
        if answer:
            to = ciaddr if ciaddr != "0.0.0.0" else "255.255.255.255"
            sock.sendto(answer, (to, 68))


main()
