#!/usr/bin/env bash
# Ringtone export benchmark: a 30-second ringtone with fades cut from a
# 5-minute MP3, by the program's export and by ffmpeg (-ss -t, afade, aac).
# Run by hand: bench/tone_export/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/bench-release (configured and built here, Release).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/bench-release}"
BIN="$BUILD/bench/bench_tone_export"

command -v ffmpeg >/dev/null 2>&1 || "$ROOT/scripts/install-deps" --bench

if [ ! -x "$BIN" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j3 --target bench_tone_export
fi

WORK="$(mktemp -d /var/tmp/tdl-tone-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# A 5-minute stereo song: a chord over pink noise, 192 kbit/s.
ffmpeg -v error -f lavfi -i "sine=frequency=220:duration=300" -f lavfi -i "sine=frequency=277:duration=300" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.1:duration=300" \
    -filter_complex "[0][1][2]amix=inputs=3,aformat=channel_layouts=stereo" -ar 44100 -b:a 192k "$WORK/song.mp3"

START=120
LENGTH=30

measure() {  # prints "wall user+sys" of one command
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$WORK/cmd.err"; } 2>&1 ) || {
        cat "$WORK/cmd.err" >&2; return 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}

best() {  # the lower wall time of two "wall cpu" pairs
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); if (a == "" || (b != "" && y[1] < x[1])) print b; else print a }'
}

cat "$WORK/song.mp3" >/dev/null  # page cache
ours="" theirs=""
for _ in 1 2 3; do
    t=$(measure "$BIN" "$WORK/song.mp3" "$WORK/ours.m4a" "$START" "$LENGTH"); ours=$(best "$ours" "$t")
    t=$(measure ffmpeg -v error -y -ss "$START" -t "$LENGTH" -i "$WORK/song.mp3" \
        -af "afade=t=in:d=5,afade=t=out:st=$((LENGTH - 5)):d=5" -c:a aac -b:a 128k "$WORK/ffmpeg.m4a")
    theirs=$(best "$theirs" "$t")
done

read -r ow oc <<<"$ours"
read -r fw fc <<<"$theirs"
echo "30 s ringtone from a 5-minute MP3; whole-process times, best of 3; target: export no slower than ffmpeg (wall)"
awk -v ow="$ow" -v oc="$oc" -v fw="$fw" -v fc="$fc" 'BEGIN {
    printf "export wall %6.3f s cpu %6.3f s | ffmpeg wall %6.3f s cpu %6.3f s | ratio wall %.2f cpu %.2f (target <= 1.00): %s\n",
           ow, oc, fw, fc, ow / fw, (fc > 0 ? oc / fc : 0), (ow <= fw ? "met" : "missed") }'
