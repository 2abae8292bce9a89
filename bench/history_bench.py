#!/usr/bin/env python3
"""The cost of the channels' history on a full board: quiet chat on 99 nodes and the
99-node storm beside the raw references, with TOLVEX_HISTORY 0 (nothing kept) and with
the default (every line said also appended to CHANnn.HST under its lock).
Arguments as door_bench.py's; --quick runs shorter samples."""
import os, sys

import door_bench as bench
import storm_bench

quick = "--quick" in sys.argv
for setting, name in (("0", "history off"), ("10", "history on (10 lines)")):
    os.environ["TOLVEX_HISTORY"] = setting
    print("== %s" % name, flush=True)
    storm_bench.quiet_chat(bench.BIN, 99, 10 if quick else 30)
    storm_bench.report(bench.BIN, bench.RAW, (99,), 20 if quick else 100)
