"""A storm: every node of a board sends lines to all the others at once, the callers
typing in rounds a few ahead of what has arrived (as fast as the doors let them, and
within the mailboxes' ceiling). Counts the lines each node shows, then checks that every
line of every sender came exactly once and in order."""
import os, re, select, shutil, subprocess, tempfile, time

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
    board = tempfile.mkdtemp(prefix="tvx-storm-")
    doors = []
    try:
        bench.lay_out_board(board, nodes)
        for n in range(1, nodes + 1):
            doors.append(bench.Node(board, n))
        for d in doors:
            d.read_until(b"for help.", timeout=60)
        settle(doors)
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


def raw_storm(program, nodes, lines):
    board = tempfile.mkdtemp(prefix="tvx-raw-storm-")
    try:
        out = subprocess.run([program, board, str(nodes), str(lines)], check=True,
                             capture_output=True, text=True).stdout.split()
        return int(out[0]), float(out[1]), float(out[2])
    finally:
        shutil.rmtree(board, ignore_errors=True)


def report(binary, raw_program, sizes, lines):
    for nodes in sizes:
        delivered, wall, cpu, faults = door_storm(binary, nodes, lines)
        raw_lines, raw_wall, raw_cpu = raw_storm(raw_program, nodes, lines)
        door_rate, raw_rate = delivered / wall, raw_lines / raw_wall
        print("storm, %2d nodes x %d lines: %7.0f lines/s, %5.1f us CPU a line, %d faults; "
              "raw reference %7.0f lines/s, %4.1f us; door at %.2f of raw"
              % (nodes, lines, door_rate, cpu / delivered * 1e6, faults, raw_rate,
                 raw_cpu / raw_lines * 1e6, door_rate / raw_rate))
