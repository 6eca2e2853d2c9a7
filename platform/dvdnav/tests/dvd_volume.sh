#!/usr/bin/env bash
# Makes a small DVD volume for the navigator's tests in DIR/VIDEO_TS: two PAL titles in title set 1,
# title 1 three seconds with chapters at 0, 1 and 2 s, title 2 two seconds with chapters at 0 and 1 s,
# and title 3 of two seconds alone in title set 2 (its streams French and Italian);
# each with two AC-3 streams, English at 440 Hz and German at 880 Hz, loud enough to tell from the audio
# device's floor at the player's default volume; title 1 has an English subpicture (a white bar from
# 0.5 to 2.5 s) muxed in by spumux.
# With "blue" after DIR the picture is plain blue and title 1 lasts eight seconds, its pre commands turning
# its subpicture on and the bar shown from 0.5 to 7.5 s (for the real player's picture checks).
# With "menu" after DIR the volume starts in a title menu of the manager: a one-second still picture
# held until a button is activated, two buttons (100,100)-(300,160) playing title 1 and (100,300)-(300,360)
# playing title 2, its pre commands `g0 = 1; if (g1 == 5) jump menu 2;`; a second manager menu that
# holds its end two seconds and links back; title set 1 has a root menu whose button goes to the title
# menu; title 1 ends by calling the title menu, and title 3's first second ends in a cell command
# calling it.
set -euo pipefail
dir=$1
picture=testsrc=size=720x576
first=3
barEnd=2.50
titlepre=
menu=
if [ "${2:-}" = menu ]; then menu=1; fi
if [ "${2:-}" = blue ]; then
  picture=color=c=blue:size=720x576
  first=8
  barEnd=7.50
  titlepre="<pre>subtitle=64;</pre>"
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
# An image of opaque boxes on a transparent ground (drawbox would leave their alpha at 0, the ground's).
boxes() {  # boxes OUT R G B ALPHA-EXPRESSION-OF-X-AND-Y
  ffmpeg -nostdin -hide_banner -loglevel error \
    -f lavfi -i "color=c=black@0.0:size=720x576,format=rgba,geq=r=$2:g=$3:b=$4:a='255*($5)'" -frames:v 1 -y "$1"
}
boxes "$dir/bar.png" 255 255 255 "between(X,200,519)*between(Y,400,459)"
cat >"$dir/spu.xml" <<XML
<subpictures><stream><spu start="00:00:00.50" end="00:00:0$barEnd" image="$dir/bar.png" /></stream></subpictures>
XML
spumux "$dir/spu.xml" <"$dir/one.mpg" >"$dir/one_sub.mpg" 2>"$dir/spumux.log"
mv "$dir/one_sub.mpg" "$dir/one.mpg"
vmgm="<vmgm />"
setmenus=
titlepost=
three="<pgc><vob file=\"$dir/three.mpg\" chapters=\"0\" /></pgc>"
if [ -n "$menu" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "color=c=navy:size=720x576:rate=25:duration=1" \
    -f lavfi -i "anullsrc=r=48000:cl=stereo" -t 1 -target pal-dvd -aspect 4:3 -c:a ac3 -b:a 128k -y "$dir/still.mpg"
  buttons="between(X,100,299)*(between(Y,100,159)+between(Y,300,359))"
  boxes "$dir/highlight.png" 255 255 0 "$buttons"
  boxes "$dir/select.png" 255 0 0 "$buttons"
  cat >"$dir/buttons.xml" <<XML
<subpictures><stream><spu start="00:00:00.00" end="00:00:00.00" force="yes"
  highlight="$dir/highlight.png" select="$dir/select.png">
  <button name="b1" x0="100" y0="100" x1="300" y1="160" down="b2" />
  <button name="b2" x0="100" y0="300" x1="300" y1="360" up="b1" />
</spu></stream></subpictures>
XML
  spumux "$dir/buttons.xml" <"$dir/still.mpg" >"$dir/menu.mpg" 2>"$dir/spumux-menu.log"
  vmgm="<vmgm><menus>
    <pgc entry=\"title\">
      <pre>g0 = 1; if (g1 == 5) jump menu 2;</pre>
      <vob file=\"$dir/menu.mpg\" pause=\"inf\" />
      <button name=\"b1\">jump title 1;</button>
      <button name=\"b2\">jump title 2;</button>
    </pgc>
    <pgc pause=\"2\"><vob file=\"$dir/still.mpg\" /><post>jump menu 1;</post></pgc>
  </menus></vmgm>"
  setmenus="<menus><pgc entry=\"root\"><vob file=\"$dir/menu.mpg\" pause=\"inf\" />
      <button name=\"b1\">jump vmgm menu 1;</button><button name=\"b2\">jump vmgm menu 1;</button></pgc></menus>"
  titlepost="<post>call vmgm menu 1;</post>"
  three="<pgc><vob file=\"$dir/three.mpg\"><cell start=\"0\" end=\"1\" chapter=\"1\">call vmgm menu 1;</cell>
      <cell start=\"1\" /></vob></pgc>"
fi
cat >"$dir/dvd.xml" <<XML
<dvdauthor dest="$dir">
  $vmgm
  <titleset>
    $setmenus
    <titles>
      <audio lang="en" />
      <audio lang="de" />
      <subpicture lang="en" />
      <pgc>$titlepre<vob file="$dir/one.mpg" chapters="0,0:01,0:02" />$titlepost</pgc>
      <pgc><vob file="$dir/two.mpg" chapters="0,0:01" /></pgc>
    </titles>
  </titleset>
  <titleset>
    <titles>
      <audio lang="fr" />
      <audio lang="it" />
      $three
    </titles>
  </titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$dir/dvd.xml" >"$dir/dvdauthor.log" 2>&1
rm -f "$dir"/*.mpg "$dir"/*.png
