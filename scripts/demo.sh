#!/usr/bin/env bash
# Builds the door, lays out a small demo board and starts a local session on it.
# Usage: scripts/demo.sh [node]   (a second terminal with another node chats with the first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex tolvex286 tvxboard
node=${1:-1}
board=$PWD/demo-board
[ -f "$board/TXCONFIG.CFG" ] || build/tools/tvxboard "$board"
cd "$board"
RA="$board" exec ../build/tolvex "$node" Demo "Caller$node"
