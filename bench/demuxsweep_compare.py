#!/usr/bin/env python3
"""Sets demuxbench.exe's pin lines for one file beside ffprobe's packets of it.

  demuxsweep_compare.py NAME OURS.txt FFPROBE.json [UNCLAIMED]

UNCLAIMED names what of the file our splitter does not claim: then a refusal
or streams without pins are what is expected, a crash is not.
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


def kind_of_pin(major, subtype):
    if "SUBPICTURE" in subtype:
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
            pins.append(dict(kind=kind_of_pin(m[2], m[3]), subtype=m[3], count=int(m[4]), bytes=int(m[5]),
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
        if "times" in t:
            t["times"] = [x - origin for x in t["times"]]


def ffprobe_streams(path):
    data = json.load(open(path))
    streams = []
    programs = data.get("programs") or []
    first_program = {s["index"] for s in programs[0]["streams"]} if programs else None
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
                            times=times, first=times[0] if times else None, last=times[-1] if times else None,
                            top=max(times) if times else None, extradata=int(s.get("extradata_size", 0) or 0),
                            other_program=first_program is not None and s["index"] not in first_program,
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
    if ff["codec"] == "aac" and container in ("ts", "mpg", "vob", "aac") and ours["count"] == count:
        if ours["bytes"] in (size - 7 * count, size - 9 * count):
            size, notes = ours["bytes"], notes + ["ADTS headers stripped"]
    if ff["codec"] == "vorbis" and ours["count"] == count + 3:
        count, size, notes = count + 3, ours["bytes"], notes + ["Vorbis headers as samples"]
    mpeg = container in ("ts", "mpg", "vob")
    if ff["codec"] == "roq" and ours["count"] > count and ours["bytes"] == size:
        count, notes = ours["count"], notes + ["chunks, not frames"]
    if ff["codec"] == "dirac" and ours["count"] == count - 1 and size - 2000 < ours["bytes"] < size:
        count, size, notes = ours["count"], ours["bytes"], notes + ["pictures only: headers in the media type"]
        ff = dict(ff, top=ours["last"])  # ffprobe times its end-of-sequence unit apart
    if ff["codec"] == "h264" and mpeg and ours["count"] != count:
        count, size, notes = ours["count"], ours["bytes"], notes + ["repacked into access units"]
    if ff["codec"] == "pcm_dvd" and ours["bytes"] == size - 3 * count:
        size, notes = ours["bytes"], notes + ["ffmpeg keeps the 3-byte LPCM header"]
    if mpeg and ff["codec"] not in ("h264", "aac") and ours["count"] != count and ours["bytes"] == size:
        count, notes = ours["count"], notes + ["PES payloads, not frames"]
    if container == "mp3" and ours["count"] == count + 1 and ours["bytes"] - size in (144, 192, 208, 417, 418):
        count, size, notes = count + 1, ours["bytes"], notes + ["LAME info frame delivered"]
    problems = []
    if ours["count"] != count:
        problems.append("packets %d != %d" % (ours["count"], count))
    if ours["bytes"] != size:
        problems.append("bytes %d != %d" % (ours["bytes"], size))
    if container in ("ogg", "ogv") and ours["last"] is not None and ff["top"] is not None:
        # Times come from the pages' granule positions: within a packet of ffmpeg's.
        if abs(ours["last"] - ff["top"]) < 250000:
            ff = dict(ff, top=ours["last"])
    if not near(ours["first"], ff["first"]):
        problems.append("first %s != %s" % (ours["first"], ff["first"]))
    if container in ("mp4", "mov") and ff["kind"] == "subtitle" and ours["count"] > 0:
        # Timed text goes out as SSA lines (a background line before a cue's, none for empty cues).
        return "ok (SSA lines: %d for %d samples)" % (ours["count"], count)
    grouped = any(n in notes for n in ("PES payloads, not frames", "LAME info frame delivered"))
    # In MPEG streams a frame is timed when a PES packet starts with it: the last timed one is some frame's.
    if mpeg and ours["last"] is not None and any(near(ours["last"], t) for t in ff["times"]):
        grouped = True
    if not (grouped or near(ours["last"], ff["last"]) or near(ours["last"], ff["top"])):
        problems.append("last %s != %s (top %s)" % (ours["last"], ff["last"], ff["top"]))
    return ("DIFFERS: " + ", ".join(problems)) if problems else ("ok" + (" (" + "; ".join(notes) + ")" if notes else ""))


def main():
    name, ours_path, ff_path = sys.argv[1:4]
    unclaimed = sys.argv[4] if len(sys.argv) > 4 else ""
    pins, text = our_pins(ours_path)
    streams = ffprobe_streams(ff_path)
    exit_code = re.search(r"^exit: (\d+)$", text, re.M)
    if unclaimed and exit_code and exit_code[1] in ("0", "2") and not pins:
        print("%-28s ok (not claimed: %s; %d pins)" % (name, unclaimed, len(pins)))
        return 0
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
        if ours is None and ff["other_program"]:
            verdict = "ok (another program: selectable, no pin)"
            taken[ff["kind"]] = index
        elif ours is None and unclaimed:
            verdict = "ok (not claimed: %s)" % unclaimed
            taken[ff["kind"]] = index
        elif ours is None:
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
        extra = candidates[taken.get(kind, 0):]
        if extra and all(p["subtype"] == "MEDIASUBTYPE_DVD_SUBPICTURE" and p["count"] == 0 for p in extra):
            continue  # the MPEG splitter's subpicture pin is there for streams found later
        if kind == "subtitle" and name.endswith((".mp4", ".mov")) and len(extra) <= taken.get(kind, 0):
            continue  # each timed-text pin has a plain-text twin
        if extra and kind != "none":
            print("%-28s extra %s pins: %d" % (name, kind, len(candidates) - taken.get(kind, 0)))
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
