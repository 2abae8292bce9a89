"""A board in a temporary directory with real door nodes on pseudo-terminals, and tvxweb
in front of it: shared by the browser test, the hostile-visitor test and the bench."""
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

WAIT_S = 10.0
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b.")


def wait_until(done, timeout=WAIT_S, what="condition", show=None):
    """Looks at `done` until it holds; raises naming `what` (and what `show` says) when it
    did not in time."""
    limit = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > limit:
            raise AssertionError("timed out waiting for " + what +
                                 (": " + str(show()) if show else ""))
        time.sleep(0.02)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Board:
    def __init__(self, bins):
        self.bins = bins
        self.dir = tempfile.mkdtemp(prefix="tvxweb-") + "/"
        self.tool("init", self.dir)
        self.chat = self.dir + "chat/"
        self.callers = []
        self.env = {}  # for every door and the gateway: TOLVEX_COMMON on a common-memory board

    def use_common_memory(self):
        self.tool("write", self.dir, "--exchange_type", "3")
        self.env["TOLVEX_COMMON"] = "/tvxweb-test-%d" % os.getpid()

    def tool(self, *args):
        return subprocess.run([self.bins["tvxboard"], *args], check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def state(self):
        return json.loads(self.tool("state", self.dir, "--json"))

    def caller(self, node, name):
        c = DoorCaller(self, node, name)
        self.callers.append(c)
        return c

    def close(self, keep=False):
        for c in self.callers:
            c.stop()
        if "TOLVEX_COMMON" in self.env:
            try:
                os.remove("/dev/shm" + self.env["TOLVEX_COMMON"])
            except FileNotFoundError:
                pass
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)


class DoorCaller:
    """One caller in the door on `node`, the caller's line a pseudo-terminal read all along."""

    GREETING = "Please type /? and return for help."

    def __init__(self, board, node, name):
        self.node = node
        board.tool("caller", board.dir, str(node), name, "--on-board")
        self.master, slave = pty.openpty()
        env = {k: v for k, v in os.environ.items() if k != "RA" and not k.startswith("TOLVEX_")}
        env.update(RA=board.dir, TOLVEX_FOSSIL=os.ttyname(slave), TOLVEX_CONSOLE="none",
                   **board.env)
        self.proc = subprocess.Popen([board.bins["tolvex"], str(node)],
                                     cwd=board.dir + "node%d" % node, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.slave = slave
        self.raw = b""
        self.asked = 0
        self.lock = threading.Lock()
        self.stopped = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_for(self.GREETING)

    def _read(self):
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.raw += data
            # The door asks where the cursor is before and after a UTF-8 character: a PC
            # terminal's answer (three columns on), so it need not wait for a silent one.
            for _ in range(data.count(b"\x1b[6n")):
                self.asked += 1
                os.write(self.master, b"\x1b[1;1R" if self.asked % 2 else b"\x1b[1;4R")

    def text(self):
        with self.lock:
            raw = self.raw
        return ANSI.sub("", raw.decode("cp437"))

    def mark(self):
        return len(self.text())

    def wait_for(self, text, start=0, timeout=WAIT_S):
        return wait_until(lambda: text in self.text()[start:], timeout,
                          "%r on node %d" % (text, self.node))

    def type(self, keys):
        os.write(self.master, keys.encode("cp437"))

    def say(self, line):
        self.type(line + "\r")

    def caught_up(self):
        """Everything typed so far was acted on: a /v typed after it is answered."""
        at = self.mark()
        self.say("/v")
        self.wait_for(" Line noise filter ", at)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stopped = True
        self.reader.join()
        self.proc.stderr.close()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Gateway:
    """tvxweb on a free loopback port, its log read for what it says."""

    def __init__(self, bins, board, channels, extra=""):
        self.log = board.dir + "tvxweb.log"
        self.settings = board.dir + "tvxweb.cfg"
        # The port picked may be taken meanwhile by another test's connection: another then.
        for tries in range(6):
            self.port = free_port()
            self.base = "http://127.0.0.1:%d/" % self.port
            lines = ["ra_directory = " + board.dir, "chat_directory = " + board.chat,
                     "listen = 127.0.0.1:%d" % self.port, "log_file = " + self.log]
            if "TOLVEX_COMMON" in board.env:
                lines.append("exchange_type = 3")
            for channel, node in channels:
                lines += ["channel = %d" % channel, "node = %d" % node]
            with open(self.settings, "w") as f:
                f.write("\n".join(lines) + "\n" + extra)
            self.proc = subprocess.Popen([bins["tvxweb"], self.settings],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, env=dict(os.environ, **board.env))
            wait_until(lambda: "Listening on" in self.log_text() or self.proc.poll() is not None,
                       what="tvxweb to listen")
            if self.proc.poll() is None:
                return
            said = self.proc.stderr.read().decode()
            self.proc.stderr.close()
            if "in use" not in said or tries == 5:
                raise AssertionError("tvxweb ended: " + said)

    def log_text(self):
        try:
            with open(self.log, encoding="cp437") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        code = self.proc.poll()
        if code is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                code = self.proc.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                code = -1
        self.proc.stderr.close()
        return code


class EventReader:
    """A plain HTTP client reading the event stream, lines timed as they come."""

    def __init__(self, port, read=True):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.data = b""
        self.times = []  # (monotonic time, event data) for each line event
        self.lock = threading.Lock()
        self.closed = False
        if read:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                return
            now = time.monotonic()
            pending += chunk
            with self.lock:
                self.data += chunk
                while b"\n\n" in pending:
                    frame, pending = pending.split(b"\n\n", 1)
                    if frame.startswith(b"event: line\n"):
                        self.times.append((now, json.loads(frame.split(b"data: ", 1)[1])))

    def lines(self):
        with self.lock:
            return list(self.times)

    def close(self):
        self.sock.close()


def binaries():
    return {k: os.environ[v] for k, v in (("tolvex", "TOLVEX_BIN"), ("tvxboard", "TVXBOARD_BIN"),
                                          ("tvxweb", "TVXWEB_BIN"))}
