#!/usr/bin/env python3
"""tools/kernel-state on a program whose tasks wait on one object of every
kind: each task's line names what it waits on, by kind and name, or by kind
and address where the object has no name.

    kernel_state_test.py KERNEL_STATE FIXTURE"""
import re
import subprocess
import sys

from verdict import verdict

ADDRESS = r"0x[0-9a-f]+"
EXPECTED = [
    r'door: level 1, waits on semaphore "door" \(count 0\)',
    r"anon: level 1, waits on an unnamed semaphore at %s \(count 0\)" % ADDRESS,
    r"holder: level 1, parked \(asleep for ever, suspended or ended\)",
    r'locker: level 2, waits on mutex "lock" \(count -?\d+, held by holder\)',
    r"reader: level 1, waits on an unnamed mailbox at %s" % ADDRESS,
    r'writer: level 1, waits on mailbox "mail"',
    r"napper: level 1, sleeps, time-out due 100000",
    r"events: level 1, waits for events 0x5",
    r"reporter: level 3, parked \(asleep for ever, suspended or ended\)",
    r"A&E: level \d, parked \(asleep for ever, suspended or ended\)",
    r"Idle: level \d, ready",
]


def main():
    tool, fixture = sys.argv[1:3]
    proc = subprocess.Popen([fixture], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    try:
        first = proc.stdout.readline()  # a whole line: every task waits by then
        if first != b"ready\n":
            print("FAIL: the fixture printed %r, not its ready line" % first)
            return 1
        r = subprocess.run([tool, str(proc.pid)], capture_output=True, text=True, timeout=60)
    finally:
        proc.kill()
        proc.wait()
    print(r.stdout + r.stderr)
    lines = r.stdout.splitlines()
    failures = [] if r.returncode == 0 and lines and lines[0].startswith("engine: ") else ["no engine line"]
    tasks = lines[1:]
    for pattern in EXPECTED:
        if not any(re.fullmatch(pattern, line) for line in tasks):
            failures.append("no line like %r" % pattern)
    if len(tasks) != len(EXPECTED):
        failures.append("%d task lines, not %d" % (len(tasks), len(EXPECTED)))
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
