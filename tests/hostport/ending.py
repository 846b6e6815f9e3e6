#!/usr/bin/env python3
"""Runs ending_image many times one way of ending and checks every run: the
exit status, every console line in order, and the stop's message on stderr
after them.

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
        # One stream for both, as on a terminal: the stop's line must come
        # after every console line.
        r = subprocess.run([image, mode], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=30)
    except subprocess.TimeoutExpired:
        return "did not end within 30 s"
    text = r.stdout.decode(errors="replace")
    at = text.find(message) if message is not None else -1
    out = (text[:at] if at >= 0 else text).split("\r\n")
    problems = []
    if r.returncode != status:
        problems.append(f"status {r.returncode}, expected {status}")
    if out != LINES + [""]:
        got = [l for l in out if l]
        missing = len([l for l in LINES if l not in got])
        problems.append(f"{missing} of {len(LINES)} lines missing before the stop's line; last line "
                        f"{got[-1] if got else None!r}")
    if message is None and "Velkor:" in text:
        problems.append(f"unexpected kernel message in {text[-200:]!r}")
    if message is not None and at < 0:
        problems.append(f"no {message!r} in {text[-200:]!r}")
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
