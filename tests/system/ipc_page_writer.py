#!/usr/bin/env python3
"""A peer process that misuses the firmware's shared memory file, as a broken or hostile
other core could:
  ipc_page_writer.py FILE corrupt    sets the old lock word and pushes each FIFO the firmware
                                     reads far past its depth, then kicks the firmware
  ipc_page_writer.py FILE truncate   cuts the file to nothing, then kicks the firmware
  ipc_page_writer.py FILE hold       locks the file as a firmware does from its start, says
                                     "held" and keeps it until ended
  ipc_page_writer.py FILE scramble   writes seeded random words over the whole page but the
                                     firmware's pid, then kicks the firmware
The mailbox page is the file's last 64 KiB: a reserved word, the firmware's pid, then per
cluster 16 FIFOs of {written, read, 4 words}."""
import fcntl
import mmap
import os
import random
import struct
import sys
import time

PAGE = 0x10000
FIFO_BYTES = 24
CLUSTER_BYTES = 16 * FIFO_BYTES
PID_AT = 4
# (cluster, fifo) the firmware receives on from the host-OS core and from processors 1 and 4.
FIRMWARE_READS = [(1, 1), (5, 2), (1, 4)]


def corrupt(path):
    with open(path, "r+b") as f:
        size = os.fstat(f.fileno()).st_size
        with mmap.mmap(f.fileno(), PAGE, offset=size - PAGE) as page:
            struct.pack_into("<I", page, 0, 1)
            for cluster, fifo in FIRMWARE_READS:
                at = 8 + cluster * CLUSTER_BYTES + fifo * FIFO_BYTES
                _, read = struct.unpack_from("<II", page, at)
                struct.pack_into("<I", page, at, (read + 0x10000000) & 0xFFFFFFFF)
    kick(path)


def scramble(path):
    words = random.Random(53)
    with open(path, "r+b") as f:
        size = os.fstat(f.fileno()).st_size
        with mmap.mmap(f.fileno(), PAGE, offset=size - PAGE) as page:
            for at in range(0, PAGE, 4):
                if at != PID_AT:
                    struct.pack_into("<I", page, at, words.getrandbits(32))
    kick(path)


# Without waiting: a firmware that has gone reads no kick.
def kick(path):
    try:
        fd = os.open(path + ".kick", os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return
    os.write(fd, b"\1")
    os.close(fd)


def main():
    path, action = sys.argv[1], sys.argv[2]
    if action == "corrupt":
        corrupt(path)
    elif action == "hold":
        with open(path, "a") as f:
            fcntl.lockf(f, fcntl.LOCK_EX)
            print("held", flush=True)
            time.sleep(60)
    elif action == "scramble":
        scramble(path)
    elif action == "truncate":
        os.truncate(path, 0)
        kick(path)
    else:
        sys.exit("unknown action " + action)


main()
