#!/usr/bin/env python3
"""The simulator reports what a user must see and refuses bad input: an SD
web server without a card says why on stderr (its LCD's rows), every bad
option ends the image at once
with status 2 and a message naming the bad value, a VELKOR_SIM_ name that
is no option likewise with the closest option, and an option that no model
of the image reads is named in one warning line; a control command with a
number out of range answers an error; a card image that cannot be used is
refused, at start as at "sdcard insert", and the card that was in stays in.

    sim_input_test.py SD_SHELL WEB_SD_IMAGE

Every run is bounded by a time-out: a hang fails its row."""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from simctl import Control  # noqa: E402

TIMEOUT = 15
LONG_NAME = "/tmp/" + "s" * 120 + ".sock"


class Work:
    """A scratch directory with the card images the rows name."""

    def __init__(self, card):
        self.dir = tempfile.mkdtemp(prefix="velkor-siminput-")
        self.card = self.copy(card, "card.img")
        self.readonly = self.copy(card, "readonly.img")
        os.chmod(self.readonly, 0o444)
        self.odd = os.path.join(self.dir, "odd.img")
        with open(self.odd, "wb") as f:
            f.write(b"\0" * 1000)

    def copy(self, src, name):
        dst = os.path.join(self.dir, name)
        shutil.copyfile(src, dst)
        return dst

    def sub(self, value):
        return value.replace("{dir}", self.dir).replace("{card}", self.card).replace(
            "{readonly}", self.readonly).replace("{odd}", self.odd)


def busy_port():
    """A listening socket on 127.0.0.1 and its port: the forward cannot use it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s, s.getsockname()[1]


def connect(sock, proc):
    """The image's control channel, once it answers."""
    c = Control(sock, lambda: proc.poll() is None)
    c.ask("ping")
    return c


def ask(c, line):
    """The whole answer line, "ok ..." or "err ..."."""
    c.conn.write(line + "\n")
    c.conn.flush()
    return c.conn.readline().strip()


def run(image, env):
    e = dict(os.environ)
    for k in list(e):
        if k.startswith("VELKOR_SIM_"):
            del e[k]
    e.update(env)
    try:
        r = subprocess.run([image], stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT, env=e)
        return r.returncode, r.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as t:
        return "time-out", (t.stderr or b"").decode("latin-1")


def main():
    shell, web = sys.argv[1], sys.argv[2]
    work = Work(os.path.join(os.path.dirname(shell), "sd_shell_card.img"))
    held, port = busy_port()
    failures = []

    # (image, environment, status, a word of the message)
    rows = [
        (web, {"VELKOR_SIM_CONSOLE": "bogus"}, 2, "VELKOR_SIM_CONSOLE=bogus"),
        (web, {"VELKOR_SIM_CONSOLE": "usart3"}, 2, "USART3"),
        (web, {"VELKOR_SIM_HTTP_PORT": "abc"}, 2, "VELKOR_SIM_HTTP_PORT=abc"),
        (web, {"VELKOR_SIM_HTTP_PORT": "70000"}, 2, "65535"),
        (web, {"VELKOR_SIM_HTTP_PORT": "-1"}, 2, "VELKOR_SIM_HTTP_PORT=-1"),
        # The forward is made when the board starts its MAC, after the card is mounted.
        (web, {"VELKOR_SIM_HTTP_PORT": str(port), "VELKOR_SIM_SD": "{card}"}, 2, "in use"),
        (web, {"VELKOR_SIM_DHCP": "maybe"}, 2, "VELKOR_SIM_DHCP=maybe"),
        (web, {"VELKOR_SIM_CABLE": "unplugged"}, 2, "VELKOR_SIM_CABLE=unplugged"),
        (web, {"VELKOR_SIM_IOE_FAIL": "yes"}, 2, "VELKOR_SIM_IOE_FAIL=yes"),
        (web, {"VELKOR_SIM_CONTROL": "/nonexistent-dir/c.sock"}, 2, "/nonexistent-dir"),
        (web, {"VELKOR_SIM_CONTROL": LONG_NAME}, 2, "at most 107 bytes"),
        (web, {"VELKOR_SIM_CONTROL": "{readonly}/c.sock"}, 2, "no directory"),
        (web, {"VELKOR_SIM_TIMESCALE": " 5"}, 2, "VELKOR_SIM_TIMESCALE= 5"),
        (web, {"VELKOR_SIM_TIMESCALE": "5 "}, 2, "from 1 to 100"),
        (web, {"VELKOR_SIM_TICKS": "1e3"}, 2, "VELKOR_SIM_TICKS=1e3"),
        (shell, {"VELKOR_SIM_RTC": "garbage"}, 2, "VELKOR_SIM_RTC=garbage"),
        (shell, {"VELKOR_SIM_RTC": "2014-06-15 13:45:00x"}, 2, "YYYY-MM-DD HH:MM:SS"),
        (shell, {"VELKOR_SIM_RTC": "2014-06-15 24:00:00"}, 2, "VELKOR_SIM_RTC"),
        (shell, {"VELKOR_SIM_SD_FAIL": "bogus"}, 2, "VELKOR_SIM_SD_FAIL=bogus"),
        (shell, {"VELKOR_SIM_SD_FAIL": "read,"}, 2, "read or write"),
        (shell, {"VELKOR_SIM_SD_LATE": "later"}, 2, "VELKOR_SIM_SD_LATE=later"),
        (shell, {"VELKOR_SIM_SEMIHOST_INPUT": "bogus"}, 2, "stdin or control"),
        (shell, {"VELKOR_SIM_SD": "{dir}/missing.img"}, 2, "No such file"),
        (shell, {"VELKOR_SIM_SD": "{readonly}"}, 2, "read-only"),
        (shell, {"VELKOR_SIM_SD": "{odd}"}, 2, "1000 bytes"),
        (shell, {"VELKOR_SIM_SD": "{dir}"}, 2, "Is a directory"),
        (shell, {"VELKOR_SIM_SD": "/dev/null"}, 2, "not a file"),
        (shell, {"VELKOR_SIM_SD": "{odd}", "VELKOR_SIM_SD_LATE": "1"}, 2, "512-byte blocks"),
        (web, {"VELKOR_SIM_TIMESCAL": "2"}, 2,
         "sim: VELKOR_SIM_TIMESCAL=2: no such option (did you mean VELKOR_SIM_TIMESCALE?)\n"),
        (web, {"VELKOR_SIM_http_port": "8081"}, 2, "VELKOR_SIM_http_port=8081: no such option (did you mean "
         "VELKOR_SIM_HTTP_PORT?)"),
        (shell, {"VELKOR_SIM_SDLATE": "1"}, 2, "(did you mean VELKOR_SIM_SD_LATE?)"),
        (shell, {"VELKOR_SIM_SD_FAILS": "read"}, 2, "(did you mean VELKOR_SIM_SD_FAIL?)"),
        (shell, {"VELKOR_SIM_": ""}, 2, "sim: VELKOR_SIM_=: no such option (did you mean VELKOR_SIM_SD?)"),
        # A good value does not let a mistyped name through.
        (shell, {"VELKOR_SIM_TIMESCALE": "2", "VELKOR_SIM_RTCC": "2014-06-15 13:45:00"}, 2,
         "VELKOR_SIM_RTCC=2014-06-15 13:45:00: no such option (did you mean VELKOR_SIM_RTC?)"),
    ]
    for image, env, status, word in rows:
        env = {k: work.sub(v) for k, v in env.items()}
        got, err = run(image, env)
        if got != status or word not in err:
            failures.append("%s %r: status %s, stderr %r; expected %s and %r"
                            % (os.path.basename(image), env, got, err[-400:], status, word))
        if "Traceback" in err or "AddressSanitizer" in err:
            failures.append("%s %r: %s" % (os.path.basename(image), env, err[-400:]))
    held.close()

    # Good values still run: the rows above fail for their value alone. An
    # option that no model of the image reads is named in one line, before
    # anything else; the others are read without a word.
    ignored = "sim: ignored, no model of this image reads it: "
    for image, env, warning in [
            (web, {"VELKOR_SIM_CONSOLE": "USART1", "VELKOR_SIM_IOE_FAIL": "on", "VELKOR_SIM_DHCP": "0",
                   "VELKOR_SIM_HTTP_PORT": "0", "VELKOR_SIM_CABLE": "off", "VELKOR_SIM_TIMESCALE": "5"}, None),
            (shell, {"VELKOR_SIM_RTC": "2014-06-15 13:45:00", "VELKOR_SIM_SD_FAIL": "write,read",
                     "VELKOR_SIM_SD": "{card}", "VELKOR_SIM_SD_LATE": "on",
                     "VELKOR_SIM_SEMIHOST_INPUT": "control"}, None),
            (web, {"VELKOR_SIM_SEMIHOST_INPUT": "control", "VELKOR_SIM_HTTP_PORT": "0"},
             ignored + "VELKOR_SIM_SEMIHOST_INPUT=control\n")]:
        env = {k: work.sub(v) for k, v in env.items()}
        env["VELKOR_SIM_CONTROL"] = os.path.join(work.dir, "good.sock")
        p = subprocess.Popen([image], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=dict(os.environ, **env))
        try:
            c = connect(env["VELKOR_SIM_CONTROL"], p)
            reply = ask(c, "time")
            if not reply.startswith("ok"):
                failures.append("%r: time answered %r" % (env, reply))
            ask(c, "quit")
            if p.wait(timeout=TIMEOUT) != 0:
                failures.append("%r: quit ended with %s" % (env, p.returncode))
            err = p.stderr.read().decode("latin-1")
            said = [l + "\n" for l in err.splitlines() if l.startswith(ignored)]
            if said != ([warning] if warning else []) or (warning and not err.startswith(warning)):
                failures.append("%r: stderr %r; expected the warning %r alone" % (env, err[-400:], warning))
        except Exception as e:  # the image ended or did not answer
            p.kill()
            failures.append("%r: %s; stderr %r" % (env, e, p.stderr.read()[-400:]))

    control_rows(web, shell, work, failures)
    display_rows(web, failures)
    shutil.rmtree(work.dir, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


def control_rows(web, shell, work, failures):
    """Numbers out of range answer an error; a card image that cannot be used
    is refused by "sdcard insert" and the card that was in stays in."""
    sock = os.path.join(work.dir, "control.sock")
    env = dict(os.environ, VELKOR_SIM_CONTROL=sock, VELKOR_SIM_SD=work.card, VELKOR_SIM_HTTP_PORT="0")
    # (command, answer starts with, a word of the answer)
    web_rows = [
        ("lcd pixel 319 239", "ok", '"'),
        ("lcd pixel 999 0", "err", "320x240"),
        ("lcd pixel 0 240", "err", "320x240"),
        ("lcd pixel -1 0", "err", "-1"),
        ("lcd pixel 1x 0", "err", "1x"),
        ("lcd line 9", "ok", '"'),
        ("lcd line 10", "err", "0 to 9"),
        ("trimmer 4096", "err", "usage"),
        ("trimmer 4095", "ok", ""),
        ("sdcard busy -1", "err", "usage"),
        ("sdcard busy 99999999999999999999", "err", "usage"),
        ("rtc set 2014-06-15 13:45:00 8", "err", "usage"),
        ("rtc set 2014-06-15 13:45:00 7", "ok", ""),
        ("rtc set 2014-06-15 13:45:00junk", "err", "usage"),
    ]
    p = subprocess.Popen([web], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=env)
    try:
        c = connect(sock, p)
        for cmd, start, word in web_rows:
            reply = ask(c, cmd)
            if not reply.startswith(start) or word not in reply:
                failures.append("%r answered %r; expected %s with %r" % (cmd, reply, start, word))
    finally:
        p.kill()
        p.wait()

    # The shell with its card mounted: a refused insert leaves it in and usable.
    p = subprocess.Popen([shell], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        c = connect(sock, p)
        p.stdin.write(b"mnt 0\nmkdir kept\n")
        p.stdin.flush()
        for path, word in [(os.path.join(work.dir, "missing.img"), "No such file"), (work.readonly, "read-only"),
                           (work.odd, "512-byte blocks")]:
            reply = ask(c, 'sdcard insert "%s"' % path)
            if not (reply.startswith("err") and word in reply and path in reply):
                failures.append("sdcard insert %s answered %r; expected an error with %r" % (path, reply, word))
            state = ask(c, "sdcard")
            if '"present":true' not in state or '"image":"%s"' % work.card not in state:
                failures.append("after sdcard insert %s the card is %r" % (path, state))
        out, _ = p.communicate(b"ls\n", timeout=TIMEOUT)
        if b" kept\n" not in out.split(b"mkdir kept", 1)[-1]:
            failures.append("the kept card no longer lists: %r" % out[-400:])
    finally:
        p.kill()
        p.wait()


def display_rows(web, failures):
    """Without a card the SD web server stops at its mount; the reason is on
    its LCD, and so on stderr."""
    p = subprocess.Popen([web], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         env=dict(os.environ, VELKOR_SIM_HTTP_PORT="0"))
    err = b""
    deadline = time.time() + TIMEOUT
    try:
        while b"[lcd 6]   on the micro SD\n" not in err and time.time() < deadline:
            if select.select([p.stderr], [], [], 0.1)[0]:
                piece = os.read(p.stderr.fileno(), 4096)
                if not piece:
                    break
                err += piece
    finally:
        p.kill()
        p.wait()
    lines = err.split(b"\n")
    if b"[lcd 5] Cannot mount volume" not in lines or b"[lcd 6]   on the micro SD" not in lines:
        failures.append("no card: stderr %r lacks the LCD's message" % err[-400:])


if __name__ == "__main__":
    sys.exit(main())
