"""The page in a real browser (headless Chromium) against a board with door nodes chatting."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import Board, Gateway, binaries, wait_until  # noqa: E402

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:  # pragma: no cover
    webdriver = None

CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
MARKUP_NAME = "<img src=x onerror=alert(1)>"
ESCAPE_NAME = "\x1b[5mBLINK"
MARKUP_LINE = "<b>bold</b><script>document.title=1</script>"  # one line of the door's


def browser():
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1100,900"):
        opts.add_argument(a)
    return webdriver.Chrome(service=Service(DRIVER), options=opts)


@unittest.skipUnless(webdriver and os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK),
                     "needs chromium, chromium-driver and python3-selenium")
class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.bins = binaries()
        self.board = Board(self.bins)
        self.gateway = None
        self.driver = None

    def tearDown(self):
        failed = any(e for _, e in self._outcome.errors) if hasattr(self._outcome, "errors") else False
        if self.driver:
            self.driver.quit()
        if self.gateway:
            self.gateway.stop()
        self.board.close(keep=failed)
        if failed:
            print("board kept in", self.board.dir)

    def texts(self, css):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0])).map(e => e.textContent)",
            css)

    def page_lines(self):
        return self.texts("#lines li")

    def wait_line(self, text, what):
        return wait_until(lambda: any(text in l for l in self.page_lines()), what=what)

    def test_page_shows_the_board_live_and_only_what_is_published(self):
        ann = self.board.caller(1, "Ann Caller")
        marked = self.board.caller(2, MARKUP_NAME)
        bob = self.board.caller(3, "Bob Elsewhere")
        blink = self.board.caller(4, ESCAPE_NAME)
        bob.say("/c,2")
        bob.caught_up()
        self.gateway = Gateway(self.bins, self.board, [(1, 90)], "guests = yes\n")
        self.driver = browser()
        self.driver.get(self.gateway.base)
        wait_until(lambda: self.texts("#state") == ["live"], what="the stream")

        # The who list is the board's: every named line of tvxboard state, by line and name,
        # control codes shown as '?'.
        def board_rows():
            return sorted((n["node"], re.sub(r"[\x00-\x1f\x7f]", "?", n["name"]))
                          for n in self.board.state()["nodes"] if n["name"])

        def page_rows():
            cells = self.driver.execute_script(
                "return Array.from(document.querySelectorAll('#who tbody tr'))"
                ".map(r => [Number(r.cells[0].textContent), r.cells[1].textContent])")
            return sorted(tuple(c) for c in cells)

        wait_until(lambda: page_rows() == board_rows() and len(page_rows()) == 5,
                   what="the who list to match tvxboard state",
                   show=lambda: (page_rows(), board_rows()))
        shown = dict(page_rows())
        self.assertEqual(shown[2], MARKUP_NAME)
        self.assertEqual(shown[4], "?[5mBLINK")  # the escape defused, the rest as text
        wait_until(lambda: any("Channel 2" in c for c in self.texts("#channels li")),
                   what="channel 2 in the channels list")

        # A line on the published channel, timed from the caller's Enter.
        started = time.monotonic()
        ann.say("hello from the board")
        self.wait_line("hello from the board", "the published line")
        print("line to the page in %.0f ms" % ((time.monotonic() - started) * 1000))
        self.assertIn("(1:Ann Caller) hello from the board", self.page_lines()[-1])

        # Never on the page: an unpublished channel's line, a private message, a yak page.
        bob.say("secret on channel two")
        bob.caught_up()
        ann.say("/s,90 private to the gateway")
        ann.wait_for("The guests on the web page take no private messages")
        ann.say("/s,2 private to a caller")
        marked.wait_for("private to a caller")
        bob.say("/y,90")
        bob.wait_for("This line is a link to the web and cannot yak")  # told, not left waiting
        marked.say(MARKUP_LINE)
        self.wait_line("</script>", "the markup line")
        ann.say("the later line")
        self.wait_line("the later line", "the later line")
        joined = "\n".join(self.page_lines())
        for hidden in ("secret on channel two", "private to", "requested you to yak"):
            self.assertNotIn(hidden, joined)

        # Markup in names and lines is text: no element made of it, no script run.
        self.assertIn("(2:%s) %s" % (MARKUP_NAME, MARKUP_LINE), joined)
        made = self.driver.execute_script(
            "return document.querySelectorAll('main img, main script, main b').length")
        self.assertEqual(made, 0)
        self.assertNotEqual(self.driver.title, "1")

        # A guest's line reaches a caller on the board, and the caller's answer the page.
        self.driver.find_element(By.ID, "guest-name").send_keys("Visitor")
        self.driver.find_element(By.CSS_SELECTOR, "#join button").click()
        wait_until(lambda: self.driver.find_element(By.ID, "say").is_displayed(),
                   what="the guest's line box")
        at = ann.mark()
        self.driver.find_element(By.ID, "say-text").send_keys("hi from the web")
        self.driver.find_element(By.CSS_SELECTOR, "#say button").click()
        ann.wait_for("(90:Visitor@web) hi from the web", at)
        ann.say("welcome visitor")
        self.wait_line("(1:Ann Caller) welcome visitor", "the caller's answer")
        self.assertIn("(90:Visitor@web) hi from the web", "\n".join(self.page_lines()))

        # Live, without reloading: a topic set and a caller gone.
        self.board.tool("topic", self.board.dir, "1", "Tonight: <i>retro</i> games")
        wait_until(lambda: any("Tonight: <i>retro</i> games" in c
                               for c in self.texts("#channels li")), what="the topic")
        # Out of the chat, still on the board (the BBS's line is the BBS's).
        blink.say("/q")

        def where(line):
            return self.driver.execute_script(
                "const r = Array.from(document.querySelectorAll('#who tbody tr'))"
                ".find(r => r.cells[0].textContent === arguments[0]);"
                "return r ? r.cells[3].textContent : null", str(line))

        wait_until(lambda: where(4) not in (None, "Channel[1]"), what="line 4 out of the chat",
                   show=lambda: where(4))

        shot = os.environ.get("TVXWEB_SCREENSHOT", "")
        if shot:
            self.driver.save_screenshot(shot)


if __name__ == "__main__":
    unittest.main(verbosity=2)
