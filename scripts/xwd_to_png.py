#!/usr/bin/env python3
"""Turns an X window dump (24 or 32 bits, ZPixmap) on stdin into a PNG cropped to what is not
the black root window: xwd_to_png.py OUTPUT.png"""
import struct
import sys
import zlib

data = sys.stdin.buffer.read()
header = struct.unpack(">25I", data[:100])
header_size, _, _, depth, width, height, _, byte_order, _, _, _, bpp, line = header[:13]
ncolors = header[19]
pixels = data[header_size + ncolors * 12:]
step = bpp // 8
little = byte_order == 0


def rgb(x, y):
    o = y * line + x * step
    p = pixels[o:o + step]
    v = int.from_bytes(p, "little" if little else "big")
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


rows = [[rgb(x, y) for x in range(width)] for y in range(height)]
xs = [x for y in range(height) for x in range(width) if rows[y][x] != (0, 0, 0)]
ys = [y for y in range(height) if any(c != (0, 0, 0) for c in rows[y])]
if not xs:
    sys.exit("xwd_to_png: the display is empty")
left, right, top, bottom = min(xs), max(xs) + 1, min(ys), max(ys) + 1
raw = bytearray()
for y in range(top, bottom):
    raw.append(0)
    for x in range(left, right):
        raw += bytes(rows[y][x])


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
