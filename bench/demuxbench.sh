#!/bin/bash
# Sets our splitters against ffmpeg on large files: demuxbench.exe (under Wine,
# no clock, sinks that take every sample at once) and ffmpeg's stream copy to
# the null muxer, on one AVI and one Matroska file of at least 200 MB that are
# made once with Debian's ffmpeg and cached. Prints both times, their ratio
# and our peak working set for each file. Our time runs from opening the file
# to the last end of stream (Wine's process start is left out); ffmpeg's is
# its whole process, opening included.
#
#   bench/demuxbench.sh [BUILD_DIR]      (default: build; needs bench/demuxbench.exe in it)
#
# RUNS (default 3) sets how many times each program reads each file; the best
# time counts, so a stray stall on the machine does not decide the figures.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
EXE=$BUILD/bench/demuxbench.exe
CACHE=$HOME/.cache/orvalon/bench
RUNS=${RUNS:-3}
MIN_BYTES=$((200 * 1024 * 1024))

[ -f "$EXE" ] || { echo "demuxbench.sh: $EXE is missing; build the demuxbench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "demuxbench.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
mkdir -p "$CACHE"

# 640x360 mpeg4 at a near-lossless quantiser over moving noise (about 25 Mbit/s),
# so 80 seconds pass 200 MB; the audio is mp3 in AVI and AAC in Matroska.
make_file() { # OUTPUT AUDIO_CODEC
  local out=$1 audio=$2
  [ -s "$out" ] && return 0
  echo "making $out ..."
  local partial="$out.partial.${out##*.}"
  ffmpeg -v error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t 80 -map 0:v -map 1:a -c:v mpeg4 -q:v 2 -c:a "$audio" -b:a 192k "$partial"
  if [ "$(stat -c %s "$partial")" -lt "$MIN_BYTES" ]; then
    rm -f "$partial"
    echo "demuxbench.sh: $out came out smaller than 200 MB" >&2
    exit 1
  fi
  mv "$partial" "$out"
}

now() { date +%s.%N; }

# Our pass: prints the pin lines of the best run; sets OUR_TIME and OUR_PEAK_KB.
run_ours() { # FILE
  local winfile out best=""
  winfile=$(winepath -w "$1" 2>/dev/null)
  out=$(mktemp)
  for _ in $(seq "$RUNS"); do
    # Output to a file, never a pipe: wine's first process may leave services holding it.
    if ! wine "$EXE" "$winfile" >"$out" 2>&1; then
      cat "$out" >&2
      rm -f "$out"
      echo "demuxbench.sh: demuxbench.exe failed on $1" >&2
      exit 1
    fi
    sed -i 's/\r$//' "$out"  # the console's line ends
    local t
    t=$(sed -n 's/^elapsed: \([0-9.]*\) s$/\1/p' "$out")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      OUR_PEAK_KB=$(sed -n 's/^peak working set: \([0-9]*\) KB$/\1/p' "$out")
      OUR_LINES=$(grep '^pin ' "$out")
    fi
  done
  rm -f "$out"
  OUR_TIME=$best
}

# ffmpeg's pass, timed from outside (its -benchmark line is silenced by -v error).
run_ffmpeg() { # FILE
  local best="" start end t
  for _ in $(seq "$RUNS"); do
    start=$(now)
    ffmpeg -v error -benchmark -i "$1" -map 0 -c copy -f null - </dev/null >/dev/null
    end=$(now)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  FFMPEG_TIME=$best
}

bench_file() { # FILE
  local file=$1
  # Both programs read the file from the page cache.
  cat "$file" >/dev/null
  run_ours "$file"
  run_ffmpeg "$file"
  local packets
  packets=$(echo "$OUR_LINES" | sed -n 's/.* samples=\([0-9]*\) .*/\1/p' | awk '{ n += $1 } END { print n }')
  echo "== $(basename "$file") ($(($(stat -c %s "$file") / 1048576)) MB, $packets packets)"
  echo "$OUR_LINES"
  echo "ours (demuxbench.exe under Wine): $OUR_TIME s"
  echo "ffmpeg -c copy -f null:           $FFMPEG_TIME s"
  awk -v o="$OUR_TIME" -v f="$FFMPEG_TIME" 'BEGIN {
    printf "ratio ours/ffmpeg:                %.2f (at most 1 means at least ffmpeg'\''s packet throughput)\n", o / f }'
  echo "our peak working set:             $OUR_PEAK_KB KB"
}

AVI=$CACHE/demux-640x360-mpeg4-mp3-80s.avi
MKV=$CACHE/demux-640x360-mpeg4-aac-80s.mkv
make_file "$AVI" libmp3lame
make_file "$MKV" aac

# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player >/dev/null
bench_file "$AVI"
bench_file "$MKV"
