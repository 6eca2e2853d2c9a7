#!/usr/bin/env python3
"""Draws the player's default skin into a folder: every piece the panels load, at the size their
layout gives it, in the player's own flat slate design. Magenta (255,0,255) is the colour key.

    make_default_skin.py OUTPUT_FOLDER
"""
import os
import struct
import sys
import zlib

KEY = (255, 0, 255)
INFO = (46, 51, 60)         # information area behind the texts
CONTROL = (34, 38, 45)      # controller area behind the transport buttons
EDGE = (70, 77, 90)
GLYPH = {"normal": (200, 206, 216), "over": (255, 255, 255), "down": (255, 170, 40), "disable": (105, 108, 116)}
GLYPH["hover"], GLYPH["pressed"] = GLYPH["over"], GLYPH["down"]


class Canvas:
    def __init__(self, w, h, fill=KEY):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def disc(self, cx, cy, r, c, inner=-1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if inner < d <= r:
                    self.px[y][x] = c

    def poly(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                px, py, inside = x + 0.5, y + 0.5, False
                for i in range(len(pts)):
                    (ax, ay), (bx, by) = pts[i], pts[i - 1]
                    if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
                        inside = not inside
                if inside:
                    self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1) * 2
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.rect(int(x - width / 2 + 0.5), int(y - width / 2 + 0.5),
                      int(x - width / 2 + 0.5) + width, int(y - width / 2 + 0.5) + width, c)

    def vgradient(self, top, bottom):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
            self.px[y] = [c] * self.w


def save_bmp(canvas, path):
    stride = (canvas.w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(canvas.px):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def save_png(canvas, path, transparent=KEY):
    raw = bytearray()
    for row in canvas.px:
        raw.append(0)
        for c in row:
            raw += bytes(c) + (b"\x00" if c == transparent else b"\xff")

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


# Glyphs, drawn into a w x h face in colour c.
def g_play(cv, c):
    w, h = cv.w, cv.h
    cv.poly([(w * 0.36, h * 0.26), (w * 0.36, h * 0.74), (w * 0.74, h * 0.5)], c)


def g_pause(cv, c):
    w, h = cv.w, cv.h
    cv.rect(int(w * 0.33), int(h * 0.28), int(w * 0.45), int(h * 0.72), c)
    cv.rect(int(w * 0.55), int(h * 0.28), int(w * 0.67), int(h * 0.72), c)


def g_stop(cv, c):
    w, h = cv.w, cv.h
    cv.rect(int(w * 0.32), int(h * 0.32), int(w * 0.68) + 1, int(h * 0.68) + 1, c)


def g_previous(cv, c):
    w, h = cv.w, cv.h
    cv.rect(int(w * 0.25), int(h * 0.32), int(w * 0.25) + 2, int(h * 0.68) + 1, c)
    cv.poly([(w * 0.72, h * 0.3), (w * 0.72, h * 0.7), (w * 0.33, h * 0.5)], c)


def g_next(cv, c):
    w, h = cv.w, cv.h
    cv.poly([(w * 0.28, h * 0.3), (w * 0.28, h * 0.7), (w * 0.67, h * 0.5)], c)
    cv.rect(int(w * 0.70), int(h * 0.32), int(w * 0.70) + 2, int(h * 0.68) + 1, c)


def g_open(cv, c):
    w, h = cv.w, cv.h
    cv.poly([(w * 0.5, h * 0.28), (w * 0.74, h * 0.56), (w * 0.26, h * 0.56)], c)
    cv.rect(int(w * 0.26), int(h * 0.64), int(w * 0.74) + 1, int(h * 0.64) + 2, c)


def g_list(cv, c):
    w, h = cv.w, cv.h
    for i in range(3):
        y = int(h * (0.34 + 0.15 * i))
        cv.rect(int(w * 0.28), y, int(w * 0.72) + 1, y + 2, c)


def g_bars(cv, c):
    w, h = cv.w, cv.h
    for i, top in enumerate((0.45, 0.3, 0.55, 0.38)):
        x = int(w * (0.27 + 0.13 * i))
        cv.rect(x, int(h * top), x + max(1, w // 12), int(h * 0.72), c)


def g_gear(cv, c):
    cv.disc(cv.w / 2, cv.h / 2, cv.w * 0.24, c, cv.w * 0.1)


def g_speaker(cv, c, muted=False):
    w, h = cv.w, cv.h
    cv.poly([(0, h * 0.3), (w * 0.35, h * 0.3), (w * 0.7, 0), (w * 0.7, h), (w * 0.35, h * 0.7), (0, h * 0.7)], c)
    if muted:
        cv.rect(w - 2, 0, w, h, KEY)
        cv.put(w - 1, 1, c)
        cv.put(w - 1, h - 2, c)
    else:
        cv.rect(w - 1, 1, w, h - 1, c)


def g_volume(cv, c):
    cv.poly([(3, 5), (6, 5), (10, 2), (10, 13), (6, 10), (3, 10)], c)
    cv.rect(12, 5, 13, 10, c)


def g_dot(cv, c):
    cv.rect(0, 0, cv.w, cv.h, c)


def g_text_eq(cv, c):
    w, h = cv.w, cv.h
    cv.frame(1, 1, w - 1, h - 1, c)
    cv.rect(3, 3, w - 3, 4, c)
    cv.rect(3, h // 2, w - 3, h // 2 + 1, c)
    cv.rect(3, h - 4, w - 3, h - 3, c)


def g_random(cv, c):
    w, h = cv.w, cv.h
    cv.line(1, 2, w - 2, h - 3, c)
    cv.line(1, h - 3, w - 2, 2, c)


def g_order(cv, c):
    w, h = cv.w, cv.h
    cv.line(1, h // 2, w - 2, h // 2, c)
    cv.line(w - 4, h // 2 - 3, w - 2, h // 2, c)
    cv.line(w - 4, h // 2 + 3, w - 2, h // 2, c)


def g_repeat(kind):
    def draw(cv, c):
        cv.disc(cv.w / 2, cv.h / 2, 4.6, c, 3.2)
        if kind == "none":
            cv.line(1, cv.h - 2, cv.w - 2, 1, c)
        if kind == "single":
            cv.rect(cv.w // 2, cv.h // 2 - 1, cv.w // 2 + 1, cv.h // 2 + 2, c)
    return draw


def g_full(cv, c):
    cv.frame(4, 4, cv.w - 4, cv.h - 4, c)
    cv.rect(4, 4, cv.w - 4, 6, c)


def g_restore(cv, c):
    cv.frame(7, 4, cv.w - 4, cv.h - 7, c)
    cv.frame(4, 7, cv.w - 7, cv.h - 4, c)


def g_minimise(cv, c):
    cv.rect(5, cv.h - 6, cv.w - 5, cv.h - 4, c)


def g_close(cv, c):
    cv.line(6, 5, cv.w - 7, cv.h - 6, c, 2)
    cv.line(6, cv.h - 6, cv.w - 7, 5, c, 2)


def g_mini(cv, c):
    cv.frame(5, cv.h - 9, cv.w - 5, cv.h - 4, c)


def g_logo(cv, c):
    cv.disc(cv.w / 2, cv.h / 2, min(cv.w, cv.h) / 2 - 0.5, c, min(cv.w, cv.h) / 2 - 2.5)
    cv.poly([(cv.w * 0.4, cv.h * 0.3), (cv.w * 0.4, cv.h * 0.7), (cv.w * 0.72, cv.h * 0.5)], c)


def g_plus(cv, c):
    cv.rect(cv.w // 2 - 1, 5, cv.w // 2 + 1, cv.h - 5, c)
    cv.rect(cv.w // 2 - 6, cv.h // 2 - 1, cv.w // 2 + 6, cv.h // 2 + 1, c)


def g_minus(cv, c):
    cv.rect(cv.w // 2 - 6, cv.h // 2 - 1, cv.w // 2 + 6, cv.h // 2 + 1, c)


def g_reset(cv, c):
    cv.disc(cv.w / 2, cv.h / 2, 6, c, 4.3)
    cv.rect(cv.w // 2, 2, cv.w // 2 + 4, cv.h // 2, KEY)


def g_check(on):
    def draw(cv, c):
        cv.frame(0, 0, cv.w, cv.h, c)
        if on:
            cv.rect(2, 2, cv.w // 2, cv.h - 2, c)
        else:
            cv.rect(cv.w // 2, 2, cv.w - 2, cv.h - 2, EDGE)
    return draw


def face(w, h, glyph, state, pad=None):
    cv = Canvas(w, h)
    if pad == "disc":
        ring = {"normal": (58, 64, 76), "over": (74, 82, 98), "down": (48, 52, 62), "disable": (50, 52, 58)}[
            {"hover": "over", "pressed": "down"}.get(state, state)]
        cv.disc(w / 2, h / 2, min(w, h) / 2 - 0.5, ring)
    elif pad == "box":
        cv.rect(0, 0, w, h, (58, 64, 76) if state not in ("over", "hover") else (74, 82, 98))
    glyph(cv, GLYPH[state])
    return cv


def main(out):
    os.makedirs(out, exist_ok=True)
    pieces = {}

    def bmp(name, cv):
        pieces[name] = cv

    def buttons(prefix, w, h, glyph, states=("normal", "over", "down", "disable"), pad=None, suffix=".bmp"):
        for s in states:
            bmp(prefix + s + suffix, face(w, h, glyph, s, pad))

    # Title bar (30 high).
    for name, w in (("bg_titlebar_left.bmp", 9), ("bg_titlebar_right.bmp", 9), ("bg_titlebar_center.bmp", 1)):
        cv = Canvas(w, 30)
        cv.vgradient((62, 68, 80), (40, 44, 52))
        if w == 9:
            corner = (0, 0) if "left" in name else (8, 0)
            cv.put(corner[0], 0, KEY)
            cv.put(corner[0], 1, KEY)
            cv.put(corner[0] + (1 if corner[0] == 0 else -1), 0, KEY)
        bmp(name, cv)
    logo = Canvas(86, 16)
    for i, ch in enumerate("ORVALON"):
        x = 2 + i * 12
        logo.frame(x, 3, x + 9, 13, (200, 206, 216)) if ch in "OD" else logo.rect(x, 3, x + 2, 13, (200, 206, 216))
        if ch == "R":
            logo.frame(x, 3, x + 8, 8, (200, 206, 216)); logo.line(x + 3, 8, x + 8, 12, (200, 206, 216))
        if ch == "V":
            logo.rect(x, 3, x + 9, 13, KEY); logo.line(x, 3, x + 4, 12, (200, 206, 216)); logo.line(x + 8, 3, x + 4, 12, (200, 206, 216))
        if ch == "A":
            logo.rect(x, 3, x + 9, 13, KEY); logo.line(x, 12, x + 4, 3, (200, 206, 216)); logo.line(x + 8, 12, x + 4, 3, (200, 206, 216)); logo.rect(x + 2, 9, x + 7, 10, (200, 206, 216))
        if ch == "L":
            logo.rect(x, 11, x + 8, 13, (200, 206, 216))
        if ch == "N":
            logo.rect(x + 7, 3, x + 9, 13, (200, 206, 216)); logo.line(x + 1, 3, x + 7, 12, (200, 206, 216))
    bmp("bg_titlebar_logo.bmp", logo)
    three = ("normal", "over", "down")
    buttons("btn_logo_", 17, 16, g_logo, three)
    buttons("btn_full_", 20, 17, g_full, three)
    buttons("btn_vis_", 20, 17, g_bars, three)
    buttons("btn_max_on_", 19, 17, g_restore, three)
    buttons("btn_max_off_", 19, 17, g_full)
    buttons("btn_change_", 19, 17, g_mini, three)
    buttons("btn_min_", 19, 17, g_minimise, three)
    buttons("btn_close_", 22, 17, g_close, three)

    # Control bar: information area 53 high, controller area below it.
    info_center = Canvas(1, 53, INFO)
    info_center.put(0, 52, EDGE)
    bmp("bg_seekbar_info_center.bmp", info_center)
    for name, w in (("bg_seekbar_info_left.bmp", 9), ("bg_seekbar_info_right.bmp", 9),
                    ("bg_controller_info_left.bmp", 3), ("bg_controller_info_right.bmp", 3)):
        cv = Canvas(w, 53, INFO)
        cv.rect(0, 52, w, 53, EDGE)
        if w == 9:
            x = 0 if "left" in name else 8
            cv.rect(x, 0, x + 1, 53, EDGE)
        bmp(name, cv)
    center = Canvas(1, 120, CONTROL)
    bmp("bg_seekbar_center.bmp", center)
    bmp("bg_btn.bmp", Canvas(1, 30, INFO))
    for name in ("bg_seekbar_left.bmp", "bg_seekbar_right.bmp"):
        # 42 high: the controller area of the 95-pixel bar; its outer bottom corner is see-through.
        cv = Canvas(9, 42, CONTROL)
        x = 0 if "left" in name else 8
        cv.rect(x, 0, x + 1, 42, EDGE)
        cv.put(x, 41, KEY)
        bmp(name, cv)
    grip = Canvas(12, 12)
    for i in range(3):
        for j in range(i + 1):
            grip.rect(9 - 3 * j, 3 + 3 * i, 11 - 3 * j, 5 + 3 * i, EDGE)
    bmp("bg_seekbar_drag.bmp", grip)
    # Seek channel pieces, 3 high.
    for name, c in (("bg_videoslider_left.bmp", (120, 126, 138)), ("bg_videoslider_right.bmp", (70, 76, 88)),
                    ("bg_videoslider_build_right.bmp", (120, 126, 138)), ("bg_videoslider_left_disable.bmp", (70, 76, 88)),
                    ("bg_videoslider_center_enable.bmp", (255, 170, 40)),
                    ("bg_videoslider_center_disable.bmp", (70, 76, 88)),
                    ("bg_videoslider_center_empty.bmp", (58, 62, 72)),
                    ("bg_videoslider_center_Index.bmp", (130, 136, 150))):
        bmp(name, Canvas(1, 3, c))
    thumb = Canvas(16, 8)
    thumb.disc(8, 4, 4, (255, 255, 255))
    thumb.disc(8, 4, 2, (255, 170, 40))
    bmp("bg_videoslider_thumb.bmp", thumb)
    spectrum = Canvas(53, 13, (28, 31, 37))
    spectrum.frame(0, 0, 53, 13, EDGE)
    bmp("spectrum_bg.bmp", spectrum)
    buttons("btn_play_", 36, 35, g_play, pad="disc")
    buttons("btn_pause_", 36, 35, g_pause, pad="disc")
    buttons("btn_stop_", 24, 27, g_stop)
    buttons("btn_rw_", 24, 27, g_previous)
    buttons("btn_ff_", 26, 27, g_next)
    buttons("btn_mute_on_", 8, 7, lambda cv, c: g_speaker(cv, c), three)
    buttons("btn_mute_off_", 8, 7, lambda cv, c: g_speaker(cv, c, True), three)
    bmp("lyric_on.bmp", face(3, 3, g_dot, "over"))
    bmp("lyric_off.bmp", face(3, 3, g_dot, "disable"))
    buttons("btn_open_", 27, 27, g_open, three)
    buttons("btn_playlist_", 27, 27, g_list, three)
    buttons("btn_eq_", 27, 27, g_bars, three)
    buttons("btn_control_", 27, 27, g_gear, three)
    bmp("eq_on_down.bmp", face(11, 10, g_text_eq, "down"))
    bmp("eq_on_over.bmp", face(11, 10, g_text_eq, "over"))
    bmp("eq_on_normal.bmp", face(11, 10, g_text_eq, "normal"))
    bmp("btn_eq_off.bmp", face(17, 10, g_text_eq, "disable"))
    bmp("btn_eq_on.bmp", face(17, 10, g_text_eq, "down"))
    buttons("play_random_", 11, 10, g_random, three)
    buttons("play_order_", 11, 10, g_order, three)
    for kind in ("none", "all", "single"):
        buttons("replay_%s_" % kind, 11, 10, g_repeat(kind), three)
    # Volume trackbar, 59 x 10.
    bmp("bg_volumeslider.bmp", Canvas(59, 10, INFO))
    for name, c in (("bg_volumeslider_left.bmp", (120, 126, 138)), ("bg_volumeslider_right.bmp", (70, 76, 88)),
                    ("bg_volumeslider_center_left.bmp", (255, 170, 40)),
                    ("bg_volumeslider_center_right.bmp", (70, 76, 88))):
        cv = Canvas(1, 10, INFO)
        cv.rect(0, 2, 1, 5, c)
        bmp(name, cv)
    vthumb = Canvas(16, 9)
    vthumb.disc(8, 4.5, 4, (230, 233, 240))
    bmp("bg_volumeslider_thumb.bmp", vthumb)
    # Mini form, 350 x 27.
    mini = Canvas(350, 27)
    mini.vgradient((58, 64, 76), (34, 38, 45))
    mini.frame(0, 0, 350, 27, EDGE)
    mini.rect(64, 5, 158, 22, (28, 31, 37))
    mini.rect(17, 5, 64, 24, (28, 31, 37))
    bmp("mini_skin_BG.bmp", mini)
    states = ("normal", "hover", "pressed")
    buttons("mini_BTN_menu_", 11, 11, g_list, states)
    buttons("mini_BTN_play_", 22, 22, g_play, states, pad="disc")
    buttons("mini_BTN_surcease_", 22, 22, g_pause, states, pad="disc")
    buttons("mini_BTN_stop_", 19, 19, g_stop, states)
    buttons("mini_BTN_previous_", 19, 19, g_previous, states)
    buttons("mini_BTN_next_", 19, 19, g_next, states)
    buttons("mini_BTN_Vol_", 16, 15, g_volume, states)
    buttons("mini_BTN_mute_", 16, 15, g_close, states)
    buttons("mini_BTN_min_", 11, 11, lambda cv, c: cv.rect(2, 8, 9, 10, c), states)
    buttons("mini_BTN_max_", 11, 11, lambda cv, c: cv.frame(2, 2, 9, 9, c), states)
    buttons("mini_BTN_close_", 11, 11, lambda cv, c: (cv.line(2, 2, 8, 8, c), cv.line(2, 8, 8, 2, c)), states)
    pop = Canvas(16, 37, (28, 31, 37))
    pop.rect(7, 2, 9, 35, (120, 126, 138))
    bmp("mini_VolContOn_BG.bmp", pop)
    for name, c in (("mini_Handle_Vol_normal.bmp", (230, 233, 240)), ("mini_Handle_Vol_hover.bmp", (255, 170, 40))):
        h = Canvas(12, 6)
        h.rect(1, 1, 11, 5, c)
        bmp(name, h)
    # Scrollbar of the playlist.
    for name, up, on in (("bg_scroll_arrtop_on.bmp", True, True), ("bg_scroll_arrbottom_on.bmp", False, True),
                         ("bg_scroll_arrtop_off.bmp", True, False), ("bg_scroll_arrbottom_off.bmp", False, False)):
        cv = Canvas(13, 13, INFO)
        c = GLYPH["normal"] if on else GLYPH["disable"]
        cv.poly([(6.5, 4), (10, 9), (3, 9)] if up else [(6.5, 9), (10, 4), (3, 4)], c)
        bmp(name, cv)
    bmp("bg_scroll_center.bmp", Canvas(13, 1, (28, 31, 37)))
    bmp("bg_scroll_thumb_top.bmp", Canvas(9, 2, (120, 126, 138)))
    bmp("bg_scroll_thumb_center.bmp", Canvas(9, 1, (100, 106, 118)))
    bmp("bg_scroll_thumb_bottom.bmp", Canvas(9, 2, (120, 126, 138)))
    grip9 = Canvas(9, 11, (100, 106, 118))
    for y in (3, 5, 7):
        grip9.rect(2, y, 7, y + 1, (160, 166, 178))
    bmp("bg_scroll_thumb.bmp", grip9)
    # Equaliser panel.
    for name, w, h in (("bg_list_top_left.bmp", 9, 23), ("bg_list_top_right.bmp", 9, 23), ("bg_list_top_center.bmp", 1, 23),
                       ("bg_list_bottom_left.bmp", 9, 35), ("bg_list_bottom_center.bmp", 1, 35),
                       ("bg_list_bottom_right.bmp", 9, 35), ("bg_list_left_upside.bmp", 9, 1),
                       ("bg_list_right_upside.bmp", 9, 1), ("bg_list_left_downside.bmp", 9, 53),
                       ("bg_list_right_downside.bmp", 9, 53)):
        cv = Canvas(w, h)
        cv.vgradient((58, 64, 76), (34, 38, 45)) if "top" in name else cv.rect(0, 0, w, h, CONTROL)
        bmp(name, cv)
    title = Canvas(40, 7)
    for i in range(6):
        title.rect(i * 6, 1, i * 6 + 4, 6, GLYPH["normal"])
    bmp("bg_equalizer_title.bmp", title)
    scale = Canvas(29, 89)
    for y in (2, 44, 86):
        scale.rect(20, y, 28, y + 1, (160, 166, 178))
    bmp("bg_eq_image01.bmp", scale)
    bands = Canvas(126, 5)
    for i in range(10):
        bands.rect(2 + 13 * i, 1, 6 + 13 * i, 4, (160, 166, 178))
    bmp("bg_eq_image02.bmp", bands)
    for n in ("03", "04", "05"):
        cv = Canvas(63, 11)
        cv.rect(0, 5, 63, 6, (120, 126, 138))
        bmp("bg_eq_image%s.bmp" % n, cv)
    bmp("bg_left_cap.bmp", Canvas(55, 3, EDGE))
    bmp("bg_left_repeat.bmp", Canvas(55, 1, CONTROL))
    bmp("bg_line.bmp", Canvas(45, 2, EDGE))
    for name, c in (("EQ_VSliderOn_BG.bmp", (255, 170, 40)), ("EQ_VSliderOff_BG.bmp", (70, 76, 88))):
        cv = Canvas(8, 87, (255, 255, 255))
        cv.rect(3, 0, 5, 87, c)
        bmp(name, cv)
    for name, c in (("EQ_HSliderOn_BG.bmp", (255, 170, 40)), ("EQ_HSliderOff_BG.bmp", (70, 76, 88))):
        cv = Canvas(63, 9, (255, 255, 255))
        cv.rect(0, 4, 63, 6, c)
        bmp(name, cv)
    s1 = Canvas(6, 10)
    s1.rect(0, 2, 6, 8, (58, 64, 76))
    bmp("bg_volume_slider1.bmp", s1)
    s2 = Canvas(10, 7)
    s2.rect(2, 0, 8, 7, (58, 64, 76))
    bmp("bg_volume_slider2.bmp", s2)
    for on in (True, False):
        buttons("btn_checkon_" if on else "btn_checkoff_", 31, 10, g_check(on), ("normal", "over", "disable"))
    buttons("btn_list_close_", 22, 17, g_close, three)
    buttons("btn_list_add_", 38, 20, g_plus, three, pad="box")
    buttons("btn_list_del_", 38, 20, g_minus, three, pad="box")
    buttons("btn_list_sort_", 38, 20, g_order, three, pad="box")
    buttons("btn_list_menu_", 38, 20, g_list, three, pad="box")
    # The playlist's selected row, stretched across the row.
    selected = Canvas(1, 21)
    selected.vgradient((84, 112, 168), (52, 76, 124))
    bmp("bg_list_select_row.bmp", selected)
    buttons("btn_eq_save_", 43, 20, g_plus, three, pad="box")
    buttons("btn_eq_delete_", 43, 20, g_minus, three, pad="box")
    buttons("btn_eq_original_", 43, 20, g_reset, three, pad="box")
    # Video view logo frame and logos.
    for name, w, h in (("bg_vlogo_topleft.bmp", 9, 9), ("bg_vlogo_topright.bmp", 9, 9), ("bg_vlogo_bottomleft.bmp", 9, 9),
                       ("bg_vlogo_bottomright.bmp", 9, 9), ("bg_vlogo_topcenter.bmp", 1, 9),
                       ("bg_vlogo_bottomcenter.bmp", 1, 9), ("bg_vlogo_centerleft.bmp", 9, 1),
                       ("bg_vlogo_centerright.bmp", 9, 1), ("body_left_line.bmp", 1, 1), ("body_right_line.bmp", 1, 1)):
        bmp(name, Canvas(w, h, (0, 0, 0)))
    about = Canvas(120, 40, INFO)
    g_logo(about, GLYPH["normal"])
    bmp("bg_about_logo.bmp", about)
    # Options window: the title band, the page menu and its selected row (magenta around the bar).
    option_title = Canvas(487, 30)
    option_title.vgradient((250, 250, 252), (226, 229, 235))
    option_title.rect(0, 29, 487, 30, (190, 194, 204))
    bmp("bg_option_title.bmp", option_title)
    bmp("bg_option_menu.bmp", Canvas(112, 458, (236, 238, 242)))
    selected = Canvas(98, 21)
    selected.rect(0, 0, 98, 21, (58, 64, 76))
    bmp("bg_option_selitem.bmp", selected)

    for name, cv in pieces.items():
        save_bmp(cv, os.path.join(out, name))
    for name, text_colour in (("bg_vlogo.png", (200, 206, 216)), ("bg_alogo.png", (255, 170, 40))):
        cv = Canvas(64, 64)
        g_logo(cv, text_colour)
        save_png(cv, os.path.join(out, name))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
