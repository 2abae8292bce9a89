"""A storm: every node of a board sends lines to all the others at once, the callers
typing in rounds a few ahead of what has arrived (as fast as the doors let them, and
within the mailboxes' ceiling). Counts the lines each node shows, then checks that every
line of every sender came exactly once and in order. Beside it, in the same run, the raw
references of raw_storm.c on the same files: the senders alone, senders with owners that
drain by lock, read and truncate, and the drain by rename.

Quiet chat on a full board: one caller says a line a second to everybody in one channel
while one node sits in another; when does the line reach the first, the median and the
last receiver, what does the board spend on it, and how often does the other channel's
node wake."""
import os, re, select, shutil, statistics, subprocess, tempfile, time

import door_bench as bench

LINE = re.compile(rb"\((\d+):CALLER \d+\) Z(\d+)-(\d+)\r\n")
MARK = b") Z"


def settle(nodes, quiet=0.5):
    # Until nobody has shown anything for a while: the entering notices are done.
    fds = {n.master: n for n in nodes}
    while True:
        ready, _, _ = select.select(list(fds), [], [], quiet)
        if not ready:
            return
        for fd in ready:
            os.read(fd, 1 << 20)


def door_storm(binary, nodes, lines, window=4):
    """`window`: how many rounds a caller may type ahead of what every node has shown; None
    types every line at once, as the raw senders send."""
    board = tempfile.mkdtemp(prefix="tvx-storm-")
    doors = []
    try:
        bench.lay_out_board(board, nodes)
        for n in range(1, nodes + 1):
            doors.append(bench.Node(board, n, binary=binary))
        for d in doors:
            d.read_until(b"for help.", timeout=60)
        settle(doors)
        window = lines if window is None else window
        by_fd = {d.master: i for i, d in enumerate(doors)}
        shown = [bytearray() for _ in doors]
        counts = [0] * nodes
        tails = [b""] * nodes
        each_round = nodes - 1
        cpu_before = sum(bench.cpu_seconds(d.proc.pid) for d in doors)
        start = time.monotonic()
        sent = 0
        expected = each_round * lines
        deadline = start + 120
        while min(counts) < expected:
            # The next round goes when every node has shown all rounds but the last few.
            while sent < lines and min(counts) >= (sent - window + 1) * each_round:
                for i, d in enumerate(doors):
                    d.type(b"Z%02d-%03d\r" % (i + 1, sent))
                sent += 1
            ready, _, _ = select.select(list(by_fd), [], [], 1.0)
            if time.monotonic() > deadline:
                raise TimeoutError("storm of %d nodes: %d of %d lines" % (nodes, min(counts), expected))
            for fd in ready:
                i = by_fd[fd]
                chunk = os.read(fd, 1 << 20)
                shown[i] += chunk
                joined = tails[i] + chunk
                counts[i] += joined.count(MARK)
                tails[i] = joined[-(len(MARK) - 1):]
        wall = time.monotonic() - start
        cpu = sum(bench.cpu_seconds(d.proc.pid) for d in doors) - cpu_before
        faults = 0
        for r, out in enumerate(shown):
            seen = {}
            for sender, tag, seq in LINE.findall(bytes(bench.ANSI.sub(b"", bytes(out)))):
                s, t, q = int(sender), int(tag), int(seq)
                if s != t or q != seen.get(s, 0):
                    faults += 1
                seen[s] = q + 1
            faults += sum(1 for s in range(1, nodes + 1) if s != r + 1 and seen.get(s, 0) != lines)
        for d in doors:
            d.quit()
        doors = []
        return expected * nodes, wall, cpu, faults
    finally:
        for d in doors:
            d.proc.kill()
            d.proc.wait()
        shutil.rmtree(board, ignore_errors=True)


def raw_storm(program, nodes, lines, mode="rename"):
    board = tempfile.mkdtemp(prefix="tvx-raw-storm-")
    try:
        out = subprocess.run([program, board, str(nodes), str(lines), mode], check=True,
                             capture_output=True, text=True).stdout.split()
        return int(out[0]), float(out[1]), float(out[2])
    finally:
        shutil.rmtree(board, ignore_errors=True)


RAW_MODES = (("send", "senders only"), ("truncate", "lock-read-truncate"), ("rename", "rename"))


def report(binary, raw_program, sizes, lines):
    for nodes in sizes:
        delivered, wall, cpu, faults = door_storm(binary, nodes, lines)
        door_rate, door_us = delivered / wall, cpu / delivered * 1e6
        print("storm, %2d nodes x %d lines: %7.0f lines/s, %5.1f us CPU a line, %d faults"
              % (nodes, lines, door_rate, door_us, faults))
        for mode, name in RAW_MODES:
            raw_lines, raw_wall, raw_cpu = raw_storm(raw_program, nodes, lines, mode)
            raw_rate, raw_us = raw_lines / raw_wall, raw_cpu / raw_lines * 1e6
            print("    raw %-18s %8.0f lines/s, %5.1f us a line; door at %.2f of its rate, "
                  "%.1fx its CPU a line" % (name + ":", raw_rate, raw_us, door_rate / raw_rate,
                                            door_us / raw_us))


def quiet_chat(binary, nodes, count, show=True):
    """One line a second from node 1; every other node but the last is in its channel.
    Returns the last receiver's lags and the board's CPU seconds a line."""
    board = tempfile.mkdtemp(prefix="tvx-quiet-")
    doors = []
    try:
        bench.lay_out_board(board, nodes)
        for n in range(1, nodes + 1):
            doors.append(bench.Node(board, n, binary=binary))
        for d in doors:
            d.read_until(b"for help.", timeout=60)
        away = doors[-1]
        away.type(b"/c,2\r")
        away.read_until(b"You are now on channel 2", timeout=30)
        settle(doors, quiet=1.0)
        receivers = doors[1:-1]
        by_fd = {d.master: d for d in receivers}
        firsts, medians, lasts = [], [], []
        cpu_before = sum(bench.cpu_seconds(d.proc.pid) for d in doors)
        away_before = bench.switches(away.proc.pid)
        start = time.monotonic()
        for i in range(count):
            needle = b") Q%04d\r\n" % i
            for d in receivers:
                d.buf = b""
            doors[0].type(b"Q%04d\r" % i)
            sent = time.monotonic()
            arrived = []
            waiting = set(by_fd)
            while waiting:
                ready, _, _ = select.select(list(waiting), [], [], 10.0)
                if not ready:
                    raise TimeoutError("quiet chat: line %d reached %d of %d"
                                       % (i, len(arrived), len(receivers)))
                now = time.monotonic()
                for fd in ready:
                    d = by_fd[fd]
                    d.buf += os.read(fd, 1 << 16)
                    if needle in bench.ANSI.sub(b"", d.buf):
                        arrived.append(now - sent)
                        waiting.discard(fd)
            arrived.sort()
            firsts.append(arrived[0])
            medians.append(arrived[len(arrived) // 2])
            lasts.append(arrived[-1])
            time.sleep(max(0.0, start + i + 1 - time.monotonic()))
        wall = time.monotonic() - start
        cpu = sum(bench.cpu_seconds(d.proc.pid) for d in doors) - cpu_before
        away_wakes = (bench.switches(away.proc.pid) - away_before) / wall
        ms = lambda xs: statistics.median(xs) * 1000
        p99 = lambda xs: sorted(xs)[min(len(xs) - 1, int(round(len(xs) * 0.99)) - 1)] * 1000
        if show:
            print("quiet chat, %d nodes, a line a second (%d lines): first receiver p50 %.1f ms, "
                  "median receiver p50 %.1f ms, last receiver p50 %.1f ms / p99 %.1f ms; "
                  "the board's CPU %.1f ms a line; a node in another channel %.2f wake-ups/s"
                  % (nodes, count, ms(firsts), ms(medians), ms(lasts), p99(lasts),
                     cpu / count * 1000, away_wakes))
        for d in doors:
            d.quit()
        doors = []
        return lasts, cpu / count
    finally:
        for d in doors:
            d.proc.kill()
            d.proc.wait()
        shutil.rmtree(board, ignore_errors=True)
