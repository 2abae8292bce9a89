#!/usr/bin/env python3
"""A line from board A to board B through two linked ngircd servers and two tvxlink.

Board A's caller is played by writing its NodeMessage into the link's mailbox, as a
door on node 1 does; board B's caller is a node 2 registered in CHAT.REC whose mailbox
is watched. So the figure is the link's own road (mailbox -> IRC -> IRC -> mailbox),
without the doors' mailbox polls at either end.
Usage: link_bench.py BUILD_DIR [LINES]"""
import fcntl, os, resource, shutil, socket, struct, subprocess, sys, tempfile, time

build = sys.argv[1]
lines = int(sys.argv[2]) if len(sys.argv) > 2 else 200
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
            "[Limits]\nMaxConnectionsIP = 0\n[Options]\nIdent = no\nPAM = no\nDNS = no\n"
            "[Server]\nName = %s\nHost = 127.0.0.1\n%sMyPassword = pw\nPeerPassword = pw\n"
            % (name, port, peer, "Port = %d\n" % peer_port if dial else ""))
    open(d + "/ngircd.conf", "w").write(conf)
    log = open(d + "/log", "w")
    procs.append(subprocess.Popen(["/usr/sbin/ngircd", "-n", "-f", d + "/ngircd.conf"], stdout=log, stderr=log))
    return d + "/log"

def board(name, port, nick):
    ra = work + "/" + name + "/"
    subprocess.run([tvxboard, "init", ra], check=True, stdout=subprocess.DEVNULL)
    chat = ra + "chat/"
    cfg = ra + "link.cfg"
    open(cfg, "w").write("ra_directory = %s\nchat_directory = %s\nexchange_type = 0\n"
                         "server = 127.0.0.1:%d\nnick = %s\nlog_file = %sLINK.LOG\n"
                         "send_burst = 100\nsend_rate = 100\nqueue_lines = 1000\n"
                         "irc_channel = #bench\nnode = 9\n" % (ra, chat, port, nick, ra))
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
    lat = []
    for i in range(lines):
        text = "bench line %d" % i
        t0 = time.perf_counter()
        with open(box_a, "ab") as f:
            fcntl.flock(f, fcntl.LOCK_EX); f.write(message(1, "ANN", text))
        got = b""
        while text.encode() not in got:
            got += take_b()
            if time.perf_counter() - t0 > 10: raise SystemExit("line %d lost" % i)
            time.sleep(0.0005)
        lat.append((time.perf_counter() - t0) * 1000)
    cpu1 = [cpu_of(p.pid) for p in links]
    lat.sort()
    p50, p99 = lat[len(lat) // 2], lat[min(len(lat) - 1, int(len(lat) * 0.99))]
    print("line board A -> IRC -> IRC -> board B over %d lines: p50 %.2f ms, p99 %.2f ms" % (lines, p50, p99))
    print("link CPU per line: A %.3f ms, B %.3f ms" % ((cpu1[0] - cpu0[0]) * 1000 / lines, (cpu1[1] - cpu0[1]) * 1000 / lines))
    w0 = [wakeups_of(p.pid) for p in links]; time.sleep(10); w1 = [wakeups_of(p.pid) for p in links]
    print("idle wake-ups a second over 10 s: A %.1f, B %.1f" % ((w1[0] - w0[0]) / 10, (w1[1] - w0[1]) / 10))
    for p in links: p.terminate(); p.wait(10)
finally:
    for p in procs: p.kill(); p.wait()
    shutil.rmtree(work, ignore_errors=True)
