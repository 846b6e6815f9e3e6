#!/usr/bin/env python3
"""The program of docs/cortex-m3-port.md over the simulated board: its task
prints "tick 1, stack used 40 bytes", "tick 2, ...", ... a second apart on
the console.

    doc_image_test.py PROGRAM

Waits for "tick 3" (a loaded machine only makes it later) and checks that
the ticks do not come faster than a second apart, and that the stack figure
is the first frame's 40 bytes, as the page says of the host."""
import re
import sys

from console_watch import too_fast, watch

WANT = [b"tick 1, ", b"tick 2, ", b"tick 3, "]
LINE = re.compile(rb"tick (\d+), stack used (-?\d+) bytes\r\n")
FIRST_FRAME = 40  # bytes: all TSKstkChk ever reports on the host
DEADLINE = 60  # seconds for the three lines, start-up included


def main():
    out, seen = watch(sys.argv[1], WANT, DEADLINE)
    print(out.decode(errors="replace"))
    at = [out.find(w) for w in WANT]
    if -1 in at or at != sorted(at):
        print(f"FAIL: expected {WANT} in order on the console within {DEADLINE} s")
        return 1
    lines = LINE.findall(out)
    if len(lines) < 3 or any(int(used) != FIRST_FRAME for _, used in lines):
        print(f"FAIL: expected lines \"tick N, stack used {FIRST_FRAME} bytes\", got {lines}")
        return 1
    apart, problem = too_fast(seen, WANT[0], WANT[2], 2)
    if problem:
        print(f"FAIL: {problem}")
        return 1
    print(f"PASS (tick 1 to tick 3: {apart:.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
