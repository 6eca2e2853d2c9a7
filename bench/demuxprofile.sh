#!/bin/bash
# Where demuxbench's time goes per packet under Wine. Demultiplexes the same
# kind of file as demuxbench.sh at two lengths (4 s and 16 s) and divides the
# difference of each count by the difference of the packets, so that the fixed
# costs of starting, opening and building the graph drop out. Counts, per packet:
#   - wine server requests (each a round trip), from a wine server with -d1;
#   - system calls (strace -f), and the sizes of the reads of the media file;
#   - calls into Wine's DLLs (WINEDEBUG=+relay), with the code in demuxbench.exe
#     that makes them (addr2line);
#   - with perf present: context switches and page faults (mean of 5 runs).
# Times are demuxbench.sh's: on files this short the start of the process hides them.
# Runs in a run-time environment of its own ($ORVALON_RT/profile), which it stops
# at the end: never the player's prefix, whose registry it would have to change.
#
#   bench/demuxprofile.sh [BUILD_DIR]    (default: build; needs strace and ffmpeg)
#
# CONTAINERS (default "avi mkv") picks the files; TOP (default 12) the rows.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
EXE=$BUILD/bench/demuxbench.exe
CACHE=$HOME/.cache/orvalon/bench
CONTAINERS=${CONTAINERS:-avi mkv}
TOP=${TOP:-12}

[ -f "$EXE" ] || { echo "demuxprofile.sh: $EXE is missing; build the demuxbench target first" >&2; exit 1; }
for tool in ffmpeg strace i686-w64-mingw32-addr2line i686-w64-mingw32-nm i686-w64-mingw32-c++filt python3; do
  command -v "$tool" >/dev/null || { echo "demuxprofile.sh: $tool is missing" >&2; exit 1; }
done
mkdir -p "$CACHE"

make_file() { # OUTPUT SECONDS AUDIO_CODEC (as demuxbench.sh makes its files)
  [ -s "$1" ] && return 0
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$2" -map 0:v -map 1:a -c:v mpeg4 -q:v 2 -c:a "$3" -b:a 192k "$1.partial.${1##*.}"
  mv "$1.partial.${1##*.}" "$1"
}

export ORVALON_RT=${ORVALON_RT:-${XDG_CACHE_HOME:-$HOME/.cache}/orvalon/runtime}/profile
# shellcheck disable=SC1091  # the project environment, sourced at run time
. "$ROOT/scripts/env" player
trap 'bash "$ROOT/scripts/env" stop player >/dev/null 2>&1 || true' EXIT
WORK=$ORVALON_ENV_DIR/work
mkdir -p "$WORK"

# The relay log leaves out a few calls by default (critical sections among them): count those too.
wine reg add 'HKCU\Software\Wine\Debug' /v RelayExclude /t REG_SZ /f \
  /d 'kernel32.TlsGetValue;kernel32.FlsGetValue;kernel32.SetLastError;kernel32.GetLastError' >/dev/null 2>&1

# A wine server that logs every request; its services booted first.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
setsid wineserver -f -d1 -p 2>"$WORK/server.log" </dev/null >/dev/null &
sleep 1
wine wineboot </dev/null >/dev/null 2>&1
sleep 1

measure() { # FILE TAG: one run for each count
  local win lines
  win=$(winepath -w "$1" 2>/dev/null)
  lines=$(wc -l <"$WORK/server.log")
  wine "$EXE" "$win" >"$WORK/$2.out" 2>&1
  sleep 1  # the last requests of the ending process
  tail -n +"$((lines + 1))" "$WORK/server.log" >"$WORK/$2.server"
  strace -f -qq -y -o "$WORK/$2.strace" wine "$EXE" "$win" >/dev/null 2>&1
  WINEDEBUG=+relay wine "$EXE" "$win" >/dev/null 2>"$WORK/$2.relay"
  rm -f "$WORK/$2.perf"
  if command -v perf >/dev/null; then
    perf stat -r 5 -x, -e context-switches,page-faults -o "$WORK/$2.perf" wine "$EXE" "$win" >/dev/null 2>&1 ||
      rm -f "$WORK/$2.perf"
  fi
}

for container in $CONTAINERS; do
  case $container in
    avi) audio=libmp3lame ;;
    mkv) audio=aac ;;
    *) echo "demuxprofile.sh: no file of kind '$container' (avi or mkv)" >&2; exit 2 ;;
  esac
  short=$CACHE/profile-4s.$container
  long=$CACHE/profile-16s.$container
  make_file "$short" 4 "$audio"
  make_file "$long" 16 "$audio"
  measure "$short" "short-$container"
  measure "$long" "long-$container"
  python3 - "$WORK" "$container" "$EXE" "$TOP" "$(basename "$long")" "$ROOT/" <<'PY'
import collections, re, subprocess, sys

work, kind, exe, top, longname, root = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]

def packets(tag):
    text = open(f"{work}/{tag}-{kind}.out", errors="replace").read()
    return sum(int(n) for n in re.findall(r" samples=(\d+) ", text))

def server(tag):
    c = collections.Counter()
    for line in open(f"{work}/{tag}-{kind}.server", errors="replace"):
        m = re.match(r"[0-9a-f]{4}: ([a-z_]+)\(", line)
        if m and ") = " not in line:
            c[m.group(1)] += 1
    return c

def syscalls(tag):
    calls, reads = collections.Counter(), collections.Counter()
    for line in open(f"{work}/{tag}-{kind}.strace", errors="replace"):
        m = re.match(r"\d+\s+([a-z0-9_]+)\(", line)
        if m:
            calls[m.group(1)] += 1
        # read(fd, buffer, count) and pread64(fd, buffer, count, offset)
        m = re.match(r"\d+\s+read\(\d+<([^>]*)>, .*, (\d+)\) = ", line) or \
            re.match(r"\d+\s+pread64\(\d+<([^>]*)>, .*, (\d+), \d+\) = ", line)
        if m and m.group(1).endswith("profile-" + tag.replace("short", "4s").replace("long", "16s") + "." + kind):
            size = int(m.group(2))
            reads[str(size) if size < 4096 else f"{1 << (size.bit_length() - 1)}-{(1 << size.bit_length()) - 1}"] += 1
    return calls, reads

RELAY = re.compile(r"^[0-9a-f]{4}:Call ([\w.@?$]+)\(.*\) ret=([0-9a-f]+)")

def relay(tag):
    calls, callers = collections.Counter(), collections.Counter()
    for line in open(f"{work}/{tag}-{kind}.relay", errors="replace"):
        m = RELAY.match(line)
        if m:
            calls[m.group(1)] += 1
            callers[m.group(1), m.group(2)] += 1
    return calls, callers

n = packets("long") - packets("short")
print(f"== {kind}: {packets('short')} and {packets('long')} packets; per packet, from the difference of the two runs")

def table(title, short, long, rows=top, name=lambda k: k):
    diff = sorted(((long[k] - short[k]) / n, k) for k in set(short) | set(long))
    diff = [d for d in diff[::-1] if d[0] >= 0.05][:rows]
    print(title + (":" if diff else ": none"))
    for per, key in diff:
        print(f"  {per:8.2f}  {name(key)}")

def perf(tag):
    c = collections.Counter()
    try:
        for line in open(f"{work}/{tag}-{kind}.perf"):
            fields = line.strip().split(",")
            if len(fields) > 2 and fields[0] and not line.startswith("#"):
                c[fields[2]] = float(fields[0])
    except (OSError, ValueError):
        pass
    return c

perf_s, perf_l = perf("short"), perf("long")
if perf_s and perf_l:
    print("context switches and page faults:")
    for key in ("context-switches", "page-faults"):
        print(f"  {(perf_l[key] - perf_s[key]) / n:8.2f}  {key}")
table("wine server requests", server("short"), server("long"))
calls_s, reads_s = syscalls("short")
calls_l, reads_l = syscalls("long")
table("system calls", calls_s, calls_l)
print(f"reads of {longname} by size (count in the long run):")
for size, count in sorted(reads_l.items(), key=lambda kv: -kv[1])[:6]:
    print(f"  {count:8d}  x {size} bytes")
relay_s, callers_s = relay("short")
relay_l, callers_l = relay("long")
table("calls into Wine's DLLs", relay_s, relay_l)

# The code in demuxbench.exe that makes the frequent calls: the outermost of the
# inlined frames at each return address, which names the function of ours; code
# without line numbers (the static C++ run time) by its symbol.
diff = sorted(((callers_l[k] - callers_s[k]) / n, k) for k in set(callers_s) | set(callers_l))
diff = [d for d in diff[::-1] if d[0] >= 0.5]
symbols = []
for line in subprocess.run(["i686-w64-mingw32-nm", "--defined-only", exe], capture_output=True, text=True).stdout.split("\n"):
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tT":
        symbols.append((int(parts[0], 16), parts[2]))
symbols.sort()
lowest, highest = (symbols[0][0], symbols[-1][0]) if symbols else (0, 0)
diff = [d for d in diff if lowest <= int(d[1][1], 16) <= highest][: top * 3]

def demangle(names):
    # Line tables name functions without the leading underscore, the symbol table with two; no @N suffix.
    plain = [re.sub(r"@\d+$", "", re.sub(r"^_*Z", "_Z", name)) for name in names]
    out = subprocess.run(["i686-w64-mingw32-c++filt", "-n"], input="\n".join(plain), capture_output=True, text=True)
    return out.stdout.split("\n")

places, frames, address = {}, {}, None
if diff:
    lines = subprocess.run(["i686-w64-mingw32-addr2line", "-a", "-i", "-f", "-e", exe,
                            *["0x" + k[1] for _, k in diff]], capture_output=True, text=True).stdout.split("\n")
    i = 0
    while i < len(lines):
        if re.match(r"0x[0-9a-f]+$", lines[i]):
            address = int(lines[i], 16)
            frames[address] = []
            i += 1
        elif i + 1 < len(lines) and address is not None:
            frames[address].append((lines[i], lines[i + 1]))
            i += 2
        else:
            i += 1
    # The outermost function, at the innermost line of ours in a source file (not a header).
    for address, chain in frames.items():
        ours = [place for _, place in chain if place.startswith(root)]
        sources = [place for place in ours if not re.search(r"\.h:\S+$", place)]
        places[address] = (chain[-1][0], (sources or ours or [chain[0][1]])[0].split("/")[-1])
    for address, (function, place) in list(places.items()):
        if function == "??":
            below = [name for start, name in symbols if start <= address]
            function, place = (below[-1] if below else "??"), "no line numbers"
        places[address] = (function, place)
    names = demangle([f for f, _ in places.values()])
    for (address, (function, place)), name in zip(list(places.items()), names):
        places[address] = f"{name.split('(')[0]} ({place})"
print("their callers in demuxbench.exe:")
for per, (function, ret) in diff:
    print(f"  {per:8.2f}  {function:34s} from {places.get(int(ret, 16), '?')}")
PY
done
