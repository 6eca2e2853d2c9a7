#!/usr/bin/env python3
"""Moves the second audio PID's packets of a 192-byte transport stream onto the first one, as Blu-ray
discs carry TrueHD and its AC-3 core: one PID, each PES packet one or the other. The continuity
counters are numbered again for the joined PID; the program map keeps its entry for the emptied one."""
import sys

PACKET = 192


def pid_of(p):
    return (p[5] & 0x1F) << 8 | p[6]


def main(source, target):
    data = bytearray(open(source, 'rb').read())
    pids = []
    for at in range(0, len(data) - PACKET + 1, PACKET):
        pid = pid_of(data[at:at + PACKET])
        if 0x1100 <= pid < 0x1200 and pid not in pids:
            pids.append(pid)
    if len(pids) != 2:
        sys.exit('expected two audio PIDs, found %r' % pids)
    kept, moved = min(pids), max(pids)
    counter = 0
    for at in range(0, len(data) - PACKET + 1, PACKET):
        pid = pid_of(data[at:at + PACKET])
        if pid not in pids:
            continue
        data[at + 5] = (data[at + 5] & 0xE0) | kept >> 8
        data[at + 6] = kept & 0xFF
        if data[at + 7] & 0x10:  # a payload: the counter counts it
            data[at + 7] = (data[at + 7] & 0xF0) | counter
            counter = (counter + 1) & 15
    open(target, 'wb').write(data)


main(sys.argv[1], sys.argv[2])
