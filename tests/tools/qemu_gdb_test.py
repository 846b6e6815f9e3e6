#!/usr/bin/env python3
"""tools/qemu-run --gdb: the machine waits halted at reset, the printed
gdb-multiarch command attaches in batch mode, reads the image's symbols,
stops at a task switch and lets the run go on to its own end.

    qemu_gdb_test.py QEMU_RUN IMAGE

Every wait is bounded; QEMU is ended with the test whatever happens."""
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import time

SCENARIO = "ReadyAtBetterLevelRunsAtOnce"  # a better task is readied: one switch at least


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fail(message, qemu_out=b""):
    print("FAIL: %s\n%s" % (message, qemu_out.decode(errors="replace")[-1500:]))
    return 1


def main():
    qemu_run, image = sys.argv[1:3]
    port = free_port()
    qemu = subprocess.Popen([qemu_run, "--gdb", str(port), "--timeout", "60", "--expect", "0", image, SCENARIO],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        banner = b""
        deadline = time.time() + 20
        while b"target remote" not in banner and time.time() < deadline and qemu.poll() is None:
            banner += qemu.stdout.readline()
        m = re.search(rb"^  (gdb-multiarch .*)$", banner, re.M)
        if not m:
            return fail("no attach command printed", banner)
        command = shlex.split(m.group(1).decode())
        if os.path.realpath(command[2]) != os.path.realpath(image) or "127.0.0.1:%d" % port not in command[-1]:
            return fail("the printed command is not for this image and port: %r" % command)
        time.sleep(0.5)  # the server listens once QEMU has set the machine up
        gdb = subprocess.run(command[:1] + ["-nx", "-batch"] + command[1:] + [
            "-ex", "info symbol $pc",
            "-ex", "break OScontext", "-ex", "continue",
            "-ex", "print G_OStaskNow->Name", "-ex", "print ((TaskDesc *) $r0)->Name",
            "-ex", "delete", "-ex", "continue"], capture_output=True, timeout=60)
        out = gdb.stdout.decode(errors="replace") + gdb.stderr.decode(errors="replace")
        checks = [
            (r"_start in section \.text", "halted at the reset entry, with the image's symbols"),
            (r"Breakpoint 1[.0-9]*, OScontext \(\) at \S+Velkor_CORTEXM3\.S:\d+", "stopped at the task switch, at its source line"),
            (r'\$1 = 0x[0-9a-f]+ "[^"]+"\n\$2 = 0x[0-9a-f]+ "[^"]+"', "the running task's name and that of the next (r0) read"),
            (r"exited normally", "the run went on to its end"),
        ]
        for pattern, what in checks:
            if not re.search(pattern, out):
                return fail("gdb: %s: no /%s/ in\n%s" % (what, pattern, out))
        try:
            rest, _ = qemu.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            return fail("QEMU still runs after the image ended")
        if qemu.returncode != 0 or b"PASSED " + SCENARIO.encode() not in rest:
            return fail("qemu-run status %s" % qemu.returncode, banner + rest)
    finally:
        if qemu.poll() is None:
            os.killpg(qemu.pid, signal.SIGKILL)
            qemu.wait()
    print("ok gdb attach")
    return 0


if __name__ == "__main__":
    sys.exit(main())
