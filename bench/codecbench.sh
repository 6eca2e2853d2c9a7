#!/bin/bash
# Sets the codec library's decoders against ffmpeg: each file goes through our
# splitter and the library's decoder filter into a sink, in a graph with no
# clock (codecbench.exe, under Wine), and through `ffmpeg -threads N -i FILE
# -f null -` with the same thread count, for N = 1 and 8. Runs take turns
# (ours, ffmpeg, ours, ...); the medians count. Our time runs from the graph's
# start to the last end of stream; ffmpeg's is its whole process. ffmpeg here
# is Debian's 64-bit build on the host, so the ratio holds Wine's, the 32-bit
# build's and the DirectShow path's costs together.
#
#   bench/codecbench.sh [BUILD_DIR]     (default: build; needs bench/codecbench.exe in it)
#
# The files (H.264, HEVC, MPEG-4 Part 2, MPEG-2 interlaced, WMV2, VP9 and AV1 video; AAC, AC-3 and
# Opus audio) are made once with Debian's ffmpeg and cached in ~/.cache/orvalon/bench/codec. ffmpeg
# has no VC-1 or WMV3 encoder: WMV2 stands in for them. VP9 and AV1 are in MP4: our Matroska splitter
# does not load Matroska files that hold them. No splitter of ours offers Opus: its packets
# come from libavformat into a plain source (codecbench --packets). Without build/bin/OrvalonPlayer.dll
# the video rows are left out and the audio decoder linked into codecbench.exe serves.
# RUNS (default 5) sets the runs of each program on each file and thread count.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
EXE=$BUILD/bench/codecbench.exe
DLL=$BUILD/bin/OrvalonPlayer.dll
CACHE=$HOME/.cache/orvalon/bench/codec
RUNS=${RUNS:-5}

[ -f "$EXE" ] || { echo "codecbench.sh: $EXE is missing; build the codecbench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "codecbench.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
mkdir -p "$CACHE"

make_file() { # OUTPUT ffmpeg-arguments...
  local out=$1; shift
  [ -s "$out" ] && return 0
  echo "making $out ..."
  ffmpeg -nostdin -v error -y "$@" "$out.partial.${out##*.}"
  mv "$out.partial.${out##*.}" "$out"
}
picture() { echo "testsrc2=size=$1:rate=25:duration=$2"; }
tones="aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=48000:d=600"
six="aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(550*2*PI*t)|0.3*sin(660*2*PI*t)|0.2*sin(110*2*PI*t)|0.3*sin(770*2*PI*t)|0.3*sin(880*2*PI*t):s=48000:d=600:c=5.1"
H264=$CACHE/h264-1080p-20s.mp4
HEVC=$CACHE/hevc-1080p-10s.mp4
MPEG4=$CACHE/mpeg4-720p-30s.avi
MPEG2=$CACHE/mpeg2-1080i-20s.ts
WMV2=$CACHE/wmv2-720p-20s.avi
VP9=$CACHE/vp9-1080p-10s.mp4
AV1=$CACHE/av1-1080p-10s.mp4
AAC=$CACHE/aac-stereo-600s.mp4
AC3=$CACHE/ac3-5.1-600s.mkv
OPUS=$CACHE/opus-stereo-600s.mkv
make_file "$H264" -f lavfi -i "$(picture 1920x1080 20)" -c:v libx264 -preset veryfast -crf 23 -bf 3 -pix_fmt yuv420p
make_file "$HEVC" -f lavfi -i "$(picture 1920x1080 10)" -c:v libx265 -preset ultrafast -crf 26 -pix_fmt yuv420p \
  -x265-params log-level=error
make_file "$MPEG4" -f lavfi -i "$(picture 1280x720 30)" -c:v mpeg4 -vtag XVID -q:v 4 -bf 2
make_file "$MPEG2" -f lavfi -i "$(picture 1920x1080 20)" -c:v mpeg2video -b:v 15M -flags +ildct+ilme -top 1 -bf 2
make_file "$WMV2" -f lavfi -i "$(picture 1280x720 20)" -c:v wmv2 -q:v 4
make_file "$VP9" -f lavfi -i "$(picture 1920x1080 10)" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 4M
make_file "$AV1" -f lavfi -i "$(picture 1920x1080 10)" -c:v libsvtav1 -preset 12 -crf 35
make_file "$AAC" -f lavfi -i "$tones" -c:a aac -b:a 128k
make_file "$AC3" -f lavfi -i "$six" -c:a ac3 -b:a 448k
make_file "$OPUS" -f lavfi -i "$tones" -c:a libopus -b:a 128k

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player >/dev/null
DLL_ARGS=()
if [ -f "$DLL" ]; then
  DLL_ARGS=(--dll "$(winepath -w "$DLL" 2>/dev/null)")
else
  echo "codecbench.sh: $DLL is absent: video rows are left out, audio goes through the decoder linked into codecbench.exe"
fi

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
printf "%-22s %7s %10s %10s %7s\n" "file" "threads" "ours s" "ffmpeg s" "ratio"
bench() { # NAME FILE [codecbench-options...]
  local name=$1 file=$2 winfile threads ours ffm t s e
  shift 2
  winfile=$(winepath -w "$file" 2>/dev/null)
  cat "$file" >/dev/null
  for threads in 1 8; do
    ours=() ffm=()
    for _ in $(seq "$RUNS"); do
      # Output to a file, never a pipe: wine's first process may leave services holding it.
      wine "$EXE" ${DLL_ARGS[@]+"${DLL_ARGS[@]}"} --threads "$threads" "$@" "$winfile" >"$OUT" 2>&1 || true
      sed -i 's/\r$//' "$OUT"
      t=$(sed -n 's/^elapsed: \([0-9.]*\) s$/\1/p' "$OUT")
      if [ -z "$t" ]; then
        printf "%-22s %7s %s\n" "$name" "$threads" "not decoded: $(grep -E '^(codecbench|video|audio):' "$OUT" | sort -u | tr '\n' ' ')"
        continue 2
      fi
      ours+=("$t")
      s=$(now)
      ffmpeg -nostdin -v error -threads "$threads" -i "$file" -f null - </dev/null >/dev/null
      e=$(now)
      ffm+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')")
    done
    local mo mf
    mo=$(printf "%s\n" "${ours[@]}" | median)
    mf=$(printf "%s\n" "${ffm[@]}" | median)
    printf "%-22s %7s %10.3f %10.3f %7.2f\n" "$name" "$threads" "$mo" "$mf" "$(awk -v o="$mo" -v f="$mf" 'BEGIN { print o / f }')"
  done
}
if [ -f "$DLL" ]; then
  bench "H.264 1080p" "$H264"
  bench "HEVC 1080p" "$HEVC"
  bench "MPEG-4 Part 2 720p" "$MPEG4"
  bench "MPEG-2 1080i" "$MPEG2"
  bench "WMV2 720p" "$WMV2"
  bench "VP9 1080p" "$VP9"
  bench "AV1 1080p" "$AV1"
fi
bench "AAC stereo 10 min" "$AAC"
bench "AC-3 5.1 10 min" "$AC3"
bench "Opus stereo 10 min" "$OPUS" --packets
echo "ratio: our median time over ffmpeg's (below 1: ours is faster)"
