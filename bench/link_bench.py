#!/usr/bin/env python3
"""A line from board A to board B through two linked ngircd servers and two tvxlink.

Board A's caller is played by writing its NodeMessage into the link's mailbox, as a
door on node 1 does; board B's caller is a node 2 registered in CHAT.REC whose mailbox
is watched. So the figure is the link's own road (mailbox -> IRC -> IRC -> mailbox),
without the doors' mailbox polls at either end. Two listeners, one on each server,
time the line as each server hands it on, to split the road into its legs.

ngircd holds back a client that sends faster than its rule (about one command a
second after a short burst, as a penalty of a second): by default the lines go out
one every INTERVAL ms within that rule, with the link at its own default pace;
--no-penalty sets the servers' MaxPenaltyTime = 0 instead and sends back to back.
Usage: link_bench.py BUILD_DIR [LINES] [--interval MS] [--no-penalty]"""
import argparse, fcntl, os, select, shutil, socket, struct, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("build")
ap.add_argument("lines", nargs="?", type=int, default=200)
ap.add_argument("--interval", type=float, help="ms between lines (default 1100, or 0 with --no-penalty)")
ap.add_argument("--no-penalty", action="store_true")
opt = ap.parse_args()
build, lines = opt.build, opt.lines
if opt.interval is None: opt.interval = 0 if opt.no_penalty else 1100
tvxboard, tvxlink = build + "/tools/tvxboard", build + "/link/tvxlink"
work = tempfile.mkdtemp(prefix="tvx-linkbench-%d-" % os.getpid())
procs = []

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def pstr(text, room):
    b = text.encode("latin-1")[:room]
    return bytes([len(b)]) + b + b"\0" * (room - len(b))

def message(node, name, text):
    return struct.pack("<H", node) + pstr(name, 35) + pstr(text, 80)

def user_on(name, line):
    return pstr(name, 35) + struct.pack("<BH", line, 0) + pstr("", 25) + b"\0\0"

def wait(cond, limit=20):
    end = time.time() + limit
    while not cond():
        if time.time() > end: raise SystemExit("timed out")
        time.sleep(0.02)

def ngircd(name, port, peer, peer_port, dial):
    d = work + "/" + name; os.makedirs(d)
    conf = ("[Global]\nName = %s\nInfo = bench\nListen = 127.0.0.1\nPorts = %d\n"
            "[Limits]\nMaxConnectionsIP = 0\n%s[Options]\nIdent = no\nPAM = no\nDNS = no\n"
            "[Server]\nName = %s\nHost = 127.0.0.1\n%sMyPassword = pw\nPeerPassword = pw\n"
            % (name, port, "MaxPenaltyTime = 0\n" if opt.no_penalty else "", peer, "Port = %d\n" % peer_port if dial else ""))
    open(d + "/ngircd.conf", "w").write(conf)
    log = open(d + "/log", "w")
    procs.append(subprocess.Popen(["/usr/sbin/ngircd", "-n", "-f", d + "/ngircd.conf"], stdout=log, stderr=log))
    return d + "/log"

# Without the servers' penalty the link need not pace either; with it, its defaults.
pace = "send_burst = 100\nsend_rate = 100\nqueue_lines = 1000\n" if opt.no_penalty else ""

class Listener:
    """An IRC client in #bench that notes when each bench line reaches it."""
    def __init__(self, port, nick):
        self.s = socket.create_connection(("127.0.0.1", port))
        self.s.sendall(("NICK %s\r\nUSER %s 0 * :bench\r\nJOIN #bench\r\n" % (nick, nick)).encode())
        self.buf, self.seen = b"", {}
    def poll(self):
        while select.select([self.s], [], [], 0)[0]:
            data = self.s.recv(65536)
            if not data: return
            self.buf += data
            now = time.perf_counter()
            while b"\r\n" in self.buf:
                line, self.buf = self.buf.split(b"\r\n", 1)
                if line.startswith(b"PING"): self.s.sendall(b"PONG" + line[4:] + b"\r\n")
                at = line.find(b"bench line ")
                if at >= 0: self.seen.setdefault(line[at:].decode(), now)

def board(name, port, nick):
    ra = work + "/" + name + "/"
    subprocess.run([tvxboard, "init", ra], check=True, stdout=subprocess.DEVNULL)
    chat = ra + "chat/"
    cfg = ra + "link.cfg"
    open(cfg, "w").write("ra_directory = %s\nchat_directory = %s\nexchange_type = 0\n"
                         "server = 127.0.0.1:%d\nnick = %s\nlog_file = %sLINK.LOG\n"
                         "%sirc_channel = #bench\nnode = 9\n"
                         % (ra, chat, port, nick, ra, pace))
    return ra, chat, cfg

def cpu_of(pid):
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")

def wakeups_of(pid):
    n = 0
    for l in open("/proc/%d/status" % pid):
        if "ctxt_switches" in l: n += int(l.split()[1])
    return n

try:
    p1, p2 = free_port(), free_port()
    log1 = ngircd("irc1.bench", p1, "irc2.bench", p2, False)
    ngircd("irc2.bench", p2, "irc1.bench", p1, True)
    wait(lambda: 'Synchronization with "irc2.bench" done' in open(log1).read())
    ra_a, chat_a, cfg_a = board("a", p1, "benchA")
    ra_b, chat_b, cfg_b = board("b", p2, "benchB")
    # Board B's caller: node 2 in the chat on channel 1, alive (its run lock held).
    open(ra_b + "USERON.BBS", "wb").write(user_on("", 0) + user_on("BOB", 2))
    lock = open(chat_b + "NODE02.RUN", "w"); fcntl.flock(lock, fcntl.LOCK_EX)
    with open(chat_b + "CHAT.REC", "wb") as f:
        f.write(b"\0" * 12 * 2 + struct.pack("<HH", 1, 1) + b"\0" * 8)
    open(ra_a + "USERON.BBS", "wb").write(user_on("ANN", 1))
    links = []
    for cfg, ra in ((cfg_a, ra_a), (cfg_b, ra_b)):
        links.append(subprocess.Popen([tvxlink, cfg])); procs.append(links[-1])
        wait(lambda: os.path.exists(ra + "LINK.LOG") and "Joined #bench" in open(ra + "LINK.LOG").read())
    ears = [Listener(p1, "ear1"), Listener(p2, "ear2")]
    time.sleep(1.5)  # both joined and settled
    box_a, box_b = chat_a + "NODE09.MSG", chat_b + "NODE02.MSG"

    def take_b():
        try:
            with open(box_b, "r+b") as f:
                fcntl.flock(f, fcntl.LOCK_EX); data = f.read(); f.truncate(0); os.unlink(box_b)
                return data
        except FileNotFoundError:
            return b""
    take_b()
    cpu0 = [cpu_of(p.pid) for p in links]
    lat, legs, sent = [], [], []
    next_at = time.perf_counter()
    for i in range(lines):
        text = "bench line %d" % i
        while time.perf_counter() < next_at:
            for e in ears: e.poll()
            time.sleep(0.001)
        t0 = time.perf_counter()
        next_at = t0 + opt.interval / 1000
        with open(box_a, "ab") as f:
            fcntl.flock(f, fcntl.LOCK_EX); f.write(message(1, "ANN", text))
        got = b""
        while text.encode() not in got:
            got += take_b()
            for e in ears: e.poll()
            if time.perf_counter() - t0 > 10: raise SystemExit("line %d lost" % i)
            time.sleep(0.0005)
        t3 = time.perf_counter()
        lat.append((t3 - t0) * 1000)
        sent.append((text, t0, t3))
    cpu1 = [cpu_of(p.pid) for p in links]
    time.sleep(0.2)
    for e in ears: e.poll()
    for text, t0, t3 in sent:
        key = "bench line " + text.split()[-1]
        t1, t2 = ears[0].seen.get(key), ears[1].seen.get(key)
        if t1 and t2: legs.append(((t1 - t0) * 1000, (t2 - t1) * 1000, (t3 - t2) * 1000))
    lat.sort()
    p50, p99 = lat[len(lat) // 2], lat[min(len(lat) - 1, int(len(lat) * 0.99))]
    print("line board A -> IRC -> IRC -> board B over %d lines: p50 %.2f ms, p99 %.2f ms" % (lines, p50, p99))
    def mid(xs): xs = sorted(xs); return xs[len(xs) // 2] if xs else float("nan")
    def top(xs): xs = sorted(xs); return xs[min(len(xs) - 1, int(len(xs) * 0.99))] if xs else float("nan")
    print("legs, p50 / p99 over %d lines: board A -> server 1 %.2f / %.2f ms, server 1 -> server 2 %.2f / %.2f ms, "
          "server 2 -> board B %.2f / %.2f ms" % (len(legs), mid([l[0] for l in legs]), top([l[0] for l in legs]),
          mid([l[1] for l in legs]), top([l[1] for l in legs]), mid([l[2] for l in legs]), top([l[2] for l in legs])))
    print("paced: %s" % ("none, servers' penalty off (MaxPenaltyTime = 0)" if opt.no_penalty
                        else "a line every %.0f ms, link at its default pace" % opt.interval))
    print("link CPU per line: A %.3f ms, B %.3f ms" % ((cpu1[0] - cpu0[0]) * 1000 / lines, (cpu1[1] - cpu0[1]) * 1000 / lines))
    w0 = [wakeups_of(p.pid) for p in links]; time.sleep(10); w1 = [wakeups_of(p.pid) for p in links]
    print("idle wake-ups a second over 10 s: A %.1f, B %.1f" % ((w1[0] - w0[0]) / 10, (w1[1] - w0[1]) / 10))
    for p in links: p.terminate(); p.wait(10)
finally:
    for p in procs: p.kill(); p.wait()
    shutil.rmtree(work, ignore_errors=True)
