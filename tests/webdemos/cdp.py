"""Headless Chromium driven through the DevTools protocol over its debugging
pipe (file descriptors 3 and 4 of the browser, JSON messages ended by a zero
byte), with the Python standard library only. The pipe opens no port: the
only network traffic is what the pages themselves load, and the host
resolver is pinned so that nothing but 127.0.0.1 can be reached.

Every wait is bounded and ends early on the event it waits for."""
import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

from simctl import Failure

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--disable-default-apps", "--no-default-browser-check",
         "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
         "--window-size=1024,900", "--remote-debugging-pipe"]


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def high_pipe():
    """A pipe whose ends lie above 9, so that placing them on 3 and 4 in the
    browser never overwrites one with the other (bash takes such numbers in
    a redirection; dash does not)."""
    fds = os.pipe()
    high = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in fds]
    for fd in fds:
        os.close(fd)
    return high


class Browser:
    """One browser with a fresh profile and one page (tab) attached to it."""

    def __init__(self, path, start_seconds=60):
        self.profile = tempfile.mkdtemp(prefix="velkor-chromium-")
        to_browser_r, self.to_browser = high_pipe()
        self.from_browser, from_browser_w = high_pipe()
        # The browser reads commands on 3 and writes answers on 4.
        cmd = ["bash", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), path,
               "--user-data-dir=" + self.profile] + FLAGS + ["about:blank"]
        self.proc = subprocess.Popen(cmd, pass_fds=(to_browser_r, from_browser_w), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.stderr = b""
        self.lock = threading.Condition()
        self.results = {}
        self.events = []  # (method, params, sessionId), in arrival order
        self.next_id = 0
        self.closed = False
        threading.Thread(target=self._reader, daemon=True).start()
        threading.Thread(target=self._stderr_reader, daemon=True).start()
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"}, timeout=start_seconds)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            self.call(domain + ".enable")

    def _reader(self):
        pending = b""
        while True:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self.lock:
                for m in messages:
                    msg = json.loads(m)
                    if "id" in msg:
                        self.results[msg["id"]] = msg
                    else:
                        self.events.append((msg["method"], msg.get("params", {}), msg.get("sessionId")))
                self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def _stderr_reader(self):
        while True:
            chunk = self.proc.stderr.read1(65536)
            if not chunk:
                return
            self.stderr = (self.stderr + chunk)[-4000:]

    def _await(self, what, ready, timeout):
        """ready() under the lock until it gives something, for at most timeout seconds."""
        deadline = time.time() + timeout
        with self.lock:
            while True:
                found = ready()
                if found is not None:
                    return found
                left = deadline - time.time()
                if self.closed or left <= 0:
                    raise Failure("%s: %s; browser said:\n%s" % (what, "browser gone" if self.closed else "timed out",
                                                                 self.stderr.decode("latin-1")[-1500:]))
                self.lock.wait(left)

    def call(self, method, params=None, timeout=30):
        """The result of one command on the page (or on the browser before a page exists)."""
        with self.lock:
            self.next_id += 1
            n = self.next_id
        msg = {"id": n, "method": method, "params": params or {}}
        if self.session:
            msg["sessionId"] = self.session
        try:
            os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        except OSError as e:
            self._await("%s (%s)" % (method, e), lambda: None, 5)
        reply = self._await(method, lambda: self.results.pop(n, None), timeout)
        if "error" in reply:
            raise Failure("%s: %s" % (method, reply["error"]))
        return reply["result"]

    def mark(self):
        """A position in the event stream; waits look only at what came after it."""
        with self.lock:
            return len(self.events)

    def wait_event(self, method, since, match=lambda p: True, timeout=30):
        """(index, params) of the first event of that method after since that matches."""
        def find():
            for i in range(since, len(self.events)):
                m, p, s = self.events[i]
                if m == method and s == self.session and match(p):
                    return i, p
            return None
        return self._await("event %s" % method, find, timeout)

    def events_between(self, method, start, end):
        with self.lock:
            return [p for m, p, s in self.events[start:end] if m == method and s == self.session]

    def network_log(self, last=30):
        """The last page and network events, a line each, for a failure's report."""
        with self.lock:
            events = [(i, m, p) for i, (m, p, s) in enumerate(self.events)
                      if s == self.session and m.split(".")[0] in ("Network", "Page")][-last:]
        lines = []
        for i, m, p in events:
            r = p.get("request") or p.get("response") or p.get("frame") or {}
            detail = " ".join(str(x) for x in (r.get("method"), r.get("url"), r.get("status"),
                                               p.get("errorText"), p.get("canceled")) if x not in (None, ""))
            lines.append("%5d %.3f %s %s %s" % (i, p.get("timestamp", 0), m, p.get("requestId", ""), detail))
        return "\n".join(lines)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (promises awaited)."""
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise Failure("script %r: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def click(self, selector):
        """A left click with the mouse at the middle of the element, as a user clicks."""
        box = self.evaluate("(() => { const e = document.querySelector(%s); if (!e) return null;"
                            " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        if box is None:
            raise Failure("no element %s on the page" % selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def type_into(self, selector, text):
        """Clicks into a text field and types text there."""
        self.click(selector)
        self.call("Input.insertText", {"text": text})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.session = None
            self.call("Browser.close", timeout=10)
        except Failure:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
