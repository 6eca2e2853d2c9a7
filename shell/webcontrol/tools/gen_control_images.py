"""Draws the web control's toolbox bitmap and icon: the control's own face, an ellipse on white.

Usage: gen_control_images.py KOR_TOOLS_DIR OUT_DIR   (writes OUT_DIR/toolbox.bmp and OUT_DIR/control.ico)
"""
import os
import struct
import sys


def face(width, height, x, y):
    u = (x + 0.5) / width * 2 - 1
    v = (y + 0.5) / height * 2 - 1
    r = u * u + v * v
    return (0, 0, 0) if 0.7 < r <= 1.0 else (255, 255, 255)


def toolbox_bitmap(kor):
    width, height = 16, 15
    rows = b""
    for y in reversed(range(height)):
        line = b"".join(bytes(face(width, height, x, y)[::-1]) for x in range(width))
        rows += line + b"\0" * (kor.row_bytes(width * 24) - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def icon(kor):
    size = 32
    rgba = [[face(size, size, x, y) + (255,) for x in range(size)] for y in range(size)]
    mask = [[0] * size for _ in range(size)]
    return kor.pack_icon([(size, 32, kor.dib(size, size, 32, rgba, [], mask))])


def main():
    kor_tools, out = sys.argv[1:3]
    sys.path.insert(0, kor_tools)
    import gen_images as kor
    kor.write_binary(os.path.join(out, "toolbox.bmp"), toolbox_bitmap(kor))
    kor.write_binary(os.path.join(out, "control.ico"), icon(kor))


if __name__ == "__main__":
    main()
