#!/usr/bin/env python3
"""The source folders are layers: a folder includes and links only folders
below it. Reads every quoted include of every source folder and every
target_link_libraries of their CMakeLists.txt, prints each breach of the
rule and fails when there is one.

Within the layers each library is fenced as well: a source includes a
header of the program only when its library links (directly, or through
public links) the library that header belongs to, and a header of a
system library only when its library links that system library. A
folder of several libraries (platform/) gives each header to the library
of the source named like it (overlay.h: overlay_x11.cpp).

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
TARGET_SOURCES = re.compile(r"\badd_(?:library|executable)\(\s*([\w.-]+)([^)]*)\)")
VISIBILITY = {"PUBLIC", "PRIVATE", "INTERFACE"}

# The headers of the system libraries the program links, by the name it
# links them with.
SYSTEM_HEADERS = [
    (re.compile(r"AL/"), "PkgConfig::OPENAL"),
    (re.compile(r"X11/"), "PkgConfig::X11_DRAWING"),
    (re.compile(r"Q[A-Z]\w*$|Qt\w*/"), "Qt5::Widgets"),
    (re.compile(r"opencv2/"), "${OpenCV_LIBS}"),
    (re.compile(r"vpx/"), "PkgConfig::VPX"),
    (re.compile(r"alsa/"), "PkgConfig::ALSA"),
    (re.compile(r"pulse/"), "PkgConfig::PULSE_SIMPLE"),
    (re.compile(r"(pocketsphinx|cmd_ln)\.h$"), "${SPHINX_LIBRARIES}"),
    (re.compile(r"ad\.h$"), "sphinxad"),
]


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


class Libraries:
    """The libraries of the layer folders: their sources, their links, and
    which library each source file belongs to."""

    def __init__(self, root):
        self.sources = {}  # library: source file names, with their folder
        self.links = {}  # library: [(visibility, linked name)]
        self.folder_of = {}
        for folder in RANK:
            listfile = root / folder / "CMakeLists.txt"
            if not listfile.exists():
                continue
            text = listfile.read_text()
            for name, rest in TARGET_SOURCES.findall(text):
                self.folder_of[name] = folder
                self.sources[name] = [word for word in rest.split() if Path(word).suffix in SOURCE_SUFFIXES]
            for links in LINKS.findall(text):
                words = links.split()
                visibility = "PUBLIC"
                for word in words[1:]:
                    if word in VISIBILITY:
                        visibility = word
                    else:
                        self.links.setdefault(words[0], []).append((visibility, word))

    def owner(self, path, root):
        """The library that the file at `path` belongs to, or None."""
        folder = path.relative_to(root).parts[0]
        built = [name for name, files in self.sources.items() if self.folder_of[name] == folder and files]
        if len(built) == 1:
            return built[0]
        stem = path.stem
        for name in built:
            for source in self.sources[name]:
                source_stem = Path(source).stem
                if source_stem == stem or source_stem.startswith(stem + "_"):
                    return name
        return None

    def reach(self, library):
        """What `library` may use: what it links, and what those libraries
        link publicly, on down."""
        reached = set()
        todo = [word for _, word in self.links.get(library, [])]
        while todo:
            used = todo.pop()
            if used in reached:
                continue
            reached.add(used)
            todo += [word for visibility, word in self.links.get(used, []) if visibility != "PRIVATE"]
        return reached


def include_violations(root, folder, counts, libraries):
    found = []
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        unit = path.relative_to(root)
        counts["files"] += 1
        library = libraries.owner(path, root)
        reach = libraries.reach(library) | {library} if library else set()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            counts["includes"] += 1
            quoted, name = match.group(1) == '"', match.group(2)
            first = name.split("/")[0]
            where = f"{unit}:{number}: {line.strip()}"
            header = None
            if ".." in name.split("/"):
                found.append(f"{where}: names a folder by a relative path; name it from the project root")
            elif "/" not in name and quoted:
                # A bare name is a header of the own folder.
                if not (path.parent / name).exists():
                    found.append(f"{where}: is not in {folder}/; name the folder it lives in")
                else:
                    header = path.parent / name
            elif first in RANK:
                if not below(folder, first):
                    found.append(f"{where}: {first} is not below {folder}")
                elif (root / name).exists():
                    header = root / name
            elif quoted:
                found.append(f"{where}: {first} is not a folder of the program")
            if library is None:
                continue
            if header is not None:
                needed = libraries.owner(header, root)
                if needed is None:
                    found.append(f"{where}: {header.relative_to(root)} belongs to no library")
                elif needed not in reach:
                    found.append(f"{where}: belongs to {needed}, which {library} does not link")
            elif not quoted:
                for pattern, system in SYSTEM_HEADERS:
                    if pattern.match(name) and system not in reach:
                        found.append(f"{where}: belongs to {system}, which {library} does not link")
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
    libraries = Libraries(root)
    for folder in RANK:
        if (root / folder).is_dir():
            found += include_violations(root, folder, counts, libraries)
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
        print(f"{len(found)} include(s) or link(s) reach a folder that is not below their own, or a library not linked")
        return 1
    print(f"{counts['includes']} includes in {counts['files']} files keep to the layers, lowest first: "
          + " -> ".join(", ".join(row) for row in LAYERS) + ", and to the libraries each one links")
    return 0


if __name__ == "__main__":
    sys.exit(main())
