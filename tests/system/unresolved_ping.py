"""Sends one ICMP echo request to the firmware from an address nobody on the link answers ARP
for, so the firmware keeps asking for it (its ARP retries are what the test watches).

   unresolved_ping.py IFNAME FIRMWARE-MAC FIRMWARE-IP SOURCE-IP
"""
import socket
import struct
import sys

from packets import ETH_P_ALL, ETHERTYPE_IPV4, checksum

FAKE_MAC = bytes.fromhex("020000000099")


def main():
    ifname, dst_mac, dst_ip, src_ip = sys.argv[1:5]
    icmp = struct.pack("!BBHHH", 8, 0, 0, 0x7777, 1) + b"queued-while-unplugged"
    icmp = icmp[:2] + struct.pack("!H", checksum(icmp)) + icmp[4:]
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 1, 0, 64, 1, 0,
                         socket.inet_aton(src_ip), socket.inet_aton(dst_ip))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    frame = bytes.fromhex(dst_mac.replace(":", "")) + FAKE_MAC + struct.pack("!H", ETHERTYPE_IPV4) + header + icmp
    with socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL)) as s:
        s.bind((ifname, 0))
        s.send(frame)


if __name__ == "__main__":
    main()
