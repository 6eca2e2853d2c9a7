#!/usr/bin/env python3
"""Moves the AC-3 PID's packets of a 192-byte transport stream onto the TrueHD one, as Blu-ray discs
carry TrueHD and its AC-3 core: one PID (of stream type 0x83), each PES packet one or the other, a core
frame first. The continuity counters are numbered again for the joined PID; the program map keeps its
entry for the emptied one."""
import sys

PACKET = 192


def pid_of(p):
    return (p[5] & 0x1F) << 8 | p[6]


def starts_unit(p):
    return bool(p[5] & 0x40)


def opens_with_ac3(p):
    at = 8 + (1 + p[8] if p[7] & 0x20 else 0)  # behind the M2TS and TS headers and any adaptation field
    at += 9 + p[at + 8]  # behind the PES header
    return p[at:at + 2] == b'\x0b\x77'


def main(source, target):
    data = open(source, 'rb').read()
    packets = [bytearray(data[at:at + PACKET]) for at in range(0, len(data) - PACKET + 1, PACKET)]
    pids = []
    for p in packets:
        if 0x1100 <= pid_of(p) < 0x1200 and pid_of(p) not in pids:
            pids.append(pid_of(p))
    if len(pids) != 2:
        sys.exit('expected two audio PIDs, found %r' % pids)
    second = next(pid_of(p) for p in packets if pid_of(p) in pids and starts_unit(p) and opens_with_ac3(p))
    first = pids[0] if pids[1] == second else pids[1]
    # The core's first PES packet goes before TrueHD's first packet.
    begin = next(i for i, p in enumerate(packets) if pid_of(p) == second)
    end = next((i for i in range(begin + 1, len(packets)) if pid_of(packets[i]) == second and starts_unit(packets[i])),
               len(packets))
    unit = [p for p in packets[begin:end] if pid_of(p) == second]
    rest = [p for i, p in enumerate(packets) if not (begin <= i < end and pid_of(p) == second)]
    at = next(i for i, p in enumerate(rest) if pid_of(p) == first)
    packets = rest[:at] + unit + rest[at:]
    kept = first
    counter = 0
    for p in packets:
        if pid_of(p) not in pids:
            continue
        p[5] = (p[5] & 0xE0) | kept >> 8
        p[6] = kept & 0xFF
        if p[7] & 0x10:  # a payload: the counter counts it
            p[7] = (p[7] & 0xF0) | counter
            counter = (counter + 1) & 15
    open(target, 'wb').write(b''.join(packets))


main(sys.argv[1], sys.argv[2])
