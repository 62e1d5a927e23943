#!/usr/bin/env python3
"""The layer check finds each kind of breach planted in a small project tree,
and passes the same tree without it."""

import sys
import tempfile
from pathlib import Path

from check_layers import LAYERS, violations

# A tree that keeps to the layers: every folder one library linking a folder
# of the layer below it, each source including a header of that folder;
# platform/ has a second library, of windows, which links X11 and which
# video/ links and includes; audio/ links OpenAL and includes its header.
FOLDERS = [folder for row in LAYERS for folder in row]
BELOW = {folder: LAYERS[rank - 1][0] if rank else None for rank, row in enumerate(LAYERS) for folder in row}


def clean_tree(root):
    (root / "CMakeLists.txt").write_text(
        "".join(f"add_subdirectory({folder})\n" for folder in FOLDERS + ["tests"]))
    for folder in FOLDERS:
        below = BELOW[folder]
        (root / folder).mkdir()
        links = f"target_link_libraries(zen_{folder} PUBLIC zen_{below})\n" if below else ""
        (root / folder / "CMakeLists.txt").write_text(f"add_library(zen_{folder} STATIC Unit.cpp)\n{links}")
        (root / folder / "Unit.h").write_text("#pragma once\n#include <string>\n")
        include = f'#include "{below}/Unit.h"\n' if below else ""
        (root / folder / "Unit.cpp").write_text(f'#include "Unit.h"\n\n{include}')
    append(root, "platform/CMakeLists.txt", "add_library(zen_platform_gui STATIC overlay_x11.cpp)\n"
           "target_link_libraries(zen_platform_gui PRIVATE PkgConfig::X11_DRAWING)\n")
    (root / "platform" / "overlay.h").write_text("#pragma once\n")
    (root / "platform" / "overlay_x11.cpp").write_text('#include "overlay.h"\n\n#include <X11/Xlib.h>\n')
    append(root, "video/CMakeLists.txt", "target_link_libraries(zen_video PRIVATE zen_platform_gui)\n")
    append(root, "video/Unit.cpp", '#include "platform/overlay.h"\n')
    append(root, "audio/CMakeLists.txt", "target_link_libraries(zen_audio PUBLIC PkgConfig::OPENAL)\n")
    append(root, "audio/Unit.cpp", "#include <AL/al.h>\n")


def append(root, path, text):
    with open(root / path, "a") as file:
        file.write(text)


# (what is planted, where, text appended, the words the report must hold)
CASES = [
    ("an include of a higher folder", "net/Unit.cpp", '#include "call/Unit.h"\n', "call is not below net"),
    ("an include of a sibling", "audio/Unit.h", '#include "video/Unit.h"\n', "video is not below audio"),
    ("an include of a higher folder in angle brackets", "error/Unit.cpp", "#include <speech/Unit.h>\n",
     "speech is not below error"),
    ("a bare name of another folder's header", "net/Unit.cpp", '#include "CCall.h"\n', "is not in net/"),
    ("a relative path out of the folder", "console/Unit.cpp", '#include "../app/Unit.h"\n', "relative path"),
    ("a folder that is no layer", "video/Unit.cpp", '#include "tests/support/Kit.h"\n',
     "tests is not a folder of the program"),
    ("a link to a higher folder", "net/CMakeLists.txt", "target_link_libraries(zen_net PRIVATE zen_speech)\n",
     "links zen_speech of speech, which is not below net"),
    ("a built folder without a layer", "CMakeLists.txt", "add_subdirectory(extra)\n", "folder extra has no layer"),
    ("a lower folder's header of a library not linked", "net/Unit.cpp", '#include "platform/overlay.h"\n',
     "belongs to zen_platform_gui, which zen_net does not link"),
    ("a header of a library beside the own in its folder", "platform/Unit.cpp", '#include "overlay.h"\n',
     "belongs to zen_platform_gui, which zen_platform does not link"),
    ("a system library's header not linked", "console/Unit.cpp", "#include <AL/al.h>\n",
     "belongs to PkgConfig::OPENAL, which zen_console does not link"),
    ("a system library's header linked only by a library beside", "platform/Unit.h", "#include <X11/Xlib.h>\n",
     "belongs to PkgConfig::X11_DRAWING, which zen_platform does not link"),
    ("a system library's header linked privately below", "speech/Unit.cpp", "#include <X11/Xlib.h>\n",
     "belongs to PkgConfig::X11_DRAWING, which zen_speech does not link"),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch) / "clean"
        root.mkdir()
        clean_tree(root)
        found = violations(root)
        if found:
            failures.append(f"the clean tree: {found}")
        for number, (planted, path, text, expected) in enumerate(CASES):
            root = Path(scratch) / str(number)
            root.mkdir()
            clean_tree(root)
            append(root, path, text)
            found = violations(root)
            if len(found) != 1 or expected not in found[0]:
                failures.append(f"{planted} in {path}: expected one report with '{expected}', got {found}")
            else:
                print(f"found {planted}: {found[0]}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
