#!/usr/bin/env python3
"""Draws the banner that the updater shows at the top of its window, in the player's flat slate
design: a band with the play mark and an upward arrow. Magenta (255,0,255) is the colour key.

    make_upgrader_banner.py OUTPUT.bmp
"""
import struct
import sys

KEY = (255, 0, 255)
BAND = (46, 51, 60)
EDGE = (70, 77, 90)
MARK = (200, 206, 216)
ARROW = (255, 170, 40)
W, H = 304, 44


def draw():
    px = [[KEY] * W for _ in range(H)]
    radius = 6
    for y in range(H):
        for x in range(W):
            # Rounded corners: outside the corner circles stays transparent.
            cx = min(max(x, radius), W - 1 - radius)
            cy = min(max(y, radius), H - 1 - radius)
            d = (x - cx) ** 2 + (y - cy) ** 2
            if d <= radius * radius:
                px[y][x] = EDGE if d > (radius - 1) ** 2 or y in (0, H - 1) or x in (0, W - 1) else BAND
    # The play mark: a triangle pointing right.
    for y in range(10, 34):
        half = 12 - abs(y - 22)
        for x in range(16, 16 + 2 * half):
            px[y][x] = MARK
    # The upward arrow beside it: head and shaft.
    for y in range(10, 22):
        for x in range(52 - (y - 10), 53 + (y - 10)):
            px[y][x] = ARROW
    for y in range(22, 34):
        for x in range(48, 57):
            px[y][x] = ARROW
    return px


def write_bmp(path, px):
    row = (W * 3 + 3) & ~3
    data = bytearray()
    for y in range(H - 1, -1, -1):
        line = bytearray()
        for r, g, b in px[y]:
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


if __name__ == "__main__":
    write_bmp(sys.argv[1], draw())
