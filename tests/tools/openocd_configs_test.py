#!/usr/bin/env python3
"""Every openocd configuration file that a document names (board/...,
target/..., interface/... ending in .cfg) is one of the installed openocd's
scripts.

    openocd_configs_test.py SCRIPTS_DIR DOC..."""
import os
import re
import sys

NAMED = re.compile(r"(?<![\w/.-])((?:board|target|interface)/[\w./-]+?\.cfg)\b")


def main():
    scripts, docs = sys.argv[1], sys.argv[2:]
    missing, named = set(), set()
    for doc in docs:
        for path in NAMED.findall(open(doc).read()):
            named.add(path)
            if not os.path.isfile(os.path.join(scripts, path)):
                missing.add("%s: %s" % (doc, path))
    if not named:
        print("FAIL: no openocd configuration file named in %s" % ", ".join(docs))
        return 1
    for path in sorted(named):
        print("named: %s" % path)
    if missing:
        print("FAIL: not in %s (tools/setup installs openocd):\n  %s" % (scripts, "\n  ".join(sorted(missing))))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
