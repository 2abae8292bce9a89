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
mkdir -p "$board/node$node"
printf '0\r\n0\r\n38400\r\nTOLVEX demo board\r\n%s\r\nDemo Caller%s\r\nDemo Caller%s\r\n100\r\n60\r\n1\r\n%s\r\n' \
  "$node" "$node" "$node" "$node" >"$board/node$node/DOOR32.SYS"
cd "$board/node$node"
RA="$board" exec env -u TOLVEX_FOSSIL -u TOLVEX_CONSOLE "$repo/build/tolvex" "$node"
