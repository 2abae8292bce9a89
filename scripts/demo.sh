#!/usr/bin/env bash
# Builds the door, lays out a small demo board and starts a local session on it, as a
# board starts one: from the node's DOOR32.SYS, so the sysop's status line is shown.
# Usage: scripts/demo.sh [node]   (a second terminal with another node chats with the first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvex tolvex286 tvxboard
node=${1:-1}
case "$node" in
  [1-9] | [1-9][0-9]) ;;
  *) echo "demo.sh: the node is a number from 1 to 99" >&2; exit 2 ;;
esac
repo=$PWD
board=$repo/demo-board
[ -f "$board/TXCONFIG.CFG" ] || build/tools/tvxboard "$board"
# A local logon (comm type 0) of Demo CallerN, ANSI, security 100, 60 minutes.
build/tools/tvxboard caller "$board" "$node" "Demo Caller$node" --door32
cd "$board/node$node"
RA="$board" exec env -u TOLVEX_FOSSIL -u TOLVEX_CONSOLE "$repo/build/tolvex" "$node"
