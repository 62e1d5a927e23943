#!/bin/bash
# Installs what is missing, builds Zentaro++ into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j "$(nproc)"
exec build/zentaro
