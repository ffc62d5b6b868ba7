#!/usr/bin/env python3
# Writes the seed corpus of fuzz_rdev_endpoint26 (corpus/rdev26): steps of a control byte
# (bits 1..0 the client, bit 2 header fix-up, bit 3 connect first, bits 6..4 wait, bit 7 the
# latest attachment's id and key), a 2-byte big-endian length and the packet.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'rdev26')
FIX, CONNECT, INFO = 0x04, 0x08, 0x80
REQUEST, RESPONSE, MESSAGE = 0, 1, 2


def packet(device, ptype, pid, payload):
    return struct.pack('<BBBII', device, ptype, 1, pid, 11 + len(payload)) + payload


def step(pkt, control=FIX, client=0, wait=2):
    return bytes([control | client | wait << 4]) + struct.pack('>H', len(pkt)) + pkt


INFO_BYTES = b'\0' * 12   # replaced by the attachment's id and key (bit 7)


def req(device, mtype, rest=b'', pid=1):
    return packet(device, REQUEST, pid, bytes([mtype]) + rest)


def with_info(device, mtype, rest=b'', pid=1):
    return req(device, mtype, INFO_BYTES + rest, pid)


dev = 1
MAC = bytes.fromhex('020000000099')
attach_ext = step(req(dev, 1, b'\1'), FIX | CONNECT)
seeds = {
    'device-info': step(packet(0, REQUEST, 7, b'\0'), 0),
    'connect-disconnect': step(packet(0, MESSAGE, 1, bytes([2, dev]))) + step(packet(0, MESSAGE, 1, bytes([3, dev]))),
    'attach-detach': step(req(dev, 0, b'\1'), FIX | CONNECT) + step(with_info(dev, 12), FIX | INFO),
    'attach-ext-resources': attach_ext + step(with_info(dev, 2), FIX | INFO) + step(with_info(dev, 3), FIX | INFO) +
                            step(with_info(dev, 5), FIX | INFO) +
                            step(with_info(dev, 6, bytes.fromhex('020000000099') + struct.pack('<I', 0)), FIX | INFO) +
                            step(with_info(dev, 4, struct.pack('<I', 0)), FIX | INFO) +
                            step(with_info(dev, 23, struct.pack('<HI', 0x88B5, 0)), FIX | INFO) +
                            step(with_info(dev, 12), FIX | INFO),
    'ioctl-and-registers': attach_ext + step(with_info(dev, 13, struct.pack('<II', 0x01000001, 0) + b'\0' * 256),
                                             FIX | INFO) +
                           step(req(dev, 15, struct.pack('<I', 0x0C000000)), FIX) +
                           step(req(dev, 14, struct.pack('<II', 0x0C000004, 5)), FIX),
    'ip-registrations': attach_ext + step(with_info(dev, 16, bytes.fromhex('020000000099') + bytes([10, 0, 0, 9])),
                                          FIX | INFO) +
                        step(with_info(dev, 17, bytes.fromhex('020000000099') + b'\xfe\x80' + b'\0' * 13 + b'\1'),
                             FIX | INFO) +
                        step(with_info(dev, 18, bytes([10, 0, 0, 9])), FIX | INFO),
    'notify-dump-stats': attach_ext + step(packet(dev, MESSAGE, 1, bytes([22]) + INFO_BYTES + bytes([0]) +
                                                  struct.pack('<I', 0) + b'\0' * 128), FIX | INFO, wait=7),
    # Each resource taken and given back again, a ping of full size.
    'unregister-and-free': attach_ext + b''.join(
        step(with_info(dev, mtype, rest), FIX | INFO) for mtype, rest in (
            (6, MAC + struct.pack('<I', 0)), (7, MAC + struct.pack('<I', 0)),
            (4, struct.pack('<I', 0)), (8, struct.pack('<I', 0)),
            (5, b''), (9, MAC), (2, b''), (10, struct.pack('<I', 0)), (3, b''), (11, struct.pack('<I', 0)),
            (23, struct.pack('<HI', 0x88B5, 0)), (24, struct.pack('<HI', 0x88B5, 0)))) +
        step(req(dev, 20, bytes(range(128))), FIX) + step(with_info(dev, 12), FIX | INFO),
    'ping-short-unknown': step(req(dev, 20, b'ping'), FIX | CONNECT) + step(req(dev, 2, b'\0'), FIX) +
                          step(req(dev, 30), FIX) + step(packet(dev, RESPONSE, 3, b'\0'), FIX),
    'other-cores': step(req(2, 1, b'\1'), FIX | CONNECT, client=1) + step(req(3, 1, b'\1'), FIX | CONNECT, client=2) +
                   step(req(1, 1, b'\1'), FIX, client=3),
    'bad-header': step(b'\1\0\1' + struct.pack('<II', 9, 500) + b'\0', 0) + step(b'\1\0', 0) + step(b'', 0),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
