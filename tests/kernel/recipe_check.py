#!/usr/bin/env python3
"""Holds docs/engine.md's recipe table to the engine: each row against the
steps its call passes through, as the engine's step test points record them
(tests/kernel/recipe_trace.cpp), in every option set given.

    recipe_check.py SOURCE_DIR SET=PROGRAM... SET@MACHINE=IMAGE...

Each PROGRAM is a host recipe program (kernel_recipes_<set>), each IMAGE a
Cortex-M3 one (kernel_recipes_qemu_<set>) run by tools/qemu-run on MACHINE;
every scenario runs in a process (or a QEMU run) of its own and prints its
call's trace. A row is
read from the doc itself, so an edited row or a step the engine moved fails:

- the service cell's request bits (RQ_* from kernel/Velkor.h, the k* names
  from kernel/engine/state.h) are the call's request word;
- a steps cell that starts with Q or E: the call takes the quick front (Q,
  its steps before any runPass) or the generic engine (E, a runPass first),
  and the first pass's steps are the names of the cell's first clause, in
  order ([name]: where the outcome has it), every name in backticks outside
  parentheses that starts with a lower-case letter, but the k* constants;
- the kept cell's step names are the second pass's (none: there is none;
  "(inheritance)" rows only where the set has inheritance);
- the exit cell: "quick `leave`", "`finishCall`" or an exit stage (with
  starvation protection the engine's exit stage is finishCall's);
- a cell that starts with `post`, or names steps without Q or E: its names
  in order within the trace; "as `SERVICE`": the row of SERVICE that the
  scenario names; a cell that says "halts" is the misuse suite's, one that
  names no step has no call to trace.
Every row runs in every set whose program has a scenario for its service,
and every scenario's line must find its row."""
import concurrent.futures
import os
import re
import subprocess
import sys

MARKERS = {"runPass", "exitStage", "leave", "finishCall", "switchTo", "deferredSuspension"}
EXITS = ("finishCall", "exitStage", "leave")


def cells(line):
    return [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]


def request_values(source):
    values = {}
    for m in re.finditer(r"#define (RQ_\w+)\s+(0x[0-9A-Fa-f]+)", open(os.path.join(source, "kernel/Velkor.h")).read()):
        values[m.group(1)] = int(m.group(2), 16)
    state = open(os.path.join(source, "kernel/engine/state.h")).read()
    for m in re.finditer(r"\b(k[A-Z]\w*) = (RQ_\w+),", state):
        values[m.group(1)] = values[m.group(2)]
    return values


def top_clauses(text):
    """The cell split at its top-level semicolons, each clause a list of
    (name, optional) for the step names outside parentheses."""
    return [names for _, names in clauses_with_text(text)]


def main_clause(text):
    """The text and names of the first clause that names steps."""
    return next(((t, n) for t, n in clauses_with_text(text) if n), ("", []))


def clauses_with_text(text):
    clauses, names, depth, i, begin = [], [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c == "`":
            j = text.index("`", i + 1)
            m = re.fullmatch(r"(\[?)([a-z][A-Za-z0-9]*)\]?", text[i + 1:j])
            if depth == 0 and m and not re.fullmatch(r"k[A-Z]\w*", m.group(2)):
                names.append((m.group(2), m.group(1) == "["))
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(0, depth - 1)
        elif c == ";" and depth == 0:
            clauses.append((text[begin:i].strip(), names))
            names = []
            begin = i + 1
        i += 1
    clauses.append((text[begin:].strip(), names))
    return clauses


def read_rows(source):
    text = open(os.path.join(source, "docs/engine.md")).read().splitlines()
    start = next(i for i, l in enumerate(text) if l.startswith("| service (request bits) |"))
    values = request_values(source)
    rows, service, bits = [], None, None
    for line in text[start + 2:]:
        if not line.startswith("|"):
            break
        svc, outcome, steps, kept, exit_ = cells(line)
        if svc:
            service = re.search(r"`([^`]+)`", svc).group(1) if svc.startswith("`") else svc.split(" (")[0]
            bits = 0
            head = re.search(r"\((.*)\)", svc)
            for name in re.findall(r"\b(RQ_\w+|k[A-Z]\w*)\b", head.group(1).split(";")[0].split(",")[0] if head else ""):
                if name not in values:
                    raise SystemExit("docs/engine.md: %s: no request bit %s" % (service, name))
                bits |= values[name]
        rows.append(dict(service=service, bits=bits, outcome=outcome, steps=steps, kept=kept, exit=exit_,
                         line=line))
    return rows


def kind(row, services):
    steps = row["steps"]
    clauses = top_clauses(steps)
    first = clauses[0]
    if "halts" in steps:
        return "halt"
    ref = re.search(r"\bas `(\w+)`", steps.split(";")[0])
    if ref and ref.group(1) in services:
        return "as"
    if first and first[0][0] == "post":
        return "names"
    if re.match(r"(Q|E)\b", main_clause(steps)[0]):
        return "strict"
    if any(clauses):
        return "names"
    return "none"


def pattern(names):
    return re.compile("".join(r"(?:%s )%s" % (re.escape(n), "?" if opt else "") for n, opt in names) + r"$")


def matches(names, steps):
    return bool(pattern(names).match("".join(s + " " for s in steps)))


def analyse(trace):
    """Front, request word, first and second pass, and exit of one call."""
    steps = list(trace)
    request = None
    if steps and steps[0][0] == "post":
        request = steps[0][1]
        steps = steps[1:]
    if not steps:
        return None
    front = "E" if steps[0][0] == "runPass" else "Q"
    if request is None:
        request = steps[0][1]
    i = 1 if front == "E" else 0
    passes = [[]]
    while i < len(steps) and steps[i][0] not in EXITS and steps[i][0] != "switchTo":
        if steps[i][0] == "runPass":
            passes.append([])
        elif steps[i][0] not in MARKERS:
            passes[-1].append(steps[i][0])
        i += 1
    rest = [s[0] for s in steps[i:]]
    exit_ = rest[0] if rest and rest[0] in EXITS else None
    if exit_ == "finishCall" and "exitStage" in rest[1:2]:
        exit_ = "finishCall exitStage"
    return dict(front=front, request=request, passes=passes, exit=exit_)


def expected_exit(row):
    text = row["exit"]
    if text.startswith("quick `leave`"):
        return "leave"
    if text.startswith("`finishCall`"):
        return "finishCall"
    if "exit stage" in text:
        return "exitStage"
    return None


def check_strict(row, seen, features, bits):
    """None when the call's trace is the row's; else what differs."""
    a = analyse(seen)
    if a is None:
        return "no step recorded"
    problems = []
    clause, want = main_clause(row["steps"])
    front = clause[0]
    if a["front"] != front:
        problems.append("front %s, the row says %s" % (a["front"], front))
    if a["request"] != bits:
        problems.append("request 0x%04x, the row's bits are 0x%04x" % (a["request"], bits))
    if not matches(want, a["passes"][0]):
        problems.append("first pass %s, the row says %s" % (" ".join(a["passes"][0]) or "(none)",
                                                           " ".join(("[%s]" if o else "%s") % n for n, o in want)))
    kept = [n for c in top_clauses(row["kept"]) for n in c]
    second = a["passes"][1] if len(a["passes"]) > 1 else []
    # The second pass must come unless the cell says when it does: with
    # inheritance, or "when ..." / "for a ..." before its colon.
    condition = row["kept"].split(":")[0]
    required = not re.search(r"\bwhen\b|\bfor a\b", condition) and \
        ("(inheritance)" not in condition or "inheritance" in features)
    if kept and (required or len(a["passes"]) > 1):
        if not matches(kept, second):
            problems.append("second pass %s, the kept cell says %s" % (" ".join(second) or "(none)",
                                                                     " ".join(n for n, _ in kept)))
    elif not kept and len(a["passes"]) > 1 and row["kept"].startswith("none"):
        problems.append("a second pass (%s), the kept cell says none" % " ".join(second))
    want_exit = expected_exit(row)
    got_exit = a["exit"]
    if got_exit == "finishCall exitStage":
        # With starvation protection the engine's own exit stage is finishCall's.
        engine_exit = want_exit == "exitStage" and a["front"] == "E" and "antiStarve" in features
        got_exit = "exitStage" if engine_exit else "finishCall"
    if want_exit and got_exit != want_exit:
        problems.append("exit %s, the row says %s" % (got_exit, want_exit))
    return "; ".join(problems) or None


def check_names(row, seen):
    names = [n for c in top_clauses(row["steps"]) for n in c]
    got = [s[0] for s in seen if s[0] not in MARKERS]
    pat = "".join(r"(?:%s (?:\S+ )*?)%s" % (re.escape(n), "?" if o else "") for n, o in names)
    if not re.match(r"(?:\S+ )*?" + pat, "".join(g + " " for g in got)):
        return "steps %s do not hold %s in order" % (" ".join(got), " ".join(n for n, _ in names))
    return None


class Runner:
    """A host program, or an image under QEMU (`machine` set)."""

    def __init__(self, source, label, path):
        self.label, self.path = label, path
        self.machine = label.split("@")[1] if "@" in label else None
        self.qemu_run = os.path.join(source, "tools", "qemu-run")

    def scenarios(self):
        if self.machine:
            out = subprocess.run([self.qemu_run, "--machine", self.machine, "--list", self.path],
                                 capture_output=True, text=True, timeout=60).stdout
            return [l.split()[1] for l in out.splitlines() if l.startswith("ktest ")]
        out = subprocess.run([self.path, "--gtest_list_tests"], capture_output=True, text=True, timeout=60).stdout
        return [l.strip() for l in out.splitlines() if l.startswith("  ")]

    def command(self, name):
        if self.machine:
            return [self.qemu_run, "--machine", self.machine, "--timeout", "10", "--expect", "0", self.path, name]
        return [self.path, "--gtest_filter=Kernel." + name]


def run_scenario(runner, name):
    try:
        r = subprocess.run(runner.command(name), capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return name, None, "no end within 20 s"
    lines = [l for l in r.stdout.splitlines() if l.startswith("recipe")]
    if r.returncode != 0 or len(lines) != 1:
        return name, None, "exit %d, %d recipe line(s)\n%s%s" % (r.returncode, len(lines), r.stdout[-1500:], r.stderr[-800:])
    return name, lines[0], None


def main():
    source = sys.argv[1]
    programs = [a.split("=", 1) for a in sys.argv[2:]]
    runners = {label: Runner(source, label, path) for label, path in programs}
    rows = read_rows(source)
    services = {r["service"] for r in rows}
    failures = []
    covered = {}  # (set, row index) -> True
    services_in = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        runs = {s: [pool.submit(run_scenario, runners[s], n) for n in runners[s].scenarios()] for s, _ in programs}
        for set_name, futures in runs.items():
            services_in[set_name] = set()
            for f in futures:
                name, line, problem = f.result()
                if problem:
                    failures.append("%s %s: %s" % (set_name, name, problem))
                    continue
                fields = line.split("\t")
                service, outcome = fields[1], fields[2]
                at = [i for i, r in enumerate(rows) if r["service"] == service and r["outcome"].startswith(outcome)]
                if len(at) != 1:
                    failures.append("%s %s: %d rows of %s start with \"%s\"" % (set_name, name, len(at), service, outcome))
                    continue
                services_in[set_name].add(service)
                covered[(set_name, at[0])] = True
                if fields[0] == "recipe-skip":
                    continue
                row = rows[at[0]]
                features = fields[4].split()
                steps = [(s.split(":")[0], int(s.split(":")[1])) for s in fields[5].split()] if len(fields) > 5 else []
                k = kind(row, services)
                if k == "as":
                    ref = re.search(r"\bas `(\w+)`", row["steps"]).group(1)
                    target = [r for r in rows if r["service"] == ref and r["outcome"].startswith(fields[3])]
                    problem = check_strict(target[0], steps, features, row["bits"]) if len(target) == 1 else \
                        "no row of %s starts with \"%s\"" % (ref, fields[3])
                elif k == "strict":
                    problem = check_strict(row, steps, features, row["bits"])
                elif k == "names":
                    problem = check_names(row, steps)
                else:
                    problem = "the row (%s) has no call to trace" % k
                if problem:
                    failures.append("%s %s: %s\n    row: %s\n    trace: %s" % (set_name, name, problem, row["line"],
                                                                           fields[5] if len(fields) > 5 else ""))
    for i, row in enumerate(rows):
        if kind(row, services) in ("halt", "none"):
            continue
        sets = [s for s, _ in programs if row["service"] in services_in[s]]
        if not sets:
            failures.append("no scenario for %s in any set: %s" % (row["service"], row["line"]))
        for s in sets:
            if (s, i) not in covered:
                failures.append("%s: no scenario for the row %s" % (s, row["line"]))
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("ok: %d recipe rows held in %s" % (len(rows), ", ".join(s for s, _ in programs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
