#!/usr/bin/env python3
"""Reads an 8-bit RGB or RGBA PNG (as a headless browser's screenshot is) and prints its
width, height, the number of distinct colours and how many pixels are near each colour given
as RRGGBB arguments (each channel within 40).
    png_colours.py FILE [RRGGBB...]"""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG")
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                sys.exit("PNG of depth %d, colour type %d" % (depth, ctype))
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, [tuple(r[x * bpp:x * bpp + 3]) for r in rows for x in range(width)]


width, height, px = pixels(sys.argv[1])
print("size %dx%d colours %d" % (width, height, len(set(px))))
for want in sys.argv[2:]:
    rgb = tuple(int(want[i:i + 2], 16) for i in (0, 2, 4))
    near = sum(1 for p in px if all(abs(p[i] - rgb[i]) <= 40 for i in range(3)))
    print("near %s %d" % (want, near))
