#!/usr/bin/env python3
"""Without lwIP (VELKOR_LWIP_DIR a folder that is not there), the host and
the cortex-m3 builds configure and generate, say so in one line naming the
folder, what is left out and tools/setup, make every image but the seven web
servers and register no test that runs one of those.

    no_lwip_test.py CMAKE GENERATOR SOURCE_DIR WORK_DIR"""
import glob
import json
import os
import shutil
import subprocess
import sys


def targets(build):
    """The target names of the build, from CMake's file API."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    with open(max(glob.glob(os.path.join(reply, "index-*.json")))) as f:
        index = json.load(f)
    model = next(o for o in index["objects"] if o["kind"] == "codemodel")
    with open(os.path.join(reply, model["jsonFile"])) as f:
        return {t["name"] for t in json.load(f)["configurations"][0]["targets"]}


def tests(build):
    """Each registered test's name and command, as one string."""
    r = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, check=True)
    return [" ".join([t["name"]] + t.get("command", [])) for t in json.loads(r.stdout)["tests"]]


def main():
    cmake, generator, top, work = sys.argv[1:5]
    missing = os.path.join(work, "absent")
    with open(os.path.join(top, "demos", "images.txt")) as f:
        images = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    web = [i for i in images if i.startswith("webserver_")]
    line = ("lwIP not found in %s: the seven webserver_* images and their tests are left out; "
            "tools/setup fetches it" % missing)
    failures = []
    for flavour, args in [("host", ["-DCMAKE_BUILD_TYPE=Debug"]),
                          ("cortex-m3", ["-DCMAKE_BUILD_TYPE=MinSizeRel",
                                         "-DCMAKE_TOOLCHAIN_FILE=%s/cmake/arm-none-eabi.cmake" % top])]:
        build = os.path.join(work, flavour)
        shutil.rmtree(build, ignore_errors=True)
        os.makedirs(os.path.join(build, ".cmake", "api", "v1", "query"))
        open(os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2"), "w").close()
        r = subprocess.run([cmake, "-S", top, "-B", build, "-G", generator, "-DVELKOR_LWIP_DIR=" + missing] + args,
                           capture_output=True, text=True)
        said = [l for l in (r.stdout + r.stderr).splitlines() if "lwip" in l.lower() or "not built" in l]
        if r.returncode != 0:
            failures.append("%s: configure ended with %d: %s" % (flavour, r.returncode, r.stderr[-600:]))
            continue
        if said != [line]:
            failures.append("%s: the lines about lwIP are %r; expected only %r" % (flavour, said, line))
        made = targets(build)
        if [i for i in images if (i in made) != (i not in web)]:
            failures.append("%s: images made %r; expected all but %r" % (flavour, sorted(made & set(images)), web))
        running = [t for t in tests(build) if any(w in t for w in web)]
        if running:
            failures.append("%s: tests that run a web image: %r" % (flavour, running))
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
