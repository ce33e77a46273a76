#!/usr/bin/env bash
# Whole-run comparison over one corpus: the PE and .ico fixtures copied into a tree of several
# thousand files, and three commands over the same files, each run several times on a warm cache:
#   kwscan --level 0 --save OUT        (every icon extracted, decoded and written as an .ico file)
#   wrestool -x -t14 -o OUT2           (icoutils: every icon group copied out as an .ico file)
#   cat of every file to /dev/null     (reading the bytes, nothing more)
# Prints the medians and the ratios.
#   bench/compare.sh [path/to/kwscan] [copies] [runs]
# KESTROW_BENCH_OUT names where the two tools write (default: beside the corpus); a tmpfs such as
# /dev/shm takes the file system's cost of creating thousands of files out of the comparison.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
KWSCAN="${1:-$ROOT/build/release/src/kwscan}"
COPIES="${2:-300}"
RUNS="${3:-5}"
command -v wrestool >/dev/null || { echo "wrestool (icoutils) is needed" >&2; exit 1; }
[ -x "$KWSCAN" ] || { echo "build kwscan first: cmake --preset release && cmake --build build/release" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
sources=("$ROOT"/tests/fixtures/extract/pe/*.exe "$ROOT"/tests/fixtures/extract/pe/*.dll "$ROOT"/tests/fixtures/extract/ico/*.ico)
# Every copy has a name of its own, as the files of a real tree mostly do, so that neither tool spends
# the run replacing the same few output files.
for ((i = 0; i < COPIES; i++)); do
    d="$corpus/d$((i / 50))"
    mkdir -p "$d"
    for f in "${sources[@]}"; do
        cp "$f" "$d/c$i-$(basename "$f")"
    done
done
files=$(find "$corpus" -type f | wc -l)
bytes=$(du -sb "$corpus" | cut -f1)
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null # warm the cache

seconds() { # command...: wall time of one run in seconds
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000))" | awk '{ printf "%.4f\n", $1 / 1e6 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
out="$(mktemp -d "${KESTROW_BENCH_OUT:-$work}/kw-compare-XXXXXX")"
trap 'rm -rf "$work" "$out"' EXIT
run_kwscan() { rm -rf "$out/kw"; "$KWSCAN" --quiet --level 0 --save "$out/kw" "$corpus"; }
run_wrestool() {
    rm -rf "$out/wr"
    mkdir -p "$out/wr"
    find "$corpus" -type f -print0 | xargs -0 wrestool -x -t14 -o "$out/wr"
}
run_scan() { "$KWSCAN" --quiet --level 0 "$corpus"; }
run_cat() { find "$corpus" -type f -print0 | xargs -0 cat >/dev/null; }

k=() w=() c=() s=()
for ((r = 0; r < RUNS; r++)); do
    k+=("$(seconds run_kwscan)")
    w+=("$(seconds run_wrestool)")
    c+=("$(seconds run_cat)")
    s+=("$(seconds run_scan)")
done
mk=$(printf '%s\n' "${k[@]}" | median)
mw=$(printf '%s\n' "${w[@]}" | median)
mc=$(printf '%s\n' "${c[@]}" | median)
ms=$(printf '%s\n' "${s[@]}" | median)
echo "corpus: $files files, $bytes bytes; $(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "kwscan --level 0 --save: median ${mk} s over $RUNS runs"
echo "wrestool -x -t14 -o:     median ${mw} s"
echo "cat:                     median ${mc} s"
echo "kwscan --level 0 (no output files): median ${ms} s"
echo "output written to: $(df --output=fstype "$out" | tail -n 1)"
awk -v k="$mk" -v w="$mw" -v c="$mc" -v s="$ms" 'BEGIN { printf "kwscan / wrestool = %.3f\nkwscan / cat      = %.3f\nscan only / wrestool = %.3f\nscan only / cat      = %.3f\n", k / w, k / c, s / w, s / c }'
