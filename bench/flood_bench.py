#!/usr/bin/env python3
"""A caller who sends as fast as the line takes it: the node's peak memory while it
takes 50 MB of chat lines (60 characters and CR LF), alone and with 10 other nodes in
the channel, and the lines a second that reach the others; then the CPU a flood of
telnet sub-negotiations costs. Run by door_bench.py, or alone:
  python3 bench/flood_bench.py build/tolvex [--quick]"""
import os, select, shutil, socket, sys, tempfile, time

import door_bench as db

LINE = 62
MARK = b") line "


def flood_line(i):
    head = b"line %07d " % i
    return head + bytes([97 + i % 26]) * (60 - len(head)) + b"\r\n"


def status_kib(pid, field):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def flood(board, others, total, telnet):
    """Node 1 floods `total` bytes; nodes 2.. read. Returns (idle KiB, peak KiB,
    seconds, lines the others got in all, lines a second to each other node)."""
    sender = db.Node(board, 1, telnet=telnet)
    sender.read_until(b"for help.", timeout=30)
    readers = [db.Node(board, n) for n in range(2, 2 + others)]
    for r in readers:
        r.read_until(b"for help.", timeout=60)
    time.sleep(1)  # the entering notices are shown
    idle = status_kib(sender.proc.pid, "VmRSS")
    fds = {sender.master: None}
    got = {}
    for r in readers:
        fds[r.master] = r
        got[r.master] = 0
    tails = {fd: b"" for fd in fds}
    os.set_blocking(sender.master, False)
    chunk = b"".join(flood_line(i) for i in range(1000))
    sent = 0
    wanted = total // LINE * LINE
    start = time.monotonic()
    first_got = last_got = None
    expected = wanted // LINE
    quiet_since = time.monotonic()
    while sent < wanted or (readers and min(got.values()) < expected):
        if time.monotonic() - quiet_since > 30:
            break  # nothing moved: the figures say how far it came
        w = [sender.master] if sent < wanted else []
        r, wr, _ = select.select(list(fds), w, [], 0.5)
        for fd in r:
            try:
                data = os.read(fd, 1 << 16)
            except (BlockingIOError, OSError):
                continue
            if not data:
                continue
            quiet_since = time.monotonic()
            if fds[fd] is not None:
                # A marker cut between two reads is counted with the second.
                text = tails[fd] + data
                n = text.count(MARK)
                tails[fd] = text[-(len(MARK) - 1):]
                got[fd] += n
                if n and first_got is None:
                    first_got = time.monotonic()
                if n:
                    last_got = time.monotonic()
        if wr:
            piece = chunk[sent % len(chunk):] if sent % len(chunk) else chunk
            piece = piece[:wanted - sent]
            try:
                n = os.write(sender.master, piece)
            except BlockingIOError:
                n = 0
            if n:
                sent += n
                quiet_since = time.monotonic()
    seconds = time.monotonic() - start
    peak = status_kib(sender.proc.pid, "VmHWM")
    total_got = sum(got.values())
    per_node = 0.0
    if readers and first_got is not None and last_got > first_got:
        per_node = total_got / len(readers) / (last_got - start)
    os.set_blocking(sender.master, True)
    for n in [sender] + readers:
        n.proc.terminate()
    for n in [sender] + readers:
        n.proc.wait(30)
    return idle, peak, seconds, total_got, per_node, sent


def sub_negotiation_cpu(board, total):
    """CPU seconds and peak KiB of a telnet node that takes `total` bytes of one
    sub-negotiation that never ends, then of as many bytes of short ones."""
    figures = []
    for opening, body, closing in ((b"\xff\xfa\x18", b"j" * 65536, b"\xff\xf0"),
                                   (b"", (b"\xff\xfa\x18" + b"j" * 58 + b"\xff\xf0") * 1024, b"")):
        node = db.Node(board, 1, telnet=True)
        node.read_until(b"for help.", timeout=30)
        cpu0 = db.cpu_seconds(node.proc.pid)
        os.write(node.master, opening)
        for _ in range(max(1, total // len(body))):
            os.write(node.master, body)
        os.write(node.master, closing + b"/w\r")
        node.read_until(b"CALLER 1", timeout=120)
        figures.append((db.cpu_seconds(node.proc.pid) - cpu0, status_kib(node.proc.pid, "VmHWM")))
        node.quit()
    return figures


def report(binary, quick):
    db.BIN = os.path.abspath(binary)
    total = (5 if quick else 50) * 1000 * 1000
    mb = total / 1e6
    board = tempfile.mkdtemp(prefix="tvx-bench-flood-")
    try:
        db.lay_out_board(board, 11)
        for telnet in (False, True):
            kind = "telnet socket" if telnet else "pty"
            idle, peak, secs, _, _, sent = flood(board, 0, total, telnet)
            print("caller flood, %s, alone: %.0f MB in %.1f s (%.1f MB/s), idle RSS %d KiB, "
                  "peak %d KiB" % (kind, sent / 1e6, secs, sent / 1e6 / secs, idle, peak))
        idle, peak, secs, got, per_node, sent = flood(board, 10, total, False)
        print("caller flood, pty, 10 others in the channel: %.0f MB in %.1f s, idle RSS %d KiB, "
              "peak %d KiB; %.0f lines/s reached each other node (%d lines in all of %d)"
              % (sent / 1e6, secs, idle, peak, per_node, got, 10 * (sent // LINE)))
        (cpu_long, hwm_long), (cpu_short, hwm_short) = sub_negotiation_cpu(board, total // 5)
        print("telnet sub-negotiation flood, %.0f MB: %.2f s CPU (one never ended, peak %d KiB), "
              "%.2f s CPU (short ones, peak %d KiB)"
              % (total / 5e6, cpu_long, hwm_long, cpu_short, hwm_short))
    finally:
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    report(args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build", "tolvex"),
           "--quick" in sys.argv)
