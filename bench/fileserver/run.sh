#!/usr/bin/env bash
# Wi-Fi file server benchmark, all on loopback. Run by hand:
#   bench/fileserver/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/bench-release (configured and built here, Release).
# Each figure is printed beside nginx's from the same run (nginx with one worker
# per core, serving the same folder), with "met" or "missed" against its target.
# 1. a 1 GiB GET with curl from our server and from nginx (best of 5);
# 2. small GETs with wrk at 16 connections (the per-peer limit: one computer's
#    browser) and at 100 (beyond that limit: most are refused at once);
# 3. a 1 GiB upload with curl -F (throughput, growth of the server's memory).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/bench-release}"
BIN="$BUILD/bench/bench_fileserver"
# shellcheck source=../loopback-nginx.sh
source "$ROOT/bench/loopback-nginx.sh"
for tool in curl wrk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run scripts/install-deps" >&2; exit 1; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$NGINX" ] || { echo "nginx is missing: run scripts/install-deps" >&2; exit 1; }

if [ ! -x "$BIN" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j3 --target bench_fileserver tdl_resources
fi

WORK="$(mktemp -d /var/tmp/tdl-fsbench-XXXXXX)"
NGINX_PORT="$(free_port)"
OUR_PORT="$(free_port)"
SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/logs" "$WORK/upload-src"
# Sparse: only the bytes on the wire matter.
truncate -s 1G "$WORK/www/big.bin"
head -c 4096 /dev/urandom >"$WORK/www/small.bin"
truncate -s 1G "$WORK/upload-src/upload.bin"

start_nginx "$NGINX" "$WORK" "$NGINX_PORT" "$(nproc)" 256
# The program logs every request, as it does in use; the log goes to a file.
TARSKDL_RESOURCES="$BUILD/resources" "$BIN" "$WORK/www" "$OUR_PORT" "$WORK/uploads" >"$WORK/logs/ready" 2>"$WORK/logs/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/small.bin" && grep -q ready "$WORK/logs/ready" && break
    sleep 0.1
done

# Best wall time of five runs of one command.
best_of_5() {
    local best=""
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
        best=$(python3 -c "t=$t1-$t0; b='$best'; print(t if not b or t<float(b) else b)")
    done
    echo "$best"
}

echo "== 1 GiB GET with curl (best of 5)"
cat "$WORK/www/big.bin" >/dev/null
T_OURS=$(best_of_5 curl -sf -o /dev/null "http://127.0.0.1:$OUR_PORT/big.bin")
T_NGINX=$(best_of_5 curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/big.bin")
python3 - "$T_OURS" "$T_NGINX" <<'PY'
import sys
ours, nginx = map(float, sys.argv[1:3])
mib = 1024
ratio = nginx / ours
print(f"ours  {ours:6.3f} s  {mib/ours:8.1f} MiB/s | nginx {nginx:6.3f} s  {mib/nginx:8.1f} MiB/s | "
      f"ratio {ratio:.2f} (target >= 0.95): {'met' if ratio >= 0.95 else 'missed'}")
PY

# wrk_pair CONNECTIONS TARGET: small GETs for 10 s from each server, side by side.
wrk_pair() {
    local conns="$1" target="$2"
    for name in ours nginx; do
        local port=$OUR_PORT; [ "$name" = nginx ] && port=$NGINX_PORT
        wrk -t4 -c"$conns" -d10s --latency "http://127.0.0.1:$port/small.bin" >"$WORK/logs/wrk-$name-$conns.txt"
    done
    python3 - "$WORK/logs/wrk-ours-$conns.txt" "$WORK/logs/wrk-nginx-$conns.txt" "$target" <<'PY'
import re, sys
def figures(path):
    text = open(path).read()
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    value, unit = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)", text, re.M).groups()
    p99 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    errors = " ".join(l.strip() for l in text.splitlines() if "Non-2xx" in l or "Socket errors" in l)
    return rps, p99, errors
ours, nginx = figures(sys.argv[1]), figures(sys.argv[2])
line = (f"ours {ours[0]:10.0f} req/s p99 {ours[1]:7.2f} ms | nginx {nginx[0]:10.0f} req/s p99 {nginx[1]:7.2f} ms"
        f" | ratio {ours[0]/nginx[0]:.2f}")
if sys.argv[3] == "yes":
    met = ours[0] >= 0.9 * nginx[0] and ours[1] <= nginx[1]
    line += f" (target >= 0.90, p99 not worse): {'met' if met else 'missed'}"
print(line)
for name, f in (("ours", ours), ("nginx", nginx)):
    if f[2]: print(f"  {name}: {f[2]}")
PY
}

echo "== small GETs (4 KiB) with wrk -t4 -c16, 10 s"
wrk_pair 16 yes
echo "== small GETs (4 KiB) with wrk -t4 -c100, 10 s (beyond the per-peer limit of 16: no target)"
wrk_pair 100 no

echo "== 1 GiB upload with curl -F"
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }
BEFORE=$(rss_kib)
PEAK_FILE="$WORK/logs/peak"
echo "$BEFORE" >"$PEAK_FILE"
( while kill -0 "$SERVER_PID" 2>/dev/null; do
      r=$(rss_kib || echo 0); p=$(cat "$PEAK_FILE"); [ "$r" -gt "$p" ] && echo "$r" >"$PEAK_FILE"; sleep 0.05
  done ) &
SAMPLER=$!
t0=$(date +%s.%N)
code=$(curl -s -o /dev/null -w '%{http_code}' -F "file=@$WORK/upload-src/upload.bin;filename=upload.bin" \
    "http://127.0.0.1:$OUR_PORT/")
t1=$(date +%s.%N)
kill "$SAMPLER" 2>/dev/null || true
PEAK=$(cat "$PEAK_FILE")
STORED=$(stat -c %s "$WORK/www/upload.bin" 2>/dev/null || echo 0)
python3 - "$t0" "$t1" "$BEFORE" "$PEAK" "$code" "$STORED" <<'PY'
import sys
t0, t1 = float(sys.argv[1]), float(sys.argv[2])
before, peak, code, stored = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
growth = (peak - before) / 1024
print(f"status {code}, stored {stored} bytes, {t1-t0:6.3f} s  {1024/(t1-t0):8.1f} MiB/s")
print(f"server memory {before/1024:.1f} MiB before, peak {peak/1024:.1f} MiB: grew {growth:.1f} MiB "
      f"(target < 64): {'met' if growth < 64 else 'missed'}")
PY
