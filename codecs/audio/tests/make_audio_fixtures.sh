#!/usr/bin/env bash
# Makes the audio decoder's fixtures with ffmpeg, each beside ffmpeg's own decode of it as raw float
# and 16-bit PCM (NAME.f32, NAME.s16; the 24-bit FLAC also as NAME.s24): two seconds of a different
# tone on each channel, in the forms our splitters offer (AAC in MP4 and ADTS, MP3, MP2 in an MPEG
# program stream, AC-3 in a transport stream, AC-3 5.1, DTS 5.1, FLAC, Opus and WMA 2 in Matroska, WMA 1 and 2 in ASF, Vorbis and
# Opus in Ogg, AAC 5.1 and Opus in MP4) and, for the session alone, E-AC-3, ALAC and Vorbis 5.1 in Matroska and
# AAC in LATM and AC-3 as bare byte streams. The
# references of AAC in MP4 keep what the edit list would trim (the encoder's priming): no DirectShow
# media type carries it, so the decoder cannot drop it either. Opus's pre-skip is in its header and its
# end in the last packet's times: its references drop both, as ffmpeg's decode of Ogg and Matroska does.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }
stereo="aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=48000:d=2"
six="aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(550*2*PI*t)|0.3*sin(660*2*PI*t)|0.2*sin(110*2*PI*t)|0.3*sin(770*2*PI*t)|0.3*sin(880*2*PI*t):s=48000:d=2:c=5.1"
enc() {  # name source codec-options...
  local name=$1 source=$2
  shift 2
  ff -f lavfi -i "$source" "$@" -y "$dir/$name"
}
enc aac.mp4 "$stereo" -c:a aac -b:a 128k
enc aac.adts "$stereo" -c:a aac -b:a 128k -f adts
enc aac51.mp4 "$six" -c:a aac -b:a 256k
enc mp2.mpg "$stereo" -c:a mp2 -b:a 192k -f vob
enc ac3.ts "$stereo" -c:a ac3 -b:a 192k -f mpegts
# AC-3 as cameras and discs store it: in MP4 and in a transport stream of 192-byte packets.
enc ac3.mp4 "$stereo" -c:a ac3 -b:a 192k
enc ac3.m2ts "$stereo" -c:a ac3 -b:a 192k -f mpegts -mpegts_m2ts_mode 1
# E-AC-3 5.1 in a transport stream, as broadcasts carry it.
enc eac3.ts "$six" -c:a eac3 -b:a 384k -f mpegts
# FLAC in MP4, its STREAMINFO in the sample entry's dfLa box.
enc flac.mp4 "$stereo" -c:a flac -sample_fmt s16 -strict -2
# AAC in LATM, as broadcasts carry it.
enc latm.ts "$stereo" -c:a aac -b:a 128k -f mpegts -mpegts_flags latm
enc mp3.mp3 "$stereo" -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0
enc ac3_51.mkv "$six" -c:a ac3 -b:a 384k
# Stereo AC-3 and MP2 frames with their times, to be cut into packets as MPEG streams carry them.
enc ac3.mkv "$stereo" -c:a ac3 -b:a 192k
enc mp2.mkv "$stereo" -c:a mp2 -b:a 192k
enc flac.mkv "$stereo" -c:a flac -sample_fmt s32
enc flac16.mkv "$stereo" -c:a flac -sample_fmt s16
enc vorbis.ogg "$stereo" -c:a libvorbis -q:a 4
enc aac.mkv "$stereo" -c:a aac -b:a 128k
enc mp3.mkv "$stereo" -c:a libmp3lame -b:a 128k
enc eac3.mkv "$six" -c:a eac3 -b:a 384k
enc opus.mkv "$stereo" -c:a libopus -b:a 96k
enc opus.ogg "$stereo" -c:a libopus -b:a 96k
enc opus.mp4 "$stereo" -c:a libopus -b:a 96k
enc vorbis51.mkv "$six" -c:a libvorbis -q:a 4
enc alac.mkv "$stereo" -c:a alac -sample_fmt s16p
enc dts51.mkv "$six" -c:a dca -strict -2 -b:a 768k
enc aac.latm "$stereo" -c:a aac -b:a 128k -f latm
enc ac3_51.ac3 "$six" -c:a ac3 -b:a 384k
enc wma2.mkv "$stereo" -c:a wmav2 -b:a 128k
# WMA 1 and 2 in their own container.
enc wma1.wma "$stereo" -c:a wmav1 -b:a 128k
enc wma2.wma "$stereo" -c:a wmav2 -b:a 128k
enc flac32k.mkv "${stereo/s=48000/s=32000}" -c:a flac -sample_fmt s16
# QuickTime PCM, as cameras write it: little-endian (sowt) and big-endian (twos).
enc sowt.mov "$stereo" -c:a pcm_s16le
enc twos.mov "$stereo" -c:a pcm_s16be
# Blu-ray and lossless audio: TrueHD in Matroska and in a 192-byte transport stream (stream type 0x83),
# and there as discs carry it, its AC-3 core on the same PID; E-AC-3 as discs (0x84) and DVB (private
# data with the E-AC-3 descriptor) carry it and in MP4; a DTS core in M2TS; Blu-ray LPCM of 24-bit 5.1
# and 16-bit 3.0 (whose odd channel count the disc pads to four); ALAC in MP4 and QuickTime, Vorbis in MP4.
enc truehd.mkv "$six" -c:a truehd -strict -2
# The same access units as a bare byte stream, for the session alone.
ff -i "$dir/truehd.mkv" -c copy -f truehd -y "$dir/truehd.thd"
enc truehd.m2ts "$six" -c:a truehd -strict -2 -f mpegts -mpegts_m2ts_mode 1
ff -f lavfi -i "$six" -c:a ac3 -b:a 448k -y "$dir/core.ac3"
ff -i "$dir/truehd.m2ts" -i "$dir/core.ac3" -map 1 -map 0:a:0 -c copy -f mpegts -mpegts_m2ts_mode 1 \
  -y "$dir/two_pids.m2ts"
"$(dirname "$0")/share_one_pid.py" "$dir/two_pids.m2ts" "$dir/truehd_core.m2ts"
rm "$dir/core.ac3" "$dir/two_pids.m2ts"
enc eac3.m2ts "$six" -c:a eac3 -b:a 384k -f mpegts -mpegts_m2ts_mode 1
enc eac3_dvb.ts "$six" -c:a eac3 -b:a 384k -f mpegts -mpegts_flags system_b
enc eac3.mp4 "$six" -c:a eac3 -b:a 384k
enc dts.m2ts "$six" -c:a dca -strict -2 -b:a 768k -f mpegts -mpegts_m2ts_mode 1
enc lpcm51.m2ts "$six" -c:a pcm_bluray -sample_fmt s32 -f mpegts -mpegts_m2ts_mode 1
enc lpcm30.m2ts "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(550*2*PI*t)|0.3*sin(660*2*PI*t):s=48000:d=2:c=3.0" \
  -c:a pcm_bluray -sample_fmt s16 -f mpegts -mpegts_m2ts_mode 1
enc alac.m4a "$stereo" -c:a alac -sample_fmt s16p
enc alac.mov "$stereo" -c:a alac -sample_fmt s16p
enc vorbis.mp4 "$stereo" -c:a libvorbis -q:a 4 -strict -2
for f in "$dir"/*.*; do
  case $f in *.f32|*.s16|*/truehd_core.m2ts) continue ;; esac
  untrimmed=()
  case $f in
    # ffmpeg keeps the Opus and Vorbis samples after the edit's end: the decode stops at the track's
    # duration.
    */opus.mp4 | */vorbis.mp4) untrimmed+=(-t "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")") ;;
    *.mp4) untrimmed+=(-ignore_editlist 1) ;;
  esac
  ff ${untrimmed[@]+"${untrimmed[@]}"} -i "$f" -f f32le -y "$f.f32"
  ff ${untrimmed[@]+"${untrimmed[@]}"} -i "$f" -f s16le -y "$f.s16"
done
ff -i "$dir/flac.mkv" -f s24le -y "$dir/flac.mkv.s24"
# The disc's player plays TrueHD and leaves its core: the same samples as TrueHD alone.
for form in f32 s16; do cp "$dir/truehd.m2ts.$form" "$dir/truehd_core.m2ts.$form"; done
# An ADTS stream whose rate falls from 48 to 44.1 kHz half-way.
enc aac44.adts "${stereo/s=48000/s=44100}" -c:a aac -b:a 128k -f adts
cat "$dir/aac.adts" "$dir/aac44.adts" >"$dir/aac_rates.adts"
# What the audio processor must make of two of them for a renderer of 16-bit stereo at 48 kHz.
ff -i "$dir/ac3_51.mkv" -ac 2 -f s16le -y "$dir/ac3_51.mkv.stereo.s16"
ff -i "$dir/flac32k.mkv" -ar 48000 -f s16le -y "$dir/flac32k.mkv.48k.s16"
