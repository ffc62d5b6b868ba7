#!/usr/bin/env python3
# Writes the seed corpus of fuzz_rdev_endpoint21 (corpus/rdev21): steps of a control byte
# (bits 1..0 the requester, bits 3..2 the service name, bit 4 prm_size fixed up, bits 7..5 wait),
# a 2-byte big-endian length and the request.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'rdev21')
MAELO, PERF, PRM = 1 << 2, 2 << 2, 0x10
NO_REPLY = 1


def step(req, control, requester=0, wait=1):
    return bytes([control | requester | wait << 5]) + struct.pack('>H', len(req)) + req


def req(cmd, prm_bytes, flags=0, prm_size=0, name=b''):
    return name.ljust(64, b'\0')[:64] + struct.pack('<IIIi', cmd, flags, prm_size, 0) + b'\0' * prm_bytes


seeds = {
    'maelo-bandwidth-and-reset': step(req(2, 160), MAELO | PRM) + step(req(1, 0), MAELO | PRM, 1) +
                                 step(req(2, 160), MAELO | PRM, 2, wait=7),
    'maelo-wrong-size-and-command': step(req(2, 100), MAELO | PRM) + step(req(9, 4), MAELO | PRM),
    'perf-load-tasks-reset': step(req(2, 12), PERF | PRM) + step(req(3, 260), PERF | PRM, 3) +
                             step(req(1, 0), PERF | PRM, 2),
    'perf-wrong-size': step(req(3, 12), PERF | PRM),
    'no-reply-flag': step(req(2, 12, NO_REPLY), PERF | PRM) + step(req(2, 12), PERF | PRM),
    'unknown-and-unterminated-names': step(req(1, 4, name=b'zel.none'), PRM) +
                                      step(req(1, 4, name=b'x' * 64), PRM, 1),
    'short-header-and-params': step(b'com.zel.perf_stats', 0) + step(req(2, 0, prm_size=400), PERF) + step(b'', 0),
    'longest-message': step(req(3, 416), PERF | PRM) + step(req(3, 440), PERF | PRM),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
