#!/bin/bash
# Sets our splitters against ffprobe on a corpus of small files of the codec and
# container pairs users meet (made once with Debian's ffmpeg, each a few seconds):
# per file and stream, the packets, payload bytes and first and last start times of
# demuxbench.exe's pins beside ffprobe's packets (bench/demuxsweep_compare.py says
# which differences are expected of a container). Prints one line a stream and
# exits 1 when any differs unexpectedly.
#
#   bench/demuxsweep.sh [BUILD_DIR] [NAME_REGEX]   (default: build; SWEEP_DIR, default /tmp/sweep, holds the files)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
ONLY=${2:-.}
EXE=$BUILD/bench/demuxbench.exe
DIR=${SWEEP_DIR:-/tmp/sweep}
[ -f "$EXE" ] || { echo "demuxsweep.sh: $EXE is missing; build the demuxbench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "demuxsweep.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
mkdir -p "$DIR"

V="-f lavfi -i testsrc2=size=160x120:rate=25"
A="-f lavfi -i sine=frequency=440:sample_rate=48000"
A2="-f lavfi -i sine=frequency=880:sample_rate=44100"
SUB=$DIR/cues.srt
printf '1\n00:00:00,500 --> 00:00:01,500\nfirst\n\n2\n00:00:02,000 --> 00:00:02,800\n둘째\n' >"$SUB"
S="-i $SUB"

# NAME  ffmpeg arguments after the inputs' (the output's name is NAME)
CORPUS=(
  "mpeg4-mp3.avi|$V $A -t 3 -c:v mpeg4 -bf 0 -c:a libmp3lame"
  "mpeg4-bf.avi|$V $A -t 3 -c:v mpeg4 -bf 2 -c:a libmp3lame"
  "h264-ac3.avi|$V $A -t 3 -c:v libx264 -bf 0 -c:a ac3"
  "mjpeg-pcm.avi|$V $A -t 3 -c:v mjpeg -c:a pcm_s16le"
  "h264-aac.mkv|$V $A -t 3 -c:v libx264 -c:a aac"
  "hevc-opus.mkv|$V $A -t 3 -c:v libx265 -x265-params log-level=none -c:a libopus"
  "vp8-vorbis.webm|$V $A -t 3 -c:v libvpx -c:a libvorbis"
  "vp9-opus.webm|$V $A -t 3 -c:v libvpx-vp9 -c:a libopus"
  "flac.mka|$A -t 3 -c:a flac"
  "h264-2aac-srt-ass.mkv|$V $A $A2 $S $S -t 3 -map 0 -map 1 -map 2 -map 3 -map 4 -c:v libx264 -c:a aac -c:s:0 srt -c:s:1 ass"
  "h264-aac.mp4|$V $A -t 3 -c:v libx264 -c:a aac"
  "h264-aac-faststart.mp4|$V $A -t 3 -c:v libx264 -c:a aac -movflags +faststart"
  "hevc-aac.mp4|$V $A -t 3 -c:v libx265 -x265-params log-level=none -tag:v hvc1 -c:a aac"
  "h264-mp3.mp4|$V $A -t 3 -c:v libx264 -c:a libmp3lame"
  "h264-ac3.mp4|$V $A -t 3 -c:v libx264 -c:a ac3"
  "h264-aac-movtext.mp4|$V $A $S -t 3 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac -c:s mov_text"
  "h264-aac.mov|$V $A -t 3 -c:v libx264 -c:a aac"
  "h264-aac-fragmented.mp4|$V $A -t 3 -c:v libx264 -c:a aac -movflags +frag_keyframe+empty_moov"
  "h264-aac.ts|$V $A -t 3 -c:v libx264 -c:a aac"
  "mpeg2-ac3.ts|$V $A -t 3 -c:v mpeg2video -c:a ac3"
  "mpeg2-mp2.ts|$V $A -t 3 -c:v mpeg2video -c:a mp2"
  "mpeg2-mp2.mpg|$V $A -t 3 -c:v mpeg2video -c:a mp2 -f mpeg"
  "mpeg2-ac3.vob|$V $A -t 3 -c:v mpeg2video -c:a ac3 -f vob"
  "mpeg2-lpcm.vob|$V $A -t 3 -c:v mpeg2video -c:a pcm_dvd -f vob"
  "h264-aac.flv|$V $A -t 3 -c:v libx264 -c:a aac"
  "flv1-mp3.flv|$V $A2 -t 3 -c:v flv -c:a libmp3lame"
  "vorbis.ogg|$A -t 3 -c:a libvorbis"
  "opus.ogg|$A -t 3 -c:a libopus"
  "flac.ogg|$A -t 3 -c:a flac"
  "theora-vorbis.ogv|$V $A -t 3 -c:v libtheora -c:a libvorbis"
  "id3v2.mp3|$A -t 3 -c:a libmp3lame -metadata title=sweep -id3v2_version 3"
  "mp2.mp2|$A -t 3 -c:a mp2"
  "adts.aac|$A -t 3 -c:a aac"
  "ac3.ac3|$A -t 3 -c:a ac3"
  "dts.dts|$A -t 3 -ac 2 -c:a dca -strict -2"
  "rv20-ac3.rm|$V $A -t 3 -c:v rv20 -c:a ac3"
  "roq-dpcm.roq|-f lavfi -i testsrc2=size=128x128:rate=30 -f lavfi -i sine=sample_rate=22050 -t 1 -ac 2 -c:v roqvideo -c:a roq_dpcm"
  "vc2.drc|$V -t 1 -c:v vc2 -b:v 2M -f dirac"
)
# What our splitters do not claim of a file: it must be refused, or those streams left
# without pins, and nothing may crash.
declare -A UNCLAIMED=(
  [hevc-opus.mkv]="HEVC and Opus in Matroska" [vp9-opus.webm]="VP9 and Opus in Matroska"
  [vp8-vorbis.webm]="VP8 in Matroska" [h264-aac.flv]="H.264 and AAC in FLV"
  [h264-aac-fragmented.mp4]="fragmented MP4" [opus.ogg]="Opus in Ogg" [flac.ogg]="FLAC in Ogg"
  [theora-vorbis.ogv]="Theora in Ogg"
  [ac3.ac3]="raw AC-3: the DTS/AC3 source reads it, no splitter" [dts.dts]="raw DTS: the DTS/AC3 source reads it, no splitter"
)
# Several programs in one transport stream.
make_two_programs() { # OUTPUT
  # shellcheck disable=SC2086
  ffmpeg -v error -y $V $A $A2 -t 3 -map 0:v -map 1:a -map 0:v -map 2:a -c:v mpeg2video -c:a mp2 \
    -program title=one:st=0:st=1 -program title=two:st=2:st=3 "$1"
}

for entry in "${CORPUS[@]}"; do
  name=${entry%%|*}
  [ -s "$DIR/$name" ] && continue
  # shellcheck disable=SC2086  # the arguments are split on purpose
  ffmpeg -v error -y ${entry#*|} "$DIR/$name" </dev/null
done
[ -s "$DIR/mpeg2-two-programs.ts" ] || make_two_programs "$DIR/mpeg2-two-programs.ts"

# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player >/dev/null
status=0
for file in "$DIR"/*; do
  name=$(basename "$file")
  case $name in *.srt | *.txt | *.json) continue ;; esac
  [[ $name =~ $ONLY ]] || continue
  ours=$DIR/$name.ours.txt
  rc=0
  wine "$EXE" "$(winepath -w "$file" 2>/dev/null)" >"$ours" 2>&1 || rc=$?
  sed -i 's/\r$//' "$ours"
  echo "exit: $rc" >>"$ours"
  ffprobe -v error -show_programs -show_streams -show_packets -of json "$file" >"$DIR/$name.json"
  python3 "$ROOT/bench/demuxsweep_compare.py" "$name" "$ours" "$DIR/$name.json" "${UNCLAIMED[$name]:-}" || status=1
done
exit $status
