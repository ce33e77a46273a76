#!/usr/bin/env python3
"""Checks that every #include in src/ runs down the layers (or stays in its own folder).

The layers, bottom to top. A file may include its own folder and any folder below it; a folder on the
same rank as another (the Qt-free cli/ beside the Qt folders) may not include it. Prints each include
that runs up or sideways, each Qt include in a Qt-free folder, and each cycle between files, and exits 1 when it finds one.
"""
import os
import re
import sys

# Each rank is a set of folders; a folder sees every folder of a lower rank.
RANKS = [
    ["platform"],
    ["archive"],
    ["imaging"],
    ["extraction"],
    ["files"],
    ["scanning"],
    ["iconlist"],
    ["lang"],
    ["core"],
    ["shell"],
    ["gui", "cli", "thumbnailer"],
    ["controls"],
    ["dialogs"],
    ["capture"],
    ["app"],
]
RANK = {folder: i for i, rank in enumerate(RANKS) for folder in rank}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*)>')
# The folders that must build without Qt.
QT_FREE = {"platform", "archive", "imaging", "extraction", "files", "scanning", "iconlist", "lang", "core", "shell", "cli", "thumbnailer"}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    root = os.path.normpath(root)
    faults = []
    graph = {}
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in RANK:
            faults.append(f"src/{folder}/ is in no layer: add it to scripts/check-layers.py")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp", ".in")):
                continue
            source = f"{folder}/{name}"
            graph[source] = []
            with open(os.path.join(path, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if folder in QT_FREE and SYSTEM_INCLUDE.match(line):
                        faults.append(f"src/{source}:{number}: includes Qt, which {folder}/ must not")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        target = f"{folder}/{target}"
                    target_folder = target.split("/")[0]
                    if target_folder not in RANK:
                        continue  # generated headers and the like
                    graph[source].append(target)
                    if target_folder != folder and RANK[target_folder] >= RANK[folder]:
                        faults.append(f"src/{source}:{number}: includes {target}, which is not below {folder}/")
    # Cycles between files (within a folder, the only place one could still hide).
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in graph.get(node, []):
            stem = nxt.rsplit(".", 1)[0]
            if stem == node.rsplit(".", 1)[0]:
                continue  # a .cpp including its own header
            if state.get(nxt) == 1:
                faults.append("include cycle: " + " -> ".join(trail[trail.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)")
        return 1
    print(f"check-layers: {len(graph)} files, every include runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
