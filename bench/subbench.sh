#!/usr/bin/env bash
# Times our subtitle renderer against libass on the same scripts, sizes and fonts, and our subtitle
# document's open against libass's and (when Debian's ffmpeg is installed) ffmpeg's parse.
# Usage: bench/subbench.sh [BUILD_DIR]   (after a build; needs gcc and libass-dev, see scripts/setup)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvalon/bench/subbench
mkdir -p "$cache"
sh "$root/bench/subbench/build_libass_oracle.sh" "$cache/libass_oracle"
python3 "$root/bench/subbench/make_scripts.py" "$cache"
. "$root/scripts/env" player
ours() { wine "$build/bench/subbench.exe" "$@" 2>/dev/null | tr -d '\r'; }
printf '%-12s %-9s %10s %10s %7s %12s %12s\n' script size "ours ms" "libass ms" ratio "our peak KB" "libass KB"
for name in plain karaoke positioned drawings korean blocks turning; do
  file=$cache/$name.ass
  for size in "1280 720" "1920 1080"; do
    set -- $size
    read -r our_ms _ our_kb < <(ours frames "$(winepath -w "$file")" "$1" "$2")
    read -r ref_ms _ ref_kb < <("$cache/libass_oracle" frames "$file" "$1" "$2" 40)
    ratio=$(python3 -c "print(f'{$our_ms / $ref_ms:.2f}' if $ref_ms > 0 else '-')")
    printf '%-12s %-9s %10s %10s %7s %12s %12s\n' "$name" "${1}x$2" "$our_ms" "$ref_ms" "$ratio" "$our_kb" "$ref_kb"
  done
done
echo
printf '%-22s %10s %10s %10s\n' "open (20,000 events)" "ours ms" "libass ms" "ffmpeg ms"
for file in "$cache/events.ass" "$cache/cues.srt"; do
  read -r our_ms _ < <(ours parse "$(winepath -w "$file")")
  ref_ms=-
  case $file in *.ass) read -r ref_ms _ < <("$cache/libass_oracle" parse "$file") ;; esac
  ff_ms=-
  if command -v ffmpeg >/dev/null 2>&1; then
    start=$(date +%s%N)
    ffmpeg -v quiet -i "$file" -f null - </dev/null || true
    ff_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  fi
  printf '%-22s %10s %10s %10s\n' "$(basename "$file")" "$our_ms" "$ref_ms" "$ff_ms"
done
