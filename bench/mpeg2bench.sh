#!/usr/bin/env bash
# The D2V source's MPEG-2 decoder against single-threaded ffmpeg on a 720x576 and a 1920x1080 stream
# (made once with ffmpeg, cached in ~/.cache/orvalon/bench): frames per second of each and our ratio.
#   bench/mpeg2bench.sh [BUILD_DIR] [IDCT]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
idct=${2:-2}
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
printf '%-10s %12s %12s %8s\n' stream "ours fps" "ffmpeg fps" ratio
for name in pal hd; do
  file=$cache/$name.m2v
  ours=$(wine "$build/bench/mpeg2bench.exe" "$(winepath -w "$file" 2>/dev/null)" "$idct" 2>/dev/null | tr -d '\r')
  fps=$(sed -n 's/.* \([0-9.]*\) frames\/s.*/\1/p' <<<"$ours")
  frames=$(sed -n 's/.*: \([0-9]*\) pictures.*/\1/p' <<<"$ours")
  start=$(date +%s.%N)
  ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$file" -f null -
  theirs=$(echo "$frames / ($(date +%s.%N) - $start)" | bc -l)
  printf '%-10s %12.1f %12.1f %8.2f\n' "$name" "$fps" "$theirs" "$(echo "$fps / $theirs" | bc -l)"
done
