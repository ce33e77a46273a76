#!/usr/bin/env bash
# Whole-run comparison: every icon of a folder of PE fixtures copied about 500 times, extracted by us
# (bench_extract --extract-folder, one thread, 32 × 32), against `wrestool -x -t14` (icoutils) over
# the same files, and against reading the files whole with cat. Five runs each on a warm cache;
# prints the medians and the ratios.
#   bench/extract-vs-wrestool.sh [path/to/bench_extract] [copies]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${1:-$ROOT/build/release/bench/bench_extract}"
COPIES="${2:-500}"
RUNS=5
command -v wrestool >/dev/null || { echo "wrestool (icoutils) is needed" >&2; exit 1; }
[ -x "$BIN" ] || { echo "build bench_extract first (cmake --preset release && cmake --build build/release)" >&2; exit 1; }

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
sources=("$ROOT"/tests/fixtures/extract/pe/*.dll "$ROOT"/tests/fixtures/extract/pe/*.exe)
for ((i = 0; i < COPIES; i++)); do
    for f in "${sources[@]}"; do
        cp "$f" "$dir/$i-$(basename "$f")"
    done
done
files=$(ls "$dir" | wc -l)
bytes=$(du -sb "$dir" | cut -f1)
cat "$dir"/* >/dev/null # warm the cache

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=() wres=() cats=()
for ((r = 0; r < RUNS; r++)); do
    ours+=("$("$BIN" --extract-folder "$dir" | cut -d' ' -f1)")
    t0=$(now)
    find "$dir" -type f -print0 | xargs -0 wrestool -x -t14 >/dev/null 2>&1 || true
    t1=$(now)
    cat "$dir"/* >/dev/null
    t2=$(now)
    wres+=("$(echo "$t1 - $t0" | bc -l)")
    cats+=("$(echo "$t2 - $t1" | bc -l)")
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_wres=$(printf '%s\n' "${wres[@]}" | median)
m_cat=$(printf '%s\n' "${cats[@]}" | median)
echo "files: $files ($bytes bytes); icons per pass: $("$BIN" --extract-folder "$dir" | cut -d' ' -f4)"
printf 'ours (every icon, 32x32):  %.4f s\n' "$m_ours"
printf 'wrestool -x -t14:          %.4f s\n' "$m_wres"
printf 'cat > /dev/null:           %.4f s\n' "$m_cat"
printf 'wrestool / ours:           %.1fx faster\n' "$(echo "$m_wres / $m_ours" | bc -l)"
printf 'ours / cat:                %.2fx the time of reading the files whole\n' "$(echo "$m_ours / $m_cat" | bc -l)"
