#!/usr/bin/env python3
"""The source folders are layers: a folder includes and links only folders
below it. Reads every quoted include of every source folder and every
target_link_libraries of their CMakeLists.txt, prints each breach of the
rule and fails when there is one.

usage: check_layers.py PROJECT_ROOT
"""

import re
import sys
from pathlib import Path

# Lowest first; folders on one row are siblings and do not use each other.
LAYERS = [
    ["platform"],
    ["console"],
    ["error"],
    ["net"],
    ["audio", "video"],
    ["speech"],
    ["call"],
    ["app"],
]
RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}

# Folders of the top-level build that are not layers of the program.
NOT_LAYERS = {"tests", "bench"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(\s*([\w/.-]+)", re.MULTILINE)
TARGET = re.compile(r"\badd_(?:library|executable)\(\s*([\w.-]+)")
LINKS = re.compile(r"\btarget_link_libraries\(([^)]*)\)")


def below(user, used):
    """True when `user` may include or link `used`."""
    return used == user or RANK[used] < RANK[user]


def folder_violations(root):
    found = []
    text = (root / "CMakeLists.txt").read_text()
    built = [name for name in SUBDIRECTORY.findall(text) if name not in NOT_LAYERS]
    for name in built:
        if name not in RANK:
            found.append(f"CMakeLists.txt: folder {name} has no layer (add it to LAYERS in {Path(__file__).name})")
    for name in RANK:
        if name not in built:
            found.append(f"CMakeLists.txt: layer {name} is not built")
    return found


def include_violations(root, folder, counts):
    found = []
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        unit = path.relative_to(root)
        counts["files"] += 1
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            counts["includes"] += 1
            quoted, name = match.group(1) == '"', match.group(2)
            first = name.split("/")[0]
            where = f"{unit}:{number}: {line.strip()}"
            if ".." in name.split("/"):
                found.append(f"{where}: names a folder by a relative path; name it from the project root")
            elif "/" not in name:
                # A bare name is a header of the own folder (or a system header).
                if quoted and not (path.parent / name).exists():
                    found.append(f"{where}: is not in {folder}/; name the folder it lives in")
            elif first in RANK:
                if not below(folder, first):
                    found.append(f"{where}: {first} is not below {folder}")
            elif quoted:
                found.append(f"{where}: {first} is not a folder of the program")
    return found


def link_violations(root):
    owner = {}
    lists = {}
    for folder in RANK:
        listfile = root / folder / "CMakeLists.txt"
        if not listfile.exists():
            continue
        lists[folder] = listfile.read_text()
        for target in TARGET.findall(lists[folder]):
            owner[target] = folder
    found = []
    for folder, text in lists.items():
        for links in LINKS.findall(text):
            for used in links.split()[1:]:
                if used in owner and not below(folder, owner[used]):
                    found.append(f"{folder}/CMakeLists.txt: links {used} of {owner[used]}, which is not below {folder}")
    return found


def violations(root, counts=None):
    """Every breach of the rule under `root`, one line each; `counts` gets
    the number of source files and includes read."""
    root = Path(root)
    counts = counts if counts is not None else {}
    counts.update(files=0, includes=0)
    found = folder_violations(root)
    for folder in RANK:
        if (root / folder).is_dir():
            found += include_violations(root, folder, counts)
    return found + link_violations(root)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    counts = {}
    found = violations(sys.argv[1], counts)
    for violation in found:
        print(violation)
    if found:
        print(f"{len(found)} include(s) or link(s) reach a folder that is not below their own")
        return 1
    print(f"{counts['includes']} includes in {counts['files']} files keep to the layers, lowest first: "
          + " -> ".join(", ".join(row) for row in LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
