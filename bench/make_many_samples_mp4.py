#!/usr/bin/env python3
"""Writes an MP4 of one picture track with COUNT tiny samples (16 bytes each,
100 a chunk, a sync sample every 100), for timing how long opening takes.

    make_many_samples_mp4.py OUTPUT COUNT
"""
import struct
import sys


def box(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def full(kind, payload):
    return box(kind, b"\0\0\0\0" + payload)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    per_chunk = 100
    chunks = (count + per_chunk - 1) // per_chunk
    ftyp = box(b"ftyp", b"isom\0\0\0\0isom")
    mdat = box(b"mdat", bytes(16 * count))
    base = len(ftyp) + 8
    entry = box(b"SVQ3", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", 64, 48) + bytes(50))
    stbl = b"".join([
        full(b"stsd", struct.pack(">I", 1) + entry),
        full(b"stts", struct.pack(">III", 1, count, 1)),
        full(b"stsc", struct.pack(">IIII", 1, 1, per_chunk, 1)),
        full(b"stsz", struct.pack(">II", 0, count) + struct.pack(">%dI" % count, *([16] * count))),
        full(b"stco", struct.pack(">I", chunks) + b"".join(
            struct.pack(">I", base + 16 * per_chunk * i) for i in range(chunks))),
        full(b"stss", struct.pack(">I", chunks) + b"".join(
            struct.pack(">I", 1 + per_chunk * i) for i in range(chunks))),
    ])
    tkhd = full(b"tkhd", bytes(8) + struct.pack(">I", 1) + bytes(60) + struct.pack(">II", 64 << 16, 48 << 16))
    mdhd = full(b"mdhd", bytes(8) + struct.pack(">II", 25, count) + b"\x55\xc4\0\0")
    hdlr = full(b"hdlr", bytes(4) + b"vide" + bytes(12) + b"Video\0")
    trak = box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + box(b"minf", box(b"stbl", stbl))))
    moov = box(b"moov", full(b"mvhd", bytes(8) + struct.pack(">II", 1000, 0) + bytes(80)) + trak)
    with open(out, "wb") as f:
        f.write(ftyp + mdat + moov)


main()
