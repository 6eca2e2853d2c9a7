"""Text escaping shared by the resource generators."""


def unescape(text):
    """Turns the data files' escapes (\\n, \\r, \\t, \\\\) into characters."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            mapped = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(nxt)
            if mapped is not None:
                out.append(mapped)
                i += 2
                continue
        out.append(c)
        i += 1
    return "".join(out)


def rc_string(text):
    """A resource-script string literal (windres escapes, doubled quotes)."""
    body = (text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))
    return '"' + body + '"'


def cpp_wide_string(text):
    """A C++ wide string literal; non-ASCII stays UTF-8 in the source."""
    body = (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))
    return 'L"' + body + '"'


def write_if_changed(path, content):
    """Leaves an unchanged output alone so that nothing rebuilds needlessly."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)
