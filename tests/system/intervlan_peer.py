#!/usr/bin/env python3
"""The Linux ends of the inter-VLAN test (intervlan_test.sh).

  intervlan_peer.py json HOST PORT REQUEST   one request to the JSON server, its reply printed
  intervlan_peer.py udp IFNAME SRCMAC DSTMAC VLAN SRCIP DSTIP COUNT
                                              COUNT tagged IPv4 UDP datagrams (TTL 64) out of IFNAME
"""
import socket
import struct
import sys
import time

from packets import ETH_P_ALL, ETHERTYPE_IPV4, ETHERTYPE_VLAN, checksum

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


if sys.argv[1] == "json":
    json_request(*sys.argv[2:5])
else:
    send_udp(*sys.argv[2:9])
