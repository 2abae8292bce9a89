#!/usr/bin/env python3
"""Measures the door from outside, as a caller would meet it, and prints the figures:
start-up to greeting, chat-line and yak-keystroke latency between two nodes, the CPU,
wake-ups and system calls of idle nodes (their notice looks and logon watches included),
peak memory, quiet chat on a board of 99 nodes, storms of 10, 30 and 99 nodes beside the
raw references (raw_storm.c), and a caller flooding the node (flood_bench.py).
--quick runs shorter samples and storms."""
import os, pty, random, re, select, socket, shutil, statistics, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
BIN = ARGS[0] if ARGS else os.path.join(HERE, "..", "build", "tolvex")
RAW = ARGS[1] if len(ARGS) > 1 else os.path.join(HERE, "..", "build", "raw_storm")
TVXBOARD = ARGS[2] if len(ARGS) > 2 else os.path.join(os.path.dirname(BIN), "tools", "tvxboard")
ANSI = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
ASK = b"\x1b[6n"


def tvxboard(*args):
    subprocess.run([TVXBOARD] + list(args), check=True, stdout=subprocess.DEVNULL)


def lay_out_board(d, nodes, exchange=0):
    # Written by the sysop's tool through the door's own encoders: the board's records,
    # then each caller's drop files and board line as a BBS leaves them.
    tvxboard("init", d)
    tvxboard("write", d, "--exchange-type", str(exchange), "--sysop-name", "Bench Sysop")
    for n in range(1, nodes + 1):
        tvxboard("caller", d, str(n), "CALLER %d" % n, "--on-board")


class Node:
    def __init__(self, board, n, telnet=False, binary=None):
        if telnet:
            # The caller's socket handed over, as a board does: the door speaks telnet on it.
            self.master, slave = socket.socketpair()
            self.master, slave = self.master.detach(), slave.detach()
            line = "telnet:%d" % slave
        else:
            self.master, slave = pty.openpty()
            line = os.ttyname(slave)
        env = dict(os.environ, RA=board, TOLVEX_FOSSIL=line, TOLVEX_CONSOLE="none")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary or BIN, str(n)], cwd="%s/node%d" % (board, n), env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     pass_fds=(slave,) if telnet else ())
        self.slave = slave  # held so the line stays up until the door has opened it
        self.buf = b""
        self.asking, self.asked = b"", 0

    def read_until(self, needle, timeout=10.0):
        end = time.monotonic() + timeout
        while needle not in ANSI.sub(b"", self.buf):
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(needle)
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                chunk = os.read(self.master, 65536)
                self.answer(chunk)
                self.buf += chunk
        clean = ANSI.sub(b"", self.buf)
        at = clean.index(needle) + len(needle)
        self.buf = clean[at:]
        return time.monotonic()

    def answer(self, chunk):
        # The door asks an ANSI terminal where its cursor is, before and after a UTF-8
        # glyph: answered as a BBS terminal in the PC set does (the glyph takes 3 columns),
        # else every start waits for the answer that never comes.
        seen = self.asking + chunk
        for _ in range(seen.count(ASK)):
            os.write(self.master, b"\x1b[1;%dR" % (1 + 3 * (self.asked % 2)))
            self.asked += 1
        self.asking = seen[-(len(ASK) - 1):]

    def type(self, data):
        os.write(self.master, data)

    def quit(self):
        self.type(b"/q\r")
        self.proc.wait(10)
        os.close(self.master)
        os.close(self.slave)


def cpu_seconds(pid):
    # Time on a CPU in nanoseconds, finer than the clock ticks of /proc/pid/stat.
    try:
        return int(open("/proc/%d/schedstat" % pid).read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def chat_lags(a, others, count, tag, rng):
    lags = []
    for i in range(count):
        line = b"%s line %d" % (tag, i)
        a.type(line + b"\r")
        sent = time.monotonic()
        lags.append(others[0].read_until(b") " + line + b"\r\n") - sent)
        for o in others[1:]:
            o.read_until(b") " + line + b"\r\n")
        # Random gaps: sends tied to the receiver's rhythm would understate the median.
        time.sleep(rng.uniform(0.02, 0.5))
    return lags


def yak_lags(a, b):
    a.type(b"/y,2\r")
    b.read_until(b"type /Y,1")
    b.type(b"/y,1\r")
    a.read_until(b"CALLER 2 is now in yak\r\n")
    b.buf = b""
    time.sleep(0.3)
    keys = []
    for i in range(200):
        key = b"abcdefghijklmnopqrstuvwxyz"[i % 26:i % 26 + 1]
        a.type(key)
        sent = time.monotonic()
        keys.append(b.read_until(key) - sent)
        time.sleep(0.01 + (i % 11) * 0.007)  # spread the keys over the turn
    a.type(b"\x1b")
    b.type(b"\x1b")
    a.read_until(b"Back to the REAL chat :)")
    b.read_until(b"Back to the REAL chat :)")
    return keys


def figures(lags):
    lags = sorted(lags)
    at = lambda q: lags[min(len(lags) - 1, max(0, int(round(len(lags) * q)) - 1))] * 1000
    return "p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, max %.1f ms (%d)" % (
        statistics.median(lags) * 1000, at(0.95), at(0.99), lags[-1] * 1000, len(lags))


def peak_rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def idle_syscalls(pid, seconds):
    # strace counts every call the node makes while it sits idle; without strace, none.
    if shutil.which("strace") is None:
        return None
    out = subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-c", "-f", "-p",
                          str(pid)], capture_output=True, text=True).stderr
    m = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", out, re.M)
    return int(m.group(1)) / seconds if m else None


def switches(pid):
    # Every wake-up of a sleeping process is a context switch.
    total = 0
    for line in open("/proc/%d/status" % pid):
        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
            total += int(line.split()[1])
    return total


def idle_cpu(nodes, seconds):
    start = [(cpu_seconds(n.proc.pid), switches(n.proc.pid)) for n in nodes]
    time.sleep(seconds)
    return [((cpu_seconds(n.proc.pid) - c) / seconds * 100, (switches(n.proc.pid) - w) / seconds)
            for n, (c, w) in zip(nodes, start)]


def main():
    quick = "--quick" in sys.argv
    idle_s = 5 if quick else 10
    rng = random.Random(9)
    board = tempfile.mkdtemp(prefix="tvx-bench-")
    common = "/tvx-bench-%d" % os.getpid()
    print("mode: %s" % ("quick" if quick else "full"))
    try:
        lay_out_board(board, 3)
        startups = []
        for _ in range(10):
            node = Node(board, 1)
            startups.append(node.read_until(b"Please type /? and return for help.") - node.started)
            node.quit()
        print("start-up to greeting: median %.1f ms, max %.1f ms (10 starts)"
              % (statistics.median(startups) * 1000, max(startups) * 1000))

        a, b, t = Node(board, 1), Node(board, 2), Node(board, 3, telnet=True)
        for node in (a, b, t):
            node.read_until(b"for help.")
        idle = idle_cpu((a, t), idle_s)
        print("idle node, files: %.3f %% of one core and %.1f wake-ups/s on a pty, "
              "%.3f %% and %.1f/s on a telnet socket (%d s)"
              % (idle[0][0], idle[0][1], idle[1][0], idle[1][1], idle_s))
        calls = idle_syscalls(a.proc.pid, idle_s)
        print("idle node, system calls: " +
              ("%.1f a second (%d s, strace)" % (calls, idle_s) if calls is not None
               else "not measured (no strace)"))
        count = 30 if quick else 100
        print("chat line, files, to a telnet node: " +
              figures(chat_lags(a, (t, b), count // 2, b"telnet", rng)))
        print("chat line, files, to a pty node: " +
              figures(chat_lags(a, (b, t), count, b"bench", rng)))
        print("yak keystroke, files: " + figures(yak_lags(a, b)))
        rss = max(peak_rss_kb(n.proc.pid) for n in (a, b, t))
        for n in (a, b, t):
            n.quit()
        print("peak RSS of a chatting node: %d KiB" % rss)

        # Fifty nodes idle together: each still sleeps.
        many = tempfile.mkdtemp(prefix="tvx-bench-many-")
        try:
            lay_out_board(many, 50)
            nodes = [Node(many, n) for n in range(1, 51)]
            for node in nodes:
                node.read_until(b"for help.", timeout=60)
            time.sleep(2)  # the entering notices are shown
            for node in nodes:
                node.buf = b""
            figures50 = idle_cpu(nodes, idle_s)
            cpu = statistics.mean(f[0] for f in figures50)
            wakes = statistics.mean(f[1] for f in figures50)
            print("idle node among 50: %.3f %% of one core, %.1f wake-ups/s on average "
                  "(max %.3f %%, %.1f/s)" % (cpu, wakes, max(f[0] for f in figures50),
                                              max(f[1] for f in figures50)))
            for node in nodes:
                node.quit()
        finally:
            shutil.rmtree(many, ignore_errors=True)

        # The same over the common-memory pool (exchange type 3).
        shared = tempfile.mkdtemp(prefix="tvx-bench-common-")
        try:
            lay_out_board(shared, 3, exchange=3)
            os.environ["TOLVEX_COMMON"] = common
            a, b, c = Node(shared, 1), Node(shared, 2), Node(shared, 3)
            for node in (a, b, c):
                node.read_until(b"for help.")
            idle = idle_cpu((a,), idle_s)
            print("idle node, common memory: %.3f %% of one core, %.1f wake-ups/s (%d s)"
                  % (idle[0][0], idle[0][1], idle_s))
            print("chat line, common memory: " + figures(chat_lags(a, (b, c), count, b"pool", rng)))
            print("yak keystroke, common memory: " + figures(yak_lags(a, b)))
            for n in (a, b, c):
                n.quit()
        finally:
            del os.environ["TOLVEX_COMMON"]
            shutil.rmtree(shared, ignore_errors=True)
    finally:
        shutil.rmtree(board, ignore_errors=True)
        try:
            os.unlink("/dev/shm" + common)
        except OSError:
            pass

    import storm_bench
    storm_bench.quiet_chat(BIN, 99, 10 if quick else 30)
    storm_bench.report(BIN, RAW, (10, 30, 99), 20 if quick else 100)

    import flood_bench
    flood_bench.report(BIN, quick)


if __name__ == "__main__":
    main()
