#!/usr/bin/env python3
"""The web pages of a web server image in a real browser: headless Chromium
(cdp.py) loads them over the simulator's forward on 127.0.0.1, a user's
mouse and keyboard fill and submit the forms, and every result is read back
from the board through the control channel.

    browse_web.py IMAGE ARTIFACT_DIR [CARD_IMAGE]

A screenshot of every page shown is kept in ARTIFACT_DIR. Without a
Chromium on the machine the run is skipped (status 77) with a message."""
import json
import os
import re
import sys
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, here)
from cdp import Browser, find_chromium  # noqa: E402
from drive_web import Board, check, led4_blinks, led4_changes, report_failure, task_rows, wait_lcd, wait_ready  # noqa: E402
from simctl import Failure  # noqa: E402

SKIP = 77
LOAD_SECONDS = 40


class Visit:
    """What the browser got for one page: the document's status, every
    sub-resource response, failed loads, and the images as the page holds
    them."""

    def __init__(self, url, status, resources, failed, images, end):
        self.url, self.status, self.resources, self.failed, self.images = url, status, resources, failed, images
        self.end = end  # the mark just after its load event


class Tour:
    """One browser tab walking the pages of one board."""

    def __init__(self, board, browser, artifacts):
        self.b, self.br, self.artifacts = board, browser, artifacts
        self.base = "http://127.0.0.1:%d" % board.port
        self.shots = 0

    def load(self, action, path, since=None):
        """Runs action (a navigation, a click) and waits until the main frame
        has navigated to path and its load event has fired: all its images
        have then been fetched or failed. since: look for the navigation
        from that event mark on (default: from just before the action)."""
        start = self.br.mark() if since is None else since
        action()
        url = self.base + path
        nav, _ = self.br.wait_event("Page.frameNavigated", start,
                                        lambda p: "parentId" not in p["frame"] and p["frame"]["url"] == url,
                                        LOAD_SECONDS)
        end, _ = self.br.wait_event("Page.loadEventFired", nav, timeout=LOAD_SECONDS)
        responses = self.br.events_between("Network.responseReceived", start, end)
        docs = [r["response"]["status"] for r in responses if r["type"] == "Document" and r["response"]["url"] == url]
        check(docs, "no document response for %s" % url)
        resources = [(r["response"]["url"], r["response"]["status"], r["response"]["mimeType"])
                     for r in responses if r["type"] != "Document"]
        # A load cancelled by the navigation itself (a reload under way) is
        # no failure; an image of this page that did not come shows below.
        failed = [(f.get("type"), f["errorText"]) for f in self.br.events_between("Network.loadingFailed", start, end)
                  if not f.get("canceled")]
        images = self.br.evaluate("Array.from(document.images).map(i => [i.getAttribute('src'), i.complete,"
                                  " i.naturalWidth, i.naturalHeight])")
        return Visit(url, docs[-1], resources, failed, images, end + 1)

    def open(self, path):
        return self.load(lambda: self.br.call("Page.navigate", {"url": self.base + path}), path)

    def click_to(self, selector, path):
        return self.load(lambda: self.br.click(selector), path)

    def shot(self, name):
        self.shots += 1
        self.br.screenshot(os.path.join(self.artifacts, "%02d-%s.png" % (self.shots, name)))

    def text(self):
        return self.br.evaluate("document.body.innerText")

    def title(self):
        return self.br.evaluate("document.title")

    def reload(self, v):
        """The page's own reload after visit v."""
        return self.load(lambda: None, v.url[len(self.base):], v.end)

    def page(self, v, title, images=()):
        """A page served whole: status 200, its title, every image loaded
        with the size of its file (images: the expected srcs in order, or
        None for any)."""
        check(v.status == 200, "%s: status %d" % (v.url, v.status))
        check(self.title() == title, "%s: title %r, not %r" % (v.url, self.title(), title))
        check(not v.failed, "%s: failed loads %s" % (v.url, v.failed))
        check(images is None or [i[0] for i in v.images] == list(images), "%s: images %s" % (v.url, v.images))
        sizes = {"/images/SW0.png": (18, 16), "/images/SW1.png": (18, 16), "images/logo.png": (671, 162)}
        for src, complete, w, h in v.images:
            check(complete and (w, h) == sizes[src], "%s: image %s not shown (%dx%d)" % (v.url, src, w, h))
        for url, status, mime in v.resources:
            check(status == 200 and (mime == "image/png" or not url.endswith(".png")),
                  "%s: %s answered %d %s" % (v.url, url, status, mime))

    def submit_post(self, action_path, result_path):
        """Clicks the form's Submit; the POST the browser sent (its body
        included) and the page that came back."""
        start = self.br.mark()
        v = self.load(lambda: self.br.click('input[type="submit"]'), result_path, start)
        sent = self.br.events_between("Network.requestWillBeSent", start, self.br.mark())
        posts = [s for s in sent if s["request"]["url"] == self.base + action_path]
        check(len(posts) == 1 and posts[0]["request"]["method"] == "POST",
              "form request to %s: %s" % (action_path, [p["request"] for p in posts]))
        body = posts[0]["request"].get("postData")
        if body is None:  # not kept with the request when it is large
            body = self.br.call("Network.getRequestPostData", {"requestId": posts[0]["requestId"]})["postData"]
        return v, urllib.parse.parse_qs(body, keep_blank_values=True)


def switch_images(v):
    return [re.search(r"SW[01]", src).group(0) for src, *_ in v.images]


def uptime(text):
    m = re.search(r"System Uptime:\s*(\d\d):(\d\d):(\d\d)", text)
    check(m, "no up-time line:\n" + text[:600])
    h, mi, s = map(int, m.groups())
    return h * 3600 + mi * 60 + s


def board_seconds(b):
    return int(b.img.ctl("time")) / 1e6


# ---------------------------------------------------------------- the tour

def home_and_menu(t):
    """The home page with its logo, and the menu leading to the LED page."""
    v = t.open("/")
    t.page(v, "Velkor Webserver", ["images/logo.png"])
    text = t.text()
    demo = re.search(r"_(sockets|netconn)_(rom|sd)$", t.b.name).groups()
    item = {"sockets": "BSD Socket with ", "netconn": "Netconn with "}[demo[0]] + \
        {"rom": '"in-memory" file system', "sd": "SD/MMC FAT file system"}[demo[1]]
    check(item in text and ("CMSIS 3.0 RTOS API" in text) == (not t.b.native),
          "configuration list without %r:\n%s" % (item, text[:1500]))
    t.shot("home")
    menu = t.br.evaluate("Array.from(document.querySelectorAll('td.menu a')).map(a => a.textContent)")
    check(menu == ["Task List", "LED Control", "LCD Control", "RTC Control", "Switch Status"], "home menu %s" % menu)
    v = t.click_to('td.menu a[href="/LED.shtml"]', "/LED.shtml")
    t.page(v, "LED Control")
    t.shot("led")


def led_form(t):
    """Boxes ticked with the mouse: on the board exactly those LEDs are lit,
    LED4 blinking only while its box was ticked."""
    b = t.b
    for ticked, lit in ((["2", "3"], {"LED1": 0, "LED2": 1, "LED3": 1}),
                        (["1", "4"], {"LED1": 1, "LED2": 0, "LED3": 0})):
        boxes = t.br.evaluate("Array.from(document.querySelectorAll('input[name=led]')).map(i => [i.value, i.checked])")
        check(boxes == [[n, False] for n in "1234"], "LED boxes before ticking: %s" % boxes)
        for n in ticked:
            t.br.click('input[name="led"][value="%s"]' % n)
        query = "&".join("led=" + n for n in ticked)
        v = t.click_to('input[type="submit"]', "/leds.cgi?" + query)
        t.page(v, "LED Control")
        leds = b.leds()
        check({k: leds[k] for k in lit} == lit, "LEDs after ticking %s: %s" % (ticked, leds))
        if "4" in ticked:
            check(led4_blinks(b), "LED4 does not blink after ticking %s" % ticked)
        else:
            check(led4_changes(b) == 0 and b.leds()["LED4"] == 0, "LED4 not off and still after ticking %s" % ticked)
    t.shot("led-submitted")


def lcd_form(t):
    """Text typed into three of the ten lines: the browser posts all ten, and
    the board shows the texts, cut to the display's width, and clears the
    rest. A long text makes the browser send the body apart from the
    header, as it does for every body beyond a few hundred bytes."""
    v = t.click_to('td.menu a[href="/LCD.shtml"]', "/LCD.shtml")
    t.page(v, "LCD Control")
    t.shot("lcd")
    typed = {0: "Hello browser", 5: "<a&b> = 100%", 9: "0123456789" * 70}
    for line, text in typed.items():
        t.br.type_into('input[name="line%d"]' % line, text)
    v, form = t.submit_post("/lcd.cgi", "/lcd.cgi")
    t.page(v, "LCD Control")
    check(form == {"line%d" % i: [typed.get(i, "")] for i in range(10)}, "LCD form as sent: %s" % form)
    for line, text in typed.items():
        wait_lcd(t.b, line, text[:20])
    lcd = t.b.lcd()
    for row in set(range(10)) - set(typed):
        check(lcd[row].strip() == "", "LCD row %d not cleared: %r" % (row, lcd[row]))
    t.shot("lcd-submitted")


def rtc_form(t):
    """The clock set through its form: the board's RTC holds the date, the
    time and the weekday worked out from them."""
    v = t.click_to('td.menu a[href="/RTC.shtml"]', "/RTC.shtml")
    t.page(v, "RTC Control")
    t.shot("rtc")
    fields = (("yr", "2014"), ("mth", "12"), ("day", "14"), ("hrs", "13"), ("min", "5"), ("sec", "9"))
    for name, value in fields:
        t.br.type_into('input[name="%s"]' % name, value)
    v, form = t.submit_post("/rtc.cgi", "/rtc.cgi")
    t.page(v, "RTC Control")
    check(form == {k: [x] for k, x in fields}, "RTC form as sent: %s" % form)
    rtc = json.loads(t.b.img.ctl("rtc"))
    check(rtc["date"] == "2014-12-14" and rtc["time"].startswith("13:0") and rtc["weekday"] == 1, "RTC: %s" % rtc)
    t.shot("rtc-submitted")


def switches(t):
    """The switch page with its ten image slots: the joystick held up shows
    on the first load, and a button pressed meanwhile on one of the page's
    own reloads; the clock set before runs on the page."""
    t.b.img.ctl("joystick up")
    v = t.click_to('td.menu a[href="/Switches.shtml"]', "/Switches.shtml")
    t.page(v, "Switch Status", ["/images/SW0.png"] * 7 + ["/images/SW1.png"])
    line = t.br.evaluate("document.body.textContent")
    check("Webserver Time:\xa0Sun, 14-Dec-2014  13:0" in line, "date line:\n" + line[:1200])
    t.shot("switches")
    t.b.img.ctl("joystick none")
    t.b.img.ctl("buttons press tamper")
    try:
        deadline = time.time() + LOAD_SECONDS
        while True:
            v = t.reload(v)
            t.page(v, "Switch Status", None)
            if switch_images(v) == ["SW0", "SW1"] + ["SW0"] * 6:
                break
            check(time.time() < deadline, "Tamper never shown: %s" % switch_images(v))
        t.shot("switches-tamper")
    finally:
        t.b.img.ctl("buttons release tamper")


def task_list(t):
    """The task page reloads itself every second; its up time advances and
    never runs ahead of the board's own clock."""
    v = t.open("/TaskList.shtml")
    t.page(v, "Task List")
    text = t.text()
    if t.b.native:
        src = t.br.evaluate("document.querySelector('pre').innerText")
        rows = dict((n.strip(), s) for n, s, _ in task_rows(src.replace("\n", "\r\n")))
        check(rows.get("HTTP server") == "Running" and "LED 3" in rows, "task table: %s\n%s" % (rows, src))
    else:
        check("RTOS task info is not available with CMSIS RTOS API" in text, "CMSIS task page:\n" + text[:800])
    t.shot("tasks")
    seen = [uptime(text)]
    for _ in range(2):
        v = t.reload(v)
        t.page(v, "Task List")
        seen.append(uptime(t.text()))
        now = board_seconds(t.b)
        check(seen[-1] <= now, "up time %d s ahead of the board's %.1f s" % (seen[-1], now))
    check(seen[0] < seen[1] < seen[2], "up time over three loads: %s" % seen)


def not_found(t):
    v = t.open("/nothing.html")
    check(v.status == 404 and t.title() == "404 Error", "not-found page: %d %r" % (v.status, t.title()))
    check("404 - Page not found" in t.text(), "not-found text:\n" + t.text())
    t.shot("not-found")


TOUR = (home_and_menu, led_form, lcd_form, rtc_form, switches, task_list, not_found)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no chromium on this machine (tools/setup installs it)")
        return SKIP
    artifacts = sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):
        if old.endswith(".png"):
            os.unlink(os.path.join(artifacts, old))
    b = Board(sys.argv[1], sys.argv[3] if len(sys.argv) > 3 else None)
    br = None
    step = "start"
    try:
        wait_ready(b)
        br = Browser(chromium)
        t = Tour(b, br, artifacts)
        for part in TOUR:
            step = part.__name__
            part(t)
        step = "console"
        for complaint in ("Too many", "too big", "ERROR"):
            check(complaint not in b.console(), "%r on the console" % complaint)
    except Failure as f:
        if br:
            print("the browser's last network events:\n" + br.network_log(), file=sys.stderr)
        report_failure("browser %s, %s" % (b.name, step), b, f)
        return 1
    finally:
        if br:
            br.close()
        b.close()
    print("ok browser %s: %d screenshots in %s" % (b.name, t.shots, artifacts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
