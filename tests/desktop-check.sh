#!/usr/bin/env bash
# desktop-check.sh CMAKE BUILD SOURCE: installs BUILD into a fresh prefix and checks it with the
# freedesktop and Debian tools: the desktop entry (desktop-file-validate), the AppStream metadata
# (appstreamcli validate --no-net), the man pages (man -l with groff's warnings), the options that
# kwscan --help, kwscan.1 and the bash completion name (the same set), the collection's MIME type
# (update-mime-database, then gio: *.kw by name, the "KW Collection" CR LF signature by content), and
# the thumbnailer run as its .thumbnailer entry says on a program, an icon file and a collection
# kwscan wrote. The desktop program's files are checked when it was built.
set -euo pipefail
cmake="$1"
build="$2"
source_dir="$3"
fixtures="$source_dir/tests/fixtures/extract"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
share="$prefix/share"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
    cat "$tmp/install.log"
    exit 1
}
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# quiet COMMAND...: the command succeeds and says nothing.
quiet() {
    local out
    if ! out="$("$@" 2>&1)" || [ -n "$out" ]; then
        fail "$*"
        [ -z "$out" ] || printf '%s\n' "$out"
    fi
}

# The desktop entry and the AppStream metadata, with the icon they name.
if [ -x "$prefix/bin/kw" ]; then
    quiet desktop-file-validate "$share/applications/org.kestrow.Kestrow.desktop"
    grep -qx 'Exec=kw %F' "$share/applications/org.kestrow.Kestrow.desktop" || fail "the desktop entry's Exec takes no %F"
    appstreamcli validate --no-net "$share/metainfo/org.kestrow.Kestrow.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
        { fail "appstreamcli validate"; cat "$tmp/appstream.log"; }
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$share/metainfo/org.kestrow.Kestrow.metainfo.xml" ||
        fail "the AppStream metadata names no GPL-3.0-or-later project licence"
    for size in 16 24 32 48 64 128 256; do
        png="$share/icons/hicolor/${size}x${size}/apps/org.kestrow.Kestrow.png"
        file -b "$png" | grep -q "PNG image data, $size x $size" || fail "no $size × $size icon: $png"
    done
    [ -s "$share/icons/hicolor/scalable/apps/org.kestrow.Kestrow.svg" ] || fail "no scalable icon"
fi

# The man pages, compressed as Debian installs them, rendered as man shows them, with every groff warning.
for page in "$share"/man/man1/*.1.gz; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$tmp/man.log" || fail "man -l $page"
    [ ! -s "$tmp/man.log" ] || { fail "man -l $page warns"; cat "$tmp/man.log"; }
done
for name in kwscan kestrow-thumbnailer; do
    [ -f "$share/man/man1/$name.1.gz" ] || fail "$name.1.gz is not installed"
done

# The options kwscan knows, as its help, its man page and its completion list them.
options() { grep -oE -- '(^|[^a-z0-9-])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u; }
"$prefix/bin/kwscan" --help | options >"$tmp/help.options"
gzip -dc "$share/man/man1/kwscan.1.gz" | sed 's/\\-/-/g' | grep -v '^\.TH' | options >"$tmp/man.options"
grep -v '^ *#' "$share/bash-completion/completions/kwscan" | grep -oE -- "--[a-z][a-z-]*" | sort -u \
    >"$tmp/completion.options"
diff -u --label "kwscan --help" --label kwscan.1 "$tmp/help.options" "$tmp/man.options" ||
    fail "kwscan.1 lists other options than kwscan --help"
# The completion offers the long options.
grep -- '^--' "$tmp/help.options" | diff -u --label "kwscan --help" --label completion - "$tmp/completion.options" ||
    fail "the completion offers other options than kwscan --help"
bash -n "$share/bash-completion/completions/kwscan" || fail "the completion is no bash"
# The completion as bash-completion runs it: option names, the words of --format, .kw files and folders.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    mkdir -p "$tmp/complete/folder"
    touch "$tmp/complete/icons.kw" "$tmp/complete/notes.txt"
    completed="$(cd "$tmp/complete" && bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        complete_line() {
            COMP_WORDS=(kwscan "$@"); COMP_CWORD=$#; COMP_LINE="kwscan $*"; COMP_POINT=${#COMP_LINE}
            COMPREPLY=(); _kwscan; printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
        }
        complete_line --for; complete_line --format ""; complete_line --format=p
        complete_line --collection ""; complete_line --save ""' _ "$share/bash-completion/completions/kwscan" 2>&1)"
    [ "$completed" = "$(printf '%s\n' --format "bmp group ico png" png "folder icons.kw" folder)" ] ||
        fail "the completion completes: $completed"
else
    echo "bash-completion not found: the completion is not run"
fi

# The MIME type, from the installed database alone (the system's after it, as a session has both).
update-mime-database "$share/mime" >/dev/null 2>&1 || fail "update-mime-database"
"$prefix/bin/kwscan" --quiet --collection "$tmp/icons.kw" "$fixtures/ico/multi.ico" || fail "kwscan --collection"
cp "$tmp/icons.kw" "$tmp/no-extension"
echo "not a collection" >"$tmp/named.kw"
printf 'KW Collection\n\0\1\0\0\0' >"$tmp/lf-only"
content_type() {
    XDG_DATA_HOME="$tmp/none" XDG_DATA_DIRS="$share:/usr/share" gio info -a standard::content-type "$1" 2>/dev/null |
        sed -n 's/^ *standard::content-type: //p'
}
if command -v gio >/dev/null; then
    for f in icons.kw no-extension named.kw; do
        [ "$(content_type "$tmp/$f")" = application/x-kestrow-collection ] ||
            fail "$f is $(content_type "$tmp/$f"), not application/x-kestrow-collection"
    done
    [ "$(content_type "$tmp/lf-only")" != application/x-kestrow-collection ] || fail "a signature without CR is taken"
else
    echo "gio not found: the MIME type is checked in the database's files only"
    grep -qx 'application/x-kestrow-collection:\*\.kw' <(cut -d: -f2- "$share/mime/globs2") || fail "no *.kw glob"
fi

# The thumbnailer, as a file manager runs it: the .thumbnailer entry's Exec with its fields filled in.
entry="$share/thumbnailers/kestrow.thumbnailer"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
for t in application/x-ms-dos-executable image/vnd.microsoft.icon application/x-kestrow-collection; do
    grep -q "^MimeType=.*$t;" "$entry" || fail "the thumbnailer does not take $t"
done
# thumbnail INPUT SIZE EXPECTED: the PNG written, and how file(1) describes it.
thumbnail() {
    local out="$tmp/thumbnail.png" command
    rm -f "$out"
    command="${exec_line//%s/$2}"
    command="${command//%i/$1}"
    command="${command//%o/$out}"
    if ! PATH="$prefix/bin:$PATH" $command; then
        fail "$command"
        return
    fi
    file -b "$out" | grep -q "^PNG image data, $3, 8-bit/color RGBA" || fail "$1: $(file -b "$out"), not $3 RGBA"
}
thumbnail "$fixtures/pe/icons64.dll" 256 "32 x 32"
thumbnail "$fixtures/ico/multi.ico" 256 "48 x 48"
thumbnail "$fixtures/ico/png256.ico" 128 "128 x 128"
thumbnail "$tmp/icons.kw" 128 "32 x 32"
# No icon: a failure, and no file.
if PATH="$prefix/bin:$PATH" kestrow-thumbnailer -s 128 "$fixtures/pe/noicons.dll" "$tmp/none.png" 2>/dev/null; then
    fail "a thumbnail of a file without icons"
fi
[ ! -e "$tmp/none.png" ] || fail "a file without icons left a thumbnail"

[ "$failed" -eq 0 ] && echo "the installed desktop files, man pages, MIME type and thumbnailer pass their checks"
exit "$failed"
