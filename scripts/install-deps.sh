#!/bin/bash
# Installs the Debian 12 packages Zentaro++ needs; does nothing when all of
# them are installed already.
#   scripts/install-deps.sh build   what building, running and packaging the program needs
#   scripts/install-deps.sh all     that, and what the tests, their rigs and the
#                                   benchmarks (perf, for the call profile) need
set -euo pipefail

BUILD_PACKAGES=(
    g++ make cmake pkg-config
    libopencv-dev qtbase5-dev libopenal-dev libasound2-dev libwebrtc-audio-processing-dev libspeexdsp-dev
    libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libpulse-dev
    libx11-dev libxext-dev libxft-dev libxrender-dev fonts-noto-cjk
    dpkg-dev file libvpx-dev libsonic-dev libssl-dev libopus-dev
)
TEST_PACKAGES=(
    libgtest-dev clang libclang-rt-14-dev python3
    xvfb xdotool imagemagick pulseaudio pulseaudio-utils sox flite pocketsphinx-testdata
    iproute2 util-linux man-db strace linux-perf openssl tcpdump
)

case "${1:-all}" in
    build) packages=("${BUILD_PACKAGES[@]}") ;;
    all) packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
    *)
        echo "usage: $0 [build|all]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
