#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrow. Arguments go to the program started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$KESTROW_ROOT"

kestrow_install_packages "${KESTROW_PACKAGES[@]}"
mkdir -p build
kestrow_build --progress release >/dev/null || kestrow_build release

BIN="$KESTROW_ROOT/build/release"
if [ -x "$BIN/src/kw" ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display to open the Kestrow window on; for the command line use $BIN/src/kwscan --help"
        exit 1
    fi
    exec "$BIN/src/kw" "$@"
elif [ -x "$BIN/src/kwscan" ]; then
    exec "$BIN/src/kwscan" "$@"
else
    echo "Built the Kestrow core library: $BIN/src/libkwcore.a"
fi
