"""tvxweb as the sysop meets it: --check and its exit codes, HTTPS where a certificate is
given, and the board left clean on every way out."""
import http.client
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import WAIT_S, Board, EventReader, Gateway, binaries, free_port, wait_until  # noqa: E402


def post(port, path, fields):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT_S)
    try:
        connection.request("POST", path, urllib.parse.urlencode(fields),
                           {"Content-Type": "application/x-www-form-urlencoded"})
        return json.loads(connection.getresponse().read())
    finally:
        connection.close()


class GatewayTest(unittest.TestCase):
    def setUp(self):
        self.bins = binaries()
        self.board = Board(self.bins)

    def tearDown(self):
        self.board.close()

    def check(self, text):
        path = self.board.dir + "check.cfg"
        with open(path, "w") as f:
            f.write(text)
        run = subprocess.run([self.bins["tvxweb"], "--check", path], capture_output=True,
                             text=True, timeout=30)
        return run.returncode, run.stdout + run.stderr

    def test_check_names_what_is_wrong_with_the_exit_codes_of_the_man_page(self):
        base = "ra_directory = %s\nchat_directory = %s\n" % (self.board.dir, self.board.chat)
        cases = [
            (base + "channel = 1\nnode = 90\n", 0, "good, 1 published channel(s)"),
            (base + "channel = 1\n", 1, "channel 1: node: missing"),
            ("ra_directory = /nonexistent/board\n", 1, "ra_directory:"),
            (base + "tls_certificate = /nonexistent.pem\ntls_key = /nonexistent.key\n", 1,
             "tls_certificate: cannot read /nonexistent.pem"),
            (base + "channel = 1\nnode = 3\n", 1, "node 3 collides: USERON.BBS has Ann"),
        ]
        self.board.tool("caller", self.board.dir, "3", "Ann", "--on-board")
        for text, code, said in cases:
            got, out = self.check(text)
            self.assertEqual(got, code, out)
            self.assertIn(said, out)
        usage = subprocess.run([self.bins["tvxweb"], "--frobnicate"], capture_output=True,
                               timeout=30)
        self.assertEqual(usage.returncode, 2)

    def test_a_run_that_cannot_serve_stops_before_it_takes_a_node(self):
        garbage = self.board.dir + "garbage.pem"
        with open(garbage, "w") as f:
            f.write("not a certificate\n")
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        base = "ra_directory = %s\nchat_directory = %s\nchannel = 1\nnode = 90\n" % (
            self.board.dir, self.board.chat)
        cases = [
            ("listen = 127.0.0.1:%d\n" % taken.getsockname()[1], "cannot listen on"),
            ("listen = 127.0.0.1:%d\ntls_certificate = %s\ntls_key = %s\n"
             % (free_port(), garbage, garbage), "tls_certificate:"),
        ]
        for extra, said in cases:
            path = self.board.dir + "run.cfg"
            with open(path, "w") as f:
                f.write(base + extra)
            run = subprocess.run([self.bins["tvxweb"], path], capture_output=True, text=True,
                                 timeout=30)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn(said, run.stderr)
            self.assertEqual([n for n in self.board.state()["nodes"] if n["name"]], [])
        taken.close()

    def test_every_way_out_takes_the_gateways_nodes_off_the_board(self):
        def on_board():
            return [n["node"] for n in self.board.state()["nodes"]
                    if n["name"] or n["chat_state"] not in (None, "out of chat")]

        for sig in (signal.SIGTERM, signal.SIGINT):
            gateway = Gateway(self.bins, self.board, [(1, 90), (2, 91)])
            wait_until(lambda: sorted(on_board()) == [90, 91], what="both nodes on",
                       show=on_board)
            gateway.proc.send_signal(sig)
            self.assertEqual(gateway.proc.wait(WAIT_S), 0)
            gateway.stop()
            self.assertEqual(on_board(), [])

    def test_the_sysop_shuts_guests_out_at_once_with_the_file(self):
        closed = self.board.dir + "web-closed"
        gateway = Gateway(self.bins, self.board, [(1, 90)],
                          "guests = yes\nguests_closed_file = %s\n" % closed)
        try:
            joined = post(gateway.port, "/guest", {"name": "Visitor"})
            self.assertTrue(joined["ok"], joined)
            said = post(gateway.port, "/say", {"token": joined["token"], "channel": "1",
                                               "text": "hello"})
            self.assertTrue(said["ok"], said)
            open(closed, "w").close()
            wait_until(lambda: "Guests shut out: 1 let go" in gateway.log_text(),
                       what="the guests shut out")
            said = post(gateway.port, "/say", {"token": joined["token"], "channel": "1",
                                               "text": "still here?"})
            self.assertEqual((said["ok"], said.get("gone")), (False, True))
            self.assertFalse(post(gateway.port, "/guest", {"name": "Other"})["ok"])
            os.remove(closed)
            wait_until(lambda: "Guests let in again" in gateway.log_text(), what="guests back")
            self.assertTrue(post(gateway.port, "/guest", {"name": "Visitor"})["ok"])
        finally:
            gateway.stop()

    def test_the_gateways_city_counts_the_guests_on_the_page(self):
        gateway = Gateway(self.bins, self.board, [(1, 90)], "guests = yes\n")
        try:
            reader = EventReader(gateway.port)
            wait_until(lambda: b'"city":"0 on the web page 1"' in reader.data, what="no guests")
            for name in ("Vis", "Tor"):
                self.assertTrue(post(gateway.port, "/guest", {"name": name})["ok"])
            wait_until(lambda: b'"city":"2 on the web page 1"' in reader.data, what="two guests")
            reader.close()
        finally:
            gateway.stop()

    def test_who_list_hides_the_sysop_where_the_board_says_so(self):
        self.board.tool("write", self.board.dir, "--hide_sysop", "yes")
        self.board.caller(1, "Demo Sysop")
        self.board.caller(2, "Ann Caller")
        gateway = Gateway(self.bins, self.board, [(1, 90)])
        try:
            reader = EventReader(gateway.port)
            wait_until(lambda: b'"name":"Ann Caller"' in reader.data, what="the who list")
            self.assertNotIn(b"Demo Sysop", reader.data)
            reader.close()
        finally:
            gateway.stop()

    def test_lines_come_both_ways_on_either_exchange(self):
        for common in (False, True):
            board = Board(self.bins)
            try:
                if common:
                    board.use_common_memory()
                ann = board.caller(1, "Ann Caller")
                gateway = Gateway(self.bins, board, [(1, 90)], "guests = yes\n")
                reader = EventReader(gateway.port)
                wait_until(lambda: b"event: who" in reader.data, what="the stream")
                ann.say("over the exchange")
                wait_until(lambda: any(l["text"] == "over the exchange" for _, l in reader.lines()),
                           what="the line on the stream (common memory: %s)" % common)
                joined = post(gateway.port, "/guest", {"name": "Vis"})
                at = ann.mark()
                self.assertTrue(post(gateway.port, "/say", {"token": joined["token"],
                                                            "channel": "1", "text": "back"})["ok"])
                ann.wait_for("(90:Vis@web) back", at)
                reader.close()
                self.assertEqual(gateway.stop(), 0)
            finally:
                board.close()

    def test_tls_where_a_certificate_is_given(self):
        cert, key = self.board.dir + "cert.pem", self.board.dir + "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        gateway = Gateway(self.bins, self.board, [(1, 90)],
                          "tls_certificate = %s\ntls_key = %s\n" % (cert, key))
        try:
            context = ssl.create_default_context(cafile=cert)
            context.check_hostname = False
            with socket.create_connection(("127.0.0.1", gateway.port), timeout=WAIT_S) as raw:
                with context.wrap_socket(raw) as s:
                    s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
                    got = b""
                    while b"event: who" not in got:
                        chunk = s.recv(65536)
                        self.assertTrue(chunk, got)
                        got += chunk
            self.assertTrue(got.startswith(b"HTTP/1.1 200 OK"))
            # Plain HTTP on the TLS port gets no page.
            with socket.create_connection(("127.0.0.1", gateway.port), timeout=WAIT_S) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertNotIn(b"<!DOCTYPE html>", s.recv(65536))
        finally:
            self.assertEqual(gateway.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
