#!/usr/bin/env python3
"""Writes the seed corpus of the board-ID target (tests/fuzz/corpus/board-id): a control byte
(bits 1..0 the EEPROM written: 0 the Ethernet expansion board, 1 the QSGMII expansion board, 2
the base board, 3 the system-on-module; bit 2 the QSGMII expansion board off its bus), then the
EEPROM's contents: a header with the magic, a board-information record, optional DDR and MAC
records and the end marker, little-endian, back to back; and broken ones (a wrong magic, lengths
past their room, a MAC count past the addresses stored or past what the switch takes, records
out of order, no end marker, a short or empty part)."""
import os
import struct

ETHERNET, QSGMII, BASE, SOM = range(4)
QSGMII_OFF = 4
MAGIC = 0xEE3355AA
BOARD, DDR, MAC, END = 0x10, 0x11, 0x13, 0xFE


def header(payload=0x100, magic=MAGIC):
    return struct.pack("<IBH", magic, 1, payload)


def board(name, rev=b"A1", length=46):
    payload = (name.ljust(16, b"\0") + rev + b"0" * 28)[:length].ljust(length, b"0")
    return struct.pack("<BH", BOARD, length) + payload


def ddr(ctrl=0x1234, length=2):
    return struct.pack("<BHH", DDR, length, ctrl) + b"\0" * max(0, length - 2)


def mac(counted, stored, length=None, tag=0xE0):
    addresses = b"".join(bytes([2, 0, 0, 0, tag, i + 1]) for i in range(stored))
    length = 2 + len(addresses) if length is None else length
    return struct.pack("<BHH", MAC, length, (counted - 1) << 3) + addresses


def eeprom(which, *records, end=True, off=False):
    return bytes([which | (QSGMII_OFF if off else 0)]) + header() + b"".join(records) + (bytes([END]) if end else b"")


ETH_NAME, QSGMII_NAME = b"VQZ-RUSK-EXP", b"VQZ-VSC8514-ETH"
seeds = {
    "ethernet-8-macs": eeprom(ETHERNET, board(ETH_NAME), mac(8, 8)),
    "ethernet-ddr-and-macs": eeprom(ETHERNET, board(ETH_NAME), ddr(), mac(4, 4)),
    "ethernet-1-mac-qsgmii-off": eeprom(ETHERNET, board(ETH_NAME), mac(1, 1), off=True),
    "ethernet-10-macs-qsgmii-off": eeprom(ETHERNET, board(ETH_NAME), mac(10, 10), off=True),
    "ethernet-11-macs": eeprom(ETHERNET, board(ETH_NAME), mac(11, 11)),
    "ethernet-32-macs": eeprom(ETHERNET, board(ETH_NAME), mac(32, 32)),
    "ethernet-count-past-stored": eeprom(ETHERNET, board(ETH_NAME), mac(6, 2)),
    "ethernet-mac-length-past-room": eeprom(ETHERNET, board(ETH_NAME), mac(2, 2, length=195)),
    "ethernet-board-length-past-room": eeprom(ETHERNET, board(ETH_NAME, length=47)),
    "ethernet-short-board-record": eeprom(ETHERNET, board(ETH_NAME, length=5), mac(2, 2)),
    "ethernet-ddr-length-past-room": eeprom(ETHERNET, board(ETH_NAME), ddr(length=3), mac(2, 2)),
    "ethernet-mac-before-ddr": eeprom(ETHERNET, board(ETH_NAME), mac(2, 2), ddr()),
    "ethernet-no-end": eeprom(ETHERNET, board(ETH_NAME), mac(2, 2), end=False),
    "ethernet-other-name": eeprom(ETHERNET, board(b"VQZ-MELDORA-EXP"), mac(2, 2)),
    "ethernet-wrong-magic": bytes([ETHERNET]) + header(magic=0x12345678) + board(ETH_NAME) + bytes([END]),
    "ethernet-header-only": bytes([ETHERNET]) + header()[:5],
    "ethernet-empty": bytes([ETHERNET]),
    "qsgmii-2-macs": eeprom(QSGMII, board(QSGMII_NAME), mac(2, 2, tag=0xE1)),
    "qsgmii-3-macs": eeprom(QSGMII, board(QSGMII_NAME), mac(3, 3, tag=0xE1)),
    "qsgmii-no-macs": eeprom(QSGMII, board(QSGMII_NAME)),
    "base-alpha": eeprom(BASE, board(b"VQZ-BASE-QRM", rev=b"E2")),
    "base-ddr": eeprom(BASE, board(b"VQZ-BASE-QRM"), ddr()),
    "som": eeprom(SOM, board(b"Q483VX-HVX2-SOM"), ddr(0x8000)),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "board-id")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
