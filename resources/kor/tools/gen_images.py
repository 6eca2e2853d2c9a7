"""Draws the library's images and writes the script part that carries them.

Usage: gen_images.py OUT_DIR
Writes OUT_DIR/main.ico (the program icon: 16, 24, 32 and 48 pixels at 4, 8 and 32 bits per pixel),
OUT_DIR/unused.cur, OUT_DIR/check_images.bmp and OUT_DIR/kor_images.rc.
"""
import math
import os
import struct
import sys

from rcgen_text import write_if_changed

ICON_SIZES = (16, 24, 32, 48)
ICON_DEPTHS = (4, 8, 32)

# The sixteen colours of the standard 4-bit palette.
VGA_PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
               (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
               (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def cube_palette():
    """256 colours: a 6x6x6 colour cube followed by a grey ramp."""
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(int(i * 255 / 39),) * 3 for i in range(40)]
    return colours


def icon_pixel(size, x, y):
    """RGBA of the program icon: a blue disc with a white play triangle, edges smoothed by 4x4 sampling."""
    samples = []
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size * 2 - 1
            v = (y + (sy + 0.5) / 4) / size * 2 - 1
            r = math.hypot(u, v)
            if r > 0.94:
                samples.append(None)
                continue
            in_triangle = -0.32 <= u <= 0.5 and abs(v) <= (0.5 - u) * 0.62
            if in_triangle:
                samples.append((255, 255, 255))
            elif r > 0.84:
                samples.append((20, 40, 110))
            else:
                shade = 1 - 0.5 * (v + 1) / 2
                samples.append((int(40 * shade), int(120 * shade), int(230 * shade)))
    covered = [s for s in samples if s is not None]
    if not covered:
        return (0, 0, 0, 0)
    alpha = int(255 * len(covered) / len(samples))
    return tuple(sum(c[i] for c in covered) // len(covered) for i in range(3)) + (alpha,)


def nearest(palette, colour):
    return min(range(len(palette)), key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))


def row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def pack_bits(values, depth, width):
    """One bottom-up bitmap row of palette indices packed at `depth` bits, padded to 32 bits."""
    out = bytearray(row_bytes(width * depth))
    for i, value in enumerate(values):
        bit = i * depth
        out[bit // 8] |= value << (8 - depth - bit % 8)
    return bytes(out)


def dib(width, height, depth, pixels, palette, mask):
    """The DIB of one icon or cursor image: header, palette, colour rows, then the transparency mask."""
    colour = bytearray()
    for y in reversed(range(height)):
        row = pixels[y]
        if depth == 32:
            line = b"".join(struct.pack("<BBBB", p[2], p[1], p[0], p[3]) for p in row)
        else:
            line = pack_bits(row, depth, width)
        colour += line
    mask_rows = b"".join(pack_bits(mask[y], 1, width) for y in reversed(range(height)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, depth, 0, len(colour) + len(mask_rows), 0, 0,
                         len(palette) if depth < 32 else 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + bytes(colour) + mask_rows


def icon_image(size, depth):
    rgba = [[icon_pixel(size, x, y) for x in range(size)] for y in range(size)]
    opaque_at = 128 if depth < 32 else 1
    mask = [[0 if p[3] >= opaque_at else 1 for p in row] for row in rgba]
    if depth == 32:
        return dib(size, size, 32, rgba, [], mask)
    palette = VGA_PALETTE if depth == 4 else cube_palette()
    cache = {}
    indices = []
    for row, mrow in zip(rgba, mask):
        line = []
        for p, m in zip(row, mrow):
            key = p[:3]
            if key not in cache:
                cache[key] = nearest(palette, key)
            line.append(0 if m else cache[key])
        indices.append(line)
    return dib(size, size, depth, indices, palette, mask)


def icon_file():
    return pack_icon([(size, depth, icon_image(size, depth)) for size in ICON_SIZES for depth in ICON_DEPTHS])


def pack_icon(images):
    """An .ico file of (size, depth, DIB) images, in the order given."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16 if depth == 4 else 0, 0, 1, depth, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def cursor_file():
    """A plain 32x32 black arrow with a white edge; hot spot at its tip."""
    size = 32
    xor = [[0] * size for _ in range(size)]
    mask = [[1] * size for _ in range(size)]
    for y in range(20):
        for x in range(y // 2 + 2):
            if x <= y:
                mask[y][x] = 0
                edge = x == 0 or x == min(y, y // 2 + 1)
                xor[y][x] = 1 if edge or y == 19 else 0
    data = dib(size, size, 1, xor, [(0, 0, 0), (255, 255, 255)], mask)
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 0, 0, len(data), 22) + data


def check_images():
    """Three 12x12 check images side by side on white: an empty box, a ticked box, a greyed tick."""
    size, count = 12, 3
    tick = {(3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4), (3, 5), (4, 6), (5, 7), (6, 6), (7, 5), (8, 4),
            (9, 3)}
    white, black, grey = (255, 255, 255), (0, 0, 0), (128, 128, 128)

    def pixel(image, x, y):
        inside = 1 <= x <= 10 and 1 <= y <= 10
        border = inside and (x in (1, 10) or y in (1, 10))
        if border:
            return grey if image == 2 else black
        if image and (x, y) in tick:
            return grey if image == 2 else black
        return white

    width = size * count
    rows = b""
    for y in reversed(range(size)):
        line = b"".join(bytes(pixel(x // size, x % size, y)[::-1]) for x in range(width))
        rows += line + b"\0" * (row_bytes(width * 24) - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, size, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def write_binary(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    files = {"main.ico": icon_file(), "unused.cur": cursor_file(), "check_images.bmp": check_images()}
    for name, data in files.items():
        write_binary(os.path.join(out, name), data)
    path = lambda name: os.path.join(out, name).replace("\\", "/")
    rc = ["// Generated by gen_images.py.", "LANGUAGE LANG_KOREAN, SUBLANG_KOREAN",
          f'IDI_MAIN_ICON ICON "{path("main.ico")}"', f'IDC_UNUSED_CURSOR CURSOR "{path("unused.cur")}"',
          f'IDB_CHECK_IMAGES BITMAP "{path("check_images.bmp")}"', ""]
    write_if_changed(os.path.join(out, "kor_images.rc"), "\n".join(rc))


if __name__ == "__main__":
    main()
