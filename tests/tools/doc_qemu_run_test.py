#!/usr/bin/env python3
"""A tools/qemu-run command that a page shows, run as it stands there: the
first plain block under the heading that starts with "$ tools/qemu-run"
holds the command and, after it, the run's whole output; the run must print
exactly those lines and end with status 0. Then the image halts: gdb stops
it in main and jumps to OShalt, and the run must end with 86 and the halt's
line, as a port built with HALT_REPORTS 86 makes it.

    doc_qemu_run_test.py DOC HEADING SOURCE_DIR BUILD_DIR

build/cortex-m3 in the command stands for BUILD_DIR."""
import re
import shlex
import subprocess
import sys

from qemu_gdb_test import free_port, stop_qemu

from verdict import verdict

BOUND = 60  # seconds: the command's own timeout is 30
HALT_LINE = "Velkor: system halted: OShalt() called"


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


def halt_run(top, command):
    """The shown run under --gdb, without its --expect, halted from main: its
    status and output."""
    port = str(free_port())
    at = command.index("--expect") if "--expect" in command else len(command)
    run = command[:1] + ["--gdb", port, "--timeout", str(BOUND // 2)] + command[1:at] + command[at + 2:]
    qemu = subprocess.Popen(run, cwd=top, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        subprocess.run(["gdb-multiarch", "-q", "-batch", command[-1], "-ex", "target remote 127.0.0.1:" + port,
                        "-ex", "break main", "-ex", "continue", "-ex", "jump OShalt"],
                       cwd=top, stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND)
        out, _ = qemu.communicate(timeout=BOUND)
    finally:
        if qemu.poll() is None:
            stop_qemu(qemu)
    return qemu.returncode, out.decode(errors="replace")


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
    status, out = halt_run(top, command)
    print(out)
    if status != 86 or HALT_LINE not in out.splitlines():
        failures.append("halted from main: status %s, not 86 with the line %r" % (status, HALT_LINE))
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
