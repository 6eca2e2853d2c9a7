#!/bin/sh
# Makes fragmented MP4 files with Debian's ffmpeg in DIR (3 s of H.264 with B-frames, a key frame a
# second, and AAC), each with what ffprobe reads of it: FILE.probe holds the duration of the file
# and, per packet in file order, "stream pts duration key size" with the times in 100 ns units.
#
#   make_fragmented_fixtures.sh DIR
set -e
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
make() {  # OUTPUT OPTIONS...
  out=$1
  shift
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=32000 \
    -t 3 -c:v libx264 -preset ultrafast -bf 2 -g 10 -c:a aac -b:a 32k "$@" "$out"
  {
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$out" | awk '{ printf "duration %d\n", $1 * 10000000 + 0.5 }'
    ffprobe -v error -show_entries stream=index,time_base -of csv=p=0 "$out" | tr '/' ',' | sed 's/^/tb,/'
    ffprobe -v error -show_entries packet=stream_index,pts,duration,size,flags -of csv=p=0 "$out"
  } | awk -F, '
    $1 == "tb" { num[$2] = $3; den[$2] = $4; next }
    /^duration/ { print; next }
    { printf "%d %d %d %s %d\n", $1, $2 * 10000000 * num[$1] / den[$1], $3 * 10000000 * num[$1] / den[$1],
        substr($5, 1, 1) == "K" ? "K" : "_", $4 }' > "$out.probe"
}
# A fragment at each key frame behind an empty movie box; the first second in the movie box's sample
# tables and the rest in fragments; with each fragment's data based at its box; and fragments of 0.7 s
# whatever the frames, so that they start with pictures that are no key frames.
make keyframes.mp4 -movflags frag_keyframe+empty_moov
make tables_then_fragments.mp4 -movflags frag_keyframe
make default_base_moof.mp4 -movflags frag_keyframe+empty_moov+default_base_moof
make frag_duration.mp4 -frag_duration 700000 -movflags empty_moov+default_base_moof
# A fragment box a track.
make separate_moof.mp4 -movflags frag_keyframe+empty_moov+separate_moof
