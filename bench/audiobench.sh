#!/bin/bash
# Sets our audio filters against ffmpeg on 10-minute files: the decoder
# filters on AC-3 5.1, DTS 5.1, MP3 and Vorbis (audiobench.exe decode, under
# Wine, no clock) against `ffmpeg -i FILE -f null -`, and the audio switcher
# mixing 5.1 16-bit PCM to stereo with normalisation (audiobench.exe mix)
# against ffmpeg's pan filter on the same PCM. The files are made once with
# Debian's ffmpeg and cached. Prints frames per second for both and the ratio.
# Our time runs from the graph's start to the end of stream; ffmpeg's is its
# whole process. Vorbis is also set against libvorbis's own native decode of
# the same file (Debian's oggdec from vorbis-tools, 16-bit WAV to /dev/null,
# its whole process).
#
#   bench/audiobench.sh [BUILD_DIR]      (default: build; needs bench/audiobench.exe in it)
#
# RUNS (default 3) sets how many times each program handles each file; the best time counts.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
EXE=$BUILD/bench/audiobench.exe
CACHE=$HOME/.cache/orvalon/bench
RUNS=${RUNS:-3}

[ -f "$EXE" ] || { echo "audiobench.sh: $EXE is missing; build the audiobench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "audiobench.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
command -v oggdec >/dev/null || { echo "audiobench.sh: oggdec is missing (apt-get install vorbis-tools)" >&2; exit 1; }
mkdir -p "$CACHE"

# Six tones, one a channel, for 10 minutes.
SIX="sine=f=500:r=48000[a];sine=f=700:r=48000[b];sine=f=900:r=48000[c];sine=f=100:r=48000[d];\
sine=f=1300:r=48000[e];sine=f=1700:r=48000[f];[a][b][c][d][e][f]amerge=inputs=6,aformat=channel_layouts=5.1"
make_file() { # OUTPUT ffmpeg-arguments...
  local out=$1; shift
  [ -s "$out" ] && return 0
  echo "making $out ..."
  ffmpeg -v error -y "$@" "$out.partial.${out##*.}"
  mv "$out.partial.${out##*.}" "$out"
}
AC3=$CACHE/audio-5.1-448k-600s.ac3
DTS=$CACHE/audio-5.1-1509k-600s.dts
MP3=$CACHE/audio-stereo-192k-600s.mp3
OGG=$CACHE/audio-stereo-q5-600s.ogg
PCM=$CACHE/audio-5.1-s16-600s.raw
make_file "$AC3" -filter_complex "$SIX" -t 600 -c:a ac3 -b:a 448k
make_file "$DTS" -filter_complex "$SIX" -t 600 -c:a dca -strict -2 -b:a 1509k
make_file "$MP3" -f lavfi -i "sine=f=440:r=44100" -f lavfi -i "sine=f=660:r=44100" \
  -filter_complex "[0:a][1:a]amerge=inputs=2" -t 600 -c:a libmp3lame -b:a 192k
make_file "$OGG" -f lavfi -i "sine=f=440:r=44100" -f lavfi -i "sine=f=660:r=44100" \
  -filter_complex "[0:a][1:a]amerge=inputs=2" -t 600 -c:a libvorbis -q:a 5
[ -s "$PCM" ] || { echo "making $PCM ..."; ffmpeg -v error -y -i "$AC3" -f s16le -c:a pcm_s16le "$PCM.partial"; mv "$PCM.partial" "$PCM"; }

now() { date +%s.%N; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }

run_ours() { # MODE KIND FILE
  local winfile out best="" t
  winfile=$(winepath -w "$3" 2>/dev/null)
  out=$(mktemp)
  for _ in $(seq "$RUNS"); do
    # Output to a file, never a pipe: wine's first process may leave services holding it.
    if [ "$1" = mix ]; then wine "$EXE" mix "$winfile" >"$out" 2>&1 || { cat "$out" >&2; exit 1; }
    else wine "$EXE" decode "$2" "$winfile" >"$out" 2>&1 || { cat "$out" >&2; exit 1; }; fi
    sed -i 's/\r$//' "$out"
    t=$(sed -n 's/^elapsed: \([0-9.]*\) s$/\1/p' "$out")
    if faster "$t" "$best"; then best=$t; OUR_FRAMES=$(sed -n 's/^frames: \([0-9]*\)$/\1/p' "$out"); fi
  done
  rm -f "$out"
  OUR_TIME=$best
}

best_time() { # command... : the best whole-process time of RUNS runs, in BEST
  local start end t
  BEST=""
  for _ in $(seq "$RUNS"); do
    start=$(now)
    "$@" </dev/null >/dev/null
    end=$(now)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
    if faster "$t" "$BEST"; then BEST=$t; fi
  done
}

run_ffmpeg() { # ffmpeg-arguments...
  best_time ffmpeg -v error "$@" -f null -
  FFMPEG_TIME=$BEST
}

report() { # TITLE
  echo "== $1 ($OUR_FRAMES frames)"
  awk -v n="$OUR_FRAMES" -v o="$OUR_TIME" -v f="$FFMPEG_TIME" 'BEGIN {
    printf "ours:   %8.3f s  %12.0f frames/s\n", o, n / o
    printf "ffmpeg: %8.3f s  %12.0f frames/s\n", f, n / f
    printf "ratio ours/ffmpeg throughput: %.2f (at least 1 meets the goal)\n", f / o }'
}

# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player >/dev/null
for f in "$AC3" "$DTS" "$MP3" "$OGG" "$PCM"; do cat "$f" >/dev/null; done
run_ours decode ac3 "$AC3"; run_ffmpeg -i "$AC3"; report "AC-3 5.1 decoding"
run_ours decode dts "$DTS"; run_ffmpeg -i "$DTS"; report "DTS 5.1 decoding"
run_ours decode mpa "$MP3"; run_ffmpeg -i "$MP3"; report "MP3 stereo decoding"
run_ours decode vorbis "$OGG"; run_ffmpeg -i "$OGG"; report "Vorbis stereo decoding"
best_time oggdec -Q -o /dev/null "$OGG"
awk -v n="$OUR_FRAMES" -v o="$OUR_TIME" -v f="$BEST" 'BEGIN {
  printf "native libvorbis (oggdec): %8.3f s  %12.0f frames/s\n", f, n / f
  printf "ratio ours/native libvorbis throughput: %.2f (at least 0.9 meets the goal)\n", f / o }'
run_ours mix "" "$PCM"
run_ffmpeg -f s16le -ar 48000 -ac 6 -channel_layout 5.1 -i "$PCM" -af "pan=stereo|FL<FL+FC+BL|FR<FR+FC+BR"
report "5.1 to stereo mixing with normalisation"
