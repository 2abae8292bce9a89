#!/usr/bin/env python3
"""The door beside its floors, in one run: a bare node (bare_node.c: run as the door is run,
on a pty, doing only the file exchange) and the raw programs with no ptys (raw_fanout.c: one
sender and its receivers; raw_storm.c: every node sends). For two nodes, boards of 10, 50 and
99 nodes in quiet chat and storms; start-up and memory beside the bare node's.
Usage: floor_bench.py TOLVEX BARE_NODE RAW_FANOUT RAW_STORM [--quick]"""
import os, random, shutil, statistics, subprocess, sys, tempfile, time

import door_bench as bench
import storm_bench

CEILING = 1000  # records a mailbox takes before senders drop (exchange/node_exchange.h)


def ms(xs, q):
    xs = sorted(xs)
    if q == 0.5:
        return statistics.median(xs) * 1000
    return xs[min(len(xs) - 1, max(0, int(round(len(xs) * q)) - 1))] * 1000


def spread(values, fmt="%.2f"):
    return "/".join(fmt % v for v in values)


def start_up(binary, runs):
    board = tempfile.mkdtemp(prefix="tvx-floor-start-")
    try:
        bench.lay_out_board(board, 2)
        times, rss = [], 0
        for _ in range(runs):
            node = bench.Node(board, 1, binary=binary)
            times.append(node.read_until(b"for help.") - node.started)
            rss = max(rss, bench.peak_rss_kb(node.proc.pid))
            node.quit()
        return times, rss
    finally:
        shutil.rmtree(board, ignore_errors=True)


def two_nodes(binary, count, rng):
    """A line from node 1 to node 2 at random gaps: its lags, the pair's CPU a line, and the
    peak RSS of a chatting node."""
    board = tempfile.mkdtemp(prefix="tvx-floor-two-")
    nodes = []
    try:
        bench.lay_out_board(board, 2)
        nodes = [bench.Node(board, n, binary=binary) for n in (1, 2)]
        for node in nodes:
            node.read_until(b"for help.")
        storm_bench.settle(nodes)
        a, b = nodes
        lags, cpu = [], 0.0
        for i in range(count):
            line = b"floor line %d" % i
            before = sum(bench.cpu_seconds(n.proc.pid) for n in nodes)
            a.type(line + b"\r")
            sent = time.monotonic()
            lags.append(b.read_until(b") " + line + b"\r\n") - sent)
            cpu += sum(bench.cpu_seconds(n.proc.pid) for n in nodes) - before
            time.sleep(rng.uniform(0.02, 0.12))
        rss = max(bench.peak_rss_kb(n.proc.pid) for n in nodes)
        for node in nodes:
            node.quit()
        nodes = []
        return lags, cpu / count, rss
    finally:
        for node in nodes:
            node.proc.kill()
            node.proc.wait()
        shutil.rmtree(board, ignore_errors=True)


def raw_fanout(program, nodes, count, gap_ms):
    board = tempfile.mkdtemp(prefix="tvx-floor-fanout-")
    try:
        out = subprocess.run([program, board, str(nodes), str(count), str(gap_ms)], check=True,
                             capture_output=True, text=True).stdout.split("\n")
        lines, cpu = out[0].split()
        lasts = [float(row.split()[1]) for row in out[1:] if row.strip()]
        return lasts, float(cpu) / int(lines)
    finally:
        shutil.rmtree(board, ignore_errors=True)


def line_figures(name, lags, cpu):
    return "    %-10s p50 %.2f ms / p99 %.2f ms, CPU %.0f us a line" % (
        name + ":", ms(lags, 0.5), ms(lags, 0.99), cpu * 1e6)


def quiet_board(door, bare, fanout, nodes, board_lines):
    print("%d nodes in quiet chat, a line a second (%d lines), last receiver:"
          % (nodes, board_lines))
    door_lasts, door_cpu = storm_bench.quiet_chat(door, nodes, board_lines, show=False)
    bare_lasts, bare_cpu = storm_bench.quiet_chat(bare, nodes, board_lines, show=False)
    # All but the sender and the node in another channel receive, as in quiet chat.
    raw_lasts, raw_cpu = raw_fanout(fanout, nodes - 1, board_lines, 500)
    print(line_figures("door", door_lasts, door_cpu).replace("a line", "a line, the board's"))
    print(line_figures("bare node", bare_lasts, bare_cpu).replace("a line",
                                                                  "a line, the board's"))
    print(line_figures("raw", raw_lasts, raw_cpu).replace("a line", "a line, all of it"))
    print("    door at %.1fx the bare node's p50, %.1fx its p99 and %.2fx its CPU; %.1fx the "
          "raw p50, %.1fx its CPU" % (ms(door_lasts, 0.5) / ms(bare_lasts, 0.5),
                                      ms(door_lasts, 0.99) / ms(bare_lasts, 0.99),
                                      door_cpu / bare_cpu, ms(door_lasts, 0.5) / ms(raw_lasts, 0.5),
                                      door_cpu / raw_cpu))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    door, bare, fanout, raw = (os.path.abspath(a) for a in args[:4])
    bench.BIN = door
    bench.TVXBOARD = os.path.join(os.path.dirname(door), "tools", "tvxboard")
    quick = "--quick" in sys.argv
    rng = random.Random(9)

    print("floors: the door beside a bare node (pty, file exchange only) and raw programs "
          "(no ptys)")
    runs = 10
    door_start, door_rss = start_up(door, runs)
    bare_start, bare_rss = start_up(bare, runs)
    print("start-up to the first prompt (%d starts): door p50 %.2f ms, bare node %.2f ms, "
          "door at %.1fx" % (runs, ms(door_start, 0.5), ms(bare_start, 0.5),
                             ms(door_start, 0.5) / ms(bare_start, 0.5)))

    count = 40 if quick else 150
    door_lags, door_cpu, door_chat_rss = two_nodes(door, count, rng)
    bare_lags, bare_cpu, bare_chat_rss = two_nodes(bare, count, rng)
    print("peak RSS: door %d KiB started, %d KiB chatting; bare node %d KiB, %d KiB; door at "
          "%.1fx chatting" % (door_rss, door_chat_rss, bare_rss, bare_chat_rss,
                              door_chat_rss / bare_chat_rss))
    raw_lags, raw_cpu = raw_fanout(fanout, 2, count, 20)
    print("two nodes, a line at random gaps (%d lines):" % count)
    print(line_figures("door", door_lags, door_cpu))
    print(line_figures("bare node", bare_lags, bare_cpu))
    print(line_figures("raw", raw_lags, raw_cpu))
    print("    door at %.1fx the bare node's p50 and %.1fx its CPU; %.1fx the raw p50, %.1fx its "
          "CPU" % (ms(door_lags, 0.5) / ms(bare_lags, 0.5), door_cpu / bare_cpu,
                   ms(door_lags, 0.5) / ms(raw_lags, 0.5), door_cpu / raw_cpu))

    board_lines = 10 if quick else 30
    for board_nodes in (10, 50, 99):
        quiet_board(door, bare, fanout, board_nodes, board_lines)

    lines = 20 if quick else 100
    for nodes in (10, 99):
        # The callers type as far ahead as the mailboxes' ceiling lets them, as the raw
        # senders send; in rounds of 4 as well, as storm_bench types.
        ahead = min(lines, CEILING // (nodes - 1))
        print("storm, %d nodes x %d lines (rate; CPU a line):" % (nodes, lines))
        for window, how in ((ahead, "typed %s" % ("at once" if ahead == lines else
                                                  "%d rounds ahead" % ahead)),
                            (4, "typed 4 rounds ahead")):
            figures = {}
            for name, binary in (("door", door), ("bare node", bare)):
                delivered, wall, cpu, faults = storm_bench.door_storm(binary, nodes, lines,
                                                                      window=window)
                figures[name] = (delivered / wall, cpu / delivered * 1e6)
                print("    %-10s %-22s %7.0f lines/s, %5.1f us, %d lost/doubled/out of order"
                      % (name + ":", how, delivered / wall, cpu / delivered * 1e6, faults))
            print("        door at %.2f of the bare node's rate, %.1fx its CPU"
                  % (figures["door"][0] / figures["bare node"][0],
                     figures["door"][1] / figures["bare node"][1]))
        raw_lines, raw_wall, raw_cpu = storm_bench.raw_storm(raw, nodes, lines, "truncate")
        raw_rate, raw_us = raw_lines / raw_wall, raw_cpu / raw_lines * 1e6
        print("    %-10s %-22s %7.0f lines/s, %5.1f us" % ("raw:", "sent at once", raw_rate,
                                                            raw_us))


if __name__ == "__main__":
    main()
