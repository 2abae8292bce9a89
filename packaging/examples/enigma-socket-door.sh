#!/bin/sh
# TOLVEX as an ENiGMA½ abracadabra door with `io: socket`; its config:
#   cmd: /bbs/tolvex/enigma-socket-door.sh
#   args: [ "{node}", "{dropFileDir}", "{srvPort}" ]
# $1 the node, $2 the drop-file directory, $3 the board's temporary port. The door's
# standard output is the board's own pty, which nobody sees: TOLVEX_CONSOLE (in `env`)
# gives the sysop a screen, or `none` for no local screen.
TOLVEX_FOSSIL=tcp:127.0.0.1:$3
export TOLVEX_FOSSIL
exec "${TOLVEX:-/usr/bin/tolvex}" --drop-dir "$2" "$1"
