#!/bin/bash
# Installs what is missing, builds Zentaro++ with its test rigs into build/
# and runs every benchmark, printing one table of the figures at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"

# The benchmarks run their calls in a network namespace, which needs root.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" cmake --build build --target bench
# The TLS handshakes of a private call on loopback, wall and CPU time.
cmake --build build --target bench_tls
