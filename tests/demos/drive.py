#!/usr/bin/env python3
"""Drives the kernel demo images: in the simulator through their console
(pipes) and the control channel, or under QEMU through the serial console.

    drive.py sim SCENARIO IMAGE
    drive.py qemu SCENARIO IMAGE

Every wait is bounded; a scenario fails with a message that shows what the
console or the display held at that moment."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from simctl import Control, Failure  # noqa: E402

TIMESCALE = "5"




class Screen:
    """A small VT100: cursor moves (ESC[r;cH, ESC[H), clear (ESC[J), CR, LF, BS."""

    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.r = self.c = 0
        self.pending = ""

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\033":
                m = re.match(r"\033\[(\d*)(?:;(\d*))?([HJ])", text[i:])
                if not m:
                    if len(text) - i < 10:
                        self.pending = text[i:]
                        return
                    i += 1
                    continue
                if m.group(3) == "H":
                    self.r = max(int(m.group(1) or 1), 1) - 1
                    self.c = max(int(m.group(2) or 1), 1) - 1
                else:
                    self.cells = [[" "] * self.cols for _ in range(self.rows)]
                i += m.end()
                continue
            if ch == "\r":
                self.c = 0
            elif ch == "\n":
                self.r = min(self.r + 1, self.rows - 1)
            elif ch == "\b":
                self.c = max(self.c - 1, 0)
            elif ch >= " ":
                if self.r < self.rows and self.c < self.cols:
                    self.cells[self.r][self.c] = ch
                self.c += 1
            i += 1

    def row(self, n):  # 1-based, as the program addresses it
        return "".join(self.cells[n - 1])

    def dump(self):
        return "\n".join("%2d|%s" % (i + 1, self.row(i + 1).rstrip()) for i in range(self.rows))


class Image:
    def __init__(self, path, env=None):
        self.dir = tempfile.mkdtemp(prefix="velkor-sim-")
        self.sock = os.path.join(self.dir, "control")
        e = dict(os.environ)
        e.update({"VELKOR_SIM_CONTROL": self.sock, "VELKOR_SIM_TIMESCALE": TIMESCALE})
        e.update(env or {})
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e)
        self.out = b""
        self.err = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._reader, args=(self.proc.stdout, "out"), daemon=True).start()
        threading.Thread(target=self._reader, args=(self.proc.stderr, "err"), daemon=True).start()
        self.control = Control(self.sock, lambda: self.proc.poll() is None)

    def _reader(self, stream, kept):
        while True:
            b = stream.read1(65536)
            if not b:
                return
            with self.lock:
                setattr(self, kept, getattr(self, kept) + b)

    def text(self):
        with self.lock:
            return self.out.decode("latin-1")

    def errors(self):
        """What the image wrote on stderr: the displays' rows, the simulator's messages."""
        with self.lock:
            return self.err.decode("latin-1")

    def screen(self):
        s = Screen()
        s.feed(self.text())
        return s

    def ctl(self, line):
        return self.control.ask(line)

    def display(self, name):
        import json
        return json.loads(self.ctl(name + " text"))

    def type(self, data):
        self.proc.stdin.write(data.encode("latin-1"))
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        try:
            os.unlink(self.sock)
        except OSError:
            pass
        os.rmdir(self.dir)


def wait(what, cond, show, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return
        time.sleep(0.02)
    raise Failure("timed out waiting for %s; now:\n%s" % (what, show()))


def wait_console(img, needle, seconds=20, start=0):
    def shown():
        if needle in img.text()[start:]:
            return True
        if img.proc.poll() is not None:  # no use waiting: say how it ended
            raise Failure("the image ended with status %s waiting for console %r; now:\n%r"
                          % (img.proc.returncode, needle, img.text()[-600:]))
        return False
    wait("console %r" % needle, shown, lambda: repr(img.text()[-600:]), seconds)


def wait_screen(img, row, needle, seconds=20):
    wait("screen row %d %r" % (row, needle), lambda: needle in img.screen().row(row), lambda: img.screen().dump(), seconds)


def wait_display(img, name, row, needle, seconds=20):
    wait("%s row %d %r" % (name, row, needle), lambda: needle in img.display(name)[row],
         lambda: "\n".join(img.display(name)), seconds)


def type_slowly(img, text):
    # The showcase takes one byte per wake-up; the UART model buffers the rest.
    img.type(text)


# ---------------------------------------------------------------- scenarios

def showcase_screen(img):
    # The screen as it stood before the first wake, which draws the clock
    # first: read from the output, since the live screen moves on within
    # moments of a fast time scale.
    wait_console(img, "\033[11;7H")
    initial = Screen()
    initial.feed(img.text()[:img.text().index("\033[11;7H")])
    rows = {2: "     Velkor Demo", 4: "High  00.0s  P2", 5: "RR-A  00.0s  P4", 6: "RR-B  00.0s  P4",
            7: "RR-C  00.0s  P4", 8: "ST-A  00.0s  P7", 9: "ST-B  00.0s  P9", 15: "Velkor Demo > "}
    for row, text in rows.items():
        assert initial.row(row).startswith(text), "initial screen row %d:\n%s" % (row, initial.dump())
    # The first wake draws the clock; it runs.
    wait("the clock", lambda: re.search(r"\d\d:\d\d:\d\d", img.screen().row(11)), lambda: img.screen().dump())
    first = img.screen().row(11)[6:14]
    wait("the clock to move", lambda: img.screen().row(11)[6:14] != first, lambda: img.screen().dump())
    # HI takes the mutex first (script state 0) and runs: "R" and "M" on its line.
    wait_screen(img, 4, "R M")
    assert img.text().count("\r\n") >= 8, "every line feed goes out as CR LF"


def showcase_clock_wrap(img):
    # Started at 99:59:50 (VELKOR_SIM_TICKS): the clock passes 99:59:59, wraps to
    # 00:00:00 and counts on from there, so the tick count itself went back by
    # 100 hours (a count left above it would show hours "10" as ':').
    wait_console(img, "\033[11;7H00:00:02   ", 40)  # the whole slot, as the pattern below reads it
    clocks = re.findall(r"\033\[11;7H(\d\d:\d\d:\d\d)   ", img.text())
    assert clocks[0].startswith("99:59:5"), "the first clock drawn: %r" % clocks[:3]
    seconds = [c for i, c in enumerate(clocks) if i == 0 or c != clocks[i - 1]]
    assert seconds[-4:] == ["99:59:59", "00:00:00", "00:00:01", "00:00:02"], "clock sequence %r" % seconds
    assert seconds == sorted(seconds, key=lambda c: c < "99"), "the clock went back before its wrap: %r" % seconds


def timescale_refused(path):
    # A time scale the tick cannot follow, or no number at all, is refused
    # with the reason instead of running at a scale the user did not ask for.
    for value in ["101", "0", "", "5x", "-3"]:
        e = dict(os.environ, VELKOR_SIM_TIMESCALE=value)
        r = subprocess.run([path], stdin=subprocess.DEVNULL, capture_output=True, env=e, timeout=20)
        assert r.returncode == 2, "VELKOR_SIM_TIMESCALE=%r: status %s" % (value, r.returncode)
        assert b"VELKOR_SIM_TIMESCALE=%s: simulated seconds per real second must be a whole number from 1 to 100" \
            % value.encode() in r.stderr, r.stderr


def showcase_commands(img):
    wait_screen(img, 15, "Velkor Demo > ")
    type_slowly(img, "hi p 3\r?\r")
    wait("the listing", lambda: "HI     -->  RR 100  |  SP 3  |  SR 200  |  SW 500  |  P 3" in img.screen().row(17),
         lambda: img.screen().dump())
    for n, text in enumerate(["RRA    -->  RR 400", "RRB    -->  RR 600", "RRC    -->  RR 800", "STRVA  -->", "STRVB  -->"]):
        wait_screen(img, 18 + n, text)
    wait_screen(img, 22, "SW 100  |  P 9")
    wait("HI's line at level 3", lambda: img.screen().row(4)[13:15] in ("P3", "PS"), lambda: img.screen().dump())
    type_slowly(img, "RR 5\r")
    wait_screen(img, 15, "Velkor Demo > Unrecognized task name")
    type_slowly(img, "HI P 3 \r")
    wait_screen(img, 15, "Velkor Demo > Invalid number")
    type_slowly(img, "hi xx 5\r")
    wait_screen(img, 15, "Velkor Demo > Unrecognized property")
    type_slowly(img, "x")  # the first key clears the message
    wait("row 15 cleared", lambda: img.screen().row(15).rstrip() == "Velkor Demo > x", lambda: img.screen().dump())


def showcase_two_consoles(img):
    wait_screen(img, 15, "Velkor Demo > ")
    wait("UART1 to carry the same screen", lambda: "ST-B  00.0s  P9" in img.ctl("UART1 output"), lambda: "")
    img.ctl('UART1 type "hi sw 5\\r?\\r"')  # typed on the second console
    # Narrow numbers on this board: "SW 5", not "SW   5".
    wait_screen(img, 17, "HI     -->  RR 100  |  SP 3  |  SR 200  |  SW 5  |  P 2")


def showcase_lcd(img):
    wait_console(img, "\r\nVelkor Demo > ")
    wait_display(img, "lcd", 0, "      Velkor Demo")
    for i, l in enumerate(["High", "RR-A", "RR-B", "RR-C", "ST-A", "ST-B"]):
        wait_display(img, "lcd", 2 + i, " " + l + "  ")
    wait_display(img, "lcd", 2, "P2", 30)  # level digit after the first wake
    wait("the clock", lambda: re.search(r"\d\d:\d\d:\d\d", img.display("lcd")[9]), lambda: "\n".join(img.display("lcd")))
    img.type("?\r")
    wait_console(img, "HI     -->  RR 100  |  SP 3  |  SR 200  |  SW 500  |  P 2", 40)


def showcase_oled(img):
    wait_console(img, "\r\nVelkor Demo > ")
    wait_display(img, "oled", 2, "     Velkor Demo")
    wait_display(img, "oled", 4, "High  ")
    wait_display(img, "oled", 4, "P2")
    wait("the clock", lambda: re.search(r"\d\d:\d\d:\d\d", img.display("oled")[11]), lambda: "\n".join(img.display("oled")))
    img.type("INFO\r")
    wait_console(img, "STRVA  -->  RR 100  |  SP 3  |  SR 500  |  SW 250  |  P 7", 40)


def joystick(img):
    wait_console(img, "Use the joystick")
    wait_display(img, "lcd", 1, "   Velkor Demo 4    ")
    wait_display(img, "lcd", 3, "  Use the joystick  ")
    wait_console(img, "|\r")  # the spinner turns
    for move, console, lcd in [("up", "    Up    \r", "        Up          "), ("down", "    Down  \r", "       Down         "),
                               ("select", "    Center\r", "      Center        "), ("left", "    Left  \r", "       Left         "),
                               ("right", "    Right \r", "       Right        ")]:
        # Held until the program has answered: a click shorter than a busy
        # machine's scheduling delay could pass unseen.
        # A change that lands while the expander's previous interrupt is still
        # being served can go unseen on a heavily loaded host: move again once.
        start = len(img.text())
        img.ctl("joystick " + move)
        try:
            wait_console(img, console, seconds=8, start=start)
        except Failure:
            img.ctl("joystick none")
            time.sleep(0.2)
            img.ctl("joystick " + move)
            wait_console(img, console, start=start)
        wait_display(img, "lcd", 7, lcd)
        img.ctl("joystick none")


def joystick_ioe_failed(img):
    wait_display(img, "lcd", 4, "IO Expander FAILED ")
    wait_display(img, "lcd", 5, " Please Reset the  ")
    wait_display(img, "lcd", 6, "   board and start ")
    wait_display(img, "lcd", 7, "    again          ")
    img.ctl("joystick click up")
    time.sleep(0.5)
    out = img.text()
    assert "Use the joystick" in out, "the banner comes before the expander check"
    assert "Up" not in out and "|" not in out, "no task runs after the failure: %r" % out[-200:]


def buttons(img):
    wait_console(img, "Use the buttons\r\n\r\n\r\n")
    wait_display(img, "oled", 2, "    Velkor Demo     ")
    wait_display(img, "oled", 4, "  Use the buttons   ")
    wait_console(img, "/\r")
    for name, console, oled in [("up", "    Up    \r", "         Up         "), ("down", "    Down  \r", "        Down        "),
                                ("left", "    Left   \r", "        Left        "), ("right", "    Right \r", "        Right       ")]:
        start = len(img.text())
        img.ctl("buttons click " + name)
        wait_console(img, console, start=start)
        wait_display(img, "oled", 8, oled)
    start = len(img.text())
    img.ctl("buttons click up down")  # one interrupt, both act, in pin order
    wait("up then down", lambda: re.search(r"Up    \r.*Down  \r", img.text()[start:], re.S), lambda: repr(img.text()[start:]))
    start = len(img.text())
    img.ctl("buttons click select")  # not used by the demo
    time.sleep(0.3)
    assert not re.search(r"(Up|Down|Left|Right) ", img.text()[start:])


def last_status(img):
    found = re.findall(r"   \[(\d\d:\d\d)\] ADC:(\d+)%       \r", img.text())
    return found[-1] if found else None


def trimmer_levels(img, cases, display_row=6):
    wait_console(img, "Use the trimmer")
    for raw, percent in cases:
        img.ctl("trimmer %d" % raw)
        wait("ADC:%d%%" % percent, lambda: last_status(img) and last_status(img)[1] == str(percent),
             lambda: repr(img.text()[-200:]))
        wait_display(img, "lcd", display_row, "ADC:%d%%" % percent)
    wait("the clock", lambda: last_status(img)[0] != "00:00", lambda: repr(img.text()[-120:]))


def rgb(hex565):
    r, g, b = (hex565 >> 11) & 31, (hex565 >> 5) & 63, hex565 & 31
    return "%02x%02x%02x" % (r * 255 // 31, g * 255 // 63, b * 255 // 31)


def trimmer_stm(img):
    trimmer_levels(img, [(0, 0), (4095, 100), (4094, 99), (2048, 50)])
    black, grey = rgb(0x0000), rgb(0xF7DE)
    # 50 %: 160 black columns from the left (the text edge), grey after them.
    wait("the bar at 50%", lambda: img.ctl("lcd pixel 159 200") == '"%s"' % black and img.ctl("lcd pixel 160 200") == '"%s"' % grey,
         lambda: img.ctl("lcd pixel 159 200") + img.ctl("lcd pixel 160 200"))
    assert img.ctl("lcd pixel 319 227") == '"%s"' % grey and img.ctl("lcd pixel 0 192") == '"%s"' % black


def trimmer_lpc(img):
    # One 12-bit result scaled to 0..512: 4095 -> 512 (100 %), 4087 -> 511 (99 %).
    trimmer_levels(img, [(4095, 100), (4087, 99), (0, 0), (2048, 50)])
    wait("the bar at 50%", lambda: img.ctl("lcd pixel 65 110") == '"000000"' and img.ctl("lcd pixel 66 110") == '"ffffff"',
         lambda: img.ctl("lcd pixel 65 110") + img.ctl("lcd pixel 66 110"))


SIM = {f.__name__: f for f in [showcase_screen, showcase_clock_wrap, showcase_commands, showcase_two_consoles, showcase_lcd, showcase_oled,
                              joystick, joystick_ioe_failed, buttons, trimmer_stm, trimmer_lpc]}
SIM_ENV = {"joystick_ioe_failed": {"VELKOR_SIM_IOE_FAIL": "1"},
           "showcase_clock_wrap": {"VELKOR_SIM_TICKS": str(36000000 - 1000), "VELKOR_SIM_TIMESCALE": "20"}}
# Scenarios that start the image themselves, given its path.
SIM_RUNS = {f.__name__: f for f in [timescale_refused]}

# ---------------------------------------------------------------- QEMU

QEMU = {
    "oled_prompt": ("lm3s6965evb", 0, ["\r\nVelkor Demo > "]),
    "buttons_banner": ("lm3s6965evb", 0, ["Velkor Demo 4", "Use the buttons\r\n", "|\r/\r"]),
    "stm_terminal_prompt": ("netduino2", 2, ["     Velkor Demo\r\n", "\033[15;0HVelkor Demo > ", "\033[11;7H00:00:0"]),
}


def run_qemu(scenario, image):
    machine, serial_index, needles = QEMU[scenario]
    serials = []
    for i in range(serial_index + 1):
        serials += ["-serial", "stdio" if i == serial_index else "null"]
    cmd = ["timeout", "20", "qemu-system-arm", "-M", machine, "-kernel", image, "-display", "none", "-monitor", "none",
           "-nic", "none", "-icount", "shift=0,sleep=off"] + serials
    # A session of its own, so that QEMU goes with timeout when the scenario ends.
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    out = b""
    deadline = time.time() + 20
    try:
        while time.time() < deadline:
            b = proc.stdout.read1(4096)
            if not b:
                break
            out += b
            if all(n.encode() in out for n in needles):
                return
        raise Failure("QEMU %s: missing %r in %r" % (machine, [n for n in needles if n.encode() not in out], out[-400:]))
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("sim", "qemu"):
        print(__doc__)
        return 2
    mode, scenario, image = sys.argv[1:]
    try:
        if mode == "qemu":
            run_qemu(scenario, image)
        elif scenario in SIM_RUNS:
            SIM_RUNS[scenario](image)
        else:
            img = Image(image, SIM_ENV.get(scenario))
            try:
                SIM[scenario](img)
                if img.proc.poll() is not None:
                    raise Failure("the image ended (status %s): %s" % (img.proc.returncode, img.errors()))
            finally:
                img.close()
    except (Failure, AssertionError) as e:
        print("FAIL %s: %s" % (scenario, e))
        return 1
    print("ok %s" % scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
