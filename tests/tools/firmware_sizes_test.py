#!/usr/bin/env python3
"""The size line of every firmware image below BUILD_DIR against the image
itself: flash taken is the end of .data's load image (nm: _sidata + _edata -
_sdata) from the flash origin, RAM taken is __heap_start from the RAM origin,
the heap is __heap_end - __heap_start, the region lengths and origins are the
.map's, and text, data and bss are arm-none-eabi-size's.

    firmware_sizes_test.py NM SIZE BUILD_DIR"""
import glob
import os
import re
import subprocess
import sys


def symbols(nm, elf):
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    return {m.group(2): int(m.group(1), 16) for m in re.finditer(r"^([0-9a-f]+) \w (\S+)$", out, re.M)}


def regions(map_file):
    text = open(map_file).read()
    conf = text[text.index("\nMemory Configuration\n"):text.index("\nLinker script and memory map\n")]
    return {m.group(1): (int(m.group(2), 16), int(m.group(3), 16))
            for m in re.finditer(r"^(\w+)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)", conf, re.M)}


def check(nm, size, stem):
    fields = open(stem + ".size").read().split()
    name, text, data, bss, heap = fields[0], *map(int, fields[1:5])
    shown = {fields[i]: (int(fields[i + 1]), int(fields[i + 2]), fields[i + 3]) for i in range(5, len(fields), 4)}
    sym = symbols(nm, stem + ".elf")
    mem = regions(stem + ".map")
    berkeley = subprocess.run([size, stem + ".elf"], capture_output=True, text=True, check=True).stdout
    want = tuple(map(int, berkeley.splitlines()[1].split()[:3]))
    problems = []
    if (text, data, bss) != want:
        problems.append("text, data, bss %s, size says %s" % ((text, data, bss), want))
    flash = sym["_sidata"] + sym["_edata"] - sym["_sdata"] - mem["FLASH"][0]
    ram = sym["__heap_start"] - mem["RAM"][0]
    for region, used in (("FLASH", flash), ("RAM", ram)):
        if region not in shown:
            problems.append("no %s" % region)
            continue
        got, length, pct = shown[region]
        if (got, length) != (used, mem[region][1]):
            problems.append("%s %d of %d, the image has %d of %d" % (region, got, length, used, mem[region][1]))
        if abs(float(pct) - 100.0 * used / mem[region][1]) > 0.051:
            problems.append("%s %s%%, not %.2f%%" % (region, pct, 100.0 * used / mem[region][1]))
    if heap != sym["__heap_end"] - sym["__heap_start"]:
        problems.append("heap %d, the image has %d" % (heap, sym["__heap_end"] - sym["__heap_start"]))
    return ["%s: %s" % (name, p) for p in problems]


def main():
    nm, size, build = sys.argv[1:4]
    stems = sorted(f[:-len(".size")] for f in glob.glob(os.path.join(build, "**", "*.size"), recursive=True)
                   if os.path.exists(f[:-len(".size")] + ".elf"))
    if not stems:
        print("FAIL: no firmware image below %s" % build)
        return 1
    problems = [p for stem in stems for p in check(nm, size, stem)]
    print("%d images" % len(stems))
    if problems:
        print("FAIL:\n  " + "\n  ".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
