#!/usr/bin/env python3
"""Writes the seed corpus of the controller-answer target (tests/fuzz/corpus/pavclient): scripts
whose answers are the ones a sound controller gives, plus a few of the awkward answers it may
give (refused, late, stale, longer than a window), each laid out as tests/fuzz/README.md says.
Run it after changing the script layout or the call table; the files are kept in the repository."""
import os
import struct

ACK = 0x2
# Indexes in the target's call table.
GET_CLOCK, GET_NUM_PARENTS, QUERY_FREQ, SET_DEVICE, GET_DEVICE = 1, 4, 6, 8, 10
RM_IRQ_SET, RM_GET_RANGE, RAW, RAW_SECURE, PMLIB_GET, PMLIB_SET = 12, 24, 25, 26, 27, 28
RATE_UNIT = 1_000_003


def answer(payload=b"", flags=ACK, secure=False, delay=0, as_given=False, header=b"\0" * 4):
    """One scripted answer: control byte, length, then the bytes. Unless as_given, the target
    writes the request's type, host and number over the first four header bytes."""
    body = (b"\0" * 4 if secure else b"") + header + struct.pack("<I", flags) + payload
    return bytes([delay << 2 | int(as_given), len(body)]) + body


def answers(*each):
    return bytes([len(each)]) + b"".join(each)


def step(call, args=b"", faults=0, stale=b""):
    return bytes([call, faults]) + stale + args


seeds = {
    "get-device": step(GET_DEVICE, b"\x20") + answers(answer(struct.pack("<IIBB", 3, 1, 2, 2))),
    "get-clock": step(GET_CLOCK, b"\x20\x01") + answers(answer(b"\x02\x02")),
    "get-num-parents": step(GET_NUM_PARENTS, b"\x20\x01") + answers(answer(b"\x03" + b"\0" * 4)),
    "query-freq": step(QUERY_FREQ, b"\x20\x01\x05") + answers(answer(struct.pack("<Q", 5 * RATE_UNIT))),
    "set-device-refused": step(SET_DEVICE, b"\x20\x02") + answers(answer(flags=0)),
    "irq-set": step(RM_IRQ_SET) + answers(answer()),
    "resource-range": step(RM_GET_RANGE) + answers(answer(struct.pack("<HH", 16, 8))),
    "raw-secure": step(RAW_SECURE, b"\x01\x0c\x10\x02") + answers(answer(b"\x11\x22\x33\x44", secure=True)),
    "raw-window-sized": step(RAW, b"\x08\x34\x02") + answers(answer(bytes(range(44)))),
    "raw-longer-than-window": step(RAW, b"\x08\x10\x02") + answers(answer(bytes(range(140)))),
    "slow-answer": step(GET_DEVICE, b"\x20") + answers(answer(struct.pack("<IIBB", 0, 0, 2, 2), delay=8)),
    "late-answer": step(GET_DEVICE, b"\x20") + answers(answer(struct.pack("<IIBB", 0, 0, 2, 2), delay=40)),
    "stale-then-answer": step(GET_DEVICE, b"\x20", faults=0x08,
                              stale=answer(struct.pack("<IIBB", 0, 0, 1, 1), as_given=True,
                                           header=b"\x01\x02\x23\x03"))
                         + answers(answer(struct.pack("<IIBB", 0, 0, 2, 2))),
    # Regression: an answer on the secure context carrying the number (1, the first of every
    # input) a non-secure request waits with, which the request's own context never answers.
    "regress-answer-on-the-other-context":
        step(GET_DEVICE, b"\x20", faults=0x18,
             stale=answer(secure=True, delay=10, as_given=True, header=b"\x01\x02\x24\x01"))
        + answers(),
    # Two requests in flight: the second requester's waits for a late answer while the
    # runner's own request is answered at once.
    "two-in-flight": step(GET_DEVICE, b"\x20", faults=0x20)
                     + answers(answer(struct.pack("<IIBB", 0, 0, 2, 2), delay=20))
                     + step(GET_CLOCK, b"\x20\x01") + answers(answer(b"\x02\x02")),
    "two-answers-one-number": step(GET_CLOCK, b"\x20\x01") + answers(answer(b"\x02\x02"), answer(b"\x01\x01")),
    "thread-errors": step(GET_DEVICE, b"\x20", faults=0x03) + step(GET_DEVICE, b"\x20", faults=0x04)
                     + step(GET_DEVICE, b"\x20") + answers(answer(struct.pack("<IIBB", 0, 0, 2, 2))),
    "pmlib-get": step(PMLIB_GET, b"\x20\x01") + answers(answer(struct.pack("<Q", 200_000_000))),
    # The clock-rate search: state, one parent, unrequest, query (exact), set, request again.
    "pmlib-set": step(PMLIB_SET, b"\x20\x01\x05")
                 + answers(answer(b"\x00\x00"))
                 + answers(answer(b"\x01" + b"\0" * 4))
                 + answers(answer())
                 + answers(answer(struct.pack("<Q", 5 * RATE_UNIT)))
                 + answers(answer())
                 + answers(answer()),
}

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "corpus", "pavclient")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
