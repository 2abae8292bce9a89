#!/usr/bin/env python3
"""A line from a caller on the board to N browsers' event streams through tvxweb, beside
the same line to another caller on the board; and tvxweb's CPU per line.

Real doors on nodes 1 (the speaker) and 2 (the listener), tvxweb publishing their
channel on node 90, and N plain HTTP clients each reading /events. Each line is timed
from the speaker's Enter to its arrival on every stream and on node 2's screen; the next
line is said once the last has arrived everywhere.
Usage: web_bench.py BUILD_DIR [LINES] [--browsers N] [--gap MS]"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from web_harness import Board, EventReader, Gateway, wait_until  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("build")
ap.add_argument("lines", nargs="?", type=int, default=50)
ap.add_argument("--browsers", type=int, default=100)
ap.add_argument("--gap", type=float, default=200, help="ms between a line's arrival and the next")
opt = ap.parse_args()
build = os.path.abspath(opt.build)
bins = {"tolvex": build + "/tolvex", "tvxboard": build + "/tools/tvxboard",
        "tvxweb": build + "/web/tvxweb"}


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


board = Board(bins)
try:
    speaker = board.caller(1, "Speaker")
    listener = board.caller(2, "Listener")
    gateway = Gateway(bins, board, [(1, 90)], "max_connections = %d\n" % (opt.browsers + 10))
    readers = [EventReader(gateway.port) for _ in range(opt.browsers)]
    wait_until(lambda: all(b"event: who" in r.data for r in readers), what="every stream")
    web, door = [], []
    # What the gateway costs with nobody talking: its polls of the board.
    idle0 = cpu_ms(gateway.proc.pid)
    time.sleep(5)
    idle = (cpu_ms(gateway.proc.pid) - idle0) / 5
    cpu0, wall0 = cpu_ms(gateway.proc.pid), time.monotonic()
    for i in range(opt.lines):
        text = "bench line %05d" % i
        at = listener.mark()
        started = time.monotonic()
        speaker.say(text)
        arrived = {}

        def everywhere():
            for n, r in enumerate(readers):
                if n not in arrived:
                    for t, line in r.lines():
                        if line["text"] == text:
                            arrived[n] = t
                            break
            return len(arrived) == len(readers)

        limit = started + 10
        while text not in listener.text()[at:]:
            if time.monotonic() > limit:
                raise SystemExit("timed out waiting for the line on node 2")
            time.sleep(0.001)
        door.append((time.monotonic() - started) * 1000)
        wait_until(everywhere, what="the line on every stream")
        web += [(t - started) * 1000 for t in arrived.values()]
        time.sleep(opt.gap / 1000)
    cpu = cpu_ms(gateway.proc.pid) - cpu0
    wall = time.monotonic() - wall0
    print("tvxweb: %d lines, %d browsers" % (opt.lines, opt.browsers))
    print("  to a browser's stream: p50 %.0f ms, p99 %.0f ms (%d samples)"
          % (pct(web, 50), pct(web, 99), len(web)))
    print("  to a caller on the board: p50 %.0f ms, p99 %.0f ms (node 2's screen)"
          % (pct(door, 50), pct(door, 99)))
    print("  tvxweb CPU: %.2f ms per line beyond its idle %.1f ms a second (%.1f ms a line in all)"
          % ((cpu - idle * wall) / opt.lines, idle, cpu / opt.lines))
    for r in readers:
        r.close()
    gateway.stop()
finally:
    board.close()
