#!/bin/bash
# cmake --install puts the program in bin/ and its manual page, which man
# renders without a warning, in share/man/man1/; cpack -G DEB packs the same
# two files and depends on the Debian packages the program needs.
# usage: install_and_package.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAILED: $*"
    exit 1
}

# The files both ways install, below the prefix.
expected=$'usr/bin/zentaro\nusr/share/man/man1/zentaro.1'

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install"; }
installed=$(cd "$scratch/root" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$expected" ] || fail "installed files: $installed"
[ -x "$scratch/root/usr/bin/zentaro" ] || fail "usr/bin/zentaro is not executable"

page=$scratch/root/usr/share/man/man1/zentaro.1
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$scratch/page.txt")
[ -z "$warnings" ] || fail "man warns about the page: $warnings"
for section in NAME SYNOPSIS DESCRIPTION DIALOGUE KEYS PORTS DEVICES FILES "EXIT STATUS"; do
    grep -qx "$section" "$scratch/page.txt" || fail "the manual page has no section $section"
done
echo "installed: ${expected//$'\n'/, }; man renders the page without warnings"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(echo "$scratch"/package/zentaro_*.deb)
[ -f "$deb" ] || fail "no package in $scratch/package"
packed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
[ "$packed" = "$expected" ] || fail "packed files: $packed"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The data it opens by name, and the libraries of every subsystem.
for package in pocketsphinx-en-us fonts-noto-cjk libopenal1 libasound2 libopencv-videoio libqt5widgets5 \
    libx11-6 libxft2 libpocketsphinx3 libsphinxbase3 libc6; do
    grep -Eq "(^|, )$package[^ ,]*( |,|$)" <<<"$depends" || fail "the package does not depend on $package"
done
