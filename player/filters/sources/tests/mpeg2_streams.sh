#!/usr/bin/env bash
# Makes the MPEG-2 streams of the D2V source's tests with ffmpeg, each with ffmpeg's own decode of it
# (raw planes) to compare against: progressive and interlaced 4:2:0 with I, P and B pictures, an
# interlaced 4:2:2 one, a program stream with audio between its video packets, and a stream whose
# picture grows at a second sequence header. One thread, since the encoder's choices with more vary
# from run to run.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
enc() {  # name size pix_fmt extra-options...
  local name=$1 size=$2 fmt=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc=size=$size:rate=25:duration=2" \
    -c:v mpeg2video -pix_fmt "$fmt" -g 12 -bf 2 -q:v 4 -threads 1 "$@" -f mpeg2video -y "$dir/$name.m2v"
  ffmpeg -nostdin -hide_banner -loglevel error -i "$dir/$name.m2v" -f rawvideo -pix_fmt "$fmt" -y "$dir/$name.yuv"
}
enc progressive 176x144 yuv420p
interlaced=(-qmax 28 -flags +ildct+ilme -top 1 -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1)
enc interlaced 176x144 yuv420p "${interlaced[@]}"
# At this size the encoder skips B macroblocks after field-predicted ones (the skipped ones predict by frames).
enc interlaced_skips 176x160 yuv420p "${interlaced[@]}"
enc chroma422 64x48 yuv422p -flags +ildct+ilme
enc small 64x48 yuv420p
# The progressive stream again, in DVD packs with an audio stream between its video packets.
ffmpeg -nostdin -hide_banner -loglevel error -i "$dir/progressive.m2v" -f lavfi -i sine=duration=2 -c:v copy \
  -c:a mp2 -f vob -y "$dir/program.vob"
# 64x48, then 176x144 from a second sequence header on.
cat "$dir/small.m2v" "$dir/progressive.m2v" >"$dir/growing.m2v"
