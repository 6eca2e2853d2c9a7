#!/usr/bin/env bash
# Makes a small DVD title set for the title-set reader's test: one second of a PAL MPEG-2 program stream
# from ffmpeg, authored by dvdauthor into DIR/VIDEO_TS.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25:duration=1 \
  -f lavfi -i sine=duration=1 -target pal-dvd -b:v 1500k -y "$dir/clip.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$dir" -t "$dir/clip.mpg" >"$dir/dvdauthor.log" 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$dir" -T >>"$dir/dvdauthor.log" 2>&1
