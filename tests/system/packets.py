"""Helpers the python3 packet-socket peers of the system tests share."""
import struct

# The packet socket's protocol for every frame, and the EtherTypes the peers speak.
ETH_P_ALL = 0x0003
ETHERTYPE_IPV4 = 0x0800
ETHERTYPE_ARP = 0x0806
ETHERTYPE_VLAN = 0x8100
ETHERTYPE_IPV6 = 0x86DD
ETHERTYPE_LOCAL_EXPERIMENTAL = 0x88B5


def checksum(data):
    """The Internet checksum (RFC 1071) of the bytes."""
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


# Linux takes a received 802.1Q tag out of the frame and hands it beside it (packet auxiliary
# data): a packet socket with PACKET_AUXDATA set gets the frame with its tag put back.
SOL_PACKET = 263
PACKET_AUXDATA = 8
TP_STATUS_VLAN_VALID = 0x10


def receive_tagged(sock, bufsize=4096):
    """The next frame on the socket with its tag in place, and the packet type."""
    import socket as _socket
    frame, ancillary, _, addr = sock.recvmsg(bufsize, _socket.CMSG_SPACE(20))
    for level, kind, data in ancillary:
        if level == SOL_PACKET and kind == PACKET_AUXDATA and len(data) >= 20:
            status, _, _, _, _, tci, tpid = struct.unpack("IIIHHHH", data[:20])
            if status & TP_STATUS_VLAN_VALID:
                frame = frame[:12] + struct.pack("!HH", tpid or ETHERTYPE_VLAN, tci) + frame[12:]
    return frame, addr[2]
