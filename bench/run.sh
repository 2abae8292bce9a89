#!/usr/bin/env bash
# Builds the door and prints its measured figures; bench/run.sh --quick for a laptop.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex tvxboard >/dev/null
for floor in raw_storm raw_fanout bare_node; do
  cc -O2 -Wall -Wextra -o "build/$floor" "bench/$floor.c"
done
python3 bench/door_bench.py "$PWD/build/tolvex" "$PWD/build/raw_storm" "$PWD/build/tools/tvxboard" "$@"
# The door beside its floors in the same run: a bare node and the raw programs.
python3 bench/floor_bench.py "$PWD/build/tolvex" "$PWD/build/bare_node" "$PWD/build/raw_fanout" \
  "$PWD/build/raw_storm" "$@"
# Nodes killed with SIGKILL and started again while the others chat: nothing lost, no ghost.
python3 bench/kill_storm.py "$PWD/build/tolvex" "$@"
