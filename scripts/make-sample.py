#!/usr/bin/env python3
"""Writes a small sample AVI (10 s of RGB24 colour bars that move, with a PCM tone) for scripts/run, and beside it
a subtitle file of the same name (.srt, UTF-8) with a Korean line and an ASCII line."""
import math
import struct
import sys

W, H, FPS, SECONDS, RATE = 160, 120, 10, 10, 22050


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def lst(kind, *parts):
    body = kind + b"".join(parts)
    return b"LIST" + struct.pack("<I", len(body)) + body


def frame(n):
    bars = [(255, 255, 255), (0, 255, 255), (255, 255, 0), (0, 255, 0), (255, 0, 255), (0, 0, 255), (255, 0, 0)]
    row = bytearray()
    for x in range(W):
        r, g, b = bars[((x + n * 4) * len(bars) // W) % len(bars)]
        row += bytes((b, g, r))
    return bytes(row) * H


def main(path):
    frames = FPS * SECONDS
    samples_per_frame = RATE // FPS
    vsize = W * H * 3
    avih = struct.pack("<IIIIIIIIII4I", 1000000 // FPS, vsize * FPS, 0, 0x10, frames, 0, 2, vsize, W, H, 0, 0, 0, 0)
    vstrh = b"vids" + b"DIB " + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, FPS, 0, frames, vsize, 0xFFFFFFFF, 0, 0, 0, W, H)
    vstrf = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, vsize, 0, 0, 0, 0)
    astrh = b"auds" + b"\0\0\0\0" + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, RATE, 0, frames * samples_per_frame,
                                                  RATE, 0xFFFFFFFF, 2, 0, 0, 0, 0)
    astrf = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    hdrl = lst(b"hdrl", chunk(b"avih", avih),
               lst(b"strl", chunk(b"strh", vstrh), chunk(b"strf", vstrf)),
               lst(b"strl", chunk(b"strh", astrh), chunk(b"strf", astrf)))
    movi_parts, index, offset = [], [], 4
    for n in range(frames):
        v = chunk(b"00db", frame(n))
        index.append(struct.pack("<4sIII", b"00db", 0x10, offset, vsize))
        movi_parts.append(v)
        offset += len(v)
        pcm = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * (n * samples_per_frame + i) / RATE)))
                       for i in range(samples_per_frame))
        a = chunk(b"01wb", pcm)
        index.append(struct.pack("<4sIII", b"01wb", 0x10, offset, len(pcm)))
        movi_parts.append(a)
        offset += len(a)
    movi = lst(b"movi", *movi_parts)
    body = b"AVI " + hdrl + movi + chunk(b"idx1", b"".join(index))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


SUBTITLES = [
    ("00:00:00,000", "00:00:04,000", "안녕하세요, 오르발론 플레이어입니다"),
    ("00:00:04,000", "00:00:08,000", "Subtitles beside the sample"),
]


def write_subtitles(media_path):
    base = media_path.rsplit(".", 1)[0] if "." in media_path.rsplit("/", 1)[-1] else media_path
    cues = "".join(f"{n}\r\n{a} --> {b}\r\n{text}\r\n\r\n" for n, (a, b, text) in enumerate(SUBTITLES, 1))
    with open(base + ".srt", "w", encoding="utf-8-sig", newline="") as f:
        f.write(cues)


if __name__ == "__main__":
    main(sys.argv[1])
    write_subtitles(sys.argv[1])
