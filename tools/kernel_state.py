# gdb script for tools/kernel-state: the kernel's state in a stopped host
# image, one "kernel:" line for the engine and one per task.
import gdb


def value(expr):
    try:
        return gdb.parse_and_eval(expr)
    except gdb.error:
        return None


def text(v):
    try:
        return v.string()
    except (gdb.error, UnicodeDecodeError):
        return "?"


def report():
    """The engine's line, then one line per task."""
    tasks = []

    def add(t):
        if t is not None and int(t) != 0 and all(int(t) != int(x) for x in tasks):
            tasks.append(t)

    count = value("'(anonymous namespace)::g_trackedTaskCount'")
    for i in range(int(count) if count is not None else 0):
        add(value("'(anonymous namespace)::g_trackedTasks'[%d]" % i))
    t = value("g_TaskList")
    while t is not None and int(t) != 0 and len(tasks) < 256:
        add(t)
        t = t["TaskNext"]
    for name in ("&G_AdamEve_s_", "TSKidle", "G_OStaskNow"):
        add(value(name))

    lines = ["engine: running %s, state words %s, posts read %d written %d, tick %d" % (
        text(value("G_OStaskNow")["Name"]), [int(value("G_OSstate[%d]" % i)) for i in range(5)],
        int(value("g_PostQueueRd")), int(value("g_PostQueueWrt")), int(value("G_OStimCnt")))]
    for t in tasks:
        b = t["Blocked"]
        if int(b) == 0:
            where = "ready"
        else:
            where = "waits on %s (count %d%s)" % (text(b["Name"]), int(b["Value"]),
                                                  ", held by " + text(b["Owner"]["Name"]) if int(b["Owner"]) else "")
        lines.append("%s: level %d, %s%s%s" % (text(t["Name"]), int(t["Prio"]), where,
                                               ", time-out due %d" % int(t["ToutExpiry"]) if int(t["ToutPrev"]) else "",
                                               ", suspension requested" if int(t["SuspRqst"]) else ""))
    return lines


if value("G_OStaskNow") is None:
    print("kernel-state: %s holds no Velkor kernel (no G_OStaskNow)" % (gdb.current_progspace().filename or "the program"))
else:
    for line in report():
        print("kernel: " + line)
