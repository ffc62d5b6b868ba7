#!/usr/bin/env python3
"""The Linux ends of the inter-VLAN test (intervlan_test.sh).

  intervlan_peer.py json HOST PORT REQUEST   one request to the JSON server, its reply printed
  intervlan_peer.py udp IFNAME SRCMAC DSTMAC VLAN SRCIP DSTIP COUNT
                                              COUNT tagged IPv4 UDP datagrams (TTL 64) out of IFNAME
  intervlan_peer.py ping6 NEAR-IF NEAR-MAC FAR-IF FAR-MAC ROUTER-MAC COUNT
                                              ICMPv6 echo between 2000:0:0:1::2 in VLAN 100 on NEAR-IF
                                              and 2000:0:0:2::2 in VLAN 200 on FAR-IF, both through
                                              the router MAC; this process answers for the far host
"""
import select
import socket
import struct
import sys
import time

from packets import (ETH_P_ALL, ETHERTYPE_IPV4, ETHERTYPE_IPV6, ETHERTYPE_VLAN, PACKET_AUXDATA, SOL_PACKET,
                     checksum, receive_tagged)

FRAME = 1024


def json_request(host, port, request):
    s = socket.create_connection((host, int(port)), timeout=10)
    s.sendall(request.encode().ljust(FRAME, b"\0"))
    reply = b""
    while len(reply) < FRAME:
        chunk = s.recv(FRAME - len(reply))
        if not chunk:
            break
        reply += chunk
    print(reply.split(b"\0", 1)[0].decode())


def mac(text):
    return bytes(int(x, 16) for x in text.split(":"))


def tagged_udp(src_mac, dst_mac, vlan, src_ip, dst_ip, seq):
    data = b"routed datagram %04d" % seq
    udp = struct.pack("!HHHH", 40000, 40001, 8 + len(data), 0) + data
    src, dst = socket.inet_aton(src_ip), socket.inet_aton(dst_ip)
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), seq, 0, 64, 17, 0, src, dst)
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    tag = struct.pack("!HH", ETHERTYPE_VLAN, (5 << 13) | vlan)   # priority 5
    return dst_mac + src_mac + tag + struct.pack("!H", ETHERTYPE_IPV4) + header + udp


def send_udp(ifname, src_mac, dst_mac, vlan, src_ip, dst_ip, count):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((ifname, 0))
    for seq in range(int(count)):
        s.send(tagged_udp(mac(src_mac), mac(dst_mac), int(vlan), src_ip, dst_ip, seq))
        time.sleep(0.05)


NEAR_IP6 = socket.inet_pton(socket.AF_INET6, "2000:0:0:1::2")
FAR_IP6 = socket.inet_pton(socket.AF_INET6, "2000:0:0:2::2")


def echo6(src_mac, dst_mac, vlan, src, dst, icmp_type, ident, seq):
    body = struct.pack("!BBHHH", icmp_type, 0, 0, ident, seq) + b"inter-VLAN echo"
    pseudo = src + dst + struct.pack("!I3xB", len(body), 58)
    body = body[:2] + struct.pack("!H", checksum(pseudo + body)) + body[4:]
    header = struct.pack("!IHBB", 6 << 28, len(body), 58, 64) + src + dst
    return dst_mac + src_mac + struct.pack("!HHH", ETHERTYPE_VLAN, vlan, ETHERTYPE_IPV6) + header + body


def raw(ifname):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((ifname, 0))
    s.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
    return s


def wait_echo(sock, mac_to, icmp_type, seconds=2.0):
    """The next tagged ICMPv6 echo of the type to the MAC: (VLAN, source MAC, hop limit, seq)."""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0 and select.select([sock], [], [], left)[0]:
        frame, kind = receive_tagged(sock)
        if kind == socket.PACKET_OUTGOING or len(frame) < 18 + 40 + 8 or frame[:6] != mac_to:
            continue
        tpid, tci, inner = struct.unpack("!HHH", frame[12:18])
        if tpid != ETHERTYPE_VLAN or inner != ETHERTYPE_IPV6 or frame[18 + 6] != 58 or frame[58] != icmp_type:
            continue
        return tci & 0xFFF, frame[6:12], frame[18 + 7], struct.unpack("!H", frame[64:66])[0]
    return None


def ping6(near_if, near_mac, far_if, far_mac, router_mac, count):
    near, far = raw(near_if), raw(far_if)
    near_mac, far_mac, router = mac(near_mac), mac(far_mac), mac(router_mac)
    answered = 0
    for seq in range(int(count)):
        near.send(echo6(near_mac, router, 100, NEAR_IP6, FAR_IP6, 128, 0x4242, seq))
        request = wait_echo(far, far_mac, 128)
        if request is None:
            print("echo request %d did not reach the far host" % seq)
            continue
        print("request %d at the far host: VLAN %d, source %s, hop limit %d" % (seq, request[0], request[1].hex(":"), request[2]))
        far.send(echo6(far_mac, router, 200, FAR_IP6, NEAR_IP6, 129, 0x4242, request[3]))
        reply = wait_echo(near, near_mac, 129)
        if reply is None:
            print("echo reply %d did not come back" % seq)
            continue
        print("reply %d at the near host: VLAN %d, source %s, hop limit %d" % (seq, reply[0], reply[1].hex(":"), reply[2]))
        if request[0] == 200 and reply[0] == 100 and request[1] == router == reply[1] and request[2] == reply[2] == 63:
            answered += 1
    print("%d of %s echoes answered across the VLANs, rewritten" % (answered, count))
    sys.exit(0 if answered == int(count) else 1)


if sys.argv[1] == "json":
    json_request(*sys.argv[2:5])
elif sys.argv[1] == "ping6":
    ping6(*sys.argv[2:8])
else:
    send_udp(*sys.argv[2:9])
