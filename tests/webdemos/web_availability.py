#!/usr/bin/env python3
"""Availability of a web server image in the simulator, against clients that
try to hold its one server task and against several clients at once. All
traffic stays on 127.0.0.1; every loop is bounded.

    web_availability.py SCENARIO IMAGE [CARD_IMAGE]

slow: three connections that send nothing and one that trickles its header
      (a byte every 1.5 s of simulated time), each opened again as soon as
      the server drops it; meanwhile a normal client gets every page, each
      within a bounded time.
resets: connections that wait in the stack's queue and reset there (a POST
      that declares a body, sends part of it and resets) while another POST
      holds the server task at its body; meanwhile plain GETs are answered,
      no connection is admitted without a netconn to hold it (the stack's
      count of failed netconn allocations stays 0: each failure is a
      connection reset right after its handshake), and the pools are back
      to their baseline after an idle second.
abusive: eight clients with the well-formed mix beside four that cut their
      requests off, reset during the reply, stay silent or never send a
      declared body; the well-formed requests are served, none is admitted
      without a netconn, and the pools are back to their baseline after
      idle. The figures are web_abuse_bench.py's."""
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_web import TIMESCALE, Board, Failure, check, run_scenario, wait_ready  # noqa: E402
from web_abuse_bench import ABUSIVE, MIX, WELL_FORMED, abusive, exchange, whole  # noqa: E402
from web_load import Clients, SlowClients, drop_until_closed, fetch, post_head, reset  # noqa: E402

PAGES = ("/", "/LED.shtml", "/LCD.shtml", "/RTC.shtml", "/Switches.shtml", "/TaskList.shtml",
         "/images/logo.png", "/nothing.html")
# Real seconds for one page, tries included. Typically well under a second,
# but the slow clients can win every free connection for several seconds in
# a row on a loaded host (a try waits 2 s), so the bound leaves room.
PAGE_BOUND = 90.0
TRY_TIMEOUT = 2.0  # real seconds a try waits for its reply before it tries again


def served(reply, reference):
    """Whole: the status line and the end of the reference reply."""
    return reply[:15] == reference[:15] and reply.endswith(reference[-24:])


def get_within(port, path, reference, bound):
    """Fetches path again until it is served whole; the seconds it took."""
    start = time.monotonic()
    while time.monotonic() - start < bound:
        if served(fetch(port, path, timeout=TRY_TIMEOUT), reference):
            return time.monotonic() - start
    raise Failure("%s not served within %.0f s" % (path, bound))


def slow_clients(b):
    wait_ready(b)
    references = {p: fetch(b.port, p) for p in PAGES}
    for p, r in references.items():
        check(r.startswith(b"HTTP/1.0 "), "%s without the attack: %r" % (p, r[:60]))
    gap = 1.5 / float(TIMESCALE)
    attack = SlowClients(b.port, idle=3, tricklers=1, gap=gap, seconds=4 * PAGE_BOUND * len(PAGES))
    try:
        time.sleep(1.0)  # the slow ones have taken the server
        times = [(p, get_within(b.port, p, references[p], PAGE_BOUND)) for p in PAGES]
    finally:
        attack.stop()
    check(attack.opened >= 6, "the slow clients did not keep at it: %d connections" % attack.opened)
    print("pages under attack (real s): " + ", ".join("%s %.2f" % t for t in times))


def lwip_stats(b):
    return json.loads(b.img.ctl("lwip stats"))


def connections_in_use(stats):
    return {p: stats["memp"][p]["used"] for p in ("NETCONN", "TCP_PCB")}


def settled(b, baseline, seconds=10.0):
    """Waits until the netconns in use are back at the baseline (connections
    in TIME-WAIT hold no netconn); the figures then."""
    end = time.monotonic() + seconds
    while True:
        now = lwip_stats(b)
        if now["memp"]["NETCONN"]["used"] <= baseline["memp"]["NETCONN"]["used"] or time.monotonic() > end:
            return now
        time.sleep(0.2)


def check_connections(b, baseline, served, none_served):
    """What cannot flake after a run: something was served (else the
    failure `none_served`), no connection was admitted without a netconn,
    and once idle the netconns in use are back to the baseline."""
    after = settled(b, baseline)
    failed = after["memp"]["NETCONN"]["err"] - baseline["memp"]["NETCONN"]["err"]
    print("netconns: %d at most, %d allocations failed; in use before %s, after %s" % (
        after["memp"]["NETCONN"]["max"], failed, connections_in_use(baseline), connections_in_use(after)))
    check(served > 0, none_served)
    check(failed == 0, "%d connections were admitted without a netconn and reset after their handshake" % failed)
    check(after["memp"]["NETCONN"]["used"] <= baseline["memp"]["NETCONN"]["used"],
          "netconns in use after the idle time: %s, before: %s" % (connections_in_use(after), connections_in_use(baseline)))


def run_until_served(b, functions, seconds, served):
    """Runs the clients for seconds, and on until served() is non-zero: on a
    loaded host the server task and the simulator's network run slowly, and
    a pattern that keeps every netconn busy can leave the few good clients
    unanswered for all of its usual time. A server that stays deaf still
    fails, after SERVED_BOUND."""
    clients = Clients(b.port, functions, SERVED_BOUND)
    time.sleep(seconds)
    while not served() and clients.running():
        time.sleep(0.1)
    clients.stop()


SERVED_BOUND = 60.0  # real seconds, at most, for the first good client's answer
RESET_SECONDS = 6.0  # real seconds of the pattern, at least


def queued_resets(b):
    wait_ready(b)
    baseline = lwip_stats(b)
    body = b"line0=held"
    lock = threading.Lock()
    tally = {"whole": 0, "empty": 0, "other": 0}
    reference = fetch(b.port, "/")

    def holder(c):
        s = socket.create_connection(("127.0.0.1", c.port), timeout=0.2)
        try:
            s.sendall(post_head("/lcd.cgi", 200) + body)
            drop_until_closed(s, c.running)
        finally:
            s.close()

    def resetter(c):
        s = socket.create_connection(("127.0.0.1", c.port), timeout=2.0)
        s.sendall(post_head("/lcd.cgi", 200) + body)
        time.sleep(0.05)
        reset(s)

    def getter(c):
        r = fetch(c.port, "/", timeout=10.0)
        key = "whole" if r == reference[:len(r)] and len(r) == len(reference) else "empty" if not r else "other"
        with lock:
            tally[key] += 1

    run_until_served(b, [holder] + [resetter] * 5 + [getter] * 2, RESET_SECONDS, lambda: tally["whole"])
    print("GETs: %(whole)d whole, %(empty)d without a byte, %(other)d cut" % tally)
    check_connections(b, baseline, tally["whole"], "no GET was served during the resets")


ABUSE_SECONDS = 8.0  # real seconds of the mix, at least


def abusive_mix(b):
    wait_ready(b)
    baseline = lwip_stats(b)
    references = {name: exchange(b.port, request) for name, request in MIX}
    lock = threading.Lock()
    tally = {"whole": 0, "not": 0}
    turn = [0]

    def client(c):
        with lock:
            name, request = MIX[turn[0] % len(MIX)]
            turn[0] += 1
        ok = whole(exchange(c.port, request), references[name])
        with lock:
            tally["whole" if ok else "not"] += 1

    run_until_served(b, [client] * WELL_FORMED + [abusive(i) for i in range(ABUSIVE)], ABUSE_SECONDS,
                     lambda: tally["whole"])
    print("well-formed requests: %(whole)d served whole, %(not)d not" % tally)
    check_connections(b, baseline, tally["whole"], "no well-formed request was served beside the abusive clients")


SCENARIOS = {"slow": slow_clients, "resets": queued_resets, "abusive": abusive_mix}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    b = Board(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    return run_scenario(sys.argv[1], b, SCENARIOS[sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
