#!/usr/bin/env bash
# Renders the application icon's PNGs from org.kestrow.Kestrow.svg with rsvg-convert (librsvg2-bin),
# one per size of the hicolor theme that is installed. Run from anywhere; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "missing rsvg-convert (librsvg2-bin)" >&2; exit 1; }
for size in 16 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/org.kestrow.Kestrow.png" org.kestrow.Kestrow.svg
done
