#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_ipc_messages (tests/fuzz/corpus/ipc): sound messages and
announcements from each kind of peer, and the ring entries, headers and kicks a peer can get
wrong. The step format is described at the top of IpcMessagesFuzz.cpp."""
import os
import struct
import sys

POOL4, POOL1, HOST = 0, 1, 2
PROC = {POOL4: 4, POOL1: 1, HOST: 0}
KICK_WORD = {POOL4: 0, POOL1: 1, HOST: 0}
# writeMessage's mode bits: sender's processor, destination, length, publish.
SRC, EP_A, EP_B, CTRL, LEN, PUBLISH = 1, 2, 4, 6, 8, 16


def op(peer, code, body=b""):
    return bytes([peer << 4 | code]) + body


def publish(peer, desc_id, length):
    return op(peer, 0, struct.pack("<HI", desc_id, length))


def descriptor(peer, slot, addr=None, length=512, flags=0, padding=None):
    mode = (1 if addr is not None else 0) | (2 if padding is not None else 0)
    body = bytes([slot, mode])
    body += struct.pack("<I", addr) if addr is not None else bytes([slot])
    body += struct.pack("<HH", length, flags)
    if padding is not None:
        body += struct.pack("<I", padding)
    return op(peer, 1, body)


def message(peer, buf, payload, mode=SRC | EP_A | LEN | PUBLISH, hdr=(77, 0, 0, 0, 0)):
    return op(peer, 2, bytes([buf]) + struct.pack("<IIIHH", *hdr) + bytes([mode])
              + struct.pack("<H", len(payload)) + payload)


def index(peer, which, value):
    return op(peer, 3, bytes([which]) + struct.pack("<H", value))


def fw_descriptor(peer, slot, addr, length):
    return op(peer, 4, bytes([slot]) + struct.pack("<IIIHH", addr, 0, length, 2, 0))


def fw_avail(peer, slot, value):
    return op(peer, 5, bytes([slot]) + struct.pack("<H", value))


def kick(peer, word=None):
    return op(peer, 6, struct.pack("<I", KICK_WORD[peer] if word is None else word))


def firmware_send(peer, length, dst=77):
    return op(peer, 7, struct.pack("<H", length) + bytes([dst]))


def wait(ticks=1):
    return op(0, 8, bytes([ticks - 1]))


def announcement(name, endpt):
    return name.encode().ljust(32, b"\0") + struct.pack("<II", endpt, 0)


def seeds():
    for peer, name in ((POOL4, "pool4"), (POOL1, "pool1"), (HOST, "hostos")):
        yield f"message-{name}", message(peer, 0, b"hello") + kick(peer) + wait()
        yield f"announce-{name}", (message(peer, 1, announcement("zel.seed." + name, 40),
                                           mode=SRC | CTRL | LEN | PUBLISH, hdr=(53, 0, 0, 0, 0))
                                   + kick(peer) + wait())
        yield f"firmware-send-{name}", firmware_send(peer, 5) + wait() + firmware_send(peer, 497)
    yield "bad-index", publish(POOL4, 300, 32) + message(POOL4, 2, b"after") + kick(POOL4) + wait()
    yield "bad-index-hostos", publish(HOST, 0xFFFF, 0) + message(HOST, 2, b"after") + kick(HOST) + wait()
    yield "descriptor-outside", (descriptor(POOL1, 3, addr=0x1000) + publish(POOL1, 3, 32)
                                 + descriptor(POOL1, 4, padding=1) + publish(POOL1, 4, 32)
                                 + descriptor(POOL1, 5, length=600) + publish(POOL1, 5, 32)
                                 + kick(POOL1) + wait())
    yield "used-length-short", publish(POOL4, 6, 8) + kick(POOL4) + wait()
    yield "too-long", message(POOL4, 7, b"x" * 20, mode=SRC | EP_A | PUBLISH, hdr=(77, 0, 0, 600, 0)) + kick(POOL4) + wait()
    yield "wrong-source", message(HOST, 8, b"x", mode=EP_A | LEN | PUBLISH, hdr=(77, 0, 4, 0, 0)) + kick(HOST) + wait()
    yield "no-endpoint", message(POOL1, 9, b"x", mode=SRC | LEN | PUBLISH, hdr=(77, 70000, 0, 0, 0)) + kick(POOL1) + wait()
    yield "flood", b"".join(message(POOL4, 10 + i, b"f", mode=SRC | EP_B | LEN | PUBLISH) for i in range(6)) + kick(POOL4) + wait()
    yield "bad-announcement", (message(POOL4, 20, announcement("zel.short", 1)[:39], mode=SRC | CTRL | LEN | PUBLISH,
                                       hdr=(53, 0, 0, 0, 0)) + kick(POOL4) + wait())
    yield "index-jump", index(POOL4, 0, 200) + kick(POOL4) + wait() + index(HOST, 1, 0x8000) + kick(HOST) + wait()
    yield "firmware-ring", (fw_avail(POOL1, 0, 400) + fw_descriptor(POOL1, 1, 0x1000, 512) + fw_avail(POOL1, 1, 1)
                            + index(POOL1, 3, 300) + firmware_send(POOL1, 5) + firmware_send(POOL1, 5) + wait())
    yield "kick-words", kick(POOL4, 0xFFFFFFFF) + kick(POOL4, 7) + kick(POOL1, 0) + kick(HOST, 1) * 5 + wait(3)
    yield "no-interrupt-flag", index(POOL4, 4, 1) + firmware_send(POOL4, 3) + wait()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus", "ipc")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
