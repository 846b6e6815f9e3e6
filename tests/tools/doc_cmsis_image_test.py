#!/usr/bin/env python3
"""The CMSIS-RTOS program of docs/cortex-m3-port.md over the simulated board:
it prints the lines that the page shows under the program, in that order, a
second between the numbers.

    doc_cmsis_image_test.py PROGRAM DOC

The lines are those of the page's plain block after the program's C++ block
("In the host build it prints ..."). Waits for the last one (a loaded machine
only makes it later) and checks that the producer's first and third lines
are not less than two seconds apart, as its delays of 1000 ms on the 5 ms
tick make them."""
import re
import sys

from console_watch import too_fast, watch

HEADING = "\n### A program on the CMSIS-RTOS layer\n"
DEADLINE = 60  # seconds for every line, start-up included


def expected_lines(doc):
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    start = text.find(HEADING)
    if start < 0:
        sys.exit(f"FAIL: {doc} has no section {HEADING.strip()!r}")
    section = text[start:]
    program = section.find("\n```cpp\n")
    after = section.find("\n```\n", program + 1) if program >= 0 else -1  # the program's end
    shown = re.search(r"\n```\n(.*?)\n```\n", section[after + 4:], re.S) if after >= 0 else None
    if not shown:
        sys.exit(f"FAIL: {doc}: no plain block of output after the program's C++ block")
    return [line.encode() + b"\r\n" for line in shown.group(1).split("\n")]


def main():
    want = expected_lines(sys.argv[2])
    out, seen = watch(sys.argv[1], want, DEADLINE, done=lambda seen: want[-1] in seen)
    print(out.decode(errors="replace"))
    lines = [line + b"\r\n" for line in out.split(b"\r\n")[:-1]]
    if lines != want:
        print(f"FAIL: expected exactly these lines within {DEADLINE} s: {want}")
        return 1
    apart, problem = too_fast(seen, b"producer: sends 1\r\n", b"producer: sends 3\r\n", 2)
    if problem:
        print(f"FAIL: {problem}")
        return 1
    print(f"PASS ({len(want)} lines, sends 1 to sends 3: {apart:.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
