#!/bin/bash
# Installs what is missing, builds Zentaro++ and its tests into build/ and
# runs every test (unit and end-to-end) with CTest. Fails when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"

# The end-to-end tests make network namespaces, which needs root.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" ctest --test-dir build --output-on-failure -j "$(nproc)"
