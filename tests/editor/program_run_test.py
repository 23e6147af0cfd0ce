#!/usr/bin/python3
"""OrvicaStudio started and ended as a user does, on an X server of its own
(the test moves the X pointer): the start records its version setting,
prints its log folder once and writes this run's records into the run log;
the window's close button ends the program with 0 and marks the run finished.

Run by ctest:  program_run_test.py --program <OrvicaStudio> --crashvane-tests <dir>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import x_test_launcher  # noqa: E402

PROGRAM = None
helpers = None  # the Crashvane tests' xdotool and waiting helpers


class ProgramRunTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvicastudio-run-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_start_and_close(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=self.home)
        program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        try:
            log_dir = program.stdout.readline().strip()
            self.assertEqual(log_dir, os.path.join(self.home, ".local", "share", "Tarsin",
                                                   "OrvicaStudio", "log"))
            self.assertTrue(os.path.isdir(log_dir))

            def window():
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                        str(program.pid), "--name", "Orvica"],
                                       capture_output=True, text=True).stdout.split()
                return found[0] if found else None
            shown = helpers.wait_for(window, "the editor window")
            with open(os.path.join(self.home, ".config", "Tarsin", "OrvicaStudio.conf"),
                      encoding="utf-8") as f:
                self.assertIn("Version=1.2.1.10", f.read().splitlines())

            # The close button at the right end of the title bar.
            geometry = helpers.xdotool("getwindowgeometry", "--shell", shown)
            width = int(dict(line.split("=") for line in geometry.splitlines())["WIDTH"])
            helpers.xdotool("mousemove", "--window", shown, str(width - 25), "16", "click", "1")
            self.assertEqual(program.wait(timeout=helpers.WAIT), 0)
            rest = program.stdout.read()
            self.assertNotIn(log_dir, rest, "the folder is printed once")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            program.stdout.close()

        with open(os.path.join(log_dir, "log.txt"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertIn("[OrvicaLog] app name -> OrvicaStudio", log)
        self.assertIn("[OrvicaLog] app version -> 1.2.1.10", log)
        self.assertIn("[OrvicaLog] log path -> " + os.path.join(log_dir, "log.txt"), log)
        self.assertIn("[OrvicaLog] finished -> true", log)


def main():
    global PROGRAM, helpers
    PROGRAM, helpers, rest = x_test_launcher.options_with_helpers("program")
    x_test_launcher.run_tests(rest)


if __name__ == "__main__":
    main()
