#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the dev build, the core
# again under address and undefined-behaviour sanitizers, and a short libFuzzer run of each fuzz target.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$KESTROW_ROOT"

kestrow_install_packages "${KESTROW_PACKAGES[@]}" "${KESTROW_TEST_PACKAGES[@]}"
mkdir -p build
JOBS="$(nproc)"
export CTEST_PARALLEL_LEVEL="$JOBS"

echo "== dev build"
kestrow_build dev
echo "== dev tests"
ctest --test-dir build/dev --output-on-failure -j "$JOBS" | tee build/ctest-dev.log

echo "== asan build"
kestrow_build asan
echo "== asan tests (core)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$JOBS" -L core | tee build/ctest-asan.log

if command -v clang++ >/dev/null; then
    echo "== fuzz targets (${KESTROW_FUZZ_SECONDS:-10} s each)"
    kestrow_build fuzz
    scripts/fuzz.sh "${KESTROW_FUZZ_SECONDS:-10}"
fi

# One closing line over both test runs.
passed=0 failed=0
for log in build/ctest-dev.log build/ctest-asan.log; do
    line="$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)"
    [ -n "$line" ] || continue
    total="$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')"
    bad="$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
echo "test.sh: $passed passed, $failed failed"
