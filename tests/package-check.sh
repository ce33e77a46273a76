#!/usr/bin/env bash
# package-check.sh CPACK BUILD: makes the .deb of BUILD with `cpack -G DEB`, checks its Depends (from
# dpkg-shlibdeps) and where its files lie (dpkg-deb -I, -c), holds it to lintian (no error, and no
# warning but the ones named in LintianAllowed, each justified in README.md), then installs it into a
# throwaway root with dpkg and removes it again.
set -euo pipefail
cpack="$1"
build="$2"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log"
    exit 1
}
deb="$(ls "$tmp"/out/kestrow_*.deb)"
echo "made $(basename "$deb")"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
needed=(libc6 libpng16-16 zlib1g)
[ -f "$build/src/kw" ] && needed+=(libqt6widgets6 libqt6gui6 libqt6core6)
for p in "${needed[@]}"; do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends does not name $p"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
files=(/usr/bin/kwscan /usr/bin/kestrow-thumbnailer /usr/share/mime/packages/kestrow.xml
    /usr/share/thumbnailers/kestrow.thumbnailer /usr/share/man/man1/kwscan.1.gz
    /usr/share/man/man1/kestrow-thumbnailer.1.gz /usr/share/bash-completion/completions/kwscan
    /usr/share/doc/kestrow/copyright /usr/share/doc/kestrow/changelog.gz)
[ -f "$build/src/kw" ] && files+=(/usr/bin/kw /usr/share/applications/org.kestrow.Kestrow.desktop
    /usr/share/metainfo/org.kestrow.Kestrow.metainfo.xml /usr/share/icons/hicolor/scalable/apps/org.kestrow.Kestrow.svg
    /usr/share/icons/hicolor/48x48/apps/org.kestrow.Kestrow.png /usr/share/kestrow/lang/English.mlg
    /usr/share/man/man1/kw.1.gz)
for f in "${files[@]}"; do
    grep -qx "$f" "$tmp/contents" || fail "the package does not hold $f"
done

# The changelog's first entry is this package's version, and the copyright file names the licence.
changelog_version="$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kestrow/changelog.gz | gzip -dc |
    sed -n '1s/^kestrow (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's first entry is $changelog_version, the package $(dpkg-deb -f "$deb" Version)"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kestrow/copyright | grep -qx 'License: GPL-3.0-or-later' ||
    fail "the copyright file does not name GPL-3.0-or-later"

# lintian: every error fails, and every warning but those named here (none now). A tag added here is
# named and justified in README.md's Install section.
LintianAllowed=()
if command -v lintian >/dev/null; then
    lintian --no-cfg --display-level '>=warning' "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || true
    # Lines "E: kestrow: TAG [...]" and "W: kestrow: TAG [...]".
    while read -r level package tag rest; do
        case "$level" in
        E:) fail "lintian: $tag $rest" ;;
        W:)
            allowed=0
            for t in "${LintianAllowed[@]}"; do [ "$t" = "$tag" ] && allowed=1; done
            [ "$allowed" -eq 1 ] && echo "lintian (allowed): $tag $rest" || fail "lintian: $tag $rest"
            ;;
        esac
    done <"$tmp/lintian.log"
    # lintian that could not run at all says so on stderr and prints no tag.
    if grep -v "running with root privileges" "$tmp/lintian.err" | grep -q .; then
        fail "lintian: $(cat "$tmp/lintian.err")"
    fi
    echo "lintian: $(grep -c '^[EW]:' "$tmp/lintian.log" || true) errors and warnings"
else
    fail "lintian not found (scripts/setup.sh installs it)"
fi

# Into an empty root of its own: the dependencies are the real system's business, not this root's.
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless "$@"; }
if dpkg_root -i "$deb" >"$tmp/dpkg.log" 2>&1; then
    for f in "${files[@]}"; do
        [ -e "$root$f" ] || fail "dpkg -i left out $f"
    done
    dpkg_root --purge kestrow >>"$tmp/dpkg.log" 2>&1 || fail "dpkg --purge kestrow"
    [ -z "$(find "$root/usr" -type f 2>/dev/null)" ] || fail "dpkg --purge left files: $(find "$root/usr" -type f)"
else
    fail "dpkg -i $(basename "$deb")"
    cat "$tmp/dpkg.log"
fi
[ "$failed" -eq 0 ] && echo "the package holds the programs and the desktop files, passes lintian, and installs and goes cleanly"
exit "$failed"
