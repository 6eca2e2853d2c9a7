"""Generates the dialog templates and their id header from dialogs.txt.

Usage: gen_dialogs.py DIALOGS_TXT OUT_RC OUT_IDS_H OUT_TABLE_H

dialogs.txt holds, for every template, a line
    dialog ID SYMBOL WIDTHxHEIGHT gulim|shell STYLE ["caption"] [exstyle=STYLES]
followed by its controls in template order, one per line:
    KIND ID SYMBOL ["text"] [flags]      or      KIND - ["text"] [flags]
Flags: hidden, disabled, footer (bottom button row), multiline, readonly, grow (takes the spare
height), icon=N (icon control), style=A|B (the control's own styles in place of its kind's usual ones),
@x,y,w,h (fixed place instead of the automatic layout).
"""
import shlex
import sys

from rcgen_text import cpp_wide_string, rc_string, unescape, write_if_changed

FONTS = {"gulim": 'FONT 9, "굴림", 400, 0, 0x81', "shell": 'FONT 8, "MS Shell Dlg", 400, 0, 0x1'}
COMMON_CLASSES = {"msctls_trackbar32", "msctls_updown32", "msctls_progress32", "SysListView32", "SysTabControl32"}
PLAIN_KINDS = {"LTEXT", "RTEXT", "EDITTEXT", "COMBOBOX", "LISTBOX", "PUSHBUTTON", "DEFPUSHBUTTON", "AUTOCHECKBOX",
               "AUTORADIOBUTTON", "GROUPBOX", "STATIC", "ICON"}
FLAG_WORDS = {"hidden", "disabled", "footer", "multiline", "readonly", "grow"}
WELL_KNOWN_IDS = {"IDOK": 1, "IDCANCEL": 2}

MARGIN = 7
GAP = 3
COLUMN_GAP = 8
GROUP_TITLE = 11
GROUP_INDENT = 6
FOOTER_HEIGHT = 14


class Control:
    def __init__(self, kind, ident, symbol, text, flags, place, icon, style):
        self.kind, self.ident, self.symbol, self.text = kind, ident, symbol, text
        self.flags, self.place, self.icon, self.style = flags, place, icon, style
        self.rect = None


class Dialog:
    def __init__(self, ident, symbol, width, height, font, style, caption, exstyle):
        self.ident, self.symbol, self.width, self.height = ident, symbol, width, height
        self.font, self.style, self.caption, self.exstyle = font, style, caption, exstyle
        self.controls = []


def parse(path):
    dialogs = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            tokens = shlex.split(line)
            if tokens[0] == "dialog":
                width, height = (int(v) for v in tokens[3].split("x"))
                if tokens[4] not in FONTS:
                    sys.exit(f"{where}: unknown font {tokens[4]}")
                extra = tokens[6:]
                exstyle = next((t[8:].replace("|", " | ") for t in extra if t.startswith("exstyle=")), None)
                captions = [unescape(t) for t in extra if not t.startswith("exstyle=")]
                caption = captions[0] if captions else None
                dialogs.append(
                    Dialog(int(tokens[1]), tokens[2], width, height, tokens[4], int(tokens[5], 16), caption, exstyle))
                continue
            if not dialogs:
                sys.exit(f"{where}: control before the first dialog")
            kind = tokens[0]
            if kind not in PLAIN_KINDS and kind not in COMMON_CLASSES:
                sys.exit(f"{where}: unknown control kind {kind}")
            if tokens[1] == "-":
                ident, symbol, rest = -1, None, tokens[2:]
            else:
                ident, symbol, rest = int(tokens[1]), tokens[2], tokens[3:]
                if symbol in WELL_KNOWN_IDS and WELL_KNOWN_IDS[symbol] != ident:
                    sys.exit(f"{where}: {symbol} must be {WELL_KNOWN_IDS[symbol]}")
            text, flags, place, icon, style = "", set(), None, None, None
            for token in rest:
                if token in FLAG_WORDS:
                    flags.add(token)
                elif token.startswith("@"):
                    place = tuple(int(v) for v in token[1:].split(","))
                elif token.startswith("icon="):
                    icon = token[5:]
                elif token.startswith("style="):
                    style = token[6:].replace("|", " | ")
                else:
                    text = unescape(token)
            dialogs[-1].controls.append(Control(kind, ident, symbol, text, flags, place, icon, style))
    return dialogs


def text_width(text):
    """Rough width in dialog units: Hangul and other wide glyphs twice a Latin one."""
    return sum(8 if ord(c) >= 0x1100 else 4 for c in text)


def natural_height(c):
    if c.kind in ("LTEXT", "RTEXT"):
        return 8
    if c.kind in ("AUTOCHECKBOX", "AUTORADIOBUTTON", "msctls_progress32"):
        return 10
    if c.kind in ("LISTBOX", "SysListView32", "SysTabControl32"):
        return 60
    if c.kind == "EDITTEXT" and "multiline" in c.flags:
        return 40
    if c.kind == "ICON":
        return 20
    return 14


def is_label(c):
    return c.kind in ("LTEXT", "RTEXT") and c.ident == -1


def is_field(c):
    return (c.kind in ("EDITTEXT", "COMBOBOX", "msctls_trackbar32") or
            (c.kind in ("LTEXT", "STATIC") and c.ident != -1)) and "multiline" not in c.flags


def is_packable(c):
    return c.kind in ("PUSHBUTTON", "DEFPUSHBUTTON", "AUTORADIOBUTTON")


def button_width(c):
    return max(50, text_width(c.text) + 12)


def make_rows(controls):
    """Groups the flowing controls into rows; every row is a list of controls."""
    rows = []
    i = 0
    while i < len(controls):
        c = controls[i]
        nxt = controls[i + 1] if i + 1 < len(controls) else None
        if is_label(c) and nxt is not None and is_field(nxt):
            row = [c, nxt]
            i += 2
            if i < len(controls) and nxt.kind == "EDITTEXT" and controls[i].kind == "msctls_updown32":
                row.append(controls[i])
                i += 1
            rows.append(row)
        elif c.kind == "EDITTEXT" and nxt is not None and nxt.kind == "msctls_updown32":
            rows.append([c, nxt])
            i += 2
        elif is_packable(c):
            row = [c]
            i += 1
            while i < len(controls) and is_packable(controls[i]) and controls[i].kind == c.kind and len(row) < 4:
                row.append(controls[i])
                i += 1
            rows.append(row)
        else:
            rows.append([c])
            i += 1
    return rows


def row_height(row):
    return max(natural_height(c) for c in row)


def place_row(row, x, y, width, height):
    """Gives every control of one row its rectangle."""
    if len(row) == 1:
        c = row[0]
        w = width
        if c.kind in ("PUSHBUTTON", "DEFPUSHBUTTON"):
            w = min(width, button_width(c))
        elif c.kind == "ICON":
            w = 20
        c.rect = (x, y, w, height if "grow" in c.flags else natural_height(c))
        return
    if is_packable(row[0]):
        widths = [button_width(c) if row[0].kind != "AUTORADIOBUTTON" else text_width(c.text) + 16 for c in row]
        scale = min(1.0, (width - 4 * (len(row) - 1)) / sum(widths))
        cx = x
        for c, w in zip(row, widths):
            w = int(w * scale)
            c.rect = (cx, y, w, natural_height(c))
            cx += w + 4
        return
    cx = x
    remaining = width
    if is_label(row[0]):
        label_w = min(text_width(row[0].text) + 4, int(width * 0.45))
        row[0].rect = (cx, y + 2 if row_height(row) > 8 else y, label_w, 8)
        cx += label_w + 2
        remaining = width - label_w - 2
        row = row[1:]
    if row[-1].kind == "msctls_updown32":
        edit_w = min(remaining - 11, 40)
        row[0].rect = (cx, y, edit_w, 14)
        row[1].rect = (cx + edit_w, y, 10, 14)
        return
    c = row[0]
    c.rect = (cx, y, remaining, natural_height(c))


def make_sections(rows):
    """Splits the rows into sections, each headed by the group box that opens it."""
    sections = [[None, []]]
    for row in rows:
        if row[0].kind == "GROUPBOX":
            sections.append([row[0], []])
        else:
            sections[-1][1].append(row)
    return [s for s in sections if s[0] is not None or s[1]]


def section_height(section):
    box, rows = section
    inner = sum(row_height(r) + GAP for r in rows)
    return inner + (GROUP_TITLE + 4 if box is not None else 0)


def distribute(sections, column_count, available):
    """Fills columns in order; returns the section lists and whether they fit."""
    columns = [[] for _ in range(column_count)]
    heights = [0] * column_count
    col = 0
    for s in sections:
        h = section_height(s)
        if heights[col] and heights[col] + h > available and col + 1 < column_count:
            col += 1
        columns[col].append(s)
        heights[col] += h + GAP
    return columns, all(h - GAP <= available for h in heights)


def layout(dialog):
    flowing = [c for c in dialog.controls if c.place is None and not is_footer(c)]
    footer = [c for c in dialog.controls if c.place is None and is_footer(c)]
    for c in dialog.controls:
        if c.place is not None:
            c.rect = c.place
    top = MARGIN
    bottom = dialog.height - MARGIN - (FOOTER_HEIGHT + GAP if footer else 0)
    available = bottom - top
    sections = make_sections(make_rows(flowing))
    for count in (1, 2, 3):
        columns, fits = distribute(sections, count, available)
        if fits:
            break
    column_w = (dialog.width - 2 * MARGIN - (len(columns) - 1) * COLUMN_GAP) // len(columns)
    for index, column in enumerate(columns):
        x0 = MARGIN + index * (column_w + COLUMN_GAP)
        slack = available - sum(section_height(s) + GAP for s in column) + GAP
        growing = [r for _, rows in column for r in rows if any("grow" in c.flags for c in r)]
        extra = max(0, slack) // len(growing) if growing else 0
        y = top
        for box, rows in column:
            start = y
            inner_x, inner_w = x0, column_w
            if box is not None:
                y += GROUP_TITLE
                inner_x, inner_w = x0 + GROUP_INDENT, column_w - 2 * GROUP_INDENT
            for row in rows:
                h = row_height(row) + (extra if row in growing else 0)
                place_row(row, inner_x, y, inner_w, h)
                y += h + GAP
            if box is not None:
                y += 4
                box.rect = (x0, start, column_w, y - start - GAP + 2)
            y += GAP
    x = dialog.width - MARGIN - sum(button_width(c) for c in footer) - 4 * (len(footer) - 1)
    for c in footer:
        c.rect = (x, dialog.height - MARGIN - FOOTER_HEIGHT, button_width(c), FOOTER_HEIGHT)
        x += button_width(c) + 4


def is_footer(c):
    return c.kind in ("PUSHBUTTON", "DEFPUSHBUTTON") and (c.ident in (1, 2) or "footer" in c.flags)


def style_suffix(c, base):
    if c.style is not None:
        base = c.style
    parts = [base] if base else []
    if "hidden" in c.flags:
        parts.append("NOT WS_VISIBLE")
    if "disabled" in c.flags:
        parts.append("WS_DISABLED")
    if getattr(c, "starts_group", False):
        parts.append("WS_GROUP")
    return " | ".join(parts)


def control_line(c):
    ident = c.symbol if c.symbol else "IDC_STATIC"
    x, y, w, h = c.rect
    geom = f"{x}, {y}, {w}, {h}"
    text = rc_string(c.text)
    k = c.kind
    if k in ("LTEXT", "RTEXT"):
        base = "SS_LEFT" if k == "LTEXT" else "SS_RIGHT"
        return f"{k} {text}, {ident}, {geom}, {style_suffix(c, base + ' | SS_NOPREFIX' if '&' not in c.text else base)}"
    if k == "EDITTEXT":
        base = ("ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL" if "multiline" in c.flags
                else "ES_AUTOHSCROLL")
        if "readonly" in c.flags:
            base += " | ES_READONLY"
        return f"EDITTEXT {ident}, {geom}, {style_suffix(c, base + ' | WS_BORDER | WS_TABSTOP')}"
    if k == "COMBOBOX":
        return f"COMBOBOX {ident}, {x}, {y}, {w}, 120, {style_suffix(c, 'CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP')}"
    if k == "LISTBOX":
        base = "LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP"
        return f"LISTBOX {ident}, {geom}, {style_suffix(c, base)}"
    if k in ("PUSHBUTTON", "DEFPUSHBUTTON", "AUTOCHECKBOX", "AUTORADIOBUTTON"):
        base = "WS_TABSTOP"
        return f"{k} {text}, {ident}, {geom}, {style_suffix(c, base)}"
    if k == "GROUPBOX":
        return f"GROUPBOX {text}, {ident}, {geom}, {style_suffix(c, '')}".rstrip(", ")
    if k == "STATIC":
        return f'CONTROL {text}, {ident}, "Static", {style_suffix(c, "SS_NOTIFY | SS_SUNKEN")}, {geom}'
    if k == "ICON":
        return f"ICON {c.icon}, {ident}, {x}, {y}, 20, 20, {style_suffix(c, 'SS_ICON')}"
    styles = {
        "msctls_trackbar32": "TBS_BOTH | TBS_NOTICKS | WS_TABSTOP",
        "msctls_updown32": "UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS",
        "msctls_progress32": "WS_BORDER",
        "SysListView32": "LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP",
        "SysTabControl32": "WS_TABSTOP",
    }
    return f'CONTROL {text}, {ident}, "{k}", {style_suffix(c, styles[k])}, {geom}'


def mark_radio_groups(controls):
    """The first radio button of a run opens a group and so does the control after the run."""
    previous_radio = False
    for c in controls:
        radio = c.kind == "AUTORADIOBUTTON"
        c.starts_group = radio != previous_radio
        previous_radio = radio


def dialog_script(d):
    layout(d)
    mark_radio_groups(d.controls)
    lines = [f"{d.symbol} DIALOGEX 0, 0, {d.width}, {d.height}", f"STYLE 0x{d.style:08X}"]
    if d.exstyle:
        lines.append(f"EXSTYLE {d.exstyle}")
    if d.caption is not None:
        lines.append(f"CAPTION {rc_string(d.caption)}")
    lines.append(FONTS[d.font])
    lines.append("BEGIN")
    lines += ["  " + control_line(c) for c in d.controls]
    lines.append("END")
    return "\n".join(lines)


def id_header(dialogs):
    out = ["// Generated from dialogs.txt; edit that file.", "#pragma once", ""]
    defined = {}
    for d in dialogs:
        out.append(f"#define {d.symbol} {d.ident}")
    for d in dialogs:
        body = []
        for c in d.controls:
            if not c.symbol or c.symbol in WELL_KNOWN_IDS:
                continue
            if c.symbol in defined:
                if defined[c.symbol] != c.ident:
                    sys.exit(f"{c.symbol} has two values: {defined[c.symbol]} and {c.ident}")
                continue
            defined[c.symbol] = c.ident
            body.append(f"#define {c.symbol} {c.ident}")
        if body:
            out += ["", f"// {d.symbol}"] + body
    out.append("")
    return "\n".join(out)


WINDOW_CLASSES = {"LTEXT": "Static", "RTEXT": "Static", "STATIC": "Static", "ICON": "Static", "EDITTEXT": "Edit",
                  "COMBOBOX": "ComboBox", "LISTBOX": "ListBox", "PUSHBUTTON": "Button", "DEFPUSHBUTTON": "Button",
                  "AUTOCHECKBOX": "Button", "AUTORADIOBUTTON": "Button", "GROUPBOX": "Button"}


def table_header(dialogs):
    """The templates and their identified controls as C++ data, for code that checks them."""
    out = ["// Generated from dialogs.txt; edit that file.", "#pragma once", "",
           "struct KorDialogControl {", "  int id;", "  const wchar_t* window_class;", "  const wchar_t* text;",
           "  bool visible;", "  bool enabled;", "};", "",
           "struct KorDialogTemplate {", "  int id;", "  const char* symbol;", "  const wchar_t* caption;",
           "  unsigned style;", "  int width;", "  int height;", "  const wchar_t* font;", "  int point_size;",
           "  const KorDialogControl* controls;", "  int control_count;", "};", ""]
    for d in dialogs:
        controls = [c for c in d.controls if c.ident != -1]
        if not controls:
            continue
        out.append(f"inline constexpr KorDialogControl kKorControls_{d.ident}[] = {{")
        for c in controls:
            cls = WINDOW_CLASSES.get(c.kind, c.kind)
            text = "" if c.kind in ("EDITTEXT", "COMBOBOX", "LISTBOX", "ICON") or c.kind in COMMON_CLASSES else c.text
            out.append(f'    {{{c.ident}, L"{cls}", {cpp_wide_string(text)}, {str("hidden" not in c.flags).lower()}, '
                       f'{str("disabled" not in c.flags).lower()}}},')
        out += ["};", ""]
    out.append("inline constexpr KorDialogTemplate kKorDialogs[] = {")
    for d in dialogs:
        has = any(c.ident != -1 for c in d.controls)
        caption = cpp_wide_string(d.caption) if d.caption is not None else "nullptr"
        face, size = ("굴림", 9) if d.font == "gulim" else ("MS Shell Dlg", 8)
        controls = f"kKorControls_{d.ident}, {sum(1 for c in d.controls if c.ident != -1)}" if has else "nullptr, 0"
        out.append(f'    {{{d.ident}, "{d.symbol}", {caption}, 0x{d.style:08X}u, {d.width}, {d.height}, '
                   f'{cpp_wide_string(face)}, {size}, {controls}}},')
    out += ["};", ""]
    return "\n".join(out)


def check_unique_ids(dialogs):
    for d in dialogs:
        seen = {}
        for c in d.controls:
            if c.ident == -1:
                continue
            if c.ident in seen:
                sys.exit(f"{d.symbol}: control id {c.ident} used twice")
            seen[c.ident] = c


def main():
    source, out_rc, out_ids, out_table = sys.argv[1:5]
    dialogs = parse(source)
    check_unique_ids(dialogs)
    if len({d.ident for d in dialogs}) != len(dialogs):
        sys.exit("duplicate dialog id")
    rc = ["// Generated from dialogs.txt; edit that file.", "#pragma code_page(65001)", "",
          "LANGUAGE LANG_KOREAN, SUBLANG_KOREAN", ""]
    rc += [dialog_script(d) + "\n" for d in dialogs]
    write_if_changed(out_rc, "\n".join(rc))
    write_if_changed(out_ids, id_header(dialogs))
    write_if_changed(out_table, table_header(dialogs))


if __name__ == "__main__":
    main()
