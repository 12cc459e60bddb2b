"""Headless Chromium for the tests that look at the pages as a browser shows
and prints them, driven through its DevTools protocol on a pipe: no port, no
socket and no module beyond Python's own."""

import base64
import json
import os
import select
import subprocess
import time

from font_sets import DEFAULT, environment

# Chromium as it runs here: headless, as root, and making none of the
# connections that this machine's closed network refuses.
CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync"]

# How long a reply may take, on a busy machine.
REPLY_LIMIT = 120


class Browser:
    """One page of a Chromium of its own, its profile in `work`, that sees
    the fonts of one of font_sets.py's sets alone."""

    def __init__(self, work, flags=(), fonts=DEFAULT):
        commands_r, commands_w = os.pipe()
        replies_r, replies_w = os.pipe()
        # Chromium reads the commands on its descriptor 3 and writes the
        # replies on 4.
        argv = CHROMIUM + list(flags) + ["--remote-debugging-pipe",
                                         f"--user-data-dir={os.path.join(work, 'profile')}",
                                         "about:blank"]
        self.process = subprocess.Popen(
            ["bash", "-c", f'exec "$@" 3<&{commands_r} 4>&{replies_w}', "bash"] + argv,
            pass_fds=(commands_r, replies_w), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=environment(fonts, work))
        os.close(commands_r)
        os.close(replies_w)
        self.commands = os.fdopen(commands_w, "wb", buffering=0)
        self.replies = replies_r
        self.pending = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)

    def close(self):
        # Asked to close, Chromium ends its own processes first.
        try:
            self.call("Browser.close")
            self.process.wait(timeout=60)
        except (RuntimeError, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        self.commands.close()
        os.close(self.replies)

    def receive(self):
        """The next message from Chromium."""
        while b"\0" not in self.pending:
            ready, _, _ = select.select([self.replies], [], [], REPLY_LIMIT)
            chunk = os.read(self.replies, 65536) if ready else b""
            if not chunk:
                raise RuntimeError("Chromium gave no reply" if not ready
                                   else "Chromium closed its DevTools pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        self.commands.write(json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            if "method" in reply:
                self.events.append(reply["method"])

    def page(self, method, **params):
        return self.call(method, session=True, **params)

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        # From a blank page, so that another address of the same page loads
        # it again.
        for address in ("about:blank", url):
            self.events = []
            self.page("Page.navigate", url=address)
            while "Page.loadEventFired" not in self.events:
                reply = self.receive()
                if "method" in reply:
                    self.events.append(reply["method"])

    def wait_for(self, expression):
        """Whether the expression comes true in the page within a minute: the
        effects of an event may come after the event has been handled."""
        deadline = time.monotonic() + 60
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def key(self, name, code):
        for kind in ("keyDown", "keyUp"):
            self.page("Input.dispatchKeyEvent", type=kind, key=name, code=name,
                      windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)

    def click(self, selector):
        box = self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.page("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                      clickCount=1)

    def print_to_pdf(self, width_in, height_in, pdf):
        """Prints the page on paper of that size (in inches), its backgrounds
        too, into the file `pdf`; gives its text, a string a page."""
        printed = self.page("Page.printToPDF", paperWidth=width_in, paperHeight=height_in,
                            printBackground=True)
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(printed["data"]))
        return pdf_pages(pdf)

    def as_on_paper(self, width_mm):
        """Lays the page out as for paper whose printable width is
        `width_mm`: print media, at that width."""
        self.page("Emulation.setDeviceMetricsOverride", width=round(width_mm / 25.4 * 96),
                  height=900, deviceScaleFactor=1, mobile=False)
        self.page("Emulation.setEmulatedMedia", media="print")

    def as_on_screen(self):
        self.page("Emulation.setEmulatedMedia", media="")
        self.page("Emulation.clearDeviceMetricsOverride")


def pdf_pages(pdf):
    """The text of a PDF as pdftotext reads it, a string a page."""
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True,
                          capture_output=True, text=True).stdout
    return text.split("\f")[:-1] if text.endswith("\f") else text.split("\f")
