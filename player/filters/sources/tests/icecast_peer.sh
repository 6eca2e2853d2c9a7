#!/usr/bin/env bash
# Starts (or stops) a real Icecast server on a free loopback port, fed by ffmpeg as its source client,
# for the SHOUTcast source's test. The port and the admin password go to DIR/peer.env.
set -euo pipefail
cmd=$1
dir=$2
case "$cmd" in
  start)
    "$0" stop "$dir" || true
    rm -rf "$dir"
    mkdir -p "$dir/log"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$dir/icecast.xml" <<XML
<icecast>
  <limits><clients>8</clients><sources>1</sources><burst-size>65536</burst-size></limits>
  <authentication>
    <source-password>orvalon-source</source-password>
    <admin-user>admin</admin-user><admin-password>orvalon-admin</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$( [ "$(id -u)" = 0 ] && echo '<changeowner><user>icecast2</user><group>icecast</group></changeowner>')</security>
</icecast>
XML
    [ "$(id -u)" = 0 ] && chown -R icecast2:icecast "$dir"
    setsid icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 &
    echo $! >"$dir/icecast.pid"
    for _ in $(seq 50); do
      python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
      sleep 0.1
    done
    # Two minutes of a tone at 128 kbit/s in real time; the test's run is far shorter.
    setsid ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i sine=frequency=440:duration=120 \
      -c:a libmp3lame -b:a 128k -content_type audio/mpeg -ice_name orvalon-test -f mp3 \
      "icecast://source:orvalon-source@127.0.0.1:$port/live.mp3" >"$dir/ffmpeg.out" 2>&1 &
    echo $! >"$dir/ffmpeg.pid"
    printf 'port=%s\nadmin=admin:orvalon-admin\n' "$port" >"$dir/peer.env"
    ;;
  stop)
    for f in ffmpeg.pid icecast.pid; do
      [ -f "$dir/$f" ] && kill "$(cat "$dir/$f")" 2>/dev/null || true
    done
    ;;
esac
