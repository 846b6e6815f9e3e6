#!/usr/bin/env python3
"""tools/run: --list names exactly the images the build makes, anything else
is refused with that list before anything is built, and sd_shell runs on a
fresh copy of the formatted card, named in the banner and removed after.

    run_test.py SOURCE_DIR IMAGE_PROGRAM...

Every run is bounded by a time-out."""
import os
import re
import subprocess
import sys
import tempfile

from verdict import verdict


def run(top, args, stdin=b"", env=None):
    e = dict(os.environ)
    e.pop("VELKOR_SIM_SD", None)
    e.update(env or {})
    return subprocess.run([os.path.join(top, "tools", "run")] + args, input=stdin, capture_output=True,
                          timeout=240, env=e)


def main():
    top, programs = sys.argv[1], sys.argv[2:]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    listed = run(top, ["--list"])
    names = listed.stdout.decode().split()
    built = [os.path.basename(p) for p in programs]
    check(listed.returncode == 0 and names == built, "--list printed %r, the build makes %r" % (names, built))
    check(all(os.access(p, os.X_OK) for p in programs), "a listed image has no program: %r" % programs)

    # Build targets that are not images, and a name that is nothing.
    for other in ["platform_stm3220g", "lwip_native_sockets_rom", "sim_models_test", "sd"]:
        r = run(top, [other])
        err = r.stderr.decode()
        check(r.returncode == 2 and err.startswith("run: %s is not an image; the images are:\n" % other)
              and [l.strip() for l in err.splitlines()[1:]] == names and r.stdout == b"",
              "tools/run %r: status %d, stdout %r, stderr %r" % (other, r.returncode, r.stdout[-300:], err[-300:]))

    with tempfile.TemporaryDirectory(prefix="velkor-run-") as work:
        r = run(top, ["sd_shell"], b"mnt 0\ncat >note.txt\nkept\n\xff\ncat note.txt\ndu\n",
                {"VELKOR_SIM_CONTROL": os.path.join(work, "control")})
        out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
        m = re.search(r"^run: SD card (/tmp/velkor-sd_shell-\d+\.img), a fresh copy of "
                      r"build/host/demos/sd_shell/sd_shell_card.img ", err, re.M)
        check(r.returncode == 0 and m is not None, "sd_shell banner: status %d, stderr %r" % (r.returncode, err[-500:]))
        check("\nThe volume is now mounted\n/ > " in out
              and "\nkept\n/ > " in out and re.search(r"Disk size: +3\d{7} bytes\n", out) is not None,
              "sd_shell on the default card printed %r" % out[-800:])
        check(m is None or not os.path.exists(m.group(1)), "the card copy stays behind")

        # A second run starts on a fresh card again; VELKOR_SIM_SD names another.
        r = run(top, ["sd_shell"], b"mnt 0\ncat note.txt\n", {"VELKOR_SIM_CONTROL": os.path.join(work, "control")})
        check("ERROR: cannot open file note.txt\n" in r.stdout.decode("latin-1"), "the second run's card is not fresh")
        mine = os.path.join(work, "mine.img")
        r = run(top, ["sd_shell"], b"", {"VELKOR_SIM_SD": mine, "VELKOR_SIM_CONTROL": os.path.join(work, "control")})
        check(("run: SD card %s (VELKOR_SIM_SD)\n" % mine) in r.stderr.decode(), "the banner names the user's card")

    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
