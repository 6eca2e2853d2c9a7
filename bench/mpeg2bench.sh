#!/usr/bin/env bash
# The D2V source's MPEG-2 decoder against single-threaded ffmpeg on a 720x576 and a 1920x1080 stream
# (made once with ffmpeg, cached in ~/.cache/orvalon/bench): frames per second of each, the median of
# RUNS runs taking turns (default 3), and our ratio.
#   bench/mpeg2bench.sh [BUILD_DIR] [IDCT] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
idct=${2:-2}
runs=${3:-3}
cache=$HOME/.cache/orvalon/bench/mpeg2
mkdir -p "$cache"
make_stream() {  # name size bitrate
  [ -s "$cache/$1.m2v" ] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$2:rate=25:duration=20" \
    -c:v mpeg2video -b:v "$3" -maxrate "$3" -bufsize 2M -g 15 -bf 2 -f mpeg2video -y "$cache/$1.m2v.tmp"
  mv "$cache/$1.m2v.tmp" "$cache/$1.m2v"
}
make_stream pal 720x576 6M
make_stream hd 1920x1080 15M
. "$root/scripts/env" player
# Both sides decode into their own planes: ffmpeg's -f null keeps its decoded pictures as they are, so
# the ratio is of our decoding alone; our packing into YUY2 (which ffmpeg's side never makes) is shown
# beside it.
printf '%-10s %12s %12s %12s %8s\n' stream "ours fps" "+YUY2 fps" "ffmpeg fps" ratio
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for name in pal hd; do
  file=$cache/$name.m2v
  ours=() packed=() theirs=()
  for ((run = 0; run < runs; ++run)); do  # taking turns, so that a busy moment hits both sides
    line=$(wine "$build/bench/mpeg2bench.exe" "$(winepath -w "$file" 2>/dev/null)" "$idct" 2>/dev/null | tr -d '\r')
    ours+=("$(sed -n 's/.* \([0-9.]*\) decoded\/s.*/\1/p' <<<"$line")")
    packed+=("$(sed -n 's/.* \([0-9.]*\) frames\/s.*/\1/p' <<<"$line")")
    frames=$(sed -n 's/.*: \([0-9]*\) pictures.*/\1/p' <<<"$line")
    start=$(date +%s.%N)
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$file" -f null -
    theirs+=("$(echo "$frames / ($(date +%s.%N) - $start)" | bc -l)")
  done
  fps=$(printf '%s\n' "${ours[@]}" | median)
  yuy2=$(printf '%s\n' "${packed[@]}" | median)
  peer=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-10s %12.1f %12.1f %12.1f %8.2f\n' "$name" "$fps" "$yuy2" "$peer" "$(echo "$fps / $peer" | bc -l)"
done
