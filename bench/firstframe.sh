#!/usr/bin/env bash
# Time from starting the player on a file to its first picture on the screen, against mpv on the same
# virtual display: whole processes, runs interleaved, the screen polled every 30 ms for the picture's
# one colour. Two files of that colour: an uncompressed AVI and an H.264/AAC MP4 (what users open, through
# the decoders; both players play its sound). Prints both medians and the ratio for each, and the floor: a
# trivial Windows program that only paints a window of the colour, timed the same way (Wine's own process
# start, which no player start goes below).
# Needs Debian's mpv, libx11-dev (for the poller) and the mingw-w64 C compiler (for the floor program).
# Usage: bench/firstframe.sh [BUILD_DIR] [RUNS]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
RUNS=${2:-5}
command -v mpv >/dev/null || { echo "firstframe: mpv is not installed (apt-get install mpv)" >&2; exit 2; }
DATA=${XDG_CACHE_HOME:-$HOME/.cache}/orvalon/bench/firstframe
mkdir -p "$DATA"
POLL=$DATA/poll
[ "$POLL" -nt "$ROOT/bench/firstframe_poll.c" ] || gcc -O2 -o "$POLL" "$ROOT/bench/firstframe_poll.c" -lX11
FLOOR=$DATA/firstframe_floor.exe
[ "$FLOOR" -nt "$ROOT/bench/firstframe_floor.c" ] ||
  i686-w64-mingw32-gcc -O2 -mwindows -o "$FLOOR" "$ROOT/bench/firstframe_floor.c"
COLOUR=20C040
MEDIA=$DATA/green.avi
[ -s "$MEDIA" ] || ffmpeg -v error -y -f lavfi -i "color=c=0x$COLOUR:s=320x240:r=25:d=20" \
  -c:v rawvideo -pix_fmt bgr24 "$MEDIA"
DECODED=$DATA/green-h264-aac.mp4
[ -s "$DECODED" ] || ffmpeg -v error -y -f lavfi -i "color=c=0x$COLOUR:s=320x240:r=25:d=20" \
  -f lavfi -i "sine=frequency=440:duration=20" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -c:a aac -b:a 128k -shortest -movflags +faststart "$DECODED"
. "$ROOT/scripts/env" player >/dev/null
win_media=$(winepath -w "$MEDIA" 2>/dev/null)
win_decoded=$(winepath -w "$DECODED" 2>/dev/null)

# One run: starts the command, waits for the colour (a fifth of the picture is enough), ends the process.
# TOLERANCE: how far a channel may be from the colour (the decoded file's pictures differ by player).
run_once() {
  local start ms pid
  start=$(python3 -c 'import time; print(time.clock_gettime_ns(time.CLOCK_MONOTONIC))')
  "$@" >/dev/null 2>&1 &
  pid=$!
  ms=$("$POLL" "$start" "$COLOUR" $((320 * 240 / 5)) 20000 30 "${TOLERANCE:-8}")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 1.5  # the player is single-instance: let the last one go before the next starts
  echo "$ms"
}

ours=() theirs=() floor=() ours_decoded=() theirs_decoded=()
for ((i = 0; i < RUNS; i++)); do
  ours+=("$(run_once wine "$BUILD/bin/OrvalonPlayer.exe" "$win_media")")
  theirs+=("$(run_once mpv --no-config --no-audio --geometry=320x240+100+100 "$MEDIA")")
  floor+=("$(run_once wine "$FLOOR" "$COLOUR")")
  ours_decoded+=("$(TOLERANCE=24 run_once wine "$BUILD/bin/OrvalonPlayer.exe" "$win_decoded")")
  theirs_decoded+=("$(TOLERANCE=24 run_once mpv --no-config --geometry=320x240+100+100 "$DECODED")")
done
python3 - "${ours[*]}" "${theirs[*]}" "${ours_decoded[*]}" "${theirs_decoded[*]}" "${floor[*]}" <<'PY'
import statistics, sys
runs = [[int(v) for v in arg.split()] for arg in sys.argv[1:]]
def median(values):
    good = [v for v in values if v >= 0]
    return statistics.median(good) if good else float('nan')
for name, ours, theirs in (('uncompressed AVI', runs[0], runs[1]), ('H.264/AAC MP4', runs[2], runs[3])):
    a, b = median(ours), median(theirs)
    print('runs (ms), %s: ours %s, mpv %s' % (name, ours, theirs))
    print('first picture, %s: ours %.0f ms, mpv %.0f ms, ratio %.2f' % (name, a, b, a / b if b else float('nan')))
print('floor (a Windows program that only paints the colour): %.0f ms, runs %s' % (median(runs[4]), runs[4]))
PY
