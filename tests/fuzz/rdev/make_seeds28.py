#!/usr/bin/env python3
# Writes the seed corpus of fuzz_rdev_endpoint28 (corpus/rdev28): steps of a control byte
# (bits 1..0 the sender, bit 2 the request's own size, bit 3 messageLen fixed up, bits 6..4 wait,
# bit 7 the latest attachment's id and key), a 2-byte big-endian length and the message.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'rdev28')
SIZE, FIX, INFO = 0x04, 0x08, 0x80
PEER, OTHER_EP, CORE1 = 0, 2, 3
INFO_BYTES = b'\0' * 16   # id, key (bit 7) and the reserved word


def step(msg, control=SIZE | FIX, sender=PEER, wait=1):
    return bytes([control | sender | wait << 4]) + struct.pack('>H', len(msg)) + msg


def msg(mid, rest=b''):
    return bytes([mid, 0, 0, 0]) + struct.pack('<I', 0) + rest   # messageLen by bit 3


def handle(mid, rest=b''):
    return msg(mid, INFO_BYTES + rest)


MAC = bytes.fromhex('020000000099')
attach = step(msg(1, bytes([1, 0, 0, 0])))   # the 9-port switch
seeds = {
    'attach-detach': attach + step(handle(3), SIZE | FIX | INFO),
    'flows-and-macs': attach + step(handle(5, struct.pack('<II', 0, 0)), SIZE | FIX | INFO) +
                      step(handle(7, MAC + b'\0\0' + struct.pack('<II', 0, 0)), SIZE | FIX | INFO) +
                      step(handle(9, MAC + b'\0\0' + struct.pack('<II', 0, 0)), SIZE | FIX | INFO) +
                      step(handle(11, struct.pack('<II', 0, 0)), SIZE | FIX | INFO),
    'ioctl': attach + step(handle(13, struct.pack('<II', 0x01000001, 0) + b'\0' * 384 + struct.pack('<II', 16, 0)),
                           SIZE | FIX | INFO) +
             step(handle(13, struct.pack('<II', 0x01000001, 400)), SIZE | FIX | INFO),
    'ipv4-registrations': attach + step(handle(15, MAC + bytes([10, 0, 0, 9])), SIZE | FIX | INFO) +
                          step(handle(17, bytes([10, 0, 0, 9])), SIZE | FIX | INFO),
    'notify': attach + step(handle(19, bytes([0, 0, 0, 0]) + struct.pack('<I', 4) + b'ping'), SIZE | FIX | INFO) +
              step(handle(19, bytes([1, 0, 0, 0]) + struct.pack('<I', 999)), SIZE | FIX | INFO),
    'attach-2-port-and-unknown-type': step(msg(1, bytes([0, 0, 0, 0]))) + step(msg(1, bytes([7, 0, 0, 0]))),
    'invalid-commands': step(msg(0), FIX) + step(msg(2), FIX) + step(msg(20), FIX) + step(msg(200), FIX) +
                        step(b'\1\0\0', 0) + step(b'', 0),
    'wrong-lengths': step(msg(1, bytes([1, 0, 0, 0])), SIZE) + step(msg(3, b'\0' * 4), FIX) +
                     step(msg(13, b'\0' * 500), FIX),
    # An empty message, which the in-process core wrote from a null payload.
    'regress-empty-message': step(b'', 0),
    'wrong-senders': step(msg(1, bytes([1, 0, 0, 0])), SIZE | FIX, OTHER_EP) +
                     step(msg(1, bytes([1, 0, 0, 0])), SIZE | FIX, CORE1),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
