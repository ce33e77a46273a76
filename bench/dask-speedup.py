#!/usr/bin/python3
"""The speed-up of kwscan-dask on a LocalCluster of 1, 2 and 4 workers against one kwscan --jobs 1.

bench/dask-speedup.py [KWSCAN] [FILES] [RUNS]: over a generated tree of FILES icon files (default
20,000; tests/cli/make-icon-tree.py) and over /usr/lib/x86_64-linux-gnu/wine, each command run RUNS times
(default 3) on a warm cache, --level 9 --list --collection as the output. Prints the median times and
the ratios to one kwscan: for the whole run (the cluster started and stopped in it), and without the
cluster's start and stop (the walk, the shards and the merge, from --timings). Both results are checked
to be the same list and collection as one kwscan's.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = "/usr/lib/x86_64-linux-gnu/wine"


def timed(command):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr.decode(errors="replace")))
    return elapsed, done


def main(argv):
    kwscan = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build/release/src/kwscan")
    files = int(argv[2]) if len(argv) > 2 else 20000
    runs = int(argv[3]) if len(argv) > 3 else 3
    driver = [sys.executable, os.path.join(ROOT, "contrib/dask/kwscan-dask"), "--kwscan", kwscan, "--no-progress",
              "--timings"]
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/cli/make-icon-tree.py"), tree, str(files)],
                       check=True)
        corpora = [("generated tree of %d files" % files, tree)]
        if os.path.isdir(WINE):
            corpora.append((WINE, WINE))
        for name, path in corpora:
            subprocess.run(["cat"] + [os.path.join(d, f) for d, _, fs in os.walk(path) for f in fs],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            one_kw = os.path.join(work, "one.kw")
            times = []
            for _ in range(runs):
                elapsed, one = timed([kwscan, "--jobs", "1", "--list", "--collection", one_kw, path])
                times.append(elapsed)
            base = statistics.median(times)
            with open(one_kw, "rb") as f:
                one_bytes = f.read()
            print("%s: one kwscan --jobs 1 %.3f s" % (name, base))
            for workers in (1, 2, 4):
                spread_kw = os.path.join(work, "spread.kw")
                totals, inner = [], []
                for _ in range(runs):
                    elapsed, spread = timed(driver + ["--workers", str(workers), "--list", "--collection",
                                                      spread_kw, path])
                    phases = dict((k, float(v)) for k, v in
                                  re.findall(r"(\w+) ([0-9.]+) s", spread.stderr.decode().splitlines()[-1]))
                    totals.append(elapsed)
                    inner.append(phases["walk"] + phases["shards"] + phases["merge"])
                    with open(spread_kw, "rb") as f:
                        if spread.stdout != one.stdout or f.read() != one_bytes:
                            sys.exit("%s, %d workers: not the result of one kwscan" % (name, workers))
                total, work_only = statistics.median(totals), statistics.median(inner)
                print("  %d workers: %.3f s whole (%.2fx), %.3f s without the cluster's start (%.2fx)"
                      % (workers, total, base / total, work_only, base / work_only))


if __name__ == "__main__":
    main(sys.argv)
