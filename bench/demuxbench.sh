#!/bin/bash
# Sets our splitters against ffmpeg and against Wine's own demultiplexers on
# large files: demuxbench.exe (under Wine, no clock, sinks that take every
# sample at once) with our source for the container and with each of Wine's
# peers behind the platform's file source (its AVI Splitter, MPEG-I Stream
# Splitter and GStreamer splitter, which pay the same platform costs), and
# ffmpeg's stream copy to the null muxer, on one file per container (AVI, Matroska,
# MPEG program and transport stream, FLV, Ogg Vorbis, MP4 with the movie box at the
# end and at the start, RealMedia, Dirac) of
# at least 200 MB that are made once with Debian's ffmpeg and cached, and on a
# RoQ file and the AVI file's packets copied into DSM and early NUT (which
# ffmpeg cannot read: its figure there is its copy of the AVI file). Prints a
# table per file: each demultiplexer's time, its ratio to ffmpeg's, the samples
# it delivered and its peak working set, or why it cannot open the file; then
# the pin lines of each. Times under Wine run from opening the file to the last
# end of stream (Wine's process start is left out); ffmpeg's is its whole
# process, opening included.
#
#   bench/demuxbench.sh [BUILD_DIR]      (default: build; needs bench/demuxbench.exe in it)
#
# RUNS (default 5) sets how many times each program reads each file; ours and ffmpeg
# take turns, and each one's median counts, so that neither a stray stall nor a quiet
# moment that only one of them met decides the figures.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
EXE=$BUILD/bench/demuxbench.exe
CACHE=$HOME/.cache/orvalon/bench
RUNS=${RUNS:-5}
MIN_BYTES=$((200 * 1024 * 1024))

[ -f "$EXE" ] || { echo "demuxbench.sh: $EXE is missing; build the demuxbench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "demuxbench.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
mkdir -p "$CACHE"

# 640x360 video at a near-lossless quantiser over moving noise (about 25 Mbit/s),
# so 80 seconds pass 200 MB: mpeg4 with mp3 in AVI and AAC in Matroska, MPEG-2
# with MPEG audio in the program and transport streams, Sorenson H.263 with mp3 in FLV.
make_file() { # OUTPUT AUDIO_CODEC [VIDEO_CODEC [SECONDS QUANTISER]]
  local out=$1 audio=$2 video=${3:-mpeg4} seconds=${4:-80} quantiser=${5:-2}
  [ -s "$out" ] && return 0
  echo "making $out ..."
  local partial="$out.partial.${out##*.}"
  ffmpeg -v error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$seconds" -map 0:v -map 1:a -c:v "$video" -q:v "$quantiser" -c:a "$audio" -b:a 192k "$partial"
  if [ "$(stat -c %s "$partial")" -lt "$MIN_BYTES" ]; then
    rm -f "$partial"
    echo "demuxbench.sh: $out came out smaller than 200 MB" >&2
    exit 1
  fi
  mv "$partial" "$out"
}

# About 70 minutes of white noise in Vorbis at its top quality (about 430 kbit/s): the
# streams our Ogg splitter reads are audio ones, so the file is one of many small packets.
make_vorbis_file() { # OUTPUT
  local out=$1
  [ -s "$out" ] && return 0
  echo "making $out ..."
  local partial="$out.partial.ogg"
  ffmpeg -v error -y -f lavfi -i "anoisesrc=color=white:sample_rate=48000:amplitude=0.8" \
    -t 4000 -ac 2 -c:a libvorbis -q:a 10 "$partial"
  if [ "$(stat -c %s "$partial")" -lt "$MIN_BYTES" ]; then
    rm -f "$partial"
    echo "demuxbench.sh: $out came out smaller than 200 MB" >&2
    exit 1
  fi
  mv "$partial" "$out"
}

now() { date +%s.%N; }

median() { # TIMES...: the middle one (the lower of the two middle ones for an even count)
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# One run of a demultiplexer (ours without PEER): appends its time to DEMUX_TIMES and keeps
# RUN_PEAK_KB, RUN_LINES (its pin lines) and RUN_OPEN of the fastest run; returns 3 with RUN_WHY
# when the demultiplexer cannot open the file.
DEMUX_TIMES=()
demux_once() { # FILE [PEER]
  local winfile out rc=0 t
  local peer=()
  [ -n "${2:-}" ] && peer=(--peer "$2")
  winfile=$(winepath -w "$1" 2>/dev/null)
  out=$(mktemp)
  # Output to a file, never a pipe: wine's first process may leave services holding it.
  wine "$EXE" "${peer[@]}" "$winfile" >"$out" 2>&1 || rc=$?
  sed -i 's/\r$//' "$out"  # the console's line ends
  if [ "$rc" = 3 ]; then
    RUN_WHY=$(sed -n 's/^cannot open: //p' "$out")
    rm -f "$out"
    return 3
  fi
  if [ "$rc" != 0 ]; then
    cat "$out" >&2
    rm -f "$out"
    echo "demuxbench.sh: demuxbench.exe ${peer[*]} failed on $1" >&2
    exit 1
  fi
  t=$(sed -n 's/^elapsed: \([0-9.]*\) s$/\1/p' "$out")
  if [ ${#DEMUX_TIMES[@]} = 0 ] || awk -v a="$t" -v b="$(printf '%s\n' "${DEMUX_TIMES[@]}" | sort -n | head -1)" \
    'BEGIN { exit !(a < b) }'; then
    RUN_PEAK_KB=$(sed -n 's/^peak working set: \([0-9]*\) KB$/\1/p' "$out")
    RUN_LINES=$(grep '^pin ' "$out")
    RUN_OPEN=$(sed -n 's/^phases: .*\(open [0-9.]* s\).*/\1/p' "$out")
  fi
  DEMUX_TIMES+=("$t")
  rm -f "$out"
}

# ffmpeg's run, timed from outside (its -benchmark line is silenced by -v error): appends to FFMPEG_TIMES.
FFMPEG_TIMES=()
ffmpeg_once() { # FILE [MAP]
  local start end
  start=$(now)
  ffmpeg -v error -benchmark -i "$1" -map "${2:-0}" -c copy -f null - </dev/null >/dev/null
  end=$(now)
  FFMPEG_TIMES+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
}

# Ours and ffmpeg in turn, RUNS times each, so that both meet the same phases of a shared machine:
# sets RUN_TIME and FFMPEG_TIME to the medians.
run_ours_and_ffmpeg() { # FILE FFMPEG_FILE MAP
  DEMUX_TIMES=()
  FFMPEG_TIMES=()
  for _ in $(seq "$RUNS"); do
    ffmpeg_once "$2" "$3"
    demux_once "$1"
  done
  RUN_TIME=$(median "${DEMUX_TIMES[@]}")
  FFMPEG_TIME=$(median "${FFMPEG_TIMES[@]}")
}

# A Wine peer's runs: RUN_TIME the median, or empty with RUN_WHY.
run_peer() { # FILE PEER
  DEMUX_TIMES=()
  RUN_TIME=""
  for _ in $(seq "$RUNS"); do
    demux_once "$1" "$2" || return 0
  done
  RUN_TIME=$(median "${DEMUX_TIMES[@]}")
}

samples_of() { # PIN_LINES
  echo "$1" | sed -n 's/.* samples=\([0-9]*\) .*/\1/p' | awk '{ n += $1 } END { print n + 0 }'
}

# Wine's demultiplexers, by demuxbench's names, and how the table calls them.
PEERS=(wine-avi wine-mpeg1 wine-gstreamer)
declare -A PEER_TITLE=([wine-avi]="Wine AVI Splitter" [wine-mpeg1]="Wine MPEG-I Stream Splitter"
  [wine-gstreamer]="Wine GStreamer splitter")

table_row() { # NAME TIME SAMPLES PEAK_KB
  awk -v n="$1" -v t="$2" -v f="$FFMPEG_TIME" -v s="$3" -v p="$4" 'BEGIN {
    printf "%-30s %9.3f s %9.2f %9s %9s\n", n, t, t / f, s == "" ? "-" : s, p == "" ? "-" : p " KB" }'
}

bench_file() { # FILE [FFMPEG_FILE: the same packets in a container ffmpeg reads] [ITS STREAMS: -map]
  local file=$1 peer lines=""
  # Every program reads the file from the page cache.
  cat "$file" >/dev/null
  run_ours_and_ffmpeg "$file" "${2:-$file}" "${3:-0}"
  local ours_lines=$RUN_LINES
  echo "== $(basename "$file") ($(($(stat -c %s "$file") / 1048576)) MB, $(samples_of "$ours_lines") packets)"
  printf "%-30s %11s %9s %9s %9s\n" "demultiplexer" "time" "/ffmpeg" "samples" "peak"
  table_row "ours (demuxbench.exe)" "$RUN_TIME" "$(samples_of "$ours_lines")" "$RUN_PEAK_KB"
  for peer in "${PEERS[@]}"; do
    run_peer "$file" "$peer"
    if [ -z "$RUN_TIME" ]; then
      printf "%-30s cannot open: %s\n" "${PEER_TITLE[$peer]}" "$RUN_WHY"
      continue
    fi
    table_row "${PEER_TITLE[$peer]}" "$RUN_TIME" "$(samples_of "$RUN_LINES")" "$RUN_PEAK_KB"
    lines+="${PEER_TITLE[$peer]}:"$'\n'"$RUN_LINES"$'\n'
  done
  table_row "ffmpeg -c copy -f null" "$FFMPEG_TIME" "" ""
  echo "(/ffmpeg at most 1 means at least ffmpeg's packet throughput; a peer's samples count only the streams it can deliver)"
  echo "ours:"
  echo "$ours_lines"
  printf "%s" "$lines"
}

AVI=$CACHE/demux-640x360-mpeg4-mp3-80s.avi
MKV=$CACHE/demux-640x360-mpeg4-aac-80s.mkv
make_file "$AVI" libmp3lame
make_file "$MKV" aac
PS=$CACHE/demux-640x360-mpeg2-mp2-80s.mpg
TS=$CACHE/demux-640x360-mpeg2-mp2-80s.ts
FLV=$CACHE/demux-640x360-flv1-mp3-80s.flv
make_file "$PS" mp2 mpeg2video
make_file "$TS" mp2 mpeg2video
make_file "$FLV" libmp3lame flv
OGG=$CACHE/demux-vorbis-q10-stereo-4000s.ogg
make_vorbis_file "$OGG"
MP4=$CACHE/demux-640x360-mpeg4-aac-80s.mp4
MP4_FAST=$CACHE/demux-640x360-mpeg4-aac-80s-faststart.mp4
make_file "$MP4" aac
[ -s "$MP4_FAST" ] || ffmpeg -v error -y -i "$MP4" -map 0 -c copy -movflags +faststart "$MP4_FAST"
# Opening a file of 500,000 samples: tiny samples, so the sample tables are nearly all of it.
MANY=$CACHE/demux-500000-samples.mp4
[ -s "$MANY" ] || python3 "$ROOT/bench/make_many_samples_mp4.py" "$MANY" 500000
# RealMedia with RealVideo 2 and AC-3 (ffmpeg's RealMedia muxer stores it as DNET): the muxer takes no
# packet over 64 kB, so a coarser quantiser and a longer file; a bare VC-2 stream.
RM=$CACHE/demux-640x360-rv20-ac3-460s.rm
DRC=$CACHE/demux-640x360-vc2-80s.drc
make_file "$RM" ac3 rv20 460 6
if [ ! -s "$DRC" ]; then
  echo "making $DRC ..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t+u" -t 80 -c:v vc2 -b:v 25M \
    -f dirac "$DRC.partial"
  mv "$DRC.partial" "$DRC"
fi

# DSM and early NUT: no tool writes them, so the AVI file's packets are copied into each
# (rewrap_packets.py); their ffmpeg figure is its stream copy of that AVI file, the same packets
# (for NUT, which carries only the video, of its video).
DSM=$CACHE/demux-640x360-mpeg4-mp3-80s.dsm
NUT=$CACHE/demux-640x360-mpeg4-80s.nut
for pair in "dsm:$DSM" "nut:$NUT"; do
  [ -s "${pair#*:}" ] || { echo "making ${pair#*:} ..."; python3 "$ROOT/bench/rewrap_packets.py" "${pair%%:*}" "$AVI" "${pair#*:}"; }
done
# RoQ: ffmpeg's encoder makes about 0.3 s of video a second, so 5 s of it are made and their
# chunks repeated 40 times (a demultiplexer reads chunks, it does not decode them).
ROQ=$CACHE/demux-256x256-roq-dpcm-200s.roq
if [ ! -s "$ROQ" ]; then
  echo "making $ROQ ..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=256x256:rate=30,noise=alls=20:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050" -t 5 -c:v roqvideo -c:a roq_dpcm -ac 2 "$ROQ.partial.roq" \
    2>/dev/null
  python3 - "$ROQ.partial.roq" "$ROQ" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head = 8 + 8 + int.from_bytes(data[10:14], "little")  # the file header and the picture information
open(sys.argv[2], "wb").write(data[:head] + data[head:] * 40)
PY
  rm -f "$ROQ.partial.roq"
fi

# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player >/dev/null
# (The environment keeps Wine's desktop process running, as Windows always has its desktop;
# otherwise every timed run, ours and Wine's peers alike, would pay about 0.2 s for starting it.)
bench_file "$AVI"
bench_file "$MKV"
bench_file "$PS"
bench_file "$TS"
bench_file "$FLV"
bench_file "$OGG"
bench_file "$MP4"
bench_file "$MP4_FAST"
# ffmpeg reads this one too, but only the opening counts: demuxbench's open phase.
DEMUX_TIMES=()
for _ in $(seq "$RUNS"); do demux_once "$MANY"; done  # RUN_OPEN: the fastest run's
echo "== $(basename "$MANY"): $(samples_of "$RUN_LINES") samples, $RUN_OPEN"
bench_file "$ROQ"
bench_file "$DSM" "$AVI"
bench_file "$NUT" "$AVI" 0:v
bench_file "$RM"
bench_file "$DRC"
