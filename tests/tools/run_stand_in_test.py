#!/usr/bin/env python3
"""tools/run in a scratch tree, with stand-ins for cmake, ninja and the
image: a SIGTERM or SIGINT to the wrapper ends the running image and the
wrapper, which removes the control socket and the card copy; with no lwIP
in the host build, a web image (the default one included) is refused with
what is missing before anything is built.

    run_stand_in_test.py SOURCE_DIR"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from verdict import verdict

BOUND = 15  # seconds for each wait

FAKE_IMAGE = """#!/bin/sh
echo $$ > "$FAKE_PID_FILE"
touch "$VELKOR_SIM_CONTROL"
echo "image up"
exec sleep 600
"""
FAKE_TOOL = """#!/bin/sh
echo "$(basename "$0") $*" >> "$FAKE_LOG"
"""


def scratch_tree(top, work, lwip_found):
    """The scratch tree's top folder and the environment to run it in."""
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "tools"))
    shutil.copy(os.path.join(top, "tools", "run"), os.path.join(tree, "tools", "run"))
    os.makedirs(os.path.join(tree, "demos"))
    shutil.copy(os.path.join(top, "demos", "images.txt"), os.path.join(tree, "demos", "images.txt"))
    host = os.path.join(tree, "build", "host")
    shell = os.path.join(host, "demos", "sd_shell")
    os.makedirs(shell)
    open(os.path.join(host, "build.ninja"), "w").close()
    with open(os.path.join(host, "CMakeCache.txt"), "w") as f:
        f.write("VELKOR_LWIP_DIR:PATH=%s\nVELKOR_LWIP_FOUND:INTERNAL=%s\n"
                % (os.path.join(work, "lwip"), "ON" if lwip_found else "OFF"))
    with open(os.path.join(shell, "sd_shell_card.img"), "wb") as f:
        f.write(bytes(512))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    for path, text in ((os.path.join(shell, "sd_shell"), FAKE_IMAGE), (os.path.join(bin_dir, "cmake"), FAKE_TOOL),
                       (os.path.join(bin_dir, "ninja"), FAKE_TOOL)):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], FAKE_LOG=os.path.join(work, "calls"),
               FAKE_PID_FILE=os.path.join(work, "image.pid"), VELKOR_SIM_CONTROL=os.path.join(work, "control"))
    env.pop("VELKOR_SIM_SD", None)
    return tree, env


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def stop_case(top, sig, status):
    """A signal to the wrapper while the image runs: its failures."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="velkor-run-") as work:
        tree, env = scratch_tree(top, work, True)
        run = subprocess.Popen([os.path.join(tree, "tools", "run"), "sd_shell"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            up = run.stdout.readline()  # a whole line: the image runs
            if up != b"image up\n":
                return ["%s: the image did not start: %r" % (sig.name, up)]
            with open(env["FAKE_PID_FILE"]) as f:
                image = int(f.read())
            run.send_signal(sig)
            try:
                got = run.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                return ["%s: the wrapper still runs %d s after the signal" % (sig.name, BOUND)]
            err = run.stderr.read().decode()
            if got != status:
                failures.append("%s: status %d, not %d" % (sig.name, got, status))
            deadline = time.time() + BOUND
            while not gone(image) and time.time() < deadline:
                time.sleep(0.05)
            if not gone(image):
                failures.append("%s: the image runs on" % sig.name)
            if os.path.exists(env["VELKOR_SIM_CONTROL"]):
                failures.append("%s: the control socket stays behind" % sig.name)
            card = re.search(r"^run: SD card (\S+), a fresh copy", err, re.M)
            if card is None or os.path.exists(card.group(1)):
                failures.append("%s: the card copy stays behind or was never named: %r" % (sig.name, err))
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
            try:
                with open(env["FAKE_PID_FILE"]) as f:
                    os.kill(int(f.read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
    return failures


def no_lwip_case(top, args, said):
    with tempfile.TemporaryDirectory(prefix="velkor-run-") as work:
        tree, env = scratch_tree(top, work, False)
        r = subprocess.run([os.path.join(tree, "tools", "run")] + args, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=BOUND)
        err = r.stderr.decode()
        with open(env["FAKE_LOG"]) as f:
            built = [c for c in f.read().splitlines() if "--build" in c]
        want = [said % os.path.join(work, "lwip"),
                "run: tools/setup fetches it; every other image runs without it (tools/run --list names them)."]
        if r.returncode != 1 or err.splitlines() != want or built:
            return ["tools/run %s without lwIP: status %d, stderr %r, builds %r; expected 1, %r and no build"
                    % (" ".join(args), r.returncode, err, built, want)]
    return []


def main():
    top = sys.argv[1]
    failures = stop_case(top, signal.SIGTERM, 143) + stop_case(top, signal.SIGINT, 130)
    failures += no_lwip_case(top, [], "run: the default image, webserver_native_sockets_rom, is a web server, "
                                      "and the host build has no lwIP (not found in %s).")
    failures += no_lwip_case(top, ["webserver_cmsis_netconn_sd"], "run: webserver_cmsis_netconn_sd is a web server, "
                                                                   "and the host build has no lwIP (not found in %s).")
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
