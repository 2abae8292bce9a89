"""Hostile visitors: too many connections, huge and broken requests, a browser that stops
reading, a guest who floods. tvxweb keeps to its caps and the board's nodes feel nothing."""
import os
import socket
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import Board, EventReader, Gateway, binaries, wait_until  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def sanitized(pid):
    """A build under AddressSanitizer keeps freed memory in quarantine: its size says nothing."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def exchange(port, request, timeout=5.0):
    """Sends `request` and reads until the server closes or the timeout; the reply's bytes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(request)
        except OSError:
            pass  # the server may close before taking all of a huge request
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return reply


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.bins = binaries()
        self.board = Board(self.bins)
        self.caller = self.board.caller(1, "Ann Caller")
        self.gateway = Gateway(self.bins, self.board, [(1, 90)],
                               "guests = yes\nmax_connections = 20\nstream_queue_kib = 16\n"
                               "guest_burst = 100\nguest_rate = 100\n")
        self.port = self.gateway.port

    def tearDown(self):
        self.gateway.stop()
        self.board.close()

    def test_requests_beyond_the_caps_are_refused_and_the_gateway_goes_on(self):
        cases = [
            (b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 100000 + b"\r\n\r\n", b" 413 "),
            (b"POST /guest HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + b"n" * 100000,
             b" 413 "),
            (b"\x16\x03\x01 not http at all\r\n\r\n", b" 400 "),
            (b"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", b" 404 "),
            (b"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", b" 405 "),
            (b"POST /guest HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n"
             b"Content-Length: 6\r\n\r\nname=x", b" 403 "),
        ]
        for request, status in cases:
            reply = exchange(self.port, request)
            self.assertIn(status, reply.split(b"\r\n", 1)[0], request[:40])
        body = urllib.parse.urlencode({"name": "<b>x</b>"}).encode()
        reply = exchange(self.port, b"POST /guest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.assertIn(b'"ok":false', reply)
        self.assertIn(b" 200 ", exchange(self.port, b"GET / HTTP/1.1\r\nHost: x\r\n"
                                                    b"Connection: close\r\n\r\n"))

    def test_connections_beyond_the_cap_are_closed_at_once(self):
        held = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(20)]
        # Each held one is counted once the gateway took it: a stream answers at once.
        for s in held:
            s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
            s.settimeout(5)
            self.assertIn(b"200", s.recv(100))
        extra = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.assertEqual(extra.recv(100), b"")  # closed by the gateway, nothing said
        extra.close()
        wait_until(lambda: "connection(s) refused" in self.gateway.log_text(),
                   what="the refusal logged")
        for s in held:
            s.close()
        wait_until(lambda: b" 200 " in exchange(self.port, b"GET / HTTP/1.1\r\nHost: x\r\n"
                                                           b"Connection: close\r\n\r\n"),
                   what="a slot free again")

    def test_a_reader_that_stops_is_let_go_and_a_flooding_guest_is_paced(self):
        stuck = socket.socket()
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stuck.connect(("127.0.0.1", self.port))
        stuck.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        reader = EventReader(self.port)
        before = rss_kib(self.gateway.proc.pid)
        join = urllib.parse.urlencode({"name": "Flood"}).encode()
        reply = exchange(self.port, b"POST /guest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(join) + join)
        token = reply.split(b'"token":"', 1)[1].split(b'"', 1)[0].decode()
        said = paced = 0
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            f = s.makefile("rb")
            # Past what the kernel's buffers and the queue hold: the lines come at the pace.
            limit = time.monotonic() + 20
            i = 0
            while said < 800 and time.monotonic() < limit:
                i += 1
                body = urllib.parse.urlencode(
                    {"token": token, "channel": "1", "text": "flood %05d " % i + "x" * 50}).encode()
                s.sendall(b"POST /say HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body)
                          + body)
                length = 0
                while True:
                    line = f.readline()
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    if line in (b"\r\n", b""):
                        break
                answer = f.read(length)
                if b'"ok":true' in answer:
                    said += 1
                else:
                    paced += 1
        self.assertGreater(paced, 0)  # the pace held even at 100 lines a second
        wait_until(lambda: len(reader.lines()) >= said, what="every line said to the reader",
                   show=lambda: (len(reader.lines()), said))
        wait_until(lambda: "event stream(s) let go" in self.gateway.log_text(),
                   what="the stuck reader let go")
        if not sanitized(self.gateway.proc.pid):
            self.assertLess(rss_kib(self.gateway.proc.pid) - before, 20000)
        # The caller on the board still answers at once, with the lines shown.
        self.caller.caught_up()
        self.assertIn("(90:Flood@web) flood", self.caller.text())
        reader.close()
        stuck.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
