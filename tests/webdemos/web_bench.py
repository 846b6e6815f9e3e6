#!/usr/bin/env python3
"""Load benchmark of the web server images in the simulator: for 1, 4 and
16 parallel clients, each fetching a page again and again for a few seconds
over 127.0.0.1, the pages served whole per second and the share of attempts
served. Several images are run one after the other and reported side by
side. Asserts nothing.

    web_bench.py [--seconds S] [--path PATH] IMAGE[=CARD_IMAGE] ..."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_web import Board, wait_ready  # noqa: E402
from web_load import fetch, load  # noqa: E402

CLIENTS = (1, 4, 16)


def complete(reference):
    """A reply counts as served when it begins and ends as the reference
    does (an SSI page's variables may change its middle)."""
    head, tail = reference[:15], reference[-24:]
    return lambda r: r[:15] == head and r[-24:] == tail and len(r) > len(reference) // 2


def bench(image, card, path, seconds):
    b = Board(image, card, {"VELKOR_SIM_TIMESCALE": "1"})
    try:
        wait_ready(b)
        reference = fetch(b.port, path)
        ok = complete(reference)
        rows = []
        for n in CLIENTS:
            pages, attempts, rate, share = load(b.port, path, ok, n, seconds)
            # How soon one client is served again once the load has gone.
            start = time.monotonic()
            while not ok(fetch(b.port, path, timeout=2.0)) and time.monotonic() - start < 20:
                pass
            rows.append((n, rate, share, attempts, time.monotonic() - start))
        return len(reference), rows
    finally:
        b.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seconds", type=float, default=3.0)
    p.add_argument("--path", default="/")
    p.add_argument("images", nargs="+")
    a = p.parse_args()
    results = []
    for spec in a.images:
        image, _, card = spec.partition("=")
        results.append((image, bench(image, card or None, a.path, a.seconds)))
    print("load: GET %s, %.0f s per step, simulator time scale 1" % (a.path, a.seconds))
    print("%-52s %7s %9s %8s %8s %9s" % ("image", "clients", "pages/s", "served", "tries", "recover"))
    for image, (size, rows) in results:
        name = "%s (%d bytes)" % (os.path.relpath(image), size)
        for n, rate, share, attempts, recover in rows:
            print("%-52s %7d %9.1f %7.0f%% %8d %8.2fs" % (name, n, rate, 100 * share, attempts, recover))
            name = ""
    return 0


if __name__ == "__main__":
    sys.exit(main())
