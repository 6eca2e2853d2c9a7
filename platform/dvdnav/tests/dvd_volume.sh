#!/usr/bin/env bash
# Makes a small DVD volume for the navigator's tests in DIR/VIDEO_TS: two PAL titles in title set 1,
# title 1 three seconds with chapters at 0, 1 and 2 s, title 2 two seconds with chapters at 0 and 1 s,
# and title 3 of two seconds alone in title set 2 (its streams French and Italian);
# each with two AC-3 streams, English at 440 Hz and German at 880 Hz, loud enough to tell from the audio
# device's floor at the player's default volume; title 1 has an English subpicture (a white bar from
# 0.5 to 2.5 s) muxed in by spumux.
# With "blue" after DIR the picture is plain blue and title 1 lasts eight seconds (for the real player's
# picture check).
set -euo pipefail
dir=$1
picture=testsrc=size=720x576
first=3
if [ "${2:-}" = blue ]; then
  picture=color=c=blue:size=720x576
  first=8
fi
rm -rf "$dir"
mkdir -p "$dir"
clip() {  # clip NAME SECONDS
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$picture:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:duration=$2" -f lavfi -i "sine=frequency=880:duration=$2" \
    -filter_complex "[1:a]volume=4[a1];[2:a]volume=4[a2]" -map 0:v -map "[a1]" -map "[a2]" -target pal-dvd -b:v 1500k -c:a ac3 -b:a 128k -ac 2 -y "$dir/$1.mpg"
}
clip one $first
clip two 2
clip three 2
ffmpeg -nostdin -hide_banner -loglevel error \
  -f lavfi -i "color=c=black@0.0:size=720x576,format=rgba,drawbox=x=200:y=400:w=320:h=60:color=white@1:t=fill" \
  -frames:v 1 -y "$dir/bar.png"
cat >"$dir/spu.xml" <<XML
<subpictures><stream><spu start="00:00:00.50" end="00:00:02.50" image="$dir/bar.png" /></stream></subpictures>
XML
spumux "$dir/spu.xml" <"$dir/one.mpg" >"$dir/one_sub.mpg" 2>"$dir/spumux.log"
mv "$dir/one_sub.mpg" "$dir/one.mpg"
cat >"$dir/dvd.xml" <<XML
<dvdauthor dest="$dir">
  <vmgm />
  <titleset>
    <titles>
      <audio lang="en" />
      <audio lang="de" />
      <subpicture lang="en" />
      <pgc><vob file="$dir/one.mpg" chapters="0,0:01,0:02" /></pgc>
      <pgc><vob file="$dir/two.mpg" chapters="0,0:01" /></pgc>
    </titles>
  </titleset>
  <titleset>
    <titles>
      <audio lang="fr" />
      <audio lang="it" />
      <pgc><vob file="$dir/three.mpg" chapters="0" /></pgc>
    </titles>
  </titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$dir/dvd.xml" >"$dir/dvdauthor.log" 2>&1
rm -f "$dir"/*.mpg "$dir"/bar.png
