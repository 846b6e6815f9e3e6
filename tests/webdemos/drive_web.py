#!/usr/bin/env python3
"""Drives the web server images in the simulator: the console through pipes,
the board through the control channel, and the web pages with a real HTTP
client over the simulator's forward from 127.0.0.1:PORT to the board's port
80. All traffic stays on the loop-back interface.

    drive_web.py SCENARIO IMAGE [CARD_IMAGE]

SCENARIO is one of the functions listed in SCENARIOS. CARD_IMAGE is the SD
card image of the page set; the SD-card images run on a copy of it. Every
wait is bounded; a failure shows what the console, the LCD or the reply held."""
import datetime
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demos"))
from drive import Failure, Image, wait, wait_console  # noqa: E402
from simctl import free_port  # noqa: E402
from web_load import fetch  # noqa: E402

TIMESCALE = "2"
KERNEL_STATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "kernel-state")


class Board:
    """One image under test, with its HTTP port and its flavour."""

    def __init__(self, path, card=None, env=None, static=True):
        self.name = os.path.basename(path)
        self.native = "_native_" in self.name
        self.sd = self.name.endswith("_sd")
        self.port = free_port()
        e = {"VELKOR_SIM_TIMESCALE": TIMESCALE, "VELKOR_SIM_HTTP_PORT": str(self.port)}
        self.card = None
        if self.sd and card:
            self.card = os.path.join(os.environ.get("TMPDIR", "/tmp"), "velkor-card-%d-%d.img" % (os.getpid(), self.port))
            shutil.copyfile(card, self.card)
            e["VELKOR_SIM_SD"] = self.card
        e.update(env or {})
        self.img = Image(path, e)
        if static:
            # A key before the first poll of the countdown: the static address.
            self.img.type("s")

    def close(self):
        self.img.close()
        if self.card:
            os.unlink(self.card)

    def console(self):
        return self.img.text()

    def lcd(self):
        return self.img.display("lcd")

    def leds(self):
        return json.loads(self.img.ctl("leds"))

    def request(self, method, path, body=None, headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, form):
        return self.request("POST", path, body=form,
                            headers={"Content-Type": "application/x-www-form-urlencoded"})

    def page(self, path):
        status, body = self.get(path)
        if status != 200:
            raise Failure("GET %s: status %d\n%s" % (path, status, body[:300]))
        return body.decode("latin-1")


def wait_ready(b, seconds=40):
    """The console's "The Webserver is ready", then a first reply: the server
    task may come to its listen a moment after the message."""
    wait_console(b.img, "The Webserver is ready", seconds)
    wait("a first reply", lambda: fetch(b.port, "/").startswith(b"HTTP/1.0 "), b.console, 20)


def wait_lcd(b, row, text, seconds=10):
    wait("LCD row %d %r" % (row, text), lambda: text in b.lcd()[row], lambda: "\n".join(b.lcd()), seconds)


def led4_changes(b, samples=60, gap=0.01):
    """How often LED4 changed over samples x gap seconds of real time (at
    time scale 2 the blinker toggles every 125 ms)."""
    last = b.leds()["LED4"]
    changes = 0
    for _ in range(samples):
        time.sleep(gap)
        now = b.leds()["LED4"]
        changes += now != last
        last = now
    return changes


def led4_blinks(b, seconds=10):
    """LED4 changed three times within seconds (it toggles every 125 ms)."""
    changes, deadline = 0, time.time() + seconds
    while changes < 3 and time.time() < deadline:
        changes += led4_changes(b, samples=10)
    return changes >= 3


def task_rows(page):
    return re.findall(r"\r\n(.{15})(Ready  |Running|Suspend|Blocked)  ([ 0-9]{2}) ", page)


def check(cond, what):
    if not cond:
        raise Failure(what)


# ---------------------------------------------------------------- scenarios

def static_address(b):
    """Static address chosen by a key: start-up messages, the address on the
    LCD, every page and form, and the LED task stopped and restarted."""
    wait_ready(b)
    out = b.console()
    check("Static IP address : 192.168.1.10\n" in out.replace("\r\n", "\n"), "no static address line:\n" + out)
    for line in ("The Ethernet interface is ready", "The file system is ready"):
        check(out.index(line) < out.index("The Webserver is ready"), "%r after the ready line:\n%s" % (line, out))
    wait_lcd(b, 7, "My IP Address")
    wait_lcd(b, 8, "   192.168.1.10")
    check("  lwIP  Webserver   " in b.lcd()[2], "working screen:\n" + "\n".join(b.lcd()))

    home = b.page("/")
    check("<title>Velkor Webserver</title>" in home, "home page:\n" + home[:400])
    demo = re.search(r"_(native|cmsis)_(sockets|netconn)_(rom|sd)$", b.name).groups()
    item = {"sockets": "BSD Socket with ", "netconn": "Netconn with "}[demo[1]] + \
           {"rom": "&quot;in-memory&quot; file system", "sd": "SD/MMC FAT file system"}[demo[2]]
    check("<li>%s</li>" % item in home, "no item %r on the home page" % item)
    check(("<li>CMSIS 3.0 RTOS API</li>" in home) == (demo[0] == "cmsis"), "CMSIS item")
    status, logo = b.get("/images/logo.png")
    check(status == 200 and logo.startswith(b"\x89PNG"), "logo: %d %r" % (status, logo[:16]))
    status, missing = b.get("/nothing.html")
    check(status == 404 and b"404 - Page not found" in missing, "not-found page: %d" % status)

    tasks = b.page("/TaskList.shtml")
    if b.native:
        rows = [(n.strip(), s) for n, s, _ in task_rows(tasks)]
        names = [n for n, _ in rows]
        for t in ("A&E", "tcpip_thread", "Ethernet I/F", "HTTP server", "LED 3", "Idle"):
            check(t in names, "no task %r in %s" % (t, rows))
        check("DHCP Client" not in names, "a DHCP task with the static address: %s" % rows)
        check(dict(rows)["HTTP server"] == "Running" and names[-1] == "Idle", "task table: %s" % rows)
        check(names.count("A&E") == 1 and names.count("Idle") == 1, "one A&E, one Idle: %s" % rows)
    else:
        check("RTOS task info is not available with CMSIS RTOS API" in tasks, "CMSIS task page:\n" + tasks)

    # LEDs: ticked boxes on, LED4 blinking; none: all off and LED4 stopped.
    check(b.page("/leds.cgi?led=1&led=4").count('name="led" type="checkbox">LED') == 4, "LED page boxes")
    leds = b.leds()
    check(leds["LED1"] == 1 and leds["LED2"] == 0 and leds["LED3"] == 0, "LEDs after led=1&led=4: %s" % leds)
    check(led4_blinks(b), "LED4 does not blink")
    b.page("/leds.cgi")
    time.sleep(0.1)
    check(led4_changes(b) == 0 and b.leds() == {"LED1": 0, "LED2": 0, "LED3": 0, "LED4": 0},
          "LEDs after an empty form: %s" % b.leds())
    b.page("/leds.cgi?led=2&led=3&led=4")
    check(led4_blinks(b), "LED4 does not blink again after a restart")
    leds = b.leds()
    check(leds["LED2"] == 1 and leds["LED3"] == 1 and leds["LED1"] == 0, "LEDs after led=2&led=3&led=4: %s" % leds)

    # LCD: every line rewritten, the address lines too.
    status, body = b.post("/lcd.cgi", "line0=Hello+web&line5=%3CWorld%3E&line9=" + "x" * 12)
    check(status == 200 and b"<title>LCD Control</title>" in body, "LCD form: %d" % status)
    wait_lcd(b, 0, "Hello web")
    wait_lcd(b, 5, "<World>")
    lcd = b.lcd()
    for row in (1, 2, 3, 7, 8):
        check(lcd[row].strip() == "", "LCD row %d not cleared: %r" % (row, lcd[row]))

    # What a client posts reaches the operator's terminal as text: the LCD's
    # rows on stderr carry no control byte, one row a line. (Each row is
    # looked for on a line of its own: a redraw that pauses for longer than
    # the display's settling time prints in two parts, with the rows of the
    # form before it in between.)
    b.post("/lcd.cgi", "line0=A%1B%5B2J%07B%0AC&line1=back%5Cslash")
    rows = ("[lcd 0] A\\x1B[2J\\x07B\\x0AC", "[lcd 1] back\\\\slash")
    wait("the posted rows on stderr", lambda: all(r in b.img.errors().split("\n") for r in rows),
         lambda: b.img.errors()[-600:])
    raw = re.findall(r"[\x00-\x09\x0b-\x1f\x7f-\xff]", b.img.errors())
    check(not raw, "raw control bytes on stderr: %r" % raw)

    # RTC: from start, the pages name the day of the clock's date.
    shown = re.search(r"(\w{3}), (\d\d)-(\w{3})-(\d{4})  ", b.page("/Switches.shtml"))
    check(shown is not None, "no DATE_LOCAL on the switch page")
    day = datetime.datetime.strptime(" ".join(shown.groups()[1:]), "%d %b %Y")
    check(shown.group(1) == day.strftime("%a"), "the clock's day %s is shown as %s" % (day.date(), shown.group(1)))

    # RTC: set, read back from the board and on the pages.
    status, body = b.post("/rtc.cgi", "yr=2014&mth=12&day=14&hrs=13&min=5&sec=9")
    check(status == 200 and b"<title>RTC Control</title>" in body, "RTC form: %d" % status)
    rtc = json.loads(b.img.ctl("rtc"))
    check(rtc["date"] == "2014-12-14" and rtc["time"].startswith("13:0"), "RTC: %s" % rtc)
    check("Sun, 14-Dec-2014  13:0" in b.page("/Switches.shtml"), "DATE_LOCAL on the switch page")

    # Switches: the joystick held up is SW7, the last image shown.
    b.img.ctl("joystick up")
    imgs = re.findall(r'<img src="/images/(SW[01])\.png">', b.page("/Switches.shtml"))
    check(imgs == ["SW0"] * 7 + ["SW1"], "switch images with the joystick up: %s" % imgs)
    b.img.ctl("joystick none")
    b.img.ctl("buttons press tamper wakeup")
    imgs = re.findall(r'<img src="/images/(SW[01])\.png">', b.page("/Switches.shtml"))
    check(imgs == ["SW1", "SW1"] + ["SW0"] * 6, "switch images with Tamper and Wakeup held: %s" % imgs)
    b.img.ctl("buttons release tamper wakeup")
    imgs = re.findall(r'<img src="/images/(SW[01])\.png">', b.page("/Switches.shtml"))
    check(imgs == ["SW0"] * 8, "switch images at rest: %s" % imgs)

    if b.sd:
        short_names(b)
    beside_a_stalled_head(b)
    check("Too many" not in b.console(), "table overflow:\n" + b.console())


def short_names(b):
    """The card finds a page by its 8.3 alias too: the SSI pages asked for by
    their aliases are expanded all the same."""
    for alias, name in (("/DEFAUL~1.SHT", "/default.shtml"), ("/LED~1.SHT", "/LED.shtml"),
                        ("/LCD~1.SHT", "/LCD.shtml"), ("/RTC~1.SHT", "/RTC.shtml"),
                        ("/switch~1.sht", "/Switches.shtml"), ("/TASKLI~1.SHT", "/TaskList.shtml")):
        page = b.page(alias)
        check('<!--#echo var="RTOS_ID" -->Velkor' in page, "%s (%s) sent unexpanded:\n%s" % (alias, name, page[:400]))


def beside_a_stalled_head(b):
    """A connection whose head stalls while another waits is taken as it is
    (its request line already names its page), and the other is served next:
    neither reply is lost, though the first never ends its head."""
    first = socket.create_connection(("127.0.0.1", b.port), timeout=20)
    first.sendall(b"GET /images/SW0.png HTTP/1.0\r\n")
    time.sleep(0.1)  # the server has turned to it
    second = socket.create_connection(("127.0.0.1", b.port), timeout=20)
    second.sendall(b"GET /404.html HTTP/1.0\r\n\r\n")
    replies = []
    for s in (first, second):
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        replies.append(data)
    check(replies[0].startswith(b"HTTP/1.0 200 OK") and b"\x89PNG" in replies[0], "first reply %r" % replies[0][:60])
    check(replies[1].startswith(b"HTTP/1.0 404 File not found"), "second reply %r" % replies[1][:60])


def dhcp_lease(b):
    """No key: the countdown runs out, DHCP leases 192.168.1.10, the pages
    are served."""
    wait_ready(b)
    out = b.console().replace("\r\n", "\n")
    for n in "543210":
        check("    DHCP in %ss.     " % n in out, "countdown step %s missing:\n%s" % (n, out))
    check("Dynamic IP address : 192.168.1.10\n" in out, "no lease line:\n" + out)
    wait_lcd(b, 8, "   192.168.1.10")
    check("<title>Velkor Webserver</title>" in b.page("/"), "home page")
    if b.native:
        rows = dict((n.strip(), s) for n, s, _ in task_rows(b.page("/TaskList.shtml")))
        check(rows.get("DHCP Client") == "Suspend", "the DHCP task after its lease: %s" % rows)


def static_by_input(b, command):
    """A button or the joystick held while the board starts: the static
    address, and no DHCP task."""
    b.img.ctl(command)
    wait_ready(b)
    out = b.console().replace("\r\n", "\n")
    check("Static IP address : 192.168.1.10\n" in out and "Dynamic IP" not in out, "not static:\n" + out)
    check("    DHCP in 1s.     " not in out, "the countdown ran on:\n" + out)


def ioe_failed(b):
    """IO expanders silent: the four lines and nothing started."""
    wait_lcd(b, 4, "IO Expander FAILED")
    wait_lcd(b, 7, "again")
    time.sleep(1)
    check("Webserver is ready" not in b.console() and "Default settings" not in b.console(),
          "started without expanders:\n" + b.console())


def no_card(b):
    """SD-card image without a card: the four card lines and a halt."""
    wait_lcd(b, 5, "Cannot mount volume")
    wait_lcd(b, 9, "JP22 is not fitted")
    time.sleep(1)
    check("Default settings" not in b.console(), "the network started without a card:\n" + b.console())


SCENARIOS = {
    "static": (static_address, {}, True),
    "dhcp": (dhcp_lease, {"VELKOR_SIM_TIMESCALE": "4"}, False),
    "static_by_key_button": (lambda b: static_by_input(b, "buttons press key"), {}, False),
    "static_by_wakeup_button": (lambda b: static_by_input(b, "buttons press wakeup"), {}, False),
    "static_by_joystick": (lambda b: static_by_input(b, "joystick up"), {}, False),
    "ioe_failed": (ioe_failed, {"VELKOR_SIM_IOE_FAIL": "1"}, True),
    "no_card": (no_card, {"VELKOR_SIM_SD_LATE": "1"}, True),
}


def report_failure(what, b, failure):
    """The verdict of a failed run: what failed, the console's end, and the
    kernel's state in the still running program (tools/kernel-state)."""
    print("FAIL %s: %s" % (what, failure), file=sys.stderr)
    print("console:\n" + b.console()[-2000:], file=sys.stderr)
    try:
        state = subprocess.run([KERNEL_STATE, str(b.img.proc.pid)], capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        state = "(not read: %s)\n" % e
    print("kernel:\n" + state, file=sys.stderr, end="")
    try:
        print("lwip stats: " + b.img.ctl("lwip stats"), file=sys.stderr)
    except (Failure, OSError):
        pass  # an image without lwIP, or one that has ended


def run_scenario(name, b, fn):
    """Runs fn(b) as the scenario `name`, reports the verdict and returns the
    exit status; the board is closed either way."""
    try:
        fn(b)
    except Failure as f:
        report_failure("%s %s" % (name, b.name), b, f)
        return 1
    finally:
        b.close()
    print("ok %s %s" % (name, b.name))
    return 0


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    fn, env, static = SCENARIOS[sys.argv[1]]
    b = Board(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None, env, static)
    return run_scenario(sys.argv[1], b, fn)


if __name__ == "__main__":
    sys.exit(main())
