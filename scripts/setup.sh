# Shared set-up of run.sh and test.sh: makes sure the Debian packages are there, then configures and
# builds a preset. Sourced, not run.

KESTROW_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Packages for building and running the program and the core tests.
KESTROW_PACKAGES=(g++ cmake ninja-build pkg-config libpng-dev zlib1g-dev libgtest-dev libgmock-dev
    libbenchmark-dev qt6-base-dev libgl-dev libjemalloc-dev)
# Packages the tests need beyond the build: a second compiler for the fuzzers, readers of icon files
# that are not ours, the formatter the tree is checked against, strace for the install test, and the
# freedesktop and Debian tools the installed files and the package are checked with (lintian among
# them), and Dask for the scan spread over a cluster (contrib/dask).
KESTROW_TEST_PACKAGES=(clang libclang-rt-14-dev icoutils xvfb xauth bc desktop-file-utils fonts-dejavu-core
    clang-format strace appstream shared-mime-info libglib2.0-bin man-db groff-base file dpkg-dev lintian
    bash-completion python3-dask python3-distributed)

kestrow_missing_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

# kestrow_install_packages PKG...: installs what is missing, as root with apt-get; otherwise prints the
# one command to run and exits.
kestrow_install_packages() {
    local missing
    missing="$(kestrow_missing_packages "$@")"
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        if ! apt-get install -y --no-install-recommends $missing >/tmp/kestrow-apt.log 2>&1; then
            apt-get update >/tmp/kestrow-apt-update.log 2>&1 || true
            apt-get install -y --no-install-recommends $missing >/tmp/kestrow-apt.log 2>&1 || {
                tail -n 20 /tmp/kestrow-apt.log >&2
                echo "apt-get install failed; see /tmp/kestrow-apt.log" >&2
                exit 1
            }
        fi
    else
        echo "Some packages are missing. Run this once, then try again:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        exit 1
    fi
}

# kestrow_show_progress LOG: copies the build's lines into LOG and shows ninja's "[n/N]" lines on
# stderr: on one updating line on a terminal, otherwise a line at every tenth of the way.
kestrow_show_progress() {
    local log="$1" line n total percent shown=-10 updating=0
    : >"$log"
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        n="${BASH_REMATCH[1]}" total="${BASH_REMATCH[2]}"
        percent=$((n * 100 / total))
        if [ -t 2 ]; then
            printf '\r\033[K  %d/%d (%d%%)' "$n" "$total" "$percent" >&2
            updating=1
        elif [ $((percent / 10)) -gt $((shown / 10)) ]; then
            shown=$percent
            printf '  %d/%d (%d%%)\n' "$n" "$total" "$percent" >&2
        fi
    done
    if [ $updating -eq 1 ]; then printf '\n' >&2; fi
}

# kestrow_build [--progress] PRESET [TARGET...]: configures once, and again when the presets changed
# since (later runs reuse the build folder), and builds, with KESTROW_JOBS jobs when that is set. With
# --progress it says on stderr when it configures and how far the build has come.
kestrow_build() {
    local progress=0
    if [ "${1:-}" = "--progress" ]; then
        progress=1
        shift
    fi
    local preset="$1"
    shift
    local dir="$KESTROW_ROOT/build/$preset"
    local jobs=()
    [ -n "${KESTROW_JOBS:-}" ] && jobs=(--parallel "$KESTROW_JOBS")
    local stamp="$dir/presets.stamp"
    if [ ! -f "$dir/build.ninja" ] || [ "$KESTROW_ROOT/CMakePresets.json" -nt "$stamp" ]; then
        [ $progress -eq 1 ] && echo "Configuring the $preset build ..." >&2
        cmake --preset "$preset" -S "$KESTROW_ROOT" >"$KESTROW_ROOT/build/configure-$preset.log" 2>&1 || {
            cat "$KESTROW_ROOT/build/configure-$preset.log" >&2
            return 1
        }
        touch "$stamp"
    fi
    # The build's own lines go to a log; they are shown when it fails.
    local log="$KESTROW_ROOT/build/build-$preset.log"
    local status=0
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    if [ $progress -eq 1 ]; then
        echo "Building the $preset build ..." >&2
        cmake --build "$dir" "${jobs[@]}" "${targets[@]}" 2>&1 | kestrow_show_progress "$log" || status=$?
    else
        cmake --build "$dir" "${jobs[@]}" "${targets[@]}" >"$log" 2>&1 || status=$?
    fi
    if [ $status -ne 0 ]; then
        grep -E "error|FAILED" "$log" | head -n 40 >&2 || true
        echo "build of $preset failed; the whole output is in $log" >&2
        return $status
    fi
    grep -E "warning:" "$log" | head -n 20 || true
}
