#!/usr/bin/env bash
# Builds the door and runs a small demo board to telnet into:
#   bash scripts/board.sh [port]     then, from other terminals: telnet 127.0.0.1 PORT
# Ctrl-C ends every caller's session cleanly, then the board.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex tvxboard tvxlisten
board=$PWD/demo-board
[ -f "$board/TXCONFIG.CFG" ] || build/tools/tvxboard "$board"
exec build/tools/tvxlisten --port "${1:-2323}" "$board"
