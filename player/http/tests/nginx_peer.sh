#!/usr/bin/env bash
# Starts (or stops) a real web server, Debian's nginx, on free loopback ports for the HTTP client's and
# the updater's tests: plain http and https with a certificate made here. It serves DIR/www, where the
# tests also put files of their own. The ports go to DIR/peer.env.
set -euo pipefail
cmd=$1
dir=$(realpath -m "$2")
case "$cmd" in
  start)
    "$0" stop "$dir" || true
    rm -rf "$dir"
    mkdir -p "$dir/www/slow" "$dir/www/cut" "$dir/www/nolength" "$dir/tmp" "$dir/log"
    free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
    port=$(free_port)
    sport=$(free_port)
    while [ "$sport" = "$port" ]; do sport=$(free_port); done
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1" -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
    openssl x509 -in "$dir/cert.pem" -outform der -out "$dir/cert.der"
    python3 - "$dir/www" <<'PY'
import sys, os
www = sys.argv[1]
data = bytes((i * 7 + 3) % 251 for i in range(100000))
for name in ("plain.bin", "slow/file.bin", "nolength/file.bin"):
    open(os.path.join(www, name), "wb").write(data)
open(os.path.join(www, "plain.txt"), "w").write("serial_number=7\r\n")
PY
    user=""
    [ "$(id -u)" = 0 ] && user="user root;"
    cat >"$dir/nginx.conf" <<CONF
$user
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/log/error.log;
events { worker_connections 64; }
http {
  access_log $dir/log/access.log;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  sendfile off;
  output_buffers 1 8k;
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.1:$sport ssl;
    ssl_certificate $dir/cert.pem;
    ssl_certificate_key $dir/key.pem;
    root $dir/www;
    # Without a length: closed at its end for HTTP/1.0, chunked for HTTP/1.1.
    location /nolength/ { sub_filter_types *; sub_filter 'never' 'never'; }
    location /slow/ { limit_rate 32k; }
    # The test cuts the file while it is sent.
    location /cut/ { limit_rate 8k; }
    location = /redirect { return 302 /redirect2; }
    location = /redirect2 { return 301 /plain.txt; }
    location = /loop { return 302 /loop; }
    location = /to-http { return 302 http://127.0.0.1:$port/plain.txt; }
    location = /login {
      add_header Set-Cookie "session=abc; path=/; domain=127.0.0.1";
      add_header Set-Cookie "hostonly=1; path=/";
      return 200 "ok";
    }
    location = /echo-cookie { default_type text/plain; return 200 "cookie=[\$http_cookie]"; }
    location = /error { return 500; }
  }
}
CONF
    setsid nginx -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' >"$dir/log/nginx.out" 2>&1 &
    echo $! >"$dir/server.pid"
    for _ in $(seq 50); do
      python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2); socket.create_connection(('127.0.0.1', $sport), 0.2)" 2>/dev/null && break
      sleep 0.1
    done
    printf 'port=%s\nsport=%s\n' "$port" "$sport" >"$dir/peer.env"
    ;;
  stop)
    [ -f "$dir/server.pid" ] && kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    rm -f "$dir/server.pid"
    ;;
esac
