"""Runs a host image and watches its console for lines, noting when each came.

Shared by the tests of the docs' programs: a loaded machine only makes the
lines later, so a test waits for them up to a deadline instead of reading a
fixed window."""
import os
import selectors
import subprocess
import time


def watch(program, wanted, deadline, done=None):
    """Runs `program` until every byte string in `wanted` has appeared on its
    console (stdout and stderr) in a whole line, `done(seen)` says so, or
    `deadline` seconds pass; returns the output and the time each wanted
    string's line was first complete. A string counts only once its line has
    ended, so a caller may read that whole line: a loaded machine can hand
    over a line in pieces."""
    proc = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    started = time.monotonic()
    finished = done or (lambda seen: len(seen) == len(wanted))
    out, seen = b"", {}
    try:
        while not finished(seen) and time.monotonic() - started < deadline:
            if not sel.select(timeout=1):
                continue
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
            whole = out[:out.rfind(b"\n") + 1]
            for w in wanted:
                if w not in seen and w in whole:
                    seen[w] = time.monotonic()
    finally:
        proc.kill()
        proc.wait()
    return out, seen


def too_fast(seen, first, last, seconds):
    """A failure text when `first` to `last` came sooner than three quarters
    of the `seconds` the program's delays on its tick make them (a tick that
    runs too fast), else None; with the time they took."""
    apart = seen[last] - seen[first]
    if apart < seconds * 0.75:
        return apart, (f"{first.decode().strip()} to {last.decode().strip()} took {apart:.2f} s, "
                       f"not about {seconds:g}: the tick is too fast")
    return apart, None
