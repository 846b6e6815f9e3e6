#!/usr/bin/env python3
"""Availability of a web server image in the simulator, against clients that
try to hold its one server task and against several clients at once. All
traffic stays on 127.0.0.1; every loop is bounded.

    web_availability.py SCENARIO IMAGE [CARD_IMAGE]

slow: three connections that send nothing and one that trickles its header
      (a byte every 1.5 s of simulated time), each opened again as soon as
      the server drops it; meanwhile a normal client gets every page, each
      within a bounded time."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_web import TIMESCALE, Board, Failure, check, run_scenario, wait_ready  # noqa: E402
from web_load import SlowClients, fetch  # noqa: E402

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


SCENARIOS = {"slow": slow_clients}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    b = Board(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    return run_scenario(sys.argv[1], b, SCENARIOS[sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
