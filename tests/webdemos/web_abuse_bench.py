#!/usr/bin/env python3
"""Availability benchmark of the web server images in the simulator: twelve
clients fetching the home page (the plain-GET figure), then eight clients
with the well-formed mix (every page, the SSI pages, the LED CGI, the LCD
and RTC forms, keep-alive and pipelined requests) beside four abusive ones
(a request cut off with FIN or with RST, a reset during the reply, a silent
connection, a POST whose declared body never comes). Reports, per image, the
share of well-formed requests served whole and within 2 s, their latency,
the goodput against the plain-GET figure, and lwIP's own statistics at peak
and after an idle time. All traffic stays on 127.0.0.1; every loop is
bounded. Asserts nothing.

    web_abuse_bench.py [--seconds S] IMAGE[=CARD_IMAGE] ..."""
import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_web import Board, wait_ready  # noqa: E402
import web_load  # noqa: E402
from web_load import Clients, post_head, reset  # noqa: E402

WELL_FORMED = 8
ABUSIVE = 4
PLAIN_CLIENTS = WELL_FORMED + ABUSIVE
CLIENT_TIMEOUT = 15.0  # real seconds a well-formed client waits, as a browser might
WITHIN = 2.0           # real seconds: served in time
IDLE = 3.0             # real seconds before the figures after idle

LCD_FORM = b"line0=bench&line1=load"
RTC_FORM = b"yr=2014&mth=12&day=14&hrs=13&min=5&sec=9"


def get(path, extra=""):
    return ("GET %s HTTP/1.1\r\nHost: board\r\n%s\r\n" % (path, extra)).encode()


def post(path, form):
    return post_head(path, len(form)) + form


# The well-formed mix: (name, request bytes). The server answers one request
# per connection, so a keep-alive or pipelined client gets its first reply.
MIX = [("/", get("/")), ("/LED.shtml", get("/LED.shtml")), ("/LCD.shtml", get("/LCD.shtml")),
       ("/RTC.shtml", get("/RTC.shtml")), ("/Switches.shtml", get("/Switches.shtml")),
       ("/TaskList.shtml", get("/TaskList.shtml")), ("/images/logo.png", get("/images/logo.png")),
       ("/nothing.html", get("/nothing.html")), ("led cgi", get("/leds.cgi?led=2&led=4")),
       ("lcd form", post("/lcd.cgi", LCD_FORM)), ("rtc form", post("/rtc.cgi", RTC_FORM)),
       ("keep-alive", get("/", "Connection: keep-alive\r\n")),
       ("pipelined", get("/LED.shtml") + get("/images/logo.png"))]


def exchange(port, request):
    """web_load.exchange with a well-formed client's patience."""
    return web_load.exchange(port, request, CLIENT_TIMEOUT)


def whole(reply, reference):
    """Served whole: the reference's status line and its end (SSI pages
    change in the middle)."""
    return len(reference) > 0 and reply[:15] == reference[:15] and reply.endswith(reference[-24:])


# ---- the abusive clients: each function is one connection ----

def cut_with_fin(c):
    s = socket.create_connection(("127.0.0.1", c.port), timeout=2.0)
    s.sendall(b"GET /LED.shtml HTTP/1.1\r\nHo")
    s.shutdown(socket.SHUT_WR)
    while c.running() and s.recv(4096):
        pass
    s.close()


def cut_with_rst(c):
    s = socket.create_connection(("127.0.0.1", c.port), timeout=2.0)
    s.sendall(b"POST /lcd.cgi HTTP/1.1\r\nContent-Le")
    time.sleep(0.02)
    reset(s)


def reset_during_reply(c):
    s = socket.create_connection(("127.0.0.1", c.port), timeout=2.0)
    s.sendall(get("/images/logo.png"))
    s.recv(100)
    reset(s)


def held_open(c, first=b""):
    """Sends `first`, then keeps the connection for up to 5 s, until the
    server closes it."""
    s = socket.create_connection(("127.0.0.1", c.port), timeout=0.2)
    s.sendall(first)
    end = time.monotonic() + 5.0
    while c.running() and time.monotonic() < end:
        try:
            if not s.recv(4096):
                break
        except socket.timeout:
            continue
    s.close()


def silent(c):
    held_open(c)


def body_never_sent(c):
    held_open(c, post_head("/lcd.cgi", 200) + b"line0=wa")


ABUSES = [cut_with_fin, cut_with_rst, reset_during_reply, silent, body_never_sent]


def abusive(first):
    """A client that takes the abuses in turn, starting at first."""
    turn = [first]

    def one(c):
        f = ABUSES[turn[0] % len(ABUSES)]
        turn[0] += 1
        f(c)
    return one


def lwip_stats(b):
    return json.loads(b.img.ctl("lwip stats"))


def plain_gets(b, reference, seconds):
    count = [0]
    lock = threading.Lock()

    def client(c):
        ok = whole(exchange(c.port, get("/")), reference)
        if c.running():
            with lock:
                count[0] += ok
    Clients(b.port, [client] * PLAIN_CLIENTS, seconds).stop_after()
    return count[0] / seconds


def mixed(b, references, seconds):
    """Every well-formed request started within the time, with whether it
    was served whole, how long it took and whether it ended within the time;
    one still waiting at the end is waited for (CLIENT_TIMEOUT at most)."""
    results = []  # (served whole, seconds, ended within the time)
    lock = threading.Lock()
    turn = [0]

    def client(c):
        with lock:
            name, request = MIX[turn[0] % len(MIX)]
            turn[0] += 1
        start = time.monotonic()
        ok = whole(exchange(c.port, request), references[name])
        end = time.monotonic()
        with lock:
            results.append((ok, end - start, end <= c.end))
    functions = [client] * WELL_FORMED + [abusive(i) for i in range(ABUSIVE)]
    Clients(b.port, functions, seconds).stop_after()
    return results


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def bench(image, card, seconds):
    b = Board(image, card, {"VELKOR_SIM_TIMESCALE": "1"})
    try:
        wait_ready(b)
        references = {name: exchange(b.port, request) for name, request in MIX}
        plain = plain_gets(b, references["/"], seconds)
        results = mixed(b, references, 2 * seconds)
        peak = lwip_stats(b)
        time.sleep(IDLE)
        idle = lwip_stats(b)
    finally:
        b.close()
    served = [t for ok, t, _ in results if ok]
    n = len(results)
    return {
        "plain": plain,
        "requests": n,
        "served": len(served) / n if n else 0.0,
        "within": sum(1 for t in served if t <= WITHIN) / n if n else 0.0,
        "goodput": sum(1 for ok, _, inside in results if ok and inside) / (2 * seconds),
        "p50": percentile([t for _, t, _ in results], 0.5),
        "p99": percentile([t for _, t, _ in results], 0.99),
        "peak": peak,
        "idle": idle,
    }


def pools_line(stats, key):
    memp = stats["memp"]
    names = ("NETCONN", "TCP_PCB", "TCP_SEG", "PBUF_POOL", "NETBUF", "TCPIP_MSG_INPKT")
    parts = ["%s %d/%d" % (p, memp[p][key], memp[p]["avail"]) for p in names]
    parts.append("heap %d/%d" % (stats["heap"][key], stats["heap"]["avail"]))
    return ", ".join(parts)


def failures_line(stats):
    failed = {p: v["err"] for p, v in stats["memp"].items() if v["err"]}
    if stats["heap"]["err"]:
        failed["heap"] = stats["heap"]["err"]
    return ", ".join("%s %d" % kv for kv in sorted(failed.items())) or "none"


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seconds", type=float, default=5.0, help="real seconds of the plain GETs; the mix runs twice as long")
    p.add_argument("images", nargs="+")
    a = p.parse_args()
    results = []
    for spec in a.images:
        image, _, card = spec.partition("=")
        results.append((os.path.basename(image), bench(image, card or None, a.seconds)))
    print("abuse: %d well-formed and %d abusive clients, the mix %.0f s after %.0f s of %d plain GETs, "
          "time scale 1" % (WELL_FORMED, ABUSIVE, 2 * a.seconds, a.seconds, PLAIN_CLIENTS))
    print("%-28s %9s %9s %8s %7s %8s %9s %7s %7s" % ("image", "plain/s", "mix/s", "share", "tries", "served",
                                                     "in %.0f s" % WITHIN, "p50", "p99"))
    for name, r in results:
        print("%-28s %9.1f %9.1f %7.0f%% %7d %7.0f%% %8.0f%% %6.2fs %6.2fs" % (
            name, r["plain"], r["goodput"], 100 * r["goodput"] / r["plain"] if r["plain"] else 0.0,
            r["requests"], 100 * r["served"], 100 * r["within"], r["p50"], r["p99"]))
    print("lwIP (used or peak / pool size):")
    for name, r in results:
        print("  %s peak:       %s" % (name, pools_line(r["peak"], "max")))
        print("  %s after idle: %s" % (name, pools_line(r["idle"], "used")))
        print("  %s failed allocations: %s" % (name, failures_line(r["idle"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
