#!/usr/bin/env bash
# Memory over a session: the windowed program (bench_session_memory) and GNOME
# Web's UI process on the same chain of 20 loopback pages, under one display.
#   bench/session_memory/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/release (the release preset, RelWithDebInfo).
# Prints each step's proportional (Pss) and anonymous size in MiB.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/release}"
BIN="$BUILD/bench/bench_session_memory"
PAGES=20

if ! command -v epiphany-browser >/dev/null 2>&1 || ! command -v gst-launch-1.0 >/dev/null 2>&1; then
    "$ROOT/scripts/install-deps" --bench
fi
if [ ! -x "$BIN" ]; then
    [ -f "$BUILD/build.ninja" ] || cmake --preset release -S "$ROOT" >/dev/null
    cmake --build "$BUILD" -j3 --target bench_session_memory
fi
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$BUILD"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$BUILD"
fi
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

WORK="$(mktemp -d /tmp/tdl-bench-session-XXXXXX)"
SERVER_PID=""
EPI_PID=""
cleanup() {
    [ -n "$EPI_PID" ] && kill "$EPI_PID" 2>/dev/null || true
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# Media: an 8-second 640x360 H.264/AAC film and a 3-second MP3, 20 names each.
mkdir -p "$WORK/media" "$WORK/site"
gst-launch-1.0 -q videotestsrc num-buffers=240 pattern=ball ! video/x-raw,width=640,height=360,framerate=30/1 \
    ! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast key-int-max=60 ! queue ! mux. \
    audiotestsrc num-buffers=375 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! audioconvert \
    ! avenc_aac ! queue ! mux. mp4mux name=mux faststart=true ! filesink location="$WORK/media/film.mp4"
gst-launch-1.0 -q audiotestsrc num-buffers=30 samplesperbuffer=4410 freq=440 volume=0.3 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc target=bitrate bitrate=128 cbr=true \
    ! id3v2mux ! filesink location="$WORK/media/song.mp3"
for i in $(seq -w 1 20); do
    ln "$WORK/media/film.mp4" "$WORK/media/film-$i.mp4"
    ln "$WORK/media/song.mp3" "$WORK/media/song-$i.mp3"
done

# The pages: text, a picture and a few links each; each moves on to the next
# 2 seconds after it has loaded. page0 is the launch page of GNOME Web.
gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=800,height=450 ! pngenc \
    ! filesink location="$WORK/site/picture.png"
printf '<html><head><title>Start</title><script>setTimeout(function(){location.href="page1.html"},%d)</script></head><body>Start</body></html>\n' 8000 \
    >"$WORK/site/page0.html"
for i in $(seq 1 $PAGES); do
    next=""
    [ "$i" -lt "$PAGES" ] && next="<script>window.addEventListener('load',function(){setTimeout(function(){location.href='page$((i + 1)).html'},2000)})</script>"
    {
        echo "<html><head><meta charset='utf-8'><title>Page $i</title>$next"
        echo "<style>body{font-family:sans-serif;max-width:40em;margin:1em auto}img{width:100%}</style></head><body>"
        echo "<h1>Page $i of $PAGES</h1><img src='picture.png?$i' alt='test picture'>"
        for p in $(seq 1 30); do
            echo "<p>Paragraph $p of page $i. The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.</p>"
        done
        echo "<ul><li><a href='film.mp4'>a film</a></li><li><a href='song.mp3'>a song</a></li></ul></body></html>"
    } >"$WORK/site/page$i.html"
done
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$WORK/site" "$PORT" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$PORT/page0.html" >/dev/null && break; sleep 0.1; done

# Proportional and anonymous MiB of a process.
rollup() {
    awk '/^Pss:/ { pss = $2 } /^Anonymous:/ { anon = $2 } END { printf "pss-mib %7.1f anon-mib %7.1f\n", pss / 1024, anon / 1024 }' "/proc/$1/smaps_rollup"
}

echo "TarskDL (bench_session_memory, $(basename "$BUILD") build):"
"$BIN" "$WORK/media" "http://127.0.0.1:$PORT/page1.html" "Page $PAGES"
echo "TarskDL, the pages right after launch (the browser alone):"
"$BIN" "$WORK/media" "http://127.0.0.1:$PORT/page1.html" "Page $PAGES" pages-only

echo "GNOME Web (epiphany-browser $(dpkg-query -W -f='${Version}' epiphany-browser), UI process):"
: >"$WORK/server.log"
# Its own settings, so that it fetches nothing beyond loopback (no ad-block
# lists, no safe-browsing lists); its web process runs without WebKit's
# sandbox, whose D-Bus proxy crashes the web process when run as root here.
mkdir -p "$WORK/epiphany/config/glib-2.0/settings"
cat >"$WORK/epiphany/config/glib-2.0/settings/keyfile" <<'KEYS'
[org/gnome/epiphany]
content-filters=@as []

[org/gnome/epiphany/web]
enable-adblock=false
enable-safe-browsing=false
KEYS
GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$WORK/epiphany/config" XDG_DATA_HOME="$WORK/epiphany/data" \
    XDG_CACHE_HOME="$WORK/epiphany/cache" WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
    epiphany-browser --private-instance "http://127.0.0.1:$PORT/page0.html" >"$WORK/epiphany.log" 2>&1 &
EPI_PID=$!
sleep 6
printf '%-22s %s\n' "after launch" "$(rollup "$EPI_PID")"
for _ in $(seq 600); do grep -q "GET /page$PAGES.html" "$WORK/server.log" && break; sleep 0.5; done
grep -q "GET /page$PAGES.html" "$WORK/server.log" || echo "GNOME Web did not reach the last page" >&2
sleep 5
printf '%-22s %s\n' "after pages" "$(rollup "$EPI_PID")"
