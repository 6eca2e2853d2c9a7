"""Generates the string table script and its C++ headers from strings.tsv.

Usage: gen_strings.py STRINGS_TSV OUT_RC OUT_IDS_H OUT_TABLE_H
"""
import sys

from rcgen_text import cpp_wide_string, rc_string, unescape, write_if_changed


def read_strings(path):
    entries = []
    seen_ids, seen_symbols = set(), set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3:
                sys.exit(f"{path}:{number}: expected id, symbol and text separated by tabs")
            ident, symbol, text = fields
            ident = int(ident)
            if not 0 < ident < 65536:
                sys.exit(f"{path}:{number}: string id {ident} out of range")
            if ident in seen_ids or symbol in seen_symbols:
                sys.exit(f"{path}:{number}: duplicate id or symbol")
            seen_ids.add(ident)
            seen_symbols.add(symbol)
            entries.append((ident, symbol, unescape(text)))
    return entries


def main():
    tsv, out_rc, out_ids, out_table = sys.argv[1:5]
    entries = read_strings(tsv)
    ordered = sorted(entries)

    rc = ["// Generated from strings.tsv; edit that file.", "#pragma code_page(65001)", "",
          "LANGUAGE LANG_KOREAN, SUBLANG_KOREAN", "STRINGTABLE", "BEGIN"]
    rc += [f"  {ident} {rc_string(text)}" for ident, _, text in ordered]
    rc += ["END", ""]
    write_if_changed(out_rc, "\n".join(rc))

    ids = ["// Generated from strings.tsv; edit that file.", "#pragma once", ""]
    ids += [f"#define {symbol} {ident}" for ident, symbol, _ in entries]
    ids.append("")
    write_if_changed(out_ids, "\n".join(ids))

    table = ["// Generated from strings.tsv; edit that file.", "#pragma once", "",
             "// Every string of the Korean resource library with the text it carries.",
             "struct KorStringEntry {", "  unsigned id;", "  const char* symbol;", "  const wchar_t* text;", "};", "",
             "inline constexpr KorStringEntry kKorStrings[] = {"]
    table += [f'    {{{ident}, "{symbol}", {cpp_wide_string(text)}}},' for ident, symbol, text in ordered]
    table += ["};", ""]
    write_if_changed(out_table, "\n".join(table))


if __name__ == "__main__":
    main()
