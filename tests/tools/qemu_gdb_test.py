#!/usr/bin/env python3
"""tools/qemu-run --gdb: the machine waits halted at reset, the printed
gdb-multiarch command attaches in batch mode, reads the image's symbols,
stops at a task switch and lets the run go on to its own end.

    qemu_gdb_test.py QEMU_RUN IMAGE
    qemu_gdb_test.py --doc DOC SOURCE_DIR BUILD_DIR [HEADING]

With --doc, the session under DOC's heading HEADING (default "Debugging
under QEMU") is run as it is shown: its qemu-run command (on a free port in
place of the one shown, with build/cortex-m3 standing for BUILD_DIR), its gdb-multiarch command with every "(gdb)" command in
batch mode, and every other line of the session must come out, in order, as
the shown line: only addresses (0x...) and what the line leaves out as
"..." may differ. Source paths are read relative to SOURCE_DIR.

Every wait is bounded; QEMU is ended with the test whatever happens."""
import os
import re
import shlex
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


def start_qemu(command):
    """Starts a qemu-run --gdb command; returns it with its banner, read up
    to the attach command."""
    qemu = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    banner = b""
    deadline = time.time() + 20
    while b"target remote" not in banner and time.time() < deadline and qemu.poll() is None:
        banner += qemu.stdout.readline()
    return qemu, banner


def stop_qemu(qemu):
    # The whole session that start_qemu made: timeout(1) puts itself and QEMU
    # in a process group of their own, which killing qemu-run's group misses,
    # and a halted or detached QEMU would run on for the hour of --gdb.
    subprocess.run(["pkill", "-KILL", "-s", str(qemu.pid)])
    qemu.wait()


def shown(line):
    """A shown line as a pattern for a whole output line: an address
    (0x...) stands for any address, "..." for any text."""
    out = ""
    for part in re.split(r"(0x[0-9a-fA-F]+|\.\.\.)", line.rstrip()):
        if part == "...":
            out += ".*"
        elif re.fullmatch(r"0x[0-9a-fA-F]+", part):
            out += r"0x[0-9a-fA-F]+"
        else:
            out += re.escape(part)
    return re.compile(out + r"\s*$")


def in_order(expected, lines, what):
    """None when every expected line matches an output line after the
    previous one's; else the failure text."""
    at = 0
    for want in expected:
        pattern = shown(want)
        while at < len(lines) and not pattern.match(lines[at]):
            at += 1
        if at == len(lines):
            return "%s: no line like\n  %s\nin order in\n%s" % (what, want, "\n".join(lines))
        at += 1
    return None


def doc_session(doc, source, build, heading="Debugging under QEMU"):
    text = open(doc).read()
    section = text[text.index("\n## %s\n" % heading):]
    block = re.search(r"\n```\n(.*?)\n```", section, re.S).group(1).splitlines()
    shown_port = re.search(r"--gdb (\d+)", block[0])
    if not shown_port:
        return fail("the session's first command has no --gdb PORT: %r" % block[0])
    shown_port = shown_port.group(1)
    port = free_port()

    def local(word):
        word = word.replace(shown_port, str(port))
        if word.startswith("build/cortex-m3/"):
            return os.path.join(build, word[len("build/cortex-m3/"):])
        if word.startswith("tools/"):
            return os.path.join(source, word)
        return word

    if not block[0].startswith("$ tools/qemu-run ") or not block[0].endswith(" &"):
        return fail("the session does not start with a qemu-run command: %r" % block[0])
    qemu_command = [local(w) for w in shlex.split(block[0][2:-2])]
    gdb_at = next(i for i, line in enumerate(block) if line.startswith("$ gdb-multiarch "))
    banner_shown = [line.replace(shown_port, str(port)) for line in block[1:gdb_at]]
    gdb_command = [local(w) for w in shlex.split(block[gdb_at][2:])]
    commands, expected = [], []
    for line in block[gdb_at + 1:]:
        if line.startswith("(gdb) "):
            commands.append(line[len("(gdb) "):].split("#")[0].strip())
        else:
            expected.append(line)

    qemu, banner = start_qemu(qemu_command)
    try:
        lines = banner.decode(errors="replace").splitlines()
        problem = in_order(banner_shown, lines, "qemu-run")
        if problem:
            return fail(problem)
        time.sleep(0.5)  # the server listens once QEMU has set the machine up
        args = gdb_command[:1] + ["-nx", "-batch"] + gdb_command[1:]
        for c in commands:
            args += ["-ex", c]
        gdb = subprocess.run(args, capture_output=True, timeout=90, cwd=source)
        out = gdb.stdout.decode(errors="replace") + gdb.stderr.decode(errors="replace")
        out = out.replace(os.path.realpath(build) + "/", "build/cortex-m3/")
        out = out.replace(os.path.realpath(source) + "/", "")
        problem = in_order(expected, out.splitlines(), "gdb")
        if problem:
            return fail(problem)
    finally:
        stop_qemu(qemu)
    print("ok gdb session of %s" % doc)
    return 0


def main():
    if sys.argv[1] == "--doc":
        return doc_session(*sys.argv[2:6])
    qemu_run, image = sys.argv[1:3]
    port = free_port()
    qemu, banner = start_qemu([qemu_run, "--gdb", str(port), "--timeout", "60", "--expect", "0", image, SCENARIO])
    try:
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
        stop_qemu(qemu)
    print("ok gdb attach")
    return 0


if __name__ == "__main__":
    sys.exit(main())
