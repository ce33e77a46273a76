#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for the given seconds, seeded with its corpus and crashers.
# A crash leaves its input in build/fuzz/findings/<name>/: copy it into tests/crashers/<name>/ and list
# its outcome in the EXPECT file there (the seeds include that file; it is text, harmless to the targets).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-10}"
status=0
for bin in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name="$(basename "$bin")"
    name="${name#fuzz_}"
    work="$ROOT/build/fuzz/findings/$name"
    corpus="$ROOT/build/fuzz/corpus/$name"
    mkdir -p "$work" "$corpus"
    seeds=()
    for d in "$ROOT/fuzz/corpus/$name" "$ROOT/tests/crashers/$name"; do
        [ -d "$d" ] && seeds+=("$d")
    done
    dict=()
    [ -f "$ROOT/fuzz/$name.dict" ] && dict=(-dict="$ROOT/fuzz/$name.dict")
    # An input that makes a reader ask for more than 512 MB in one allocation, or hold more in all, is
    # a finding like a crash: no reader needs that much for one file.
    if ! "$bin" "$corpus" "${seeds[@]}" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=512 -malloc_limit_mb=512 \
        -artifact_prefix="$work/" -print_final_stats=0 >"$work/log.txt" 2>&1; then
        echo "fuzz_$name: FAILED (see $work/log.txt)"
        tail -n 30 "$work/log.txt"
        status=1
    else
        echo "fuzz_$name: ok ($(grep -oE 'Done [0-9]+ runs' "$work/log.txt" | tail -n 1 || true))"
    fi
done
exit $status
