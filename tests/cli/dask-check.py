#!/usr/bin/python3
"""kwscan-dask against one kwscan: the same list and the same collection bytes.

dask-check.py KWSCAN SOURCE_DIR: over a generated tree of 3,000 icon files and some with names a path
routine could take apart wrongly, a LocalCluster of four workers (shards in a temporary folder), a
running scheduler whose workers send the shard bytes back, and one whose worker dies in the middle of a
partition (shards in a shared folder); then a file of the walk gone before its partition is scanned,
which fails the run as one kwscan fails over a path named that is missing. Skipped (77) when Dask's
distributed cannot be imported.
"""

import os
import subprocess
import sys
import tempfile

SKIP = 77

# A backslash is a character of a name, never a separator: "fold\\" holds x.ico beside a file named
# "fold\\x.ico"; bytes that are no UTF-8, line breaks and tabs.
HOSTILE = [b"\\evil.ico", b"evil.ico", b"fold\\/x.ico", b"fold\\x.ico", b"line\nbreak.ico", b"tab\tx.ico",
           b"bad\xed\xa0\x80utf8.ico", b"latin1-\xe9.ico", b"-dash.ico", b"n" * 251 + b".ico"]


def add_hostile_names(tree):
    icons = sorted(name for name in os.listdir(tree) if name.endswith(".ico"))
    root = os.path.join(os.fsencode(tree), b"hostile")
    for number, name in enumerate(HOSTILE):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(os.path.join(tree, icons[number % len(icons)]), "rb") as source, open(path, "wb") as f:
            f.write(source.read())


def run(command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
    return done


def expect_same(name, one, spread, one_collection, spread_collection):
    if one.stdout != spread.stdout:
        sys.exit("%s: the output differs from one kwscan's" % name)
    summary = one.stderr.decode().strip().splitlines()[-1]
    if summary not in spread.stderr.decode():
        sys.exit("%s: no summary %r in\n%s" % (name, summary, spread.stderr.decode()))
    with open(one_collection, "rb") as a, open(spread_collection, "rb") as b:
        if a.read() != b.read():
            sys.exit("%s: the collection differs from one kwscan's" % name)
    print("%s: %d lines and the collection as one kwscan" % (name, len(one.stdout.splitlines())))


def main(argv):
    try:
        import distributed
    except ImportError:
        print("SKIPPED: Dask's distributed cannot be imported by %s (Debian: python3-dask python3-distributed)"
              % sys.executable)
        return SKIP
    kwscan, source = argv[1], argv[2]
    driver = [sys.executable, os.path.join(source, "contrib/dask/kwscan-dask"), "--kwscan", kwscan, "--no-progress"]
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        run([sys.executable, os.path.join(source, "tests/cli/make-icon-tree.py"), tree, "3000", "1100"])
        add_hostile_names(tree)
        out = lambda name: os.path.join(work, name)

        one = run([kwscan, "--list", "--collection", out("one.kw"), tree])
        local = run(driver + ["--workers", "4", "--list", "--collection", out("local.kw"), tree])
        expect_same("LocalCluster of 4 workers", one, local, out("one.kw"), out("local.kw"))

        one = run([kwscan, "--level", "0", "--json", "--size", "24x24", "--collection", out("one0.kw"), tree])
        with distributed.LocalCluster(n_workers=3, threads_per_worker=1, dashboard_address=None,
                                      silence_logs=40) as cluster:
            gathered = run(driver + ["--scheduler", cluster.scheduler_address, "--partitions", "7", "--level", "0",
                                     "--json", "--size", "24x24", "--collection", out("gathered.kw"), tree])
            expect_same("shard bytes sent back", one, gathered, out("one0.kw"), out("gathered.kw"))

            # The first partition to start kills its worker; the scheduler gives it to another.
            wrapper = out("dying-kwscan")
            with open(wrapper, "w") as f:
                f.write('#!/bin/sh\ncase " $* " in *" --shard-out "*)\n'
                        '    if mkdir "%s" 2>/dev/null; then kill -9 $PPID; exit 1; fi;;\nesac\nexec %s "$@"\n'
                        % (out("killed"), kwscan))
            os.chmod(wrapper, 0o755)
            shared = run(driver + ["--scheduler", cluster.scheduler_address, "--shared-dir", out("shared"),
                                   "--worker-kwscan", wrapper, "--level", "0", "--json", "--size", "24x24",
                                   "--collection", out("shared.kw"), tree])
            if not os.path.isdir(out("killed")):
                sys.exit("no worker was killed")
            expect_same("a worker killed, shards in a shared folder", one, shared, out("one0.kw"), out("shared.kw"))
            if os.listdir(out("shared")):
                sys.exit("shards left in the shared folder: %s" % os.listdir(out("shared")))

            # A file of the walk is gone by the time its partition is scanned.
            gone = os.path.join(tree, "hostile", "fold\\", "x.ico")
            wrapper = out("removing-kwscan")
            with open(wrapper, "w") as f:
                f.write('#!/bin/sh\nrm -f "%s"\nexec %s "$@"\n' % (gone, kwscan))
            os.chmod(wrapper, 0o755)
            done = subprocess.run(driver + ["--scheduler", cluster.scheduler_address, "--worker-kwscan", wrapper,
                                            "--list", "--collection", out("gone.kw"), tree], capture_output=True)
            message = "kwscan: cannot read %s: No such file or directory" % gone
            if done.returncode != 1 or message not in done.stderr.decode(errors="replace"):
                sys.exit("a file gone from the walk: exit %d, no %r in\n%s"
                         % (done.returncode, message, done.stderr.decode(errors="replace")))
            if not os.path.isfile(out("gone.kw")) or len(done.stdout.splitlines()) < 1000:
                sys.exit("a file gone from the walk: the other icons were not listed and collected")
            print("a file gone from the walk: named, the run failed, the rest listed and collected")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
