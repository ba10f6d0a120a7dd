#!/bin/sh
# The movie player against gst-play-1.0 on the same local 1080p H.264 film,
# side by side under the same display. Usage: bench/video/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=${1:-$src/build/bench-release}
if [ ! -x "$build/bench/bench_video" ]; then
    [ -f "$build/build.ninja" ] || cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target bench_video -j3
fi
# gst-play-1.0 must show the film as we do, through a real video sink.
if ! command -v gst-play-1.0 >/dev/null 2>&1 || ! gst-inspect-1.0 ximagesink >/dev/null 2>&1; then
    "$src/scripts/install-deps" --bench
fi
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi
work=$(mktemp -d /tmp/tdl-bench-video-XXXXXX)
trap 'rm -rf "$work"' EXIT
film=$work/film-1080p.mp4
# 8-bit 4:2:0 (High profile), as films are: left to choose, x264enc takes 10-bit 4:4:4.
gst-launch-1.0 -q videotestsrc num-buffers=900 pattern=smpte ! video/x-raw,width=1920,height=1080,framerate=30/1 \
    ! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast key-int-max=60 ! queue ! mux. \
    audiotestsrc num-buffers=1407 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! audioconvert \
    ! avenc_aac ! queue ! mux. mp4mux name=mux faststart=true ! filesink location="$film"
seconds=15

# CPU seconds (user + system) of gst-play-1.0 playing the film for $seconds.
gst_play_cpu() {
    /usr/bin/time -f "%U %S" -o "$work/time" timeout -s INT "$seconds" gst-play-1.0 -q --videosink=ximagesink "$film" >/dev/null 2>&1 || true
    # (a line before the figures says the run was interrupted)
    tail -n 1 "$work/time" | awk '{ printf "%.3f", $1 + $2 }'
}

echo "film: 1920x1080 H.264 30 fps, AAC; $seconds s of playing per run, best of 3"
for rate in 1.0 2.0; do
    best=""
    first=""
    for run in 1 2 3; do
        line=$("$build/bench/bench_video" "$film" "$rate" "$seconds")
        cpu=$(echo "$line" | awk '{ print $6 }')
        if [ -z "$best" ] || awk "BEGIN { exit !($cpu < $(echo "$best" | awk '{ print $6 }')) }"; then best=$line; fi
        ms=$(echo "$line" | awk '{ print $2 }')
        if [ -z "$first" ] || awk "BEGIN { exit !($ms < $first) }"; then first=$ms; fi
    done
    echo "ours   $best"
    echo "first frame at ${rate}x, best of 3: $first ms (target < 300)"
    if [ "$rate" = "1.0" ]; then
        gst=""
        for run in 1 2 3; do
            c=$(gst_play_cpu)
            if [ -z "$gst" ] || awk "BEGIN { exit !($c < $gst) }"; then gst=$c; fi
        done
        ours=$(echo "$best" | awk '{ print $6 }')
        echo "gst-play-1.0 cpu-s $gst"
        awk "BEGIN { printf \"cpu ratio at 1.0x: %.2f (target <= 1.30)\n\", $ours / $gst }"
    fi
done
