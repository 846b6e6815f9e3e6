#!/usr/bin/env python3
"""Drives the SD-card file shell image through its console (the debugger's
semihosting channel: stdin and stdout in the simulator) against card images
made by mkfs.fat and mtools, then checks the card with fsck.fat -n and
mtools.

    drive_shell.py sim SCENARIO IMAGE
    drive_shell.py qemu SCENARIO IMAGE

Every wait is bounded; a failure shows the console transcript."""
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from simctl import Control, Failure  # noqa: E402

PROMPT = re.compile(r"(?:/[^\n]*? )?> \Z")




def check(cond, what, context=""):
    if not cond:
        raise Failure(what + ("\n--- context ---\n" + context if context else ""))


def sh(cmd, **kw):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(cmd, shell=True, capture_output=True, text=True, errors="replace", env=env, **kw)


class Card:
    """A card image file made by mkfs.fat, filled with mtools."""

    def __init__(self, workdir, kib=32768, fat=16, files=None, dirs=()):
        self.path = os.path.join(workdir, "card.img")
        self.offset = 0
        r = sh("mkfs.fat -C -F %d -n VELKOR %s %d" % (fat, self.path, kib))
        check(r.returncode == 0, "mkfs.fat failed: " + r.stderr)
        for d in dirs:
            r = self.mtools("mmd", "::/" + d)
            check(r.returncode == 0, "mmd failed: " + r.stderr)
        for name, data in (files or {}).items():
            host = os.path.join(workdir, "in.bin")
            with open(host, "wb") as f:
                f.write(data)
            r = sh("mcopy -i %s %s '::/%s'" % (self.path, host, name))
            check(r.returncode == 0, "mcopy failed: " + r.stderr)

    def spec(self):
        return self.path + ("@@%d" % self.offset if self.offset else "")

    def mtools(self, cmd, args):
        return sh("%s -i '%s' %s" % (cmd, self.spec(), args))

    def names(self, path="::/"):
        """Bare recursive listing, lower-cased, without . and .."""
        r = self.mtools("mdir", "-/ -b '%s'" % path)
        if r.returncode != 0 and "not found" in r.stderr:
            return set()  # mdir's answer for an empty directory
        check(r.returncode == 0, "mdir failed: " + r.stdout + r.stderr)
        out = set()
        for line in r.stdout.splitlines():
            line = line.strip().rstrip("/")
            if line and not line.endswith("/.") and not line.endswith("/.."):
                out.add(line[3:].lower() if line.startswith("::/") else line.lower())
        return out

    def mtype(self, name):
        r = subprocess.run(["mtype", "-i", self.spec(), "::/" + name], capture_output=True,
                           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        check(r.returncode == 0, "mtype %s failed: %r" % (name, r.stderr))
        return r.stdout

    def free_bytes(self):
        r = self.mtools("mdir", "-a ::/")
        m = re.search(r"([\d ]+) bytes free", r.stdout)
        check(m is not None, "no free count from mdir", r.stdout)
        return int(m.group(1).replace(" ", ""))

    def fsck(self):
        path = self.path
        if self.offset:
            path = self.path + ".part"
            with open(self.path, "rb") as src, open(path, "wb") as dst:
                src.seek(self.offset)
                dst.write(src.read())
        r = sh("fsck.fat -n '%s'" % path)
        check(r.returncode == 0, "fsck.fat -n found errors", r.stdout + r.stderr)
        return r.stdout

    def partition(self):
        """The first partition of the table f_mkfs writes: (type, first LBA, sectors)."""
        with open(self.path, "rb") as f:
            mbr = f.read(512)
        check(mbr[510:512] == b"\x55\xaa", "no partition table signature")
        ptype = mbr[446 + 4]
        first, count = struct.unpack_from("<II", mbr, 446 + 8)
        return ptype, first, count

    def root_entry(self, short_name):
        """(time, date) words of a root directory entry of a FAT12/16 volume."""
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            bs = f.read(512)
            bps, = struct.unpack_from("<H", bs, 11)
            reserved, = struct.unpack_from("<H", bs, 14)
            nfats = bs[16]
            entries, = struct.unpack_from("<H", bs, 17)
            fatsz, = struct.unpack_from("<H", bs, 22)
            f.seek(self.offset + (reserved + nfats * fatsz) * bps)
            root = f.read(entries * 32)
        want = short_name.upper().ljust(11).encode()
        for i in range(0, len(root), 32):
            e = root[i:i + 32]
            if e[0] == 0:
                break
            if e[11] != 0x0F and e[:11] == want:
                return struct.unpack_from("<HH", e, 22)
        raise Failure("no root entry %r" % short_name)


RUNNING = []


class Shell:
    def __init__(self, image, workdir, card=None, env=None, limit_memory=False):
        self.sock = os.path.join(workdir, "control")
        e = dict(os.environ)
        e.pop("VELKOR_SIM_SD", None)
        e.update({"VELKOR_SIM_CONTROL": self.sock, "VELKOR_SIM_TIMESCALE": "1"})
        if card is not None:
            e["VELKOR_SIM_SD"] = card.path
        e.update(env or {})
        preexec = None
        if limit_memory:
            with open(image, "rb") as f:
                sanitized = b"__asan_init" in f.read()
            if sanitized:
                e["ASAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=512"
            else:
                preexec = lambda: resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        self.proc = subprocess.Popen([image], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=e, preexec_fn=preexec)
        RUNNING.append(self)
        self.out = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._reader, daemon=True).start()
        self.control = Control(self.sock, lambda: True)
        self.mark = 0
        self.wait_prompt()

    def _reader(self):
        while True:
            b = self.proc.stdout.read1(65536)
            if not b:
                return
            with self.lock:
                self.out += b

    def text(self):
        with self.lock:
            return self.out.decode("latin-1")

    def wait_prompt(self, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            t = self.text()
            if PROMPT.search(t, self.mark) and len(self.text()) == len(t):
                m = PROMPT.search(t, self.mark)
                piece = t[self.mark:m.start()]
                self.mark = len(t)
                self.prompt = m.group(0)
                return piece
            if self.proc.poll() is not None:
                raise Failure("the shell ended (status %s); console:\n%s" % (self.proc.returncode, self.text()[-3000:]))
            time.sleep(0.01)
        raise Failure("no prompt; console:\n" + self.text()[-3000:])

    def send(self, data):
        self.proc.stdin.write(data.encode("latin-1"))
        self.proc.stdin.flush()

    def cmd(self, line):
        """Runs one command line; its output without the blank line the
        shell prints before a known command's output."""
        self.send(line + "\n")
        out = self.wait_prompt()
        return out[1:] if out.startswith("\n") else out

    def expect(self, line, output, prompt=None):
        got = self.cmd(line)
        check(got == output, "%r printed %r, expected %r" % (line, got, output), self.text()[-2000:])
        if prompt is not None:
            check(self.prompt == prompt, "%r left the prompt %r, expected %r" % (line, self.prompt, prompt))
        return got

    def ctl(self, line):
        return self.control.ask(line)

    def end(self):
        """End of console input: the shell ends the run with status 0."""
        self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the shell did not end at the end of its input")
        err = self.proc.stderr.read().decode("latin-1")
        check(status == 0, "exit status %d; stderr:\n%s" % (status, err))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def ls_entries(text):
    """{name: (attributes, time stamp, size)} of an ls listing."""
    entries = {}
    for line in text.splitlines():
        m = re.fullmatch(r"([d ])r([w-])x \((\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)\)  ([ \d]{10}) (.+)", line)
        check(m is not None, "not an ls line: %r" % line, text)
        entries[m.group(5)] = (m.group(1) + "r" + m.group(2) + "x", m.group(3), int(m.group(4)))
    return entries


RATE = r"\[ *(?:-?\d+\.\d{3}|-?nan|-?inf)s\] %s +(?:-?\d+\.\d{3}|-?nan|-?inf) kB/s\n"


def perf_report(size, block):
    return re.compile(r"%d bytes file using R/W block size of %d bytes\n" % (size, block) + RATE % "Write rate"
                      + RATE % "Read rate ")


# ---------------------------------------------------------------- scenarios

HELLO = b"hello world\n"
LONG = b"a file with a long name\n" * 3


def files(image, work):
    card = Card(work, files={"HELLO.TXT": HELLO, "Long File Name.txt": LONG, "docs/readme.txt": b"read me\n"},
                dirs=["docs"])
    sh_ = Shell(image, work, card)
    banner = sh_.text()
    check(banner.startswith("\nTiny Shell for FatFS\n\nAvailable commands\n\n\ncat   : Redirect"), "banner", banner)
    check(sh_.prompt == "> ", "first prompt %r" % sh_.prompt)
    # Nothing is mounted yet.
    sh_.expect("ls", "")
    sh_.expect("cat HELLO.TXT", "ERROR: cannot open file HELLO.TXT\n")
    sh_.expect("du", "ERROR: problems retrieving the information\n")
    sh_.expect("mnt 1", "ERROR: volume number must be 0 (only one file system available)\n", "> ")
    sh_.expect("mnt 0", "The volume is now mounted\n", "/ > ")

    root = ls_entries(sh_.cmd("ls"))
    check(set(root) == {"HELLO.TXT", "Long File Name.txt", "docs"}, "root listing %r" % root)
    check(root["HELLO.TXT"][0] == " rwx" and root["HELLO.TXT"][2] == len(HELLO), "HELLO.TXT line %r" % (root,))
    check(root["docs"][0] == "drwx", "docs line %r" % (root,))
    sh_.expect("cat HELLO.TXT", HELLO.decode())
    sh_.expect('cat "Long File Name.txt"', LONG.decode())
    sh_.expect("cat <HELLO.TXT", HELLO.decode())
    sh_.expect("cat nosuch", "ERROR: cannot open file nosuch\n")

    sh_.expect("mkdir new", "")
    sh_.expect("mkdir new", "ERROR: cannot create directory\n")
    sh_.expect("cd new", "", "/new > ")
    sh_.expect("pwd", "Current directory: /new\n")
    sub = sh_.cmd("ls")
    check([l.split()[-1] for l in sub.splitlines()] == [".", ".."], "a new directory lists . and ..", sub)
    sh_.expect("cd ..", "", "/ > ")
    sh_.expect("cd nosuch", "ERROR: cannot change directory\n")

    sh_.expect("cp HELLO.TXT new/copy.txt", "")
    sh_.expect("cp HELLO.TXT HELLO.TXT", "ERROR: cannot overwrite dst file\n")
    sh_.expect("cp nosuch x", "ERROR: cannot open src file\n")
    sh_.expect("mv HELLO.TXT hello2.txt", "")
    sh_.expect('mv hello2.txt "Long File Name.txt"', "ERROR: renaming the file\n")
    sh_.expect("mv new/copy.txt moved.txt", "")
    sh_.expect("mv docs d/x", "ERROR: cannot open src file\nERROR: renaming the file\n")

    sh_.expect("rm docs", "ERROR: this is a directory, use rmdir\n")
    sh_.expect("rmdir moved.txt", "ERROR: this is not a directory, use rm\n")
    sh_.expect("rmdir docs", "ERROR: cannot remove the directory\n")
    sh_.expect("rm docs/readme.txt", "")
    sh_.expect("rmdir docs", "")
    sh_.expect("rm nosuch", "ERROR: cannot stat the file\n")

    sh_.expect("chmod -w moved.txt", "")
    check(ls_entries(sh_.cmd("ls"))["moved.txt"][0] == " r-x", "read-only shows as r-x")
    sh_.expect("rm moved.txt", "ERROR: the file is read-only\n")
    sh_.expect("chmod +w moved.txt", "")
    sh_.expect("chmod -w nosuch", "ERROR: cannot chmod the file\n")

    # Console lines into a file: the byte 0xFF ends the text.
    sh_.send("cat >typed.txt\nfirst line\nsecond\nend\xff ignored\n")
    check(sh_.wait_prompt() == "\n", "cat > printed something", sh_.text()[-500:])
    sh_.expect("cat typed.txt", "first line\nsecond\nend")
    sh_.send("cat > empty.txt\n\xff\n")
    sh_.wait_prompt()
    sh_.expect("rmdir new", "")
    # Directories: a read-only one, and a rename without a '/'.
    sh_.expect("mkdir ro", "")
    sh_.expect("chmod -w ro", "")
    sh_.expect("rm ro", "ERROR: this is a directory, use rmdir\n")
    sh_.expect("rmdir ro", "ERROR: the directory is read-only\n")
    sh_.expect("chmod +w ro", "")
    sh_.expect("mv ro ro2", "")
    sh_.expect("rmdir ro2", "")
    listing = ls_entries(sh_.cmd("ls"))
    check(set(listing) == {"Long File Name.txt", "hello2.txt", "moved.txt", "typed.txt", "empty.txt"},
          "final listing %r" % listing)
    check(listing["empty.txt"][2] == 0 and listing["typed.txt"][2] == len("first line\nsecond\nend"),
          "sizes %r" % listing)

    sh_.expect("umnt 0", "The volume is now unmounted\n", "> ")
    sh_.expect("ls", "")
    sh_.expect("umnt 0", "The volume is now unmounted\n")
    sh_.end()

    card.fsck()
    check(card.names() == {"long file name.txt", "hello2.txt", "moved.txt", "typed.txt", "empty.txt"},
          "mdir %r" % card.names())
    check(card.mtype("hello2.txt") == HELLO and card.mtype("moved.txt") == HELLO, "copied contents")
    check(card.mtype("typed.txt") == b"first line\nsecond\nend", "typed file %r" % card.mtype("typed.txt"))
    check(card.mtype("empty.txt") == b"", "empty file")
    check(card.mtype("Long File Name.txt") == LONG, "long-named file")


def quoting(image, work):
    card = Card(work, files={"My Notes.txt": b"notes\n"})
    sh_ = Shell(image, work, card)
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.expect("  ls  ", sh_.cmd("ls"))
    sh_.expect("cat   'My Notes.txt'", "notes\n")
    sh_.expect("cat\t\"My Notes.txt\"", "notes\n")
    sh_.expect("lx\bs", sh_.cmd("ls"))
    sh_.expect("cat 'My Notes.txt", "ERROR: Missing end quote '\n")
    sh_.expect("cat \"\"", "ERROR: Missing end quote \"\n")
    sh_.expect("x 'a \"b", "ERROR: Missing end quote '\nERROR: Missing end quote \"\n")
    sh_.expect("HELP", "ERROR: unknown command \"HELP\"\n")
    sh_.expect("   ", "")
    sh_.expect("help ?", "help  : Help\n")
    sh_.expect("help cp mv", "")
    check(sh_.cmd("?") == sh_.cmd("help"), "? and help print the same")
    # A line longer than the 255 characters the shell takes is cut there.
    sh_.expect("cat " + "n" * 300, "ERROR: cannot open file %s\n" % ("n" * 251))
    sh_.expect("pwd", "Current directory: /\n")
    # A terminal's CR LF: the carriage return that ends the line goes, others stay.
    sh_.expect("pwd\r", "Current directory: /\n")
    sh_.expect("cat a\rb\r", "ERROR: cannot open file a\rb\n")
    sh_.end()


def format_(image, work):
    card = Card(work, files={"OLD.TXT": b"old\n"})
    sh_ = Shell(image, work, card)
    sh_.expect("fmt 0", "Formatting started\nERROR: format of the drive failed\n")
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.expect("fmt", "usage: fmt device                 Format the device\n")
    sh_.expect("fmt 0:", "Formatting started\nDone\n")
    sh_.expect("ls", "")
    sh_.send("cat >after.txt\nformatted\n\xff\n")
    sh_.wait_prompt()
    sh_.expect("mkdir dir", "")
    du = sh_.cmd("du")
    sh_.end()

    ptype, first, count = card.partition()
    check(ptype != 0 and first == 63 and (first + count) * 512 <= os.path.getsize(card.path),
          "partition table %r" % ((ptype, first, count),))
    card.offset = first * 512
    card.fsck()
    check(card.names() == {"after.txt", "dir"}, "formatted card holds %r" % card.names())
    check(card.mtype("after.txt") == b"formatted\n", "file on the formatted card")
    m = re.fullmatch(r"Disk size: *(\d+) bytes\nDisk free: *(\d+) bytes\nDisk used: *(\d+) bytes\n"
                     r"SD size: *(\d+) bytes\nSD blocks: *(\d+) bytes\n", du)
    check(m is not None, "du output %r" % du)
    total, free, used, sd, blocks = (int(x) for x in m.groups())
    check(free == card.free_bytes(), "du free %d, mtools %d" % (free, card.free_bytes()))
    check(used == total - free and sd == os.path.getsize(card.path) and blocks == 512, "du %r" % du)
    check(re.match(r"Disk size:[ \d]{12} bytes\n", du), "du's 12-column figures %r" % du)


def perf(image, work):
    card = Card(work)
    sh_ = Shell(image, work, card, limit_memory=True)
    # Not mounted: there is no old test file to remove, the file cannot be made.
    sh_.expect("perf 1k 512", "1024 bytes file using R/W block size of 512 bytes\nERROR: cannot open file __PERF__\n")
    sh_.expect("mnt 0", "The volume is now mounted\n")
    for args, size, block in [("1M 512", 1048576, 512), ("100k 8k", 102400, 8192), ("1.5M 512", 1, 512),
                              ("5000 4096", 5000, 4096), ("0 512", 0, 512), ("100k 40k", 102400, 40960)]:
        out = sh_.cmd("perf " + args)
        check(perf_report(size, block).fullmatch(out), "perf %s printed %r" % (args, out))
    # The heap is 48 KB: a block of that size does not fit beside the kernel's.
    for block in ["48k", "49152", "4095m"]:
        sh_.expect("perf 1k " + block, "ERROR: cannot allocate memory\n")
    sh_.expect("perf 1k 0", "usage: perf                       Measure the read and write transfer rates\n"
               "       perf Nbytes BlkSize        Nbytes : file size to write then read\n"
               "                                  BlkSize: block size to use\n")
    check("__PERF__" not in sh_.cmd("ls"), "the test file is removed")
    du = sh_.cmd("du")
    sh_.end()
    card.fsck()
    check(card.names() == set(), "nothing left on the card: %r" % card.names())
    free = int(re.search(r"Disk free: *(\d+)", du).group(1))
    check(free == card.free_bytes(), "du free %d, mtools %d" % (free, card.free_bytes()))


def card_full(image, work):
    card = Card(work, kib=1024, fat=12, files={"A.TXT": b"a\n"})
    sh_ = Shell(image, work, card)
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.expect("perf 2M 4k", "2097152 bytes file using R/W block size of 4096 bytes\n"
               "ERROR: problems writing the file\n")
    left = ls_entries(sh_.cmd("ls"))
    check("__PERF__" in left and 0 < left["__PERF__"][2] < 2097152, "the partial test file stays: %r" % left)
    sh_.expect("cp __PERF__ big.bin", "ERROR: problems writing the file\n")
    sh_.expect("mv A.TXT sub/a.txt", "ERROR: cannot open dst file\nERROR: renaming the file\n")
    sh_.expect("rm big.bin", "")
    out = sh_.cmd("perf 1k 512")
    check(perf_report(1024, 512).fullmatch(out), "perf after a full card printed %r" % out)
    check(set(ls_entries(sh_.cmd("ls"))) == {"A.TXT"}, "only A.TXT is left")
    sh_.end()
    card.fsck()
    check(card.names() == {"a.txt"} and card.mtype("A.TXT") == b"a\n", "card after filling %r" % card.names())


def errors(image, work):
    card = Card(work, files={"HELLO.TXT": HELLO})
    sh_ = Shell(image, work, card)
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.ctl("sdcard fail write on")
    sh_.expect("mkdir d", "ERROR: cannot create directory\n")
    # The directory change that could not be written blocks the volume's
    # sector window until the card takes writes again.
    sh_.expect("cp HELLO.TXT c.txt", "ERROR: cannot open src file\n")
    out = sh_.cmd("perf 10k 512")
    check(re.fullmatch(r"(10240 bytes file using R/W block size of 512 bytes\n)?ERROR: [^\n]*\n", out),
          "perf on a failing card printed %r" % out)
    sh_.ctl("sdcard fail write off")
    sh_.expect("umnt 0", "The volume is now unmounted\n")
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.expect("cp HELLO.TXT c.txt", "")
    sh_.ctl("sdcard fail read on")
    sh_.expect("umnt 0", "The volume is now unmounted\n")
    sh_.expect("mnt 0", "ERROR: cannot mount volume 0\n", "> ")
    sh_.ctl("sdcard fail read off")
    sh_.expect("cat c.txt", HELLO.decode(), "/ > ")  # the registered volume mounts by itself
    sh_.end()
    card.fsck()
    check(card.names() == {"hello.txt", "c.txt"} and card.mtype("c.txt") == HELLO, "card %r" % card.names())


def absent_card(image, work):
    sh_ = Shell(image, work, None)
    sh_.expect("mnt 0", "ERROR: cannot mount volume 0\n", "> ")
    sh_.expect("ls", "", "> ")
    sh_.expect("cat x", "ERROR: cannot open file x\n")
    sh_.expect("du", "ERROR: problems retrieving the information\n")
    sh_.expect("fmt 0", "Formatting started\nERROR: format of the drive failed\n")
    sh_.expect("pwd", "ERROR: cannot get directory information\n")
    check(sh_.ctl("sdcard").startswith('{"present":false'), "no card")
    sh_.end()


def late_card(image, work):
    card = Card(work, files={"HELLO.TXT": HELLO})
    sh_ = Shell(image, work, card, env={"VELKOR_SIM_SD_LATE": "1"})
    sh_.expect("mnt 0", "ERROR: cannot mount volume 0\n", "> ")
    sh_.ctl("sdcard insert")
    # The volume stayed registered: the next call mounts it by itself.
    check(set(ls_entries(sh_.cmd("ls"))) == {"HELLO.TXT"}, "the late card lists")
    check(sh_.prompt == "/ > ", "prompt %r" % sh_.prompt)
    sh_.ctl("sdcard remove")
    # Nothing comes from what the volume still holds of the card (its root
    # directory is in the volume's window): the card is gone.
    sh_.expect("ls", "", "> ")
    sh_.expect("cat HELLO.TXT", "ERROR: cannot open file HELLO.TXT\n")
    sh_.ctl("sdcard insert")
    sh_.expect("mnt 0", "The volume is now mounted\n", "/ > ")
    sh_.expect("cat HELLO.TXT", HELLO.decode())
    sh_.end()
    card.fsck()


def time_stamps(image, work):
    card = Card(work)
    sh_ = Shell(image, work, card, env={"VELKOR_SIM_RTC": "2014-06-15 13:45:00"})
    sh_.expect("mnt 0", "The volume is now mounted\n")
    sh_.send("cat >stamp.txt\nstamped\n\xff\n")
    sh_.wait_prompt()
    sh_.expect("mkdir stampdir", "")
    listing = ls_entries(sh_.cmd("ls"))
    for name in ("stamp.txt", "stampdir"):
        check(listing[name][1].startswith("2014.06.15 13:45:"), "ls time stamp of %s: %r" % (name, listing[name]))
    sh_.end()
    card.fsck()
    for short in ("STAMP   TXT", "STAMPDIR   "):
        tm, dt = card.root_entry(short)
        check(dt == ((2014 - 1980) << 9 | 6 << 5 | 15), "%s date word %#x" % (short, dt))
        check(tm >> 11 == 13 and (tm >> 5) & 63 == 45 and (tm & 31) * 2 < 30, "%s time word %#x" % (short, tm))
    r = card.mtools("mdir", "::/")
    check(re.search(r"stamp\s+txt\s+8 2014-06-15\s+13:45", r.stdout, re.I), "mdir shows the stamp", r.stdout)


SCENARIOS = {"files": files, "quoting": quoting, "format": format_, "perf": perf, "card_full": card_full,
             "errors": errors, "absent_card": absent_card, "late_card": late_card, "time_stamps": time_stamps}


def qemu_console(image):
    """The firmware image on netduino2 (no SDIO there): banner, help, perf's
    heap, a mount that fails after the driver's bounded waits, exit at end of
    input."""
    r = subprocess.run(["timeout", "40", "qemu-system-arm", "-M", "netduino2", "-display", "none", "-monitor", "none",
                        "-nic", "none", "-serial", "null", "-semihosting-config", "enable=on,target=native",
                        "-kernel", image], input=b"help cat\nperf 1k 40k\nperf 1k 48k\nmnt 0\nfoo\n", capture_output=True)
    out = (r.stdout + r.stderr).decode("latin-1")
    check(r.returncode == 0, "QEMU ended with %d" % r.returncode, out)
    for piece in ["\nTiny Shell for FatFS\n", "umnt  : Unmount a drive\nhelp  : Help\n> ",
                  "\ncat   : Redirect a file to stdout or redirect stdin to a file\n> ",
                  # The heap is 48 KB: a 40 KB block fits (the file then cannot be made), 48 KB does not.
                  "\n1024 bytes file using R/W block size of 40960 bytes\nERROR: cannot open file __PERF__\n> ",
                  "\nERROR: cannot allocate memory\n> ",
                  "\nERROR: cannot mount volume 0\n> ", "ERROR: unknown command \"foo\"\n> "]:
        check(piece in out, "QEMU console lacks %r" % piece, out)


def qemu_console_bytes(image):
    """The shell's console layer alone: every byte value, 0x00 included. QEMU
    writes the console file ":tt" to its stdout and the semihosting console's
    own calls to their character device; both count, QEMU's warnings not."""
    with tempfile.TemporaryDirectory(prefix="velkor-console-") as work:
        con = os.path.join(work, "console.bin")
        r = subprocess.run(["timeout", "40", "qemu-system-arm", "-M", "lm3s6965evb", "-display", "none", "-monitor",
                            "none", "-nic", "none", "-serial", "null", "-chardev", "file,id=con,path=" + con,
                            "-semihosting-config", "enable=on,target=native,chardev=con", "-kernel", image],
                           stdin=subprocess.DEVNULL, capture_output=True)
        check(r.returncode == 0, "QEMU ended with %d" % r.returncode, r.stderr.decode("latin-1"))
        with open(con, "rb") as f:
            got = r.stdout + f.read()
    want = bytes(range(256)) + b"\0\0<end>\n"
    check(got == want, "console bytes %r, expected %r" % (got, want))


QEMU_SCENARIOS = {"console": qemu_console, "console_bytes": qemu_console_bytes}


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    mode, scenario, image = sys.argv[1:]
    try:
        if mode == "qemu":
            QEMU_SCENARIOS[scenario](image)
        else:
            work = tempfile.mkdtemp(prefix="velkor-shell-")
            try:
                SCENARIOS[scenario](image, work)
            finally:
                for shell in RUNNING:
                    shell.kill()
                shutil.rmtree(work, ignore_errors=True)
    except Failure as f:
        print("FAIL %s: %s" % (scenario, f))
        return 1
    print("PASS %s" % scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
