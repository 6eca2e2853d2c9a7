#!/bin/sh
# Writes the boxes libass draws for the reference cases: libass_boxes.sh OUTPUT CASES ORACLE_SOURCE_DIR.
# Event i of CASES is shown from i to i + 1 seconds; each is drawn at i s + 500 ms, 640 x 360, and a pixel
# counts from an opacity of 16. Without a host compiler or libass the file says why.
out=$1
cases=$2
src=$3
oracle=$(dirname "$out")/libass_oracle
if ! reason=$(sh "$src/build_libass_oracle.sh" "$oracle" 2>&1); then
  echo "unavailable: $reason" >"$out"
  exit 0
fi
n=$(grep -c '^Dialogue:' "$cases")
times=""
i=0
while [ "$i" -lt "$n" ]; do
  times="$times $((i * 1000 + 500))"
  i=$((i + 1))
done
# shellcheck disable=SC2086
"$oracle" boxes "$cases" 640 360 16 $times >"$out.tmp" && mv "$out.tmp" "$out" || echo "unavailable: the oracle failed" >"$out"
