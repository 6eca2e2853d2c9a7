#!/usr/bin/env python3
"""Sets demuxbench.exe's pin lines for one file beside ffprobe's packets of it.

  demuxsweep_compare.py NAME OURS.txt FFPROBE.json

Pins and streams pair by kind (video, audio, subtitle) in order. A stream matches
when packets and bytes are equal and the first and last start times (ffprobe's
less the file's start time) agree within 1 ms, or when it differs only in the
ways a container is known to: ADTS headers stripped, Vorbis headers delivered
as samples, H.264 in MPEG streams repacked into access units. Prints a line a
stream; exits 1 on an unexpected difference or a refused file."""
import json
import re
import sys

TOLERANCE = 10000  # 1 ms in 100 ns units


def kind_of_major(major):
    if "SUBPICTURE" in major:
        return "subtitle"
    for word, kind in (("Video", "video"), ("Audio", "audio")):
        if word in major:
            return kind
    return "subtitle"


def our_pins(path):
    pins = []
    text = open(path, encoding="utf-8", errors="replace").read()
    for line in text.splitlines():
        m = re.match(r"pin (\d+): major=(\S+) subtype=(\S+) samples=(\d+) bytes=(\d+) first=(\S+) last=(\S+)", line)
        if m:
            first = None if m[6] == "none" else int(m[6])
            last = None if m[7] == "none" else int(m[7])
            pins.append(dict(kind=kind_of_major(m[2]), subtype=m[3], count=int(m[4]), bytes=int(m[5]),
                             first=first, last=last))
        elif re.match(r"pin \d+: not connected", line):
            pins.append(dict(kind="none", subtype="not connected"))
    rebase([p for p in pins if p["kind"] != "none"])
    return pins, text


def rebase(tracks):
    """Times from the earliest start of the file: each side has its own origin."""
    firsts = [t["first"] for t in tracks if t.get("first") is not None]
    origin = min(firsts) if firsts else 0
    for t in tracks:
        for key in ("first", "last", "top"):
            if t.get(key) is not None:
                t[key] -= origin


def ffprobe_streams(path):
    data = json.load(open(path))
    streams = []
    for s in data.get("streams", []):
        num, den = (int(x) for x in s["time_base"].split("/"))
        packets = [p for p in data.get("packets", []) if p["stream_index"] == s["index"]]
        def ticks(p):
            t = p.get("pts", p.get("dts"))
            return None if t is None else round(t * 10**7 * num / den)
        times = [t for t in map(ticks, packets) if t is not None]
        streams.append(dict(kind={"video": "video", "audio": "audio"}.get(s["codec_type"], "subtitle"),
                            codec=s.get("codec_name", "?"), count=len(packets),
                            bytes=sum(int(p["size"]) for p in packets), sizes=[int(p["size"]) for p in packets],
                            first=times[0] if times else None, last=times[-1] if times else None,
                            top=max(times) if times else None, extradata=int(s.get("extradata_size", 0) or 0),
                            adts=s.get("codec_name") == "aac" and s.get("codec_tag_string") in ("[15][0][0][0]", "")))
    rebase(streams)
    return streams


def near(a, b):
    return a is not None and b is not None and abs(a - b) <= TOLERANCE


def judge(name, ours, ff):
    if ours["kind"] == "none":
        return "NOT CONNECTED"
    notes = []
    count, size = ff["count"], ff["bytes"]
    container = name.rsplit(".", 1)[-1]
    if ff["codec"] == "aac" and container in ("ts", "mpg", "vob") and ours["count"] == count:
        if ours["bytes"] in (size - 7 * count, size - 9 * count):
            size, notes = ours["bytes"], notes + ["ADTS headers stripped"]
    if ff["codec"] == "vorbis" and ours["count"] == count + 3:
        count, size, notes = count + 3, ours["bytes"], notes + ["Vorbis headers as samples"]
    if ff["codec"] == "h264" and container in ("ts", "mpg", "vob") and ours["count"] != count:
        count, size, notes = ours["count"], ours["bytes"], notes + ["repacked into access units"]
    problems = []
    if ours["count"] != count:
        problems.append("packets %d != %d" % (ours["count"], count))
    if ours["bytes"] != size:
        problems.append("bytes %d != %d" % (ours["bytes"], size))
    if not near(ours["first"], ff["first"]):
        problems.append("first %s != %s" % (ours["first"], ff["first"]))
    if not (near(ours["last"], ff["last"]) or near(ours["last"], ff["top"])):
        problems.append("last %s != %s (top %s)" % (ours["last"], ff["last"], ff["top"]))
    return ("DIFFERS: " + ", ".join(problems)) if problems else ("ok" + (" (" + "; ".join(notes) + ")" if notes else ""))


def main():
    name, ours_path, ff_path = sys.argv[1:4]
    pins, text = our_pins(ours_path)
    streams = ffprobe_streams(ff_path)
    if not pins:
        why = re.search(r"(cannot open.*|demuxbench: .*)", text)
        print("%-28s REFUSED: %s" % (name, why[0] if why else text.strip().splitlines()[-1:]))
        return 1
    bad = 0
    by_kind = {}
    for p in pins:
        by_kind.setdefault(p["kind"], []).append(p)
    taken = {}
    for i, ff in enumerate(streams):
        index = taken.get(ff["kind"], 0)
        taken[ff["kind"]] = index + 1
        candidates = by_kind.get(ff["kind"], [])
        ours = candidates[index] if index < len(candidates) else None
        if ours is None:
            verdict = "MISSING (no pin)"
            bad = 1
        else:
            verdict = judge(name, ours, ff)
            bad |= not verdict.startswith("ok")
        print("%-28s #%d %-9s ff %5d pk %8d B %9s..%-9s | ours %5s pk %8s B %9s..%-9s %s | %s" % (
            name, i, ff["codec"], ff["count"], ff["bytes"], ff["first"], ff["last"],
            ours and ours.get("count"), ours and ours.get("bytes"), ours and ours.get("first"),
            ours and ours.get("last"), ours and ours["subtype"], verdict))
    for kind, candidates in by_kind.items():
        if len(candidates) > taken.get(kind, 0) and kind != "none":
            print("%-28s extra %s pins: %d" % (name, kind, len(candidates) - taken.get(kind, 0)))
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
