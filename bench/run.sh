#!/usr/bin/env bash
# Builds the door and prints its measured figures; bench/run.sh --quick for a laptop.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex tvxboard >/dev/null
cc -O2 -Wall -Wextra -o build/raw_storm bench/raw_storm.c
python3 bench/door_bench.py "$PWD/build/tolvex" "$PWD/build/raw_storm" "$PWD/build/tools/tvxboard" "$@"
# Nodes killed with SIGKILL and started again while the others chat: nothing lost, no ghost.
python3 bench/kill_storm.py "$PWD/build/tolvex" "$@"
