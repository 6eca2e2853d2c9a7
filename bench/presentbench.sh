#!/usr/bin/env bash
# Presents the same frame sizes and formats through our Direct3D 9 presenter (presentbench.exe under Wine)
# and through mpv on the same virtual display, and prints each one's frames per second and the ratio.
# Needs Debian's mpv (the test command does not install it). Usage: bench/presentbench.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
FRAMES=${2:-300}
command -v mpv >/dev/null || { echo "presentbench: mpv is not installed (apt-get install mpv)" >&2; exit 2; }
. "$ROOT/scripts/env" >/dev/null
DATA=${XDG_CACHE_HOME:-$HOME/.cache}/orvalon/bench/present
mkdir -p "$DATA"

# 30 frames of each kind; the values step like the bench's own frames.
make_frames() {  # name width height bytes-per-pixel-times-2
  local file=$DATA/$1.raw
  [ -s "$file" ] || python3 - "$file" "$2" "$3" "$4" <<'PY'
import sys
path, w, h, b2 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, 'wb') as f:
    for n in range(30):
        f.write(bytes([16 + (n * 3) % 200]) * (w * h * b2 // 2))
PY
  echo "$file"
}
printf '1\n00:00:00,000 --> 99:00:00,000\nA subtitle line over the whole picture\n' > "$DATA/band.srt"

# mpv's own start-up drops out: the frames per second of MPV_FRAMES frames over a run of 1 frame. The 30
# frames of a file are fed ten times over a pipe: over 30 frames alone the start-up's jitter outweighed the
# presenting (a 720p YV12 run read as 1,700 frames per second). With --untimed mpv drops no frame: its
# dropping follows the display clock, which --untimed turns off.
MPV_FRAMES=300
mpv_seconds() {  # frames file width height format subtitle
  local sub=() t0 t1
  [ "$6" = blended ] && sub=(--sub-file="$DATA/band.srt")
  t0=$(date +%s%N)
  # mpv stops reading after its frames: the feeder's broken pipe is no failure of the run.
  { for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$2"; done 2>/dev/null || true; } |
    timeout 300 mpv --no-config --untimed --no-audio \
    --vo=gpu --gpu-context=x11egl --frames="$1" --demuxer=rawvideo --demuxer-rawvideo-w="$3" \
    --demuxer-rawvideo-h="$4" --demuxer-rawvideo-mp-format="$5" --demuxer-rawvideo-fps=25 "${sub[@]}" - \
    >/dev/null 2>&1 || { echo fail; return; }
  t1=$(date +%s%N)
  echo $((t1 - t0))
}
mpv_fps() {  # file width height format subtitle
  local one all
  one=$(mpv_seconds 1 "$@")
  all=$(mpv_seconds "$MPV_FRAMES" "$@")
  case "$one$all" in *fail*) echo 0; return ;; esac
  python3 -c "d = $all - $one; print('%.1f' % (($MPV_FRAMES - 1) * 1e9 / d) if d > 0 else 0)"
}

ours=$(wine "$BUILD/bench/presentbench.exe" --frames "$FRAMES" 2>/dev/null | tr -d '\r')
echo "$ours"
echo
printf '%-6s %-6s %-9s %10s %10s %8s\n' size format subtitle ours mpv ratio
for size in "720p 1280 720" "1080p 1920 1080"; do
  set -- $size
  name=$1 w=$2 h=$3
  for kind in "YV12 yuv420p 3" "YUY2 yuyv422 4" "RGB32 bgr0 8"; do
    set -- $kind
    file=$(make_frames "$name-$1" "$w" "$h" "$3")
    for sub in none blended; do
      mine=$(echo "$ours" | awk -v s="$name" -v f="$1" -v b="$sub" '$1==s && $2==f && $3==b {print $4}')
      theirs=$(mpv_fps "$file" "$w" "$h" "$2" "$sub")
      ratio=$(python3 -c "a,b=float('${mine:-0}'),float('$theirs'); print('%.2f' % (a/b) if b else 'n/a')")
      printf '%-6s %-6s %-9s %10s %10s %8s\n' "$name" "$1" "$sub" "${mine:-n/a}" "$theirs" "$ratio"
    done
  done
done
