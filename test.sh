#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the dev build, the core and
# the Qt tests again under address and undefined-behaviour sanitizers, the core under the thread
# sanitizer, a short libFuzzer run of each fuzz target, then the layer and formatting checks.
# Stops at the first stage that fails; the closing lines give each stage's time and the tests' count.
# Each build shows how far it has come on stderr, as run.sh does.
# KESTROW_JOBS caps the build and test jobs (default: every core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$KESTROW_ROOT"

kestrow_install_packages "${KESTROW_PACKAGES[@]}" "${KESTROW_TEST_PACKAGES[@]}"
mkdir -p build
JOBS="${KESTROW_JOBS:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="$JOBS"
CTEST_LOGS=(build/ctest-dev.log build/ctest-asan.log build/ctest-tsan.log)
rm -f "${CTEST_LOGS[@]}"

stage="" stage_start=0
stage_times=()
end_stage() {
    [ -n "$stage" ] && stage_times+=("$(printf '%-22s %5d s%s' "$stage" $((SECONDS - stage_start)) "${1:-}")")
    stage=""
}
begin_stage() {
    end_stage
    stage="$1"
    stage_start=$SECONDS
    echo "== $1"
}

# The closing lines, also when a stage fails: the times, then one count over the three test runs.
summary() {
    local status=$?
    if [ $status -ne 0 ]; then end_stage " (failed)"; else end_stage; fi
    printf '%s\n' "${stage_times[@]}"
    local passed=0 failed=0 log line total bad
    for log in "${CTEST_LOGS[@]}"; do
        [ -f "$log" ] || continue
        line="$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)"
        [ -n "$line" ] || continue
        total="$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')"
        bad="$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')"
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    done
    echo "test.sh: $passed passed, $failed failed"
    exit $status
}
trap summary EXIT

begin_stage "dev build"
kestrow_build --progress dev
begin_stage "dev tests"
ctest --test-dir build/dev --output-on-failure -j "$JOBS" | tee build/ctest-dev.log

# The sanitizers' options and suppressions come with the tests (cmake/Sanitizers.cmake).
begin_stage "asan build"
kestrow_build --progress asan
begin_stage "asan tests (core, gui)"
ctest --test-dir build/asan --output-on-failure -j "$JOBS" -L "^(core|gui)$" | tee build/ctest-asan.log

begin_stage "tsan build"
kestrow_build --progress tsan
begin_stage "tsan tests (core)"
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L "^core$" | tee build/ctest-tsan.log

if command -v clang++ >/dev/null; then
    begin_stage "fuzz (${KESTROW_FUZZ_SECONDS:-10} s each)"
    kestrow_build --progress fuzz
    scripts/fuzz.sh "${KESTROW_FUZZ_SECONDS:-10}"
fi

begin_stage "layer check"
python3 scripts/check-layers.py
begin_stage "format check"
scripts/check-format.sh
