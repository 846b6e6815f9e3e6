#!/usr/bin/env python3
"""A tools/qemu-run command that a page shows, run as it stands there: the
first plain block under the heading that starts with "$ tools/qemu-run"
holds the command and, after it, the run's whole output; the run must print
exactly those lines and end with status 0.

    doc_qemu_run_test.py DOC HEADING SOURCE_DIR BUILD_DIR

build/cortex-m3 in the command stands for BUILD_DIR."""
import re
import shlex
import subprocess
import sys

BOUND = 60  # seconds: the command's own timeout is 30


def shown_run(doc, heading):
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n%s\n" % heading)
    if start < 0:
        sys.exit("FAIL: %s has no section %r" % (doc, heading))
    for block in re.findall(r"\n```\n(.*?)\n```\n", text[start:], re.S):
        if block.startswith("$ tools/qemu-run "):
            command, *output = block.split("\n")
            return shlex.split(command[2:]), output
    sys.exit("FAIL: no tools/qemu-run block under %r" % heading)


def main():
    doc, heading, top, build = sys.argv[1:5]
    command, expected = shown_run(doc, heading)
    command = [a.replace("build/cortex-m3", build, 1) if a.startswith("build/cortex-m3/") else a for a in command]
    r = subprocess.run(command, cwd=top, stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND)
    out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
    print(" ".join(command))
    print(out)
    lines = out.replace("\r\n", "\n").splitlines()
    failures = []
    if r.returncode != 0:
        failures.append("status %d, not 0" % r.returncode)
    if lines != expected:
        failures.append("output %r, not the page's %r" % (lines, expected))
    for f in failures:
        print("FAIL:", f)
    print("PASS" if not failures else "FAIL")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
