#!/usr/bin/env python3
"""The tools as a user mistypes them: every bad value ends the tool at once
with status 2 (1 where the tool reports errors so) and a message naming it;
never a traceback, an "unbound variable", a hang, a silent default or a
verdict on a run that did not happen. A few good inputs still pass.

    tools_input_test.py SOURCE_DIR [--model-bin DIR] [--host-image PROGRAM]
                        [--arm-test-image ELF] [--firmware MACHINE=ELF]...

Each case names the fixtures it needs ({name} in its command); a build
passes those it has, and the cases of the others are listed as not run.
The refusals come before anything is built: a tool that builds or soaks
instead is caught by the bound on each case, and the soaks are pointed at
an empty folder so that they cannot."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

BOUND = 20  # seconds per case
# gdb attaching to the running image (kernel-state) reads the image's debug
# information first: with the sanitizers' runtime, on two cores shared with a
# second suite, that alone has taken longer than BOUND.
ATTACH_BOUND = 90

# (tool, arguments, expected status, a word of the output, a word it must not hold)
CASES = [
    ("run", [""], 2, "an empty name is not an image", None),
    ("run", ["sd_shell", "bogus", "extra"], 2, "extra arguments: bogus extra", None),
    ("run", ["--list", "extra"], 2, "extra arguments: extra", None),

    ("model-soak", ["abc", "10", "--bin", "{empty}"], 2, "SEED wants a whole number from 0 to 4294967295, not 'abc'", None),
    ("model-soak", ["1", "abc", "--bin", "{empty}"], 2, "COUNT wants a whole number from 1 to 4294967295, not 'abc'", None),
    ("model-soak", ["1", "0", "--bin", "{empty}"], 2, "not '0'", None),
    ("model-soak", ["1", "-5", "--bin", "{empty}"], 2, "not '-5'", None),
    ("model-soak", ["08", "3", "--bin", "{empty}"], 2, "no program kernel_model_static", None),
    ("model-soak", ["1", "5", "--length", "0", "--bin", "{empty}"], 2, "--length wants a whole number", None),
    ("model-soak", ["1", "5", "--length", "abc", "--bin", "{empty}"], 2, "not 'abc'", None),
    ("model-soak", ["1", "5", "--chunk", "0", "--bin", "{empty}"], 2, "--chunk wants a whole number", None),
    ("model-soak", ["1", "5", "--bin", "{empty}", "--length"], 2, "--length wants a value", "unbound"),
    ("model-soak", ["1", "5", "--bin"], 2, "--bin wants a value", "unbound"),
    ("model-soak", ["1", "5", "--bin", "{empty}/none"], 2, "no directory", None),
    ("model-soak", ["1", "5", "--bin", "{empty}", "--preset", "fuzz"], 2, "not 'fuzz'", None),
    ("model-soak", ["1", "5", "--bin", "{empty}", "stati"], 2, "'stati' is neither an option nor an option set", None),
    ("model-soak", ["1", "5", "--bin", "{empty}"], 2, "no program kernel_model_static in", "difference"),
    ("model-soak", ["4294967290", "3", "--length", "12", "--chunk", "2", "--bin", "{model_bin}", "heap"], 0,
     "seed 4294967290, count 3 per set: no difference", None),

    ("qemu-run", ["--machine"], 2, "--machine wants a value", "unbound"),
    ("qemu-run", ["--expect"], 2, "--expect wants a value", "unbound"),
    ("qemu-run", ["--gdb"], 2, "--gdb wants a value", "unbound"),
    ("qemu-run", ["--qemu-arg"], 2, "--qemu-arg wants a value", "unbound"),
    ("qemu-run", ["--timeout", "abc", "{junk}"], 2, "--timeout wants a whole number from 1 to 4294967295, not 'abc'", None),
    ("qemu-run", ["--timeout", "-1", "{junk}"], 2, "not '-1'", None),
    ("qemu-run", ["--timeout", "0", "{junk}"], 2, "not '0'", None),
    ("qemu-run", ["--expect", "abc", "{junk}"], 2, "--expect wants a whole number from 0 to 255, not 'abc'", None),
    ("qemu-run", ["--expect", "256", "{junk}"], 2, "not '256'", None),
    ("qemu-run", ["--gdb", "70000", "{junk}"], 2, "--gdb wants a whole number from 1 to 65535", None),
    ("qemu-run", ["{junk}"], 2, "is no ELF image", "lock-up"),
    ("qemu-run", ["{x86_elf}"], 2, "is an ELF image for machine 3, not for ARM", "lock-up"),
    ("qemu-run", ["{empty}/none.elf"], 2, "no image", None),
    ("qemu-run", ["{arm_test}"], 2, "no scenario (none given)", "kernel_qemu"),
    ("qemu-run", ["{arm_test}", "NoSuchScenario"], 2, "no scenario NoSuchScenario", None),
    ("qemu-run", ["--machine", "lm3s6965evb", "--expect", "0", "{arm_test}", "StateAfterStart"], 0,
     "PASSED StateAfterStart", None),
    # A firmware image's console without -serial options; the run ends at its time-out, the verdict on
    # a line of its own after the prompt.
    ("qemu-run", ["--machine", "lm3s6965evb", "--timeout", "2", "{lm3s6965evb}"], 1,
     "\r\nVelkor Demo > \nqemu-run: no exit within 2 s on lm3s6965evb: ", None),
    ("qemu-run", ["--machine", "netduino2", "--timeout", "2", "{netduino2}"], 1, "\033[15;0HVelkor Demo > ", None),

    ("fuzz-soak", ["--no-build", "--build-dir", "{empty}"], 2, "the following arguments are required: runs\n", "required: runs, targets"),
    ("fuzz-soak", ["abc", "--no-build", "--build-dir", "{empty}"], 2, "argument runs: a whole number from 1 on, not 'abc'", None),
    ("fuzz-soak", ["0", "--no-build", "--build-dir", "{empty}"], 2, "not '0'", None),
    ("fuzz-soak", ["5", "--jobs", "0", "--no-build", "--build-dir", "{empty}"], 2, "argument --jobs", None),
    ("fuzz-soak", ["5", "--no-build", "--build-dir", "{empty}"], 1, "fuzz-targets.txt is missing", None),

    ("fat-cuts", ["--stride", "0"], 2, "--stride wants a whole number from 1 to 100000, not '0'", None),
    ("fat-cuts", ["--stride", "abc"], 2, "not 'abc'", None),
    ("fat-cuts", ["--stride"], 2, "--stride wants a value", "unbound"),
    ("fat-cuts", ["--build-dir"], 2, "--build-dir wants a value", "unbound"),
    ("fat-cuts", ["--cut", "zap:3"], 2, "--cut wants FAULT:K (cut, torn or failing), not 'zap:3'", None),
    ("fat-cuts", ["--cut"], 2, "--cut wants a value", "unbound"),
    ("fat-cuts", ["--bogus"], 2, "unknown option --bogus", None),
    ("fat-cuts", ["Format/fat64"], 2, "no workload 'Format/fat64'", None),
    ("fat-cuts", ["--no-build", "--build-dir", "{empty}"], 2, "fat_tests is missing", "failed"),

    ("kernel-state", [], 2, "tools/kernel-state PID", None),
    ("kernel-state", ["abc"], 2, "PID wants a whole number from 1 to", None),
    ("kernel-state", ["0"], 2, "not '0'", None),
    ("kernel-state", ["{dead_pid}"], 2, "no process {dead_pid}", None),
    ("kernel-state", ["{sleep_pid}"], 2, "holds no Velkor kernel", None),
    ("kernel-state", ["{image_pid}"], 0, "engine: running", None),
]


def x86_elf(path):
    """The 52-byte header of a 32-bit little-endian ELF file for i386."""
    header = b"\x7fELF\x01\x01\x01" + bytes(9) + (2).to_bytes(2, "little") + (3).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(header + bytes(52 - len(header)))


def run(command, bound):
    """Status and output (stdout and stderr) of a run bounded to `bound`
    seconds; None on a hang."""
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=bound)
        return proc.returncode, out.decode("latin-1")
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out.decode("latin-1")


def start_image(program, work):
    """A host image running with its kernel started: its console has spoken."""
    env = dict(os.environ, VELKOR_SIM_CONTROL=os.path.join(work, "control"))
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env)
    os.set_blocking(proc.stdout.fileno(), False)
    deadline = time.time() + BOUND
    while time.time() < deadline and not proc.stdout.read(1):
        time.sleep(0.1)
    time.sleep(0.5)
    return proc


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("top")
    parser.add_argument("--model-bin")
    parser.add_argument("--host-image")
    parser.add_argument("--arm-test-image")
    parser.add_argument("--firmware", action="append", default=[], metavar="MACHINE=ELF")
    args = parser.parse_args()

    failures, not_run = [], []
    children = []
    with tempfile.TemporaryDirectory(prefix="velkor-tools-input-") as work:
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        with open(os.path.join(work, "junk.elf"), "w") as f:
            f.write("not an image\n")
        x86_elf(os.path.join(work, "x86.elf"))
        dead = subprocess.Popen(["true"])
        dead.wait()
        sleeper = subprocess.Popen(["sleep", "600"])
        children.append(sleeper)
        fixtures = {"empty": empty, "junk": os.path.join(work, "junk.elf"), "x86_elf": os.path.join(work, "x86.elf"),
                    "dead_pid": str(dead.pid), "sleep_pid": str(sleeper.pid)}
        if args.model_bin:
            fixtures["model_bin"] = args.model_bin
        if args.arm_test_image:
            fixtures["arm_test"] = args.arm_test_image
        for pair in args.firmware:
            machine, image = pair.split("=", 1)
            fixtures[machine] = image
        if args.host_image:
            image = start_image(args.host_image, work)
            children.append(image)
            fixtures["image_pid"] = str(image.pid)

        try:
            for tool, arguments, status, word, absent in CASES:
                try:
                    command = [os.path.join(args.top, "tools", tool)] + [a.format(**fixtures) for a in arguments]
                    word = word.format(**fixtures)
                except KeyError:
                    not_run.append("%s %s" % (tool, " ".join(arguments)))
                    continue
                bound = ATTACH_BOUND if "{image_pid}" in arguments else BOUND
                got, out = run(command, bound)
                wrong = []
                if got != status:
                    wrong.append("status %s, not %d" % ("none (no end within %d s)" % bound if got is None else got,
                                                        status))
                if word not in out:
                    wrong.append("no %r" % word)
                for bad in ["Traceback", "unbound variable"] + ([absent] if absent else []):
                    if bad in out:
                        wrong.append("%r in it" % bad)
                if wrong:
                    failures.append("%s: %s; output %r" % (" ".join(command), ", ".join(wrong), out[-600:]))
        finally:
            for child in children:
                child.kill()
                child.wait()

    for line in not_run:
        print("not in this build:", line)
    for f in failures:
        print("FAIL:", f)
    print("%d cases, %d failed" % (len(CASES) - len(not_run), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
