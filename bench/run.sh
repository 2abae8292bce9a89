#!/usr/bin/env bash
# Builds the door and prints its measured figures (start-up, latency, idle CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex >/dev/null
python3 bench/door_bench.py "$PWD/build/tolvex"
