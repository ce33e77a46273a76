#!/usr/bin/python3
"""kwscan's JSON through Python's json: every byte value in a name comes back.

json-check.py KWSCAN SOURCE_DIR: a folder of icon files whose names hold each byte value a name can
hold (all but NUL and "/") and sequences that look like UTF-8 but are not (encoded surrogates, overlong
forms, past U+10FFFF, cut short). kwscan --json over it, and the index of a shard of it, must be valid
UTF-8 and strict JSON, and each caption and owner must give back the bytes of its name: a string when
the name is UTF-8, else {"bytes": base64}.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile


def name_bytes(value):
    if isinstance(value, str):
        return value.encode("utf-8")
    decoded = base64.b64decode(value["bytes"], validate=True)
    if decoded.decode("utf-8", errors="replace") != value["text"]:
        sys.exit("the text of %r is not its bytes with U+FFFD for each byte that is no UTF-8" % value)
    return decoded


def lines(output, what):
    try:
        text = output.decode("utf-8")  # strict: no byte that is not UTF-8
    except UnicodeDecodeError as error:
        sys.exit("%s is not valid UTF-8: %s" % (what, error))
    return [json.loads(line) for line in text.splitlines()]


def main(argv):
    kwscan, source = argv[1], argv[2]
    icon = os.path.join(source, "tests/fixtures/icotool/depth8.ico")
    names = [b"x" + bytes([value]) + b".ico" for value in range(1, 256) if value != ord("/")]
    names += [b"s\xed\xa0\x80.ico", b"s\xed\xbf\xbf.ico", b"o\xc0\xaf.ico", b"o\xe0\x80\xaf.ico",
              b"o\xf0\x80\x80\xaf.ico", b"p\xf4\x90\x80\x80.ico", b"c\xe2\x82.ico", b"v\xf0\x9f\x98\x80.ico",
              b"\\\\lead.ico", b"mixed\xd0\x98\xff.ico"]
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(os.fsencode(work), b"names")
        os.mkdir(folder)
        for name in names:
            shutil.copyfile(icon, os.path.join(folder, name))
        expected = {os.path.join(folder, name) for name in names}

        done = subprocess.run([kwscan, "--quiet", "--level", "0", "--json", folder], capture_output=True)
        if done.returncode != 0:
            sys.exit("kwscan --json failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace")))
        records = lines(done.stdout, "kwscan --json")
        owners = {name_bytes(r["owner"]) for r in records}
        if owners != expected or len(records) != len(names):
            sys.exit("the owners do not give back the files' paths: %r" % sorted(expected ^ owners)[:5])
        for r in records:
            caption, owner = name_bytes(r["caption"]), name_bytes(r["owner"])
            if caption != os.path.basename(owner)[:-4] + b"0":
                sys.exit("caption %r of %r" % (caption, owner))

        walk = subprocess.run([kwscan, "--quiet", "--walk-only", "--null", folder], capture_output=True).stdout
        shard = os.path.join(work, "shard")
        subprocess.run([kwscan, "--quiet", "--null", "--files-from", "-", "--shard-out", shard], input=walk,
                       check=True)
        with open(os.path.join(shard, "index.jsonl"), "rb") as f:
            index = lines(f.read(), "the shard's index")
        paths = {name_bytes(r["path"]) for r in index if "path" in r}
        owners = {name_bytes(r["owner"]) for r in index if "owner" in r}
        if paths != expected or owners != expected:
            sys.exit("the shard's index does not give back the files' paths")
    print("%d names, every byte value: valid UTF-8, strict JSON, the bytes back" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
