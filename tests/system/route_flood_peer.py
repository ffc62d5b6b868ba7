#!/usr/bin/env python3
"""Peers of the route-flood test: forged frames on a packet socket, a web request, the console.
  route_flood_peer.py redirects IFNAME GATEWAY NEWGATE OURS COUNT SECONDS
      ICMP redirects from GATEWAY (its MAC the interface's) to OURS for ever new destinations in
      198.18/15, each naming NEWGATE, COUNT of them, again and again for SECONDS
  route_flood_peer.py arps IFNAME OURS COUNT SECONDS
      ARP requests for OURS from COUNT made-up senders in OURS's /16, again for SECONDS
  route_flood_peer.py web HOST
      one new TCP connection to the web server: exits 0 when it answers HTTP
  route_flood_peer.py console HOST PASSWORD
      logs in, prints the blocks the memory report shows in use and the number of routes
      to 198.18/15 in the route listing ("blocks N routes M"), says bye"""
import errno
import socket
import struct
import sys
import time

from packets import ETHERTYPE_ARP, ETHERTYPE_IPV4, checksum

OUR_MAC = bytes.fromhex("02766e000001")
RATE = 2000   # frames a second: a flood the firmware keeps up with
BURST = 50


def mac_of(ifname):
    with open(f"/sys/class/net/{ifname}/address") as f:
        return bytes.fromhex(f.read().strip().replace(":", ""))


def ipv4(src, dst, proto, payload, ident=0):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, 0, 64, proto, 0, src, dst)
    return header[:10] + struct.pack("!H", checksum(header)) + header[12:] + payload


def destination(i):
    return socket.inet_aton("198.18.0.0")[:1] + struct.pack("!BH", 18 + (i >> 16 & 1), i & 0xFFFF)


def redirect(mac, gateway, newgate, ours, i):
    quoted = ipv4(ours, destination(i), 17, struct.pack("!HHHH", 40000, 9, 8, 0), i & 0xFFFF)
    body = struct.pack("!BBH4s", 5, 1, 0, newgate) + quoted
    message = body[:2] + struct.pack("!H", checksum(body)) + body[4:]
    return OUR_MAC + mac + struct.pack("!H", ETHERTYPE_IPV4) + ipv4(gateway, ours, 1, message)


def arp_request(ours, i):
    sender_mac = bytes([0x02, 0xAA]) + struct.pack("!I", i)
    sender = ours[:2] + struct.pack("!H", 0x1000 + i)   # inside our /16, clear of our address
    arp = struct.pack("!HHBBH6s4s6s4s", 1, ETHERTYPE_IPV4, 6, 4, 1, sender_mac, sender, bytes(6), ours)
    return b"\xff" * 6 + sender_mac + struct.pack("!H", ETHERTYPE_ARP) + arp


def flood(ifname, frames, seconds):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((ifname, 0))
    end = time.monotonic() + seconds
    passes = 0
    while time.monotonic() < end:
        for n, frame in enumerate(frames):
            if n % BURST == 0:
                time.sleep(BURST / RATE)
            try:
                s.send(frame)
            except OSError as e:
                if e.errno != errno.ENOBUFS:
                    raise
                time.sleep(0.001)
        passes += 1
    print(f"{passes} passes of {len(frames)} frames")
    return 0


def web(host):
    with socket.create_connection((host, 80), timeout=5) as s:
        s.sendall(b"GET /index.html HTTP/1.0\r\nHost: " + host.encode() + b"\r\n\r\n")
        got = s.recv(64)
    return 0 if got.startswith(b"HTTP/1.") else 1


class Console:
    def __init__(self, host):
        self.s = socket.create_connection((host, 23), timeout=20)
        self.got = b""

    def until(self, want):
        while want not in self.got:
            more = self.s.recv(65536)
            if not more:
                raise SystemExit(f"the console ended: {self.got[-200:]!r}")
            self.got += more
        end = self.got.index(want) + len(want)
        out, self.got = self.got[:end], self.got[end:]
        return out

    def command(self, line):
        self.s.sendall(line.encode() + b"\r\0")
        return self.until(b"\r\n>").decode(errors="replace")


def console(host, password):
    for _ in range(50):   # the console takes one session at a time: "Console is busy"
        c = Console(host)
        while b"Password: " not in c.got and b"busy" not in c.got:
            more = c.s.recv(65536)
            if not more:
                break
            c.got += more
        if b"Password: " in c.got:
            break
        c.s.close()
        time.sleep(0.2)
    c.until(b"Password: ")
    c.s.sendall(password.encode() + b"\r\0")
    c.until(b"commands.\r\n\r\n>")
    mem = c.command("mem")
    calls, _, frees = mem.split("mmAlloc: ")[1].split(",")[0].split("/")
    routes = sum(line.startswith("198.1") for line in c.command("route print").splitlines())
    c.s.sendall(b"bye\r\0")
    print(f"blocks {int(calls) - int(frees)} routes {routes}")
    return 0


def main():
    args = sys.argv[1:]
    if args[:1] == ["redirects"] and len(args) == 7:
        ifname, gateway, newgate, ours = args[1], *map(socket.inet_aton, args[2:5])
        frames = [redirect(mac_of(ifname), gateway, newgate, ours, i) for i in range(int(args[5]))]
        return flood(ifname, frames, float(args[6]))
    if args[:1] == ["arps"] and len(args) == 5:
        ours = socket.inet_aton(args[2])
        return flood(args[1], [arp_request(ours, i) for i in range(int(args[3]))], float(args[4]))
    if args[:1] == ["web"] and len(args) == 2:
        return web(args[1])
    if args[:1] == ["console"] and len(args) == 3:
        return console(args[1], args[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
