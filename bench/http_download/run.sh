#!/usr/bin/env bash
# Download benchmark: the program's HTTP client against curl, on files served
# by nginx on a loopback port. Run by hand: bench/http_download/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/bench-release (configured and built here, Release).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/bench-release}"
BIN="$BUILD/bench/bench_http_download"
# shellcheck source=../loopback-nginx.sh
source "$ROOT/bench/loopback-nginx.sh"

if ! command -v nginx >/dev/null 2>&1 && [ ! -x /usr/sbin/nginx ]; then
    echo "nginx is missing: installing nginx-light" >&2
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get install -y nginx-light >&2
fi
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

if [ ! -x "$BIN" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j3 --target bench_http_download
fi

WORK="$(mktemp -d /var/tmp/tdl-bench-XXXXXX)"
PORT="$(free_port)"
cleanup() {
    [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/logs" "$WORK/out"
# Sparse files: the content does not matter, the bytes on the wire do.
truncate -s 1G "$WORK/www/big.bin"
for i in 1 2 3 4; do truncate -s 256M "$WORK/www/part$i.bin"; done

start_nginx "$NGINX" "$WORK" "$PORT" 2 64
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$PORT/part1.bin" -r 0-0 && break; sleep 0.1; done

# Prints "wall user+sys" of one command.
measure() {
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$WORK/logs/cmd.err"; } 2>&1 ) || {
        cat "$WORK/logs/cmd.err" >&2; return 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}

report() {
    local name="$1" ours="$2" theirs="$3"
    read -r ow oc <<<"$ours"
    read -r cw cc <<<"$theirs"
    awk -v n="$name" -v ow="$ow" -v oc="$oc" -v cw="$cw" -v cc="$cc" 'BEGIN {
        printf "%-22s client wall %7.3f s cpu %7.3f s | curl wall %7.3f s cpu %7.3f s | ratio wall %.2f cpu %.2f\n",
               n, ow, oc, cw, cc, ow / cw, (cc > 0 ? oc / cc : 0) }'
}

best() {  # the lower wall time of two "wall cpu" pairs
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); if (a == "" || (b != "" && y[1] < x[1])) print b; else print a }'
}

run_case() {
    local name="$1"; shift
    local urls=() curl_args=(-s -f --no-progress-meter)
    for f in "$@"; do
        urls+=("http://127.0.0.1:$PORT/$f")
    done
    if [ $# -gt 1 ]; then curl_args+=(-Z --parallel-max 4); fi
    for f in "$@"; do curl_args+=(-o "$WORK/out/$f" "http://127.0.0.1:$PORT/$f"); done

    # Warm the page cache once, then alternate the two, best of three each.
    for u in "${urls[@]}"; do curl -s -o /dev/null "$u"; done
    local ours="" theirs="" t
    for _ in 1 2 3; do
        rm -rf "$WORK/out"; mkdir -p "$WORK/out"
        t=$(measure "$BIN" "$WORK/out" "${urls[@]}"); ours=$(best "$ours" "$t")
        rm -rf "$WORK/out"; mkdir -p "$WORK/out"
        t=$(measure curl "${curl_args[@]}"); theirs=$(best "$theirs" "$t")
    done
    rm -rf "$WORK/out"
    report "$name" "$ours" "$theirs"
}

echo "loopback nginx on port $PORT; whole-process times, best of 3; target: client within 10% of curl (ratio <= 1.10)"
run_case "1 x 1 GiB" big.bin
run_case "4 x 256 MiB parallel" part1.bin part2.bin part3.bin part4.bin
