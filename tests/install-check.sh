#!/usr/bin/env bash
# install-check.sh CMAKE BUILD FILE...: installs BUILD into a temporary prefix and checks that each FILE
# (a path under the prefix) is there. When bin/kw is one of them, also starts the installed kw on the
# offscreen platform and checks that it reads its language files from <prefix>/share/kestrow/lang, the
# folder it looks in beside its own (strace shows the opening; without strace that part is left out).
set -euo pipefail
cmake="$1"
build="$2"
shift 2

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
    cat "$tmp/install.log"
    exit 1
}

missing=0
for f in "$@"; do
    if [ ! -f "$prefix/$f" ]; then
        echo "not installed: $f"
        missing=1
    fi
done
[ "$missing" -eq 0 ] || exit 1
echo "installed: $*"

case " $* " in
*" bin/kw "*) ;;
*) exit 0 ;;
esac
if ! command -v strace >/dev/null; then
    echo "strace not found: where the installed kw finds its language files is not checked"
    exit 0
fi
# kw is stopped the moment it opens the installed English.mlg; one that never does runs into the timeout.
english="$prefix/share/kestrow/lang/English.mlg"
home="$tmp/home"
mkdir -m 700 "$home"
# The braces take the shell's own line about the killed process to kw.log too.
{
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
        timeout 60 strace -f -qq -o "$tmp/strace.log" -P "$english" -e trace=openat \
        -e inject=openat:signal=KILL "$prefix/bin/kw"
} >"$tmp/kw.log" 2>&1 || true
if ! grep -qF "\"$english\"" "$tmp/strace.log"; then
    echo "the installed kw did not open $english"
    cat "$tmp/kw.log"
    exit 1
fi
echo "the installed kw reads its language files from $prefix/share/kestrow/lang"
