#!/usr/bin/python3
"""A row of the render queue dragged with the real pointer: the view starts
its own drag, and the drop lands through the X server's drag-and-drop.

The drag moves the X pointer, so this runs on an X server of its own.

Run by ctest:  table_view_drag_test.py --probe <table_drag_probe> --crashvane-tests <dir>
"""
import os
import subprocess
import sys
import threading
import unittest

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import x_test_launcher  # noqa: E402

PROBE = None
helpers = None  # the Crashvane tests' xdotool helpers


class TableViewDragTest(unittest.TestCase):
    def test_row_dropped_in_the_lower_half_of_row_2(self):
        probe = subprocess.Popen([PROBE], stdout=subprocess.PIPE, text=True)
        # Ends a probe that never reports, so that the reads below return.
        guard = threading.Timer(helpers.WAIT, probe.kill)
        guard.start()
        try:
            ready = probe.stdout.readline().split()
            self.assertEqual(ready[0], "READY", ready)
            x, y = int(ready[1]), int(ready[2])
            helpers.xdotool("mousemove", str(x), str(y))
            helpers.xdotool("mousedown", "1")
            # Past the start-drag distance, then down to the lower half of
            # row 2 (rows are 30 pixels), in steps as a hand moves.
            for dy in range(5, 2 * 30 + 12, 5):
                helpers.xdotool("mousemove", str(x), str(y + dy))
            helpers.xdotool("mouseup", "1")
            lines = []
            for line in probe.stdout:
                lines.append(line.strip())
                if line.startswith("ORDER"):
                    break
            self.assertEqual(lines, ["ROWCHANGE 0 3", "ORDER BCAD"])
            self.assertEqual(probe.wait(timeout=helpers.WAIT), 0)
        finally:
            guard.cancel()
            if probe.poll() is None:
                probe.kill()
                probe.wait()
            probe.stdout.close()


def main():
    global PROBE, helpers
    PROBE, helpers, rest = x_test_launcher.options_with_helpers("probe")
    x_test_launcher.run_tests(rest)


if __name__ == "__main__":
    main()
