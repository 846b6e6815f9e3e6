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


def chain(first, link):
    """The objects on a kernel list, from its head; none where the build has
    no such list."""
    found = []
    o = value(first)
    while o is not None and int(o) != 0 and len(found) < 4096:
        found.append(o)
        o = o[link]
    return found


def tracked(array, count):
    """The tasks or mailboxes the invariant checker knows (every host build)."""
    n = value("'(anonymous namespace)::%s'" % count)
    return [value("'(anonymous namespace)::%s'[%d]" % (array, i)) for i in range(int(n) if n is not None else 0)]


def kernel_objects():
    """Address of a waited-on SemaDesc -> (kind, its mailbox or None), for the
    objects on the build's lists and the mailboxes the checker knows."""
    kinds = {}
    for s in chain("g_SemaList", "ObjNext"):
        kinds[int(s)] = ("semaphore", None)
    for s in chain("g_MutexList", "ObjNext"):
        kinds[int(s)] = ("mutex", None)
    for m in chain("g_MboxList", "ObjNext") + tracked("g_trackedMboxes", "g_trackedMboxCount"):
        kinds[int(m["Sema"].address)] = ("mailbox", m)
    return kinds


def waited_on(t, b, kinds):
    """What task t waits on: its own semaphore (a sleep, an event wait, or
    parked), or the object by kind, with its name or, unnamed, its address."""
    if int(b) == int(t["Priv"].address):
        if int(t["EvtAND"]):
            return "waits for events 0x%x" % int(t["EvtAND"])
        return "sleeps" if int(t["ToutPrev"]) else "parked (asleep for ever, suspended or ended)"
    kind, box = kinds.get(int(b), ("mutex" if int(b["Owner"]) else "semaphore", None))
    name = (box if box is not None else b)["Name"]
    unnamed = value("&G_OSnoName")
    if int(name) == 0 or (unnamed is not None and int(name) == int(unnamed)):
        what = "an unnamed %s at 0x%x" % (kind, int(b))
    else:
        what = '%s "%s"' % (kind, text(name))
    if kind == "mailbox":
        return "waits on " + what
    return "waits on %s (count %d%s)" % (what, int(b["Value"]),
                                         ", held by " + text(b["Owner"]["Name"]) if int(b["Owner"]) else "")


def report():
    """The engine's line, then one line per task."""
    tasks = []

    def add(t):
        if t is not None and int(t) != 0 and all(int(t) != int(x) for x in tasks):
            tasks.append(t)

    for t in tracked("g_trackedTasks", "g_trackedTaskCount"):
        add(t)
    for t in chain("g_TaskList", "TaskNext"):
        add(t)
    for name in ("&G_AdamEve_s_", "TSKidle", "G_OStaskNow"):
        add(value(name))

    lines = ["engine: running %s, state words %s, posts read %d written %d, tick %d" % (
        text(value("G_OStaskNow")["Name"]), [int(value("G_OSstate[%d]" % i)) for i in range(5)],
        int(value("g_PostQueueRd")), int(value("g_PostQueueWrt")), int(value("G_OStimCnt")))]
    kinds = kernel_objects()
    for t in tasks:
        b = t["Blocked"]
        where = "ready" if int(b) == 0 else waited_on(t, b, kinds)
        lines.append("%s: level %d, %s%s%s" % (text(t["Name"]), int(t["Prio"]), where,
                                               ", time-out due %d" % int(t["ToutExpiry"]) if int(t["ToutPrev"]) else "",
                                               ", suspension requested" if int(t["SuspRqst"]) else ""))
    return lines


if value("G_OStaskNow") is None:
    print("kernel-state: %s holds no Velkor kernel (no G_OStaskNow)" % (gdb.current_progspace().filename or "the program"))
else:
    for line in report():
        print("kernel: " + line)
