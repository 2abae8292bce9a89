#!/bin/sh
# TOLVEX as a Mystic BBS DOOR32.SYS door. The menu command's line:
#   /bbs/tolvex/mystic-door.sh %N %P
# $1 the node number, $2 the node's temporary directory (where door32.sys is).
RA=${RA:-/bbs/tolvex}
export RA
exec "${TOLVEX:-/usr/bin/tolvex}" --drop-dir "$2" "$1"
