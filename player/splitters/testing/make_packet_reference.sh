#!/bin/sh
# Writes the packet reference of a real fixture, FILE.packets beside it, from
# what ffprobe (Debian's ffmpeg) reads: per stream with packets, in file order,
# "stream start stop key size crc32" (times in milliseconds, rounded down),
# then "stream eos". The tests compare their packet dumps with it line by line
# (splitters/testing/packet_dump.h); "-" matches any value and stands where the
# file itself holds no value, so that the tool's comes from the codec:
# - the times and key flag of frames laced into one block (sharing its file
#   position) after the first;
# - the stop of each stream's last packet.
#
# FFPROBE_OPTS goes to ffprobe before each file (e.g. "-ignore_editlist 1" for a
# reader that takes sample times as stored).
#
#   make_packet_reference.sh FILE...
set -e
for f in "$@"; do
  {
    echo "# $(basename "$f"): stream start(ms) stop(ms) key size crc32, from ffprobe"
    ffprobe -v error ${FFPROBE_OPTS:-} -show_entries stream=index,time_base -of csv=p=0 "$f" | tr '/' ',' |
      while IFS=, read -r index num den; do echo "tb,$index,$num,$den"; done
    ffprobe -v error ${FFPROBE_OPTS:-} -show_data_hash CRC32 -show_entries packet=stream_index,pts,duration,size,pos,flags,data_hash \
      -of csv=p=0 "$f"
  } | awk -F, '
    /^#/ { print; next }
    $1 == "tb" { num[$2] = $3; den[$2] = $4; next }
    {
      s = $1; j = count[s]++
      laced = j > 0 && $5 == pos[s, j - 1]
      if (laced) stop[s, j - 1] = "-"
      start[s, j] = laced ? "-" : int($2 * 1000 * num[s] / den[s])
      stop[s, j] = ($3 == "N/A" || laced) ? "-" : int(($2 + $3) * 1000 * num[s] / den[s])
      pos[s, j] = $5
      crc = $7; sub(/^CRC32:/, "", crc)
      rest[s, j] = sprintf("%s %d %s", laced ? "-" : substr($6, 1, 1) == "K" ? "K" : "_", $4, crc)
      if (s + 1 > streams) streams = s + 1
    }
    END {
      for (s = 0; s < streams; s++) {
        if (!count[s]) continue
        stop[s, count[s] - 1] = "-"
        for (j = 0; j < count[s]; j++) print s, start[s, j], stop[s, j], rest[s, j]
        print s " eos"
      }
    }' >"$f.packets"
done
