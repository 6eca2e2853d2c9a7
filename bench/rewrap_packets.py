#!/usr/bin/env python3
"""Copies the packets of a file that ffmpeg reads into a DSM file (every
stream) or an early-version NUT file (the video stream), for demuxbench.sh:
no tool writes those containers, and with the same packets ffmpeg's stream
copy of the source is the measure to compare with.

    rewrap_packets.py dsm|nut SOURCE OUTPUT
"""
import json
import struct
import subprocess
import sys
import uuid


def probe(source, entries, section):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", f"{section}={entries}", "-of", "json", source],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)[section + "s"]


def packets(source):
    for p in probe(source, "stream_index,pts_time,duration_time,size,pos,flags", "packet"):
        duration = p.get("duration_time", "0")
        yield (p["stream_index"], float(p["pts_time"]), float(duration) if duration != "N/A" else 0.0, int(p["size"]),
               int(p["pos"]), "K" in p["flags"])


def number(value, count):
    return value.to_bytes(count, "big")


def count_bytes(value):
    return (value.bit_length() + 7) // 8


def dsm_packet(kind, payload):
    length_bytes = max(1, count_bytes(len(payload)))
    return b"DSMS" + bytes([kind << 3 | (length_bytes - 1)]) + number(len(payload), length_bytes) + payload


def guid(text):
    return uuid.UUID(text).bytes_le


def fourcc_guid(code):
    return struct.pack("<I", code) + guid("00000000-0000-0010-8000-00AA00389B71")[4:]


MEDIATYPE_VIDEO = guid("73646976-0000-0010-8000-00AA00389B71")
MEDIATYPE_AUDIO = guid("73647561-0000-0010-8000-00AA00389B71")
FORMAT_VIDEOINFO = guid("05589F80-C356-11CE-BF01-00AA0055595A")
FORMAT_WAVEFORMATEX = guid("05589F81-C356-11CE-BF01-00AA0055595A")


def write_dsm(source, streams, out):
    out.write(dsm_packet(0, b"\x01TITLrewrapped\x00"))
    for index, (kind, codec, width, height, rate, channels) in enumerate(streams):
        if kind == "video":
            tag = struct.unpack("<I", (codec.upper() + "    ")[:4].encode())[0]
            block = struct.pack("<4i4iIIq", 0, 0, width, height, 0, 0, width, height, 0, 0, 400000)
            block += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, tag, 0, 0, 0, 0, 0)
            payload = bytes([index]) + MEDIATYPE_VIDEO + fourcc_guid(tag) + number(1, 4) + FORMAT_VIDEOINFO + block
        else:
            block = struct.pack("<HHIIHHH", 0x55, channels, rate, 24000, 1, 0, 0)
            payload = bytes([index]) + MEDIATYPE_AUDIO + fourcc_guid(0x55) + number(0x80000001, 4) + \
                FORMAT_WAVEFORMATEX + block
        out.write(dsm_packet(2, payload))
    sync_points = []
    # A sync point starts where the packets after the video frame before it begin, so that a play
    # from there loses none of the other streams' packets.
    run_start = out.tell()
    with open(source, "rb") as data:
        for index, pts, duration, size, pos, key in packets(source):
            data.seek(pos)
            start, length = max(0, int(pts * 1e7)), int(duration * 1e7)
            t, d = count_bytes(start), count_bytes(length)
            video = streams[index][0] == "video"
            if key and video:
                sync_points.append((start, run_start))
            header = bytes([index, (0x80 if key else 0) | t << 3 | d]) + number(start, t) + number(length, d)
            out.write(dsm_packet(4, header + data.read(size)))
            if video:
                run_start = out.tell()
    entries, last_time, last_pos = b"", 0, 0
    for start, position in sync_points:
        dt, dp = start - last_time, position - last_pos
        entries += bytes([count_bytes(dt) << 4 | count_bytes(dp) << 1]) + number(dt, count_bytes(dt)) + \
            number(dp, count_bytes(dp))
        last_time, last_pos = start, position
    out.write(dsm_packet(5, entries))


def vlc(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(groups)


def pointers(size):
    n = 1
    while len(vlc(n + 1 + size)) != n:
        n += 1
    return vlc(n + 1 + size) + vlc(0)


def nut_packet(code, payload):
    return struct.pack(">Q", code) + pointers(len(payload) + 4) + payload + b"\0\0\0\0"


def write_nut(source, streams, out):
    video = next(i for i, s in enumerate(streams) if s[0] == "video")
    _, codec, width, height, _, _ = streams[video]
    out.write(nut_packet(0xF9526A624E55544D, vlc(0) + vlc(0)))
    fourcc = (codec.upper() + "    ")[:4].encode()
    stream = vlc(0) + vlc(0) + vlc(4) + fourcc + vlc(0) + vlc(0) + vlc(1) + vlc(25) + vlc(7) + vlc(0) + b"\x80" + \
        vlc(0) + b"".join(vlc(v) for v in (width, height, 1, 1, 0))
    out.write(nut_packet(0xD667773F4E555453, stream))
    high = -1
    with open(source, "rb") as data:
        frame = 0
        for index, pts, duration, size, pos, key in packets(source):
            if index != video:
                continue
            data.seek(pos)
            stamp = int(round(pts * 25))
            body = vlc(0)
            flags = 1 << 1
            if stamp >> 7 != high:
                high = stamp >> 7
                body += vlc(high)
                flags |= 0x08
            low = stamp - (high << 7)
            body += vlc(2 * low - 1 if low > 0 else -2 * low) + data.read(size)
            if key:
                out.write(struct.pack(">Q", 0xCB8630874E55544B))
            out.write(bytes([flags]) + pointers(len(body)) + body)
            frame += 1


def main():
    kind, source, output = sys.argv[1:4]
    streams = []
    for st in probe(source, "codec_type,codec_tag_string,width,height,sample_rate,channels", "stream"):
        tag = st.get("codec_tag_string", "")
        streams.append((st["codec_type"], tag if tag and "[" not in tag else "FMP4", st.get("width", 0),
                        st.get("height", 0), int(st.get("sample_rate", 0)), st.get("channels", 0)))
    with open(output, "wb") as out:
        (write_dsm if kind == "dsm" else write_nut)(source, streams, out)


if __name__ == "__main__":
    main()
