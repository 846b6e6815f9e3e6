#!/usr/bin/env python3
"""The program of docs/cortex-m3-port.md over the simulated board: its task
prints "tick 1", "tick 2", ... a second apart on the console.

    doc_image_test.py PROGRAM"""
import subprocess
import sys
import time

WANT = [b"tick 1\r\n", b"tick 2\r\n", b"tick 3\r\n"]


def main():
    proc = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    started = time.monotonic()
    try:
        out, _ = proc.communicate(timeout=3.6)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    elapsed = time.monotonic() - started
    print(out.decode(errors="replace"))
    at = [out.find(w) for w in WANT]
    if -1 in at or at != sorted(at):
        print(f"FAIL: expected {WANT} in order on the console after {elapsed:.1f} s")
        return 1
    if b"tick 5" in out:
        print("FAIL: the ticks come faster than 100 a second")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
