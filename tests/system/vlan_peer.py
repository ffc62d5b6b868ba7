#!/usr/bin/env python3
"""A VLAN peer for kernels without 802.1Q support: speaks ARP, ICMP echo and UDP in tagged
frames on an AF_PACKET socket, as a Linux VLAN sub-interface would.

  vlan_peer.py IFNAME VLAN-ID PEER-IP STACK-IP ICMP-PRIORITY UDP-PRIORITY

It resolves STACK-IP with a tagged ARP request, sends three tagged echo requests and one UDP
datagram to port 7, and checks that every answer is tagged with VLAN-ID and the priority given
for its kind. Exit status 0 when all of that holds.
"""
import select
import socket
import struct
import sys
import time

from packets import ETH_P_ALL, ETHERTYPE_ARP, ETHERTYPE_IPV4, ETHERTYPE_VLAN, checksum

WAIT_SECONDS = 3.0
# Linux takes a received tag out of the frame and hands it beside it (packet auxiliary data).
SOL_PACKET = 263
PACKET_AUXDATA = 8
TP_STATUS_VLAN_VALID = 0x10


class Peer:
    def __init__(self, ifname, vid, ours, stack):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind((ifname, 0))
        self.sock.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
        self.mac = self.sock.getsockname()[4]
        self.vid, self.ours, self.stack = vid, socket.inet_aton(ours), socket.inet_aton(stack)
        self.stack_mac = None

    def send(self, dst, ethertype, payload):
        tag = struct.pack("!HHH", ETHERTYPE_VLAN, self.vid, ethertype)
        self.sock.send(dst + self.mac + tag + payload)

    # The next tagged frame to us that `match` accepts: (priority, inner payload), or None.
    def receive(self, inner_type, match):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            frame, ancillary, _, addr = self.sock.recvmsg(4096, socket.CMSG_SPACE(20))
            for level, kind, data in ancillary:
                if level == SOL_PACKET and kind == PACKET_AUXDATA and len(data) >= 20:
                    status, _, _, _, _, tci, tpid = struct.unpack("IIIHHHH", data[:20])
                    if status & TP_STATUS_VLAN_VALID:
                        frame = frame[:12] + struct.pack("!HH", tpid or ETHERTYPE_VLAN, tci) + frame[12:]
            if addr[2] == socket.PACKET_OUTGOING or len(frame) < 18 or frame[:6] != self.mac:
                continue
            tpid, tci, inner = struct.unpack("!HHH", frame[12:18])
            if tpid != ETHERTYPE_VLAN or inner != inner_type:
                continue
            if tci & 0x0FFF != self.vid:
                raise SystemExit(f"answer tagged with VLAN {tci & 0x0FFF}, not {self.vid}")
            if match(frame[18:]):
                self.stack_mac = frame[6:12]
                return tci >> 13, frame[18:]

    def ipv4(self, proto, payload, ident):
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, 0, 64, proto, 0, self.ours, self.stack)
        return header[:10] + struct.pack("!H", checksum(header)) + header[12:] + payload

    def arp(self):
        request = struct.pack("!HHBBH6s4s6s4s", 1, ETHERTYPE_IPV4, 6, 4, 1, self.mac, self.ours, b"\0" * 6, self.stack)
        self.send(b"\xff" * 6, ETHERTYPE_ARP, request)
        got = self.receive(ETHERTYPE_ARP, lambda p: len(p) >= 28 and p[6:8] == b"\0\2" and p[14:18] == self.stack)
        if got is None:
            raise SystemExit("no tagged ARP reply")

    def ping(self, seq):
        body = struct.pack("!BBHHH", 8, 0, 0, 0x5644, seq) + bytes(range(32))
        body = body[:2] + struct.pack("!H", checksum(body)) + body[4:]
        self.send(self.stack_mac, ETHERTYPE_IPV4, self.ipv4(1, body, seq))
        got = self.receive(ETHERTYPE_IPV4, lambda p: p[9] == 1 and p[20] == 0 and p[24:28] == struct.pack("!HH", 0x5644, seq))
        if got is None:
            raise SystemExit(f"no tagged echo reply {seq}")
        return got[0]

    def udp_echo(self, data):
        segment = struct.pack("!HHHH", 40007, 7, 8 + len(data), 0) + data   # no checksum
        self.send(self.stack_mac, ETHERTYPE_IPV4, self.ipv4(17, segment, 99))
        got = self.receive(ETHERTYPE_IPV4, lambda p: p[9] == 17 and p[20:22] == b"\0\7" and p[28:28 + len(data)] == data)
        if got is None:
            raise SystemExit("no tagged UDP echo")
        return got[0]


def main():
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    ifname, vid, ours, stack, icmp_prio, udp_prio = sys.argv[1:]
    peer = Peer(ifname, int(vid), ours, stack)
    peer.arp()
    for seq in (1, 2, 3):
        prio = peer.ping(seq)
        if prio != int(icmp_prio):
            raise SystemExit(f"echo reply {seq} tagged with priority {prio}, not {icmp_prio}")
    prio = peer.udp_echo(b"tagged")
    if prio != int(udp_prio):
        raise SystemExit(f"UDP echo tagged with priority {prio}, not {udp_prio}")
    print(f"VLAN {vid}: ARP, 3 echo replies (priority {icmp_prio}) and the UDP echo (priority {udp_prio})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
