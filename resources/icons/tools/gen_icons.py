"""Draws the 34 file-type icons of KELDIX and writes the script part and the table header.

Usage: gen_icons.py FILE_TYPES.tsv KOR_TOOLS_DIR OUT_DIR
Each icon is a page with a folded corner, a band in the colour of the type's family and the
extension lettered on it. Writes OUT_DIR/icon_<group>.ico, OUT_DIR/keldix_icons.rc and
OUT_DIR/keldix_file_types.h (the table, for code that names an icon by its index).
"""
import os
import sys

SIZES = (16, 24, 32, 48)
# Groups that also carry 32-bit images; from 2063 on the directory lists the largest image first.
TRUE_COLOUR_GROUPS = {2042, 2044, 2053, 2054, 2060} | set(range(2063, 2079))
LARGEST_FIRST_FROM = 2063

FAMILY_COLOURS = {
    "video": (40, 90, 200), "mpeg": (20, 140, 180), "winmedia": (230, 120, 20), "playlist": (110, 110, 120),
    "dvd": (190, 30, 40), "real": (150, 40, 150), "audio": (30, 150, 60), "mobile": (0, 150, 140),
    "subtitle": (120, 70, 190),
}

# A 3x5 pixel font for the extensions' letters and digits, one string of 15 cells a glyph.
GLYPHS = {
    "a": "010101111101101", "b": "110101110101110", "c": "011100100100011", "d": "110101101101110",
    "e": "111100110100111", "f": "111100110100100", "g": "011100101101011", "h": "101101111101101",
    "i": "111010010010111", "k": "101101110101101", "l": "100100100100111", "m": "101111111101101",
    "o": "010101101101010", "p": "110101110100100", "r": "110101110101101", "s": "011100010001110",
    "u": "101101101101111", "v": "101101101101010", "w": "101101111111101", "x": "101101010101101",
    "1": "010110010010111", "2": "110001010100111", "3": "110001010001110", "4": "101101111001001",
}


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            index, group, ext, family, description = line.split("\t")
            rows.append((int(index), int(group), ext, family, description))
    if [r[0] for r in rows] != list(range(len(rows))) or [r[1] for r in rows] != sorted(r[1] for r in rows):
        sys.exit("gen_icons: indices must count from 0 and groups ascend with them (the shell counts by group id)")
    return rows


def text_mask(ext, size, room):
    """Set of (x, y) lit by the extension's letters, scaled to fit `room` pixels, centred."""
    letters = [c for c in ext.lstrip(".").lower() if c in GLYPHS][:4]
    scale = max(1, size // 24)
    width = len(letters) * 4 * scale - scale
    if width > room:
        letters = letters[:max(1, (room + scale) // (4 * scale))]
        width = len(letters) * 4 * scale - scale
    left = (size - width) // 2
    top = size * 9 // 16 - (5 * scale) // 2
    lit = set()
    for n, c in enumerate(letters):
        cells = GLYPHS[c]
        for gy in range(5):
            for gx in range(3):
                if cells[gy * 3 + gx] == "1":
                    for sy in range(scale):
                        for sx in range(scale):
                            lit.add((left + n * 4 * scale + gx * scale + sx, top + gy * scale + sy))
    return lit


def icon_pixels(size, ext, family):
    """RGBA rows: a white page with a folded top-right corner, a family band across it, lettered."""
    colour = FAMILY_COLOURS[family]
    margin = max(1, size // 8)
    fold = max(2, size // 4)
    left, right = margin, size - margin - 1
    lit = text_mask(ext, size, right - left - 1)
    band_top, band_bottom = size * 9 // 16 - size // 6 - 1, size * 9 // 16 + size // 6 + 1
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if x < left or x > right:
                row.append((0, 0, 0, 0))
                continue
            corner = x - (right - fold)
            if y < corner:
                row.append((0, 0, 0, 0))
            elif y == corner or x in (left, right) or y in (0, size - 1):
                row.append((60, 60, 60, 255))
            elif corner > 0 and y <= fold:
                row.append((200, 200, 200, 255))
            elif (x, y) in lit:
                row.append((255, 255, 255, 255))
            elif band_top <= y <= band_bottom:
                row.append(colour + (255,))
            else:
                row.append((250, 250, 250, 255))
        rows.append(row)
    return rows


def icon_image(kor, rgba, size, depth):
    mask = [[0 if p[3] >= 128 else 1 for p in row] for row in rgba]
    if depth == 32:
        return kor.dib(size, size, 32, rgba, [], mask)
    palette = kor.VGA_PALETTE if depth == 4 else kor.cube_palette()
    indices = [[0 if m else kor.nearest(palette, p[:3]) for p, m in zip(row, mrow)] for row, mrow in zip(rgba, mask)]
    return kor.dib(size, size, depth, indices, palette, mask)


def icon_file(kor, group, ext, family):
    depths = (4, 8, 32) if group in TRUE_COLOUR_GROUPS else (4, 8)
    sizes = sorted(SIZES, reverse=group >= LARGEST_FIRST_FROM)
    images = []
    for size in sizes:
        rgba = icon_pixels(size, ext, family)
        images += [(size, depth, icon_image(kor, rgba, size, depth)) for depth in depths]
    return kor.pack_icon(images)


def main():
    table, kor_tools, out = sys.argv[1:4]
    sys.path.insert(0, kor_tools)
    import gen_images as kor
    from rcgen_text import write_if_changed, cpp_wide_string

    rows = read_table(table)
    rc = ["// Generated by gen_icons.py.", "LANGUAGE LANG_KOREAN, SUBLANG_KOREAN"]
    for index, group, ext, family, _ in rows:
        name = f"icon_{group}.ico"
        kor.write_binary(os.path.join(out, name), icon_file(kor, group, ext, family))
        rc.append(f'{group} ICON "{os.path.join(out, name).replace(chr(92), "/")}"')
    write_if_changed(os.path.join(out, "keldix_icons.rc"), "\n".join(rc) + "\n")

    header = ["// Generated by gen_icons.py from file_types.tsv: the file types whose icons KELDIX carries,",
              "// in icon order (the index is the icon number in a DefaultIcon value).", "#pragma once", "",
              "struct KeldixFileType {", "  int icon_index;", "  int group_id;", "  const wchar_t* extension;",
              "  const wchar_t* description;", "};", "",
              f"inline constexpr int kKeldixFileTypeCount = {len(rows)};",
              "inline constexpr KeldixFileType kKeldixFileTypes[kKeldixFileTypeCount] = {"]
    for index, group, ext, _, description in rows:
        header.append(f"    {{{index}, {group}, {cpp_wide_string(ext)}, {cpp_wide_string(description)}}},")
    header += ["};", ""]
    write_if_changed(os.path.join(out, "keldix_file_types.h"), "\n".join(header))


if __name__ == "__main__":
    main()
