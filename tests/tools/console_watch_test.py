#!/usr/bin/env python3
"""The doc programs' console watcher counts a wanted text only once its line
is whole: a program that writes a line in two pieces, with a pause between
them (as a loaded machine hands a console line over), is watched until the
line's end, so the caller can read that line in full."""
import os
import stat
import sys
import tempfile

from console_watch import watch

PIECES = r'''#!/usr/bin/env python3
import sys, time
for piece in [b"tick 1, ", b"stack used 40 bytes\r\n"]:
    sys.stdout.buffer.write(piece)
    sys.stdout.flush()
    time.sleep(0.5)
time.sleep(30)
'''


def main():
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "pieces")
        with open(program, "w") as f:
            f.write(PIECES)
        os.chmod(program, stat.S_IRWXU)
        out, seen = watch(program, [b"tick 1, "], 20)
    if b"tick 1, " not in seen or not out.endswith(b"tick 1, stack used 40 bytes\r\n"):
        print(f"FAIL: the watch ended on {out!r} (seen: {sorted(seen)}); expected the whole line")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
