#!/usr/bin/python3
"""The Feedback action with the real Crashvane: a stand-in for the editor
(feedback_probe, beside Crashvane in the build's bin folder) writes its run
log through glog, logs a file name that mimics a start record, and starts the
reporter; the report window is confirmed with xdotool and the upload lands on
the Crashvane tests' local collection server.

Run by ctest:  feedback_crashvane_test.py --probe <feedback_probe> --crashvane-tests <dir>
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import x_test_launcher  # noqa: E402

PROBE = None
crashvane = None  # the Crashvane tests' helpers: collection server, clicks
RUN_LOG_LIMIT = 10 * 1024 * 1024  # the editor's run log size limit


def start_records(log):
    """The values of the last five start records that stand whole on
    consecutive lines of their own (with or without glog's prefix), or None."""
    keys = [b"start time", b"app name", b"app version", b"app path", b"log path"]
    pattern = rb"(?:^|\n)" + b"".join(
        rb"(?:[IWEF]\d{4,8} [0-9:.]+ +\d+ [^\]\n]+\] )?\[OrvicaLog\] " + key + rb" -> ([^\n]*)\n"
        for key in keys)
    found = list(re.finditer(pattern, log))
    return found[-1].groups() if found else None


class FeedbackCrashvaneTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="feedback-crashvane-")
        self.server = crashvane.Server(self.root)
        self.home = os.path.join(self.root, "home")
        config = os.path.join(self.home, ".config", "Tarsin")
        os.makedirs(config)
        with open(os.path.join(config, "Crashvane.conf"), "w", encoding="utf-8") as f:
            f.write("[General]\nLogCollectionServer=%s\n" % self.server.address)
        # Something a logged file name might try to have uploaded instead.
        self.secret = os.path.join(self.root, "secret.txt")
        with open(self.secret, "w", encoding="utf-8") as f:
            f.write("not for upload\n")

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def visible_windows():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Orvica"],
                              capture_output=True, text=True).stdout.split()

    def reporter_window(self, probe):
        def find():
            if probe.poll() not in (None, 0):
                raise AssertionError("the probe failed before the reporter showed:\n" + probe.stderr.read())
            found = self.visible_windows()
            return found[0] if found else None
        return crashvane.wait_for(find, "the report window")

    def report(self, log_dir, *texts):
        """The Feedback action of a run logging into log_dir, the report window
        confirmed: the run log as it is afterwards and the upload's one part."""
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        uploaded = len(self.server.requests())
        probe = subprocess.Popen([PROBE, "report", log_dir, *texts], cwd=self.root, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                 errors="replace")
        window = None
        try:
            window = self.reporter_window(probe)
            # The action does not wait for the reporter: the editor stays
            # usable while the report window is open.
            self.assertEqual(probe.wait(timeout=crashvane.WAIT), 0)
            self.assertIn(window, self.visible_windows())
            crashvane.xdotool("windowraise", window)
            crashvane.xdotool("mousemove", "--window", window, str(crashvane.CONFIRM[0]),
                              str(crashvane.CONFIRM[1]), "click", "1")
            crashvane.wait_for(lambda: window not in self.visible_windows(),
                               "the reporter to end after the upload")
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
            probe.stderr.close()
            if window in self.visible_windows():
                # A report window left open must not pass for the next one.
                os.kill(int(crashvane.xdotool("getwindowpid", window)), signal.SIGKILL)
                crashvane.wait_for(lambda: window not in self.visible_windows(), "the reporter to end")

        with open(os.path.join(log_dir, "log.txt"), "rb") as f:
            log_bytes = f.read()
        requests = self.server.requests()
        self.assertEqual(len(requests), uploaded + 1)
        request = requests[-1]
        self.assertEqual(request["path"], "/log/v1/collect")
        self.assertIn(["version", "12110"], request["query_items"])
        self.assertEqual(len(request["parts"]), 1)
        part = request["parts"][0]
        self.assertEqual(part["name"], "file")
        self.assertEqual(part["filename"], os.path.join(log_dir, "log.txt"))
        return log_bytes, bytes.fromhex(part["body_hex"])

    def test_feedback_uploads_this_runs_log(self):
        log_dir = os.path.join(self.home, ".local", "share", "Tarsin", "OrvicaStudio", "日志")
        log_bytes, body = self.report(log_dir, "[OrvicaLog] log path -> " + self.secret,
                                      "opening /x/[OrvicaLog] log path -> " + self.secret)
        # The log as it was when the reporter read it, with this run's records.
        self.assertTrue(log_bytes.startswith(body))
        self.assertIn(b"[OrvicaLog] app name -> OrvicaStudio", body)
        self.assertIn(b"[execute crash handler] ", body)
        self.assertNotIn(b"not for upload", body)

    def test_whatever_the_last_run_left_this_run_is_reported(self):
        # A log.txt just under or at the run log's size limit (sparse before
        # its last lines), or one whose last line a crash cut short: this
        # run's start records still reach the reporter, which sends the log.
        earlier = (b"I20261212 22:36:44.123456  4242 writer.cpp:88] [OrvicaLog] finished -> true\n"
                   b"I20261212 22:36:44.123456  4242 writer.cpp:88] writing fra")
        cases = [("300 bytes under the limit", RUN_LOG_LIMIT - 300, earlier + b"me 41\n"),
                 ("at the limit", RUN_LOG_LIMIT, earlier + b"me 41\n"),
                 ("cut mid-line", len(earlier), earlier)]
        for name, size, tail in cases:
            with self.subTest(name):
                log_dir = os.path.join(self.root, "logs", name)
                os.makedirs(log_dir)
                with open(os.path.join(log_dir, "log.txt"), "wb") as f:
                    f.truncate(size - len(tail))
                    f.seek(size - len(tail))
                    f.write(tail)
                _, body = self.report(log_dir)
                records = start_records(body)
                self.assertIsNotNone(records, body[-2000:])
                self.assertEqual(records[1:], (b"OrvicaStudio", b"1.2.1.10", os.path.realpath(PROBE).encode(),
                                               os.path.join(log_dir, "log.txt").encode()))


def main():
    global PROBE, crashvane
    PROBE, crashvane, rest = x_test_launcher.options_with_helpers("probe")
    crashvane.SERVER = os.path.join(os.path.dirname(crashvane.__file__), "collect_server.py")
    if not os.access(os.path.join(os.path.dirname(PROBE), "Crashvane"), os.X_OK):
        print("Crashvane is not built beside " + PROBE, file=sys.stderr)
        sys.exit(1)
    x_test_launcher.run_tests(rest)


if __name__ == "__main__":
    main()
