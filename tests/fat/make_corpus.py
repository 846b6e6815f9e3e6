#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz target fat_fuzz_volume.

Each seed is a small volume made by mkfs.fat and filled by mtools, stored in
the target's input format: the disk's sector count, then (sector number,
512 bytes) for every sector that is not all zeros. Run from anywhere; writes
into tests/fat/corpus/.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def run(*args):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seed(name, bits, kib, offset=0, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        img = os.path.join(tmp, "v.img")
        with open(img, "wb") as f:
            f.truncate(offset * 512 + kib * 1024)
        args = ["/usr/sbin/mkfs.fat", "-F", str(bits), "--invariant", *extra]
        if offset:
            args += ["--offset=%d" % offset, "-h", str(offset)]
        run(*args, img, str(kib))
        if offset:
            mbr = bytearray(512)
            mbr[446 + 4] = 0x0C if bits == 32 else 0x06
            mbr[446 + 8:446 + 12] = struct.pack("<I", offset)
            mbr[446 + 12:446 + 16] = struct.pack("<I", kib * 2)
            mbr[510:512] = b"\x55\xaa"
            with open(img, "r+b") as f:
                f.write(mbr)
        target = img + ("@@%d" % (offset * 512) if offset else "")
        src = os.path.join(tmp, "s.txt")
        with open(src, "wb") as f:
            f.write(b"seed file contents\n" * 40)
        run("mmd", "-i", target, "::/Sub dir")
        run("mcopy", "-i", target, src, "::/A long file name.txt")
        run("mcopy", "-i", target, src, "::/short.txt")
        run("mcopy", "-i", target, src, "::/Sub dir/inner.TXT")
        data = open(img, "rb").read()
    out = bytearray(struct.pack("<I", len(data) // 512 - 1))
    for s in range(len(data) // 512):
        sec = data[s * 512:(s + 1) * 512]
        if any(sec):
            out += struct.pack("<I", s) + sec
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(out)
    print(name, len(out))


os.makedirs(OUT, exist_ok=True)
seed("fat12", 12, 256)
seed("fat12_mbr", 12, 256, offset=63)
seed("fat16", 16, 4200, extra=("-s", "1"))
seed("fat32", 32, 34000, extra=("-s", "1"))
