#!/usr/bin/python3
"""The Feedback action with the real Crashvane: a stand-in for the editor
(feedback_probe, beside Crashvane in the build's bin folder) writes its run
log through glog, logs a file name that mimics a start record, and starts the
reporter; the report window is confirmed with xdotool and the upload lands on
the Crashvane tests' local collection server.

Run by ctest:  feedback_crashvane_test.py --probe <feedback_probe> --crashvane-tests <dir>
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

PROBE = None
crashvane = None  # the Crashvane tests' helpers: collection server, clicks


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

    def test_feedback_uploads_this_runs_log(self):
        log_dir = os.path.join(self.home, ".local", "share", "Tarsin", "OrvicaStudio", "日志")
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        probe = subprocess.Popen(
            [PROBE, "report", log_dir,
             "[OrvicaLog] log path -> " + self.secret,
             "opening /x/[OrvicaLog] log path -> " + self.secret],
            cwd=self.root, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            errors="replace")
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

        log_path = os.path.join(log_dir, "log.txt")
        with open(log_path, "rb") as f:
            log_bytes = f.read()
        requests = self.server.requests()
        self.assertEqual(len(requests), 1)
        request = requests[0]
        self.assertEqual(request["path"], "/log/v1/collect")
        self.assertIn(["version", "12110"], request["query_items"])
        self.assertEqual(len(request["parts"]), 1)
        part = request["parts"][0]
        self.assertEqual(part["name"], "file")
        self.assertEqual(part["filename"], log_path)
        body = bytes.fromhex(part["body_hex"])
        # The log as it was when the reporter read it, with this run's records.
        self.assertTrue(log_bytes.startswith(body))
        self.assertIn(b"[OrvicaLog] app name -> OrvicaStudio", body)
        self.assertIn(b"[execute crash handler] ", body)
        self.assertNotIn(b"not for upload", body)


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
