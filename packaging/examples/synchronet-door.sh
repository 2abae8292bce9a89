#!/bin/sh
# TOLVEX as a Synchronet external program, for settings that do not fit the 100
# characters Synchronet keeps of a command line. Its command line:
#   /bbs/tolvex/synchronet-door.sh %N %#
# $1 the node's directory (where DOOR32.SYS is), $2 the node number.
RA=${RA:-/bbs/tolvex}
# Standard I/O mode: Synchronet writes comm type 0 although a caller is on the door's
# standard input and output. Delete this line in socket mode.
TOLVEX_FOSSIL=${TOLVEX_FOSSIL:-stdio}
# utf-8 only with "Translate Character Set" off and callers on UTF-8 terminals.
# TOLVEX_CHARSET=utf-8
# One screen per node for the sysop (%d is the node number), e.g.
# TOLVEX_CONSOLE=/bbs/tolvex/consoles/node%d, each a link to a terminal kept open for it.
export RA TOLVEX_FOSSIL
exec "${TOLVEX:-/usr/bin/tolvex}" --drop-dir "$1" "$2"
