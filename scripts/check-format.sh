#!/usr/bin/env bash
# Checks that the C++ sources of src/, tests/, bench/ and fuzz/ are as clang-format (14, .clang-format at
# the root) would write them: prints each file that differs and exits 1 when there is one.
# With --fix, rewrites those files in place instead.
# Fixtures, fuzz corpora and crasher inputs are data, not our code, and are left alone.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

fix=0
case "${1:-}" in
"") ;;
--fix) fix=1 ;;
*)
    echo "usage: scripts/check-format.sh [--fix]" >&2
    exit 2
    ;;
esac

# The version the tree is formatted with comes first; CLANG_FORMAT names another one.
format="${CLANG_FORMAT:-}"
if [ -z "$format" ]; then
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" >/dev/null; then
            format="$candidate"
            break
        fi
    done
fi
if [ -z "$format" ]; then
    echo "check-format.sh: clang-format not found (Debian package clang-format)" >&2
    exit 2
fi

mapfile -d '' files < <(find src tests bench fuzz \
    \( -path tests/fixtures -o -path tests/crashers -o -path fuzz/corpus \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$fix" -eq 1 ]; then
    "$format" -i "${files[@]}"
    exit 0
fi

# One run over every file; each violation names its file, and each file is printed once.
status=0
report="$("$format" --dry-run -Werror "${files[@]}" 2>&1)" || status=$?
differ="$(printf '%s\n' "$report" |
    sed -nE 's/^(.*):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' | uniq)"
if [ -n "$differ" ]; then
    printf '%s\n' "$differ"
    echo "check-format.sh: $(printf '%s\n' "$differ" | wc -l) of ${#files[@]} files are not formatted;" \
        "scripts/check-format.sh --fix rewrites them" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    # Not a difference: clang-format itself failed (an option it does not know, a file it cannot read).
    printf '%s\n' "$report" >&2
    exit 2
fi
echo "check-format.sh: ${#files[@]} files formatted"
