#!/usr/bin/env python3
"""tools/bench's trace analysis on hand-made traces: which logged entries it
drops as not executed, and how it follows PRIMASK and BASEPRI into masked
windows.

    bench_trace_test.py TOOLS_BENCH
"""
import importlib.machinery
import importlib.util
import sys
import unittest

VECTOR = 0x400  # the handler of every exception in these traces
FRAME = 0x20000F00  # the stack pointer at exception entry: the interrupted frame


def load(path):
    loader = importlib.machinery.SourceFileLoader("bench", path)
    spec = importlib.util.spec_from_loader("bench", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class TraceAnalysis(unittest.TestCase):
    def image(self, writers=None, self_branches=()):
        image = object.__new__(bench.Image)
        image.mask_writers = writers or {}
        image.self_branches = set(self_branches)
        image.vectors = [VECTOR] * 256
        return image

    def entry(self, pc, exception=0, sp=FRAME + 32, **regs):
        e = bench.Entry(pc, "")
        e.xpsr = 0x01000000 | exception
        e.regs[13] = sp
        for name, value in regs.items():
            e.regs[int(name[1:])] = value
        return e

    def pcs(self, entries, image=None):
        return [e.pc for e in bench.executed(entries, image or self.image())]

    def interrupted_at(self, last, resumed, exception=22):
        """Thread code up to `last`, an exception, and the thread resuming at `resumed`."""
        return [self.entry(0x100), self.entry(last), self.entry(VECTOR, exception, FRAME),
                self.entry(VECTOR + 2, exception, FRAME), self.entry(resumed)]

    def test_dropped_entries(self):
        cases = [
            # (what, trace, image, executed pcs)
            ("the block a pending interrupt stops is logged again where the code resumes",
             self.interrupted_at(0x102, 0x102), None, [0x100, VECTOR, VECTOR + 2, 0x102]),
            ("an instruction that ran before the interrupt is kept",
             self.interrupted_at(0x102, 0x104), None, [0x100, 0x102, VECTOR, VECTOR + 2, 0x104]),
            ("an SVC runs before its handler",
             self.interrupted_at(0x102, 0x102, exception=11), None, [0x100, 0x102, VECTOR, VECTOR + 2, 0x102]),
            ("an I/O access is logged twice in a row",
             [self.entry(0x100, r0=6), self.entry(0x100, r0=6), self.entry(0x102)], None, [0x100, 0x102]),
            ("the same pc with other registers ran twice",
             [self.entry(0x100, r0=6), self.entry(0x100, r0=5), self.entry(0x102)], None, [0x100, 0x100, 0x102]),
            ("a branch to itself runs again",
             [self.entry(0x100), self.entry(0x100), self.entry(0x102)], self.image(self_branches=[0x100]),
             [0x100, 0x100, 0x102]),
        ]
        for what, trace, image, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.pcs(trace, image), expected)

    def test_a_deferred_run_does_not_hide_the_resumption(self):
        # The dispatcher returns into the engine on a fake frame below the
        # interrupted one; the task resumes at its frame only after the
        # return stub's SVC.
        trace = self.interrupted_at(0x102, 0x102)
        trace[-1:-1] = [self.entry(0x300, sp=FRAME), self.entry(0x302, sp=FRAME),
                        self.entry(0x500, 11, FRAME - 32)]
        self.assertEqual(self.pcs(trace), [0x100, VECTOR, VECTOR + 2, 0x300, 0x302, 0x500, 0x102])

    def test_windows_follow_the_written_values(self):
        writers = {
            0x10: ("primask", None, 1),  # cpsid i
            0x12: ("primask", None, 0),  # cpsie i
            0x14: ("primask", 3, None),  # msr primask, r3
            0x16: ("basepri", 2, None),  # msr basepri, r2
            0x18: ("basepri_max", 2, None),  # msr basepri_max, r2
        }
        image = self.image(writers)
        cases = [
            ("cpsid to cpsie", [(0x10, 0), (0x20, 0), (0x12, 0)], [(0, 2)]),
            ("a restore of a masked state keeps the window open",
             [(0x10, 0), (0x14, 1), (0x20, 0), (0x14, 0), (0x20, 0)], [(0, 3)]),
            ("msr primask with 0 while unmasked opens none", [(0x14, 0), (0x20, 0)], []),
            ("msr primask, r3 with 1 masks", [(0x20, 0), (0x14, 1), (0x20, 0), (0x12, 0)], [(1, 3)]),
            ("BASEPRI masks until written 0", [(0x16, 0x40), (0x20, 0), (0x16, 0)], [(0, 2)]),
            ("BASEPRI_MAX only raises the masking",
             [(0x16, 0x40), (0x18, 0x80), (0x18, 0), (0x16, 0)], [(0, 3)]),
            ("both: unmasked only when both are clear", [(0x10, 0), (0x16, 0x40), (0x12, 0), (0x16, 0)], [(0, 3)]),
        ]
        for what, steps, expected in cases:
            with self.subTest(what):
                trace = [self.entry(pc, r2=value, r3=value) for pc, value in steps]
                self.assertEqual(bench.masked_windows(trace, image), expected)


if __name__ == "__main__":
    bench = load(sys.argv.pop(1))
    unittest.main()
