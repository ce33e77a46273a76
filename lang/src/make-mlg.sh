#!/usr/bin/env bash
# Makes the shipped language files from their UTF-8 sources: each file in the Windows code page its
# "Charset" names, with CR LF line ends. Run it after editing a source and commit the .mlg files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
make() { # source code-page target
    iconv -f UTF-8 -t "$2" "$here/$1" | sed 's/$/\r/' >"$here/../$3.tmp"
    mv "$here/../$3.tmp" "$here/../$3"
}
make English.utf8 CP1252 English.mlg
make Deutsch.utf8 CP1252 Deutsch.mlg
make Russian.utf8 CP1251 Russian.mlg
