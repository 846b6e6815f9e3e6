#!/usr/bin/env python3
"""Drives the network test image in the simulator: its console (pipes), the
control channel, and TCP through the forward 127.0.0.1:PORT -> board port 80.

    net_drive.py SCENARIO IMAGE

Every connection goes to 127.0.0.1 only. Each run takes a free loopback port
for the forward and a fresh control socket; every wait is bounded and a
failure shows what the console and the LCD held at that moment."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from simctl import Control, Failure, free_port  # noqa: E402




class Image:
    def __init__(self, path, env):
        self.dir = tempfile.mkdtemp(prefix="velkor-net-")
        self.sock = os.path.join(self.dir, "control")
        self.port = free_port()
        e = dict(os.environ)
        e.update({"VELKOR_SIM_CONTROL": self.sock, "VELKOR_SIM_TIMESCALE": "4",
                  "VELKOR_SIM_HTTP_PORT": str(self.port)})
        e.update(env)
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=e)
        self.out = b""
        self.err = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._reader, args=(self.proc.stdout, "out"), daemon=True).start()
        threading.Thread(target=self._reader, args=(self.proc.stderr, "err"), daemon=True).start()
        self.control = Control(self.sock, lambda: self.proc.poll() is None)

    def _reader(self, stream, name):
        while True:
            b = stream.read1(65536)
            if not b:
                return
            with self.lock:
                setattr(self, name, getattr(self, name) + b)

    def text(self):
        with self.lock:
            return self.out.decode("latin-1")

    def ctl(self, line):
        return self.control.ask(line)

    def lcd(self):
        return json.loads(self.ctl("lcd text"))

    def show(self):
        try:
            lcd = "\n".join("%d|%s" % (i, l) for i, l in enumerate(self.lcd()))
        except Exception as e:  # the image may be gone
            lcd = "(no LCD: %s)" % e
        with self.lock:
            err = self.err.decode("latin-1")[-800:]
        return "console:\n%s\nLCD:\n%s\nstderr:\n%s" % (self.text()[-1500:], lcd, err)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        try:
            os.unlink(self.sock)
        except OSError:
            pass
        os.rmdir(self.dir)


def wait(img, what, cond, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return
        if img.proc.poll() is not None:
            raise Failure("the image ended (status %s) waiting for %s\n%s" % (img.proc.returncode, what, img.show()))
        time.sleep(0.02)
    raise Failure("timed out waiting for %s\n%s" % (what, img.show()))


def wait_console(img, needle, seconds=30, start=0):
    wait(img, "console %r" % needle, lambda: needle in img.text()[start:], seconds)
    return img.text().index(needle, start)


def wait_lcd(img, row, needle, seconds=30):
    wait(img, "LCD row %d %r" % (row, needle), lambda: img.lcd()[row].startswith(needle), seconds)


def echo(img, payload=b"hello through the forward\n", seconds=30):
    """One TCP connection to the board's port 80 through the loopback forward;
    the board's echo server sends the bytes back."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        # On the static path the address is announced before the stack (and
        # with it the network and its forward) starts: a refusal is retried.
        try:
            s = socket.create_connection(("127.0.0.1", img.port), timeout=10)
        except OSError as e:
            last = e
            time.sleep(0.1)
            continue
        try:
            s.sendall(payload)
            got = b""
            while len(got) < len(payload):
                b = s.recv(4096)
                if not b:
                    break
                got += b
            if got == payload:
                return
            last = got
        except OSError as e:
            last = e
        finally:
            s.close()
        time.sleep(0.2)
    raise Failure("no echo through 127.0.0.1:%d (last %r)\n%s" % (img.port, last, img.show()))


def address_shown(img, label):
    at = wait_console(img, label + "192.168.1.10")
    wait_console(img, "The Ethernet interface is ready", start=at)
    wait_console(img, "NETIF READY", start=at)
    wait_lcd(img, 7, "   My IP Address")
    wait_lcd(img, 8, "   192.168.1.10")
    leds = json.loads(img.ctl("leds"))
    if leds.get("LED1") != 1:
        raise Failure("LED index 0 is not on: %r\n%s" % (leds, img.show()))


# ---------------------------------------------------------------- scenarios

def dhcp_lease(path):
    img = Image(path, {"VELKOR_SIM_DHCP": "1"})
    try:
        wait_console(img, "Waiting for DHCP server\r")
        address_shown(img, "Dynamic IP address : ")
        if "fallback" in img.text():
            raise Failure("fell back with a DHCP server present\n" + img.show())
        echo(img)
    finally:
        img.close()


def dhcp_fallback(path):
    # About six minutes of simulated time before lwIP's client has tried 11 times.
    img = Image(path, {"VELKOR_SIM_DHCP": "0", "VELKOR_SIM_TIMESCALE": "60"})
    try:
        wait_console(img, "Waiting for DHCP server\r")
        # The message blinks: cleared with 23 spaces and shown again.
        wait_console(img, "                       \rWaiting for DHCP server\r")
        # Simulated time runs slower than asked on a loaded host: allow for it.
        wait_console(img, "DHCP timeout, fallback to static address : ", seconds=100)
        address_shown(img, "DHCP timeout, fallback to static address : ")
        status = json.loads(img.ctl("eth status"))
        if status["dhcp"] != 0:
            raise Failure("the DHCP server was on: %r" % status)
        echo(img)
    finally:
        img.close()


def static_address(path):
    img = Image(path, {"VELKOR_TEST_STATIC": "1"})
    try:
        address_shown(img, "Static IP address : ")
        if "Waiting for DHCP" in img.text():
            raise Failure("DHCP ran on the static path\n" + img.show())
        echo(img)
    finally:
        img.close()


def cable(path):
    img = Image(path, {"VELKOR_TEST_STATIC": "1"})
    try:
        wait_console(img, "NETIF READY")
        echo(img)
        mark = len(img.text())
        img.ctl("eth unplug")
        at = wait_console(img, "Network Cable is unplugged\r\n", start=mark)
        wait_lcd(img, 6, "  Network Cable is")
        wait_lcd(img, 7, "     unplugged")
        img.ctl("eth plug")
        at = wait_console(img, "Network Cable now connected\r\n", start=at)
        wait_lcd(img, 7, "   now connected")
        echo(img, b"after the cable came back\n")
        # Link bounce, ending with the cable in: the last message is that of
        # the cable, and changes are still reported afterwards.
        for _ in range(40):
            img.ctl("eth unplug")
            img.ctl("eth plug")
        wait(img, "the last message to be the connected one",
             lambda: img.text().rstrip().endswith("Network Cable now connected"))
        wait_lcd(img, 7, "   now connected")
        if "LINK" in img.text()[mark:]:
            raise Failure("the cable changed lwIP's link state of the interface\n" + img.show())
        echo(img, b"after the bounce\n")
        at = len(img.text())
        img.ctl("eth unplug")
        wait_console(img, "Network Cable is unplugged\r\n", start=at)
        img.ctl("eth plug")
        wait_console(img, "Network Cable now connected\r\n", start=at)
        status = json.loads(img.ctl("eth status"))
        if status["blocked"] != 0:
            raise Failure("frames for outside the virtual network: %r" % status)
    finally:
        img.close()


def no_cable(path):
    img = Image(path, {"VELKOR_SIM_CABLE": "0", "VELKOR_TEST_STATIC": "1"})
    try:
        wait_lcd(img, 6, "   Ethernet Init")
        wait_lcd(img, 7, "      failed")
        time.sleep(0.5)
        if "NETIF READY" in img.text() or "Static IP address" in img.text():
            raise Failure("the network came up without a cable\n" + img.show())
    finally:
        img.close()


SCENARIOS = {f.__name__: f for f in (dhcp_lease, dhcp_fallback, static_address, cable, no_cable)}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        print("usage: net_drive.py {%s} IMAGE" % "|".join(SCENARIOS), file=sys.stderr)
        return 2
    try:
        SCENARIOS[sys.argv[1]](sys.argv[2])
    except Failure as e:
        print("FAIL %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    print("PASS %s" % sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
