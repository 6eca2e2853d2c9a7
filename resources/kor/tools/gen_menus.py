"""Generates the menu resources, their id header and a C++ table from menus.txt.

Usage: gen_menus.py MENUS_TXT OUT_RC OUT_IDS_H OUT_TABLE_H
"""
import shlex
import sys

from rcgen_text import cpp_wide_string, rc_string, unescape, write_if_changed


class Node:
    def __init__(self, kind, label="", command=0, symbol=None, shortcut=""):
        self.kind, self.label, self.command, self.symbol, self.shortcut = kind, label, command, symbol, shortcut
        self.children = []


def parse(path):
    menus = []
    stack = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            if not raw.strip() or raw.lstrip().startswith("#"):
                continue
            where = f"{path}:{number}"
            indent = len(raw) - len(raw.lstrip(" "))
            if indent % 2:
                sys.exit(f"{where}: indentation must be a multiple of two blanks")
            level = indent // 2
            tokens = shlex.split(raw)
            if tokens[0] == "menu":
                if level:
                    sys.exit(f"{where}: a menu starts at the left margin")
                node = Node("menu", command=int(tokens[1]), symbol=tokens[2])
                menus.append(node)
                stack = [node]
                continue
            if not stack or level > len(stack) or level == 0:
                sys.exit(f"{where}: item outside a menu or pop-up")
            del stack[level:]
            parent = stack[level - 1]
            if parent.kind not in ("menu", "popup"):
                sys.exit(f"{where}: only pop-ups hold items")
            if tokens[0] == "popup":
                node = Node("popup", label=unescape(tokens[1]))
            elif tokens[0] == "item":
                shortcut = unescape(tokens[4]) if len(tokens) > 4 else ""
                node = Node("item", unescape(tokens[3]), int(tokens[1]), tokens[2], shortcut)
            elif tokens[0] == "separator":
                node = Node("separator")
            else:
                sys.exit(f"{where}: unknown entry {tokens[0]}")
            parent.children.append(node)
            stack.append(node)
    return menus


def blank_width(text):
    """Width in blanks of the menu font: a Hangul syllable is about three, other glyphs about one and a half."""
    return sum(3 if ord(c) >= 0x1100 else 1.5 for c in text)


def item_text(item, column):
    if not item.shortcut:
        return item.label
    blanks = max(2, round(column - blank_width(item.label)))
    return item.label + " " * blanks + item.shortcut


def shortcut_column(popup):
    labels = [c.label for c in popup.children if c.kind == "item" and c.shortcut]
    return max((blank_width(label) for label in labels), default=0) + 4


def menu_lines(node, depth):
    pad = "  " * depth
    lines = []
    column = shortcut_column(node)
    for child in node.children:
        if child.kind == "separator":
            lines.append(f"{pad}MENUITEM SEPARATOR")
        elif child.kind == "item":
            lines.append(f"{pad}MENUITEM {rc_string(item_text(child, column))}, {child.symbol}")
        else:
            lines.append(f"{pad}POPUP {rc_string(child.label)}")
            lines.append(f"{pad}BEGIN")
            lines += menu_lines(child, depth + 1)
            lines.append(f"{pad}END")
    return lines


def table_rows(node, path, rows, menu_id, column=None):
    column = shortcut_column(node)
    for position, child in enumerate(node.children):
        kind = {"separator": 0, "item": 1, "popup": 2}[child.kind]
        text = item_text(child, column) if child.kind == "item" else child.label
        rows.append((menu_id, path, position, kind, child.command, child.label, child.shortcut, text))
        if child.kind == "popup":
            table_rows(child, path + [position], rows, menu_id)


def main():
    source, out_rc, out_ids, out_table = sys.argv[1:5]
    menus = parse(source)
    rc = ["// Generated from menus.txt; edit that file.", "#pragma code_page(65001)", "",
          "LANGUAGE LANG_KOREAN, SUBLANG_KOREAN", ""]
    for menu in menus:
        rc += [f"{menu.symbol} MENU", "BEGIN"] + menu_lines(menu, 1) + ["END", ""]
    write_if_changed(out_rc, "\n".join(rc))

    ids = ["// Generated from menus.txt; edit that file.", "#pragma once", ""]
    ids += [f"#define {m.symbol} {m.command}" for m in menus]
    defined = {}

    def collect(node):
        for child in node.children:
            if child.kind == "item":
                if child.symbol in defined and defined[child.symbol] != child.command:
                    sys.exit(f"{child.symbol} has two values")
                owner = [s for s, v in defined.items() if v == child.command and s != child.symbol]
                if owner:
                    sys.exit(f"command {child.command} has two names: {owner[0]} and {child.symbol}")
                if child.symbol not in defined:
                    defined[child.symbol] = child.command
                    ids.append(f"#define {child.symbol} {child.command}")
            collect(child)

    for m in menus:
        ids += ["", f"// Commands of {m.symbol}"]
        collect(m)
    ids.append("")
    write_if_changed(out_ids, "\n".join(ids))

    rows = []
    for m in menus:
        table_rows(m, [], rows, m.command)
    table = ["// Generated from menus.txt; edit that file.", "#pragma once", "",
             "// One entry of a menu: where it stands (the positions of its pop-ups from the top, then its own),",
             "// what it is (0 separator, 1 command, 2 pop-up), its command id and its texts.",
             "struct KorMenuEntry {", "  int menu_id;", "  int depth;", "  int path[4];", "  int kind;",
             "  int command;", "  const wchar_t* label;", "  const wchar_t* shortcut;", "  const wchar_t* text;", "};",
             "", "inline constexpr KorMenuEntry kKorMenuEntries[] = {"]
    for menu_id, path, position, kind, command, label, shortcut, text in rows:
        full = path + [position]
        if len(full) > 4:
            sys.exit("menus nest at most four levels")
        cells = ", ".join(str(v) for v in full + [0] * (4 - len(full)))
        table.append(f"    {{{menu_id}, {len(full)}, {{{cells}}}, {kind}, {command}, {cpp_wide_string(label)}, "
                     f"{cpp_wide_string(shortcut)}, {cpp_wide_string(text)}}},")
    table += ["};", ""]
    write_if_changed(out_table, "\n".join(table))


if __name__ == "__main__":
    main()
