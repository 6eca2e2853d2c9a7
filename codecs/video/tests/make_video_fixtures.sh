#!/usr/bin/env bash
# Makes the video decoder's test files with Debian's ffmpeg and mkvmerge (3 s of 320x240 test
# pattern with a tone), each with ffmpeg's decode of it to compare against: the MD5 of every
# picture (FILE.framemd5).
# MPEG-4 Part 2, MS MPEG-4, WMV 7 and 8, H.263, Sorenson Spark, RealVideo 2 and DV are decoded with the plain C IDCT, as the
# test's decoder does.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
enc() {  # output seconds size options...
  local out=$1 seconds=$2 size=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc=size=$size:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" -threads 4 "$@" -y "$out"
}
x264=(-c:v libx264 -pix_fmt yuv420p -bf 2 -g 25 -x264-params log-level=error)
enc h264.mp4 3 320x240 "${x264[@]}" -c:a aac
mkvmerge -q -o h264.mkv h264.mp4
enc h264.ts 3 320x240 "${x264[@]}" -c:a ac3 -f mpegts
enc mpeg4.avi 3 320x240 -c:v mpeg4 -bf 2 -g 25 -q:v 4 -c:a libmp3lame
enc mpeg2.mpg 3 320x240 -c:v mpeg2video -bf 2 -g 12 -q:v 4 -c:a mp2 -f vob
# A VCD-style MPEG-1 system stream: its pack and packet headers are MPEG-1's, not MPEG-2's.
enc mpeg1.mpg 3 352x288 -c:v mpeg1video -bf 2 -g 12 -q:v 4 -c:a mp2 -ar 44100 -f mpeg
enc mpeg2.ts 3 320x240 -c:v mpeg2video -bf 2 -g 12 -q:v 4 -c:a mp2 -f mpegts
enc mpeg2.mkv 3 320x240 -c:v mpeg2video -bf 2 -g 12 -q:v 4 -c:a mp2
enc mjpeg.mov 3 320x240 -c:v mjpeg -q:v 4 -c:a pcm_s16le
enc flv1.flv 3 320x240 -c:v flv -g 25 -q:v 4 -c:a libmp3lame -ar 44100
# The same H.264 in movie fragments, a fragment a key frame behind an empty movie box.
ffmpeg -nostdin -hide_banner -loglevel error -i h264.mp4 -c copy -movflags frag_keyframe+empty_moov -y h264_frag.mp4
enc hevc.mp4 3 320x240 -c:v libx265 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error:bframes=2:keyint=25 -c:a aac
ffmpeg -nostdin -hide_banner -loglevel error -i hevc.mp4 -c copy -y hevc.mkv
ffmpeg -nostdin -hide_banner -loglevel error -i hevc.mp4 -c copy -y hevc.ts
enc rv20.rm 3 320x240 -c:v rv20 -g 25 -q:v 4 -an
enc av1.mp4 3 320x240 -c:v libaom-av1 -cpu-used 8 -g 25 -pix_fmt yuv420p -c:a aac
enc av1.mkv 3 320x240 -c:v libaom-av1 -cpu-used 8 -g 25 -pix_fmt yuv420p -c:a libopus
enc vp8.webm 3 320x240 -c:v libvpx -deadline realtime -cpu-used 8 -g 25 -c:a libvorbis
enc vp9.webm 3 320x240 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -c:a libopus
enc theora.mkv 3 320x240 -c:v libtheora -g 25 -q:v 6 -c:a libvorbis
enc theora.ogv 3 320x240 -c:v libtheora -g 25 -q:v 6 -c:a libvorbis
# Old AVI and phone forms: DV, MS MPEG-4 v3, H.264 in AVI and H.263 in 3GP.
enc dv.avi 2 720x576 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le
enc msmpeg4v3.avi 3 320x240 -c:v msmpeg4 -g 25 -q:v 4 -an
enc h264.avi 3 320x240 "${x264[@]}" -c:a libmp3lame
enc h263.3gp 3 176x144 -c:v h263 -g 25 -q:v 4 -c:a aac -ar 16000 -ac 1
# Windows Media Video 7 and 8 in ASF.
enc wmv1.wmv 3 320x240 -c:v wmv1 -g 25 -q:v 4 -c:a wmav1
enc wmv2.wmv 3 320x240 -c:v wmv2 -g 25 -q:v 4 -c:a wmav2
# Pixels a third wider than high, said only in the bitstream: a 16:9 picture.
enc wide.ts 1 320x240 "${x264[@]}" -vf setsar=4/3 -an -f mpegts
# 176x144, then 320x240 from a new sequence parameter set on, times going on.
enc size_a.ts 1.5 176x144 "${x264[@]}" -an -f mpegts
enc size_b.ts 1.5 320x240 "${x264[@]}" -an -output_ts_offset 1.5 -f mpegts
cat size_a.ts size_b.ts >sizes.ts
# Phone videos: pictures stored on their side, turned on display by the track header's matrix (a red
# box marks the stored top left corner); and matrices no player turns by: a shear, 45 degrees, huge values.
enc upright.mp4 1 96x64 "${x264[@]}" -vf "drawbox=x=0:y=0:w=16:h=16:color=red:t=fill" -an
for r in 0 90 180 270; do
  ffmpeg -nostdin -hide_banner -loglevel error -i upright.mp4 -c copy -metadata:s:v rotate=$r -y rotate$r.mp4
done
matrix() {  # output a b u c d v (the track header's matrix, as stored)
  python3 - upright.mp4 "$@" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'tkhd') + 4
at += 4 + (16 if data[at] == 1 else 8) + 8 + (8 if data[at] == 1 else 4) + 16  # to the matrix
data[at:at + 24] = struct.pack('>6i', *(int(v, 0) for v in sys.argv[3:]))
open(sys.argv[2], 'wb').write(data)
PY
}
matrix sheared.mp4 0x10000 0 0 0x8000 0x10000 0
matrix angled.mp4 0xB505 0xB505 0 -0xB505 0xB505 0
matrix huge_matrix.mp4 0x7FFFFFFF -0x80000000 0x7FFFFFFF -0x80000000 0x7FFFFFFF -0x80000000
for f in rotate0.mp4 rotate90.mp4 rotate180.mp4 rotate270.mp4; do
  # ffmpeg turns the pictures as the matrix says: every picture, and the first one's luma for its corners.
  ffmpeg -nostdin -hide_banner -loglevel error -i "$f" -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -y "$f.framemd5"
  ffmpeg -nostdin -hide_banner -loglevel error -i "$f" -frames:v 1 -pix_fmt gray -f rawvideo -y "$f.gray"
done
ffmpeg -nostdin -hide_banner -loglevel error -noautorotate -i upright.mp4 -fps_mode passthrough -pix_fmt yuv420p \
  -f framemd5 -y upright.mp4.framemd5
ffmpeg -nostdin -hide_banner -loglevel error -noautorotate -i upright.mp4 -frames:v 1 -pix_fmt gray -f rawvideo \
  -y upright.mp4.gray

for f in h264.mp4 h264_frag.mp4 h264.mkv h264.ts mpeg4.avi mpeg1.mpg mpeg2.mpg mpeg2.ts mpeg2.mkv mjpeg.mov flv1.flv hevc.mp4 hevc.mkv hevc.ts rv20.rm av1.mp4 av1.mkv vp8.webm \
  vp9.webm theora.mkv theora.ogv size_a.ts size_b.ts dv.avi msmpeg4v3.avi h264.avi h263.3gp wmv1.wmv wmv2.wmv; do
  idct=()
  case $f in mpeg4.avi | flv1.flv | rv20.rm | dv.avi | msmpeg4v3.avi | h263.3gp | wmv1.wmv | wmv2.wmv) idct=(-idct simple) ;; esac
  ffmpeg -nostdin -hide_banner -loglevel error "${idct[@]}" -i "$f" -map 0:v:0 -fps_mode passthrough \
    -pix_fmt yuv420p -f framemd5 -y "$f.framemd5"
done
# ffmpeg scales the pictures after a size change to the first size: each part is decoded alone.
cat size_a.ts.framemd5 size_b.ts.framemd5 >sizes.ts.framemd5
rm size_a.ts* size_b.ts*
