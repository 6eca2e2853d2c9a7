#!/usr/bin/env python3
"""Writes the benchmark scripts of subbench.sh into a folder: five one-minute ASS scripts, two seconds
each of a line of 100,000 override blocks and of such a line that turns, and a 20,000-event ASS and
20,000-cue SRT file for the open timing."""
import math
import os
import sys

HEADER = """[Script Info]
ScriptType: v4.00+
PlayResX: 1280
PlayResY: 720
WrapStyle: 0
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,NanumGothic,48,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,40,40,30,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
"""


def ts(ms):
    return f"{ms // 3600000}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms // 10 % 100:02d}"


def dialogue(start, end, text, layer=0):
    return f"Dialogue: {layer},{ts(start)},{ts(end)},Default,,0,0,0,,{text}\n"


def write(folder, name, lines):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(HEADER + "".join(lines))


def main(folder):
    latin = "The quick brown fox jumps over the lazy dog near the river bank"
    korean = "다람쥐 헌 쳇바퀴에 타고파 키스의 고유조건은 입술끼리 만나야 하고"
    write(folder, "plain.ass", [dialogue(i * 2000, i * 2000 + 1900, f"{latin} {i}\\N두 번째 줄 {i}") for i in range(30)])
    syllables = ["ka", "ra", "o", "ke", "no", "re", "mo", "ri", "sa", "ku", "ra", "ha"]
    write(folder, "karaoke.ass", [
        dialogue(i * 2000, i * 2000 + 2000, "".join(f"{{\\kf{15 + (k % 3) * 5}}}{s} " for k, s in enumerate(syllables)))
        for i in range(30)])
    positioned = []
    for i in range(30):
        for k in range(8):
            x, y = 120 + (k % 4) * 300, 150 + (k // 4) * 300
            positioned.append(dialogue(i * 2000, i * 2000 + 2000,
                                       f"{{\\pos({x},{y})\\frz{(i * 13 + k * 29) % 360}\\bord4\\be1\\3c&HFF8000&}}Line {k}"))
    write(folder, "positioned.ass", positioned)
    drawings = []
    for i in range(30):
        for k in range(5):
            pts = " ".join(f"{int(200 + 150 * math.cos(a / 6.0))} {int(200 + 150 * math.sin(a / 6.0))}" for a in range(36))
            drawings.append(dialogue(i * 2000, i * 2000 + 2000,
                                     f"{{\\an7\\pos({60 + k * 240},{100 + (i % 3) * 150})\\p1\\bord2}}m 200 50 b 400 0 400 400 200 350 s {pts} c"))
    write(folder, "drawings.ass", drawings)
    # One line of 100,000 override blocks, each changing the colour of one letter, for two seconds.
    blocks = "".join(f"{{\\c&H{(k * 2654435761) & 0xFFFFFF:06X}&}}{'abcdefghij'[k % 10]}" for k in range(100000))
    write(folder, "blocks.ass", [dialogue(0, 2000, blocks)])
    # The same number of blocks before a word that turns: the entry is laid out again every frame.
    write(folder, "turning.ass", [dialogue(0, 2000, "{\\t(0,2000,\\frz30)}" + "{\\1c&H00FF00&}" * 100000 + "Turning")])
    write(folder, "korean.ass", [dialogue(i * 2000, i * 2000 + 1900, f"{korean} {i}") for i in range(30)])
    write(folder, "events.ass", [dialogue(i * 1000, i * 1000 + 900, f"{{\\b1}}Event {i} {latin}") for i in range(20000)])
    with open(os.path.join(folder, "cues.srt"), "w", encoding="utf-8") as f:
        for i in range(20000):
            s, e = i * 1000, i * 1000 + 900
            srt = lambda ms: f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"
            f.write(f"{i + 1}\n{srt(s)} --> {srt(e)}\nCue {i} {latin}\n\n")


if __name__ == "__main__":
    main(sys.argv[1])
