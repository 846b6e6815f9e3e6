#!/usr/bin/env python3
"""Runs ending_image many times one way of ending and checks every run: the
exit status, every console line in order, and the stop's message on stderr.

    ending.py IMAGE MODE [RUNS]

A run that does not end within its bound counts as failed (a stop must never
hang)."""
import subprocess
import sys

LINES = [f"line {i:03d} of the output before the program ends" for i in range(1, 201)]

# mode: (status, what stderr must hold; None: no kernel message at all)
CASES = {
    "exit": (7, None),
    "halt": (86, "Velkor: system halted"),
    "isrhalt": (86, "Velkor: system halted"),
    "check": (87, "Velkor: kernel invariant broken: a ready list's Tail"),
}


def check(image, mode):
    status, message = CASES[mode]
    try:
        r = subprocess.run([image, mode], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return "did not end within 30 s"
    out = r.stdout.decode(errors="replace").split("\r\n")
    err = r.stderr.decode(errors="replace")
    problems = []
    if r.returncode != status:
        problems.append(f"status {r.returncode}, expected {status}")
    if out != LINES + [""]:
        got = [l for l in out if l]
        missing = len([l for l in LINES if l not in got])
        problems.append(f"{missing} of {len(LINES)} lines missing; last line {got[-1] if got else None!r}")
    if message is None and "Velkor:" in err:
        problems.append(f"unexpected stderr {err!r}")
    if message is not None and message not in err:
        problems.append(f"stderr {err!r} lacks {message!r}")
    return "; ".join(problems)


def main():
    image, mode = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    failed = 0
    for i in range(runs):
        problem = check(image, mode)
        if problem:
            failed += 1
            print(f"run {i + 1}: {problem}")
    print(f"{mode}: {failed} of {runs} runs failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
