#!/usr/bin/env bash
# Music player benchmark: the time from a tap on a song to its first buffer
# playing in the output, and the CPU of playing an MP3 at 1.0x against
# gst-play-1.0 on the same file and output. Run by hand:
#   bench/music/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/bench-release (configured and built here, Release).
# With PulseAudio installed, a private server with a null sink is the output
# (the way the program plays on a desktop); otherwise a silent sink that keeps time.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/bench-release}"
BIN="$BUILD/bench/bench_music"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo

if ! command -v gst-play-1.0 >/dev/null 2>&1 || ! command -v gst-launch-1.0 >/dev/null 2>&1; then
    echo "gst-play-1.0 or gst-launch-1.0 is missing: installing them" >&2
    $SUDO apt-get install -y gstreamer1.0-plugins-base-apps gstreamer1.0-tools >&2
fi
if [ ! -x "$BIN" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j3 --target bench_music
fi

WORK="$(mktemp -d /var/tmp/tdl-bench-music-XXXXXX)"
PULSE_PID=""
cleanup() {
    [ -n "$PULSE_PID" ] && kill "$PULSE_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# 30 seconds of a tone as a 128 kbit/s MP3 with an ID3 tag.
gst-launch-1.0 -q audiotestsrc num-buffers=300 samplesperbuffer=4410 freq=440 volume=0.3 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc target=bitrate bitrate=128 cbr=true \
    ! id3v2mux ! filesink location="$WORK/song.mp3"

SINK="fakesink sync=true"
if command -v pulseaudio >/dev/null 2>&1; then
    export XDG_RUNTIME_DIR="$WORK/run"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
        -L module-native-protocol-unix -L "module-null-sink sink_name=bench" \
        --log-target=file:"$WORK/pulse.log" >/dev/null 2>&1 &
    PULSE_PID=$!
    for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && SINK="pulsesink"
fi
echo "output: $SINK"

"$BIN" start "$WORK/song.mp3" 20 "$SINK"
"$BIN" cpu "$WORK/song.mp3" "$SINK"
