#!/usr/bin/python3
"""Crashvane as OrvicaStudio starts it: a real window, clicked with xdotool,
uploading to collect_server.py.

The clicks move the X pointer, so these tests run on an X server of their
own: they neither disturb nor get disturbed by other tests' windows.

Run by ctest:  crashvane_run_test.py --program <Crashvane> --server <collect_server.py>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import x_test_launcher  # noqa: E402

PROGRAM = None
SERVER = None

# Points inside the 445 x 499 window; main_widget_test checks that they hit
# these widgets.
CONFIRM = (375, 470)
CLOSE = (421, 16)
EMAIL = (250, 110)
DETAILS = (222, 137)
DETAILS_CLOSE = (393, 476)  # in the details window, which has the report window's size

ENGLISH_TITLE = "Orvica Studio Feedback"
CHINESE_TITLE = "Orvica Studio 问题反馈"

WAIT = 60  # seconds a step may take before the test gives up on it


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True, timeout=WAIT).stdout.strip()


class Server:
    def __init__(self, root, mode="ok"):
        self.records = tempfile.mkdtemp(prefix="records-%s-" % mode, dir=root)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SERVER, "--mode", mode, "--record-dir", self.records],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        assert line[0] == "PORT", line
        self.address = "http://127.0.0.1:" + line[1]

    def requests(self):
        names = sorted(n for n in os.listdir(self.records) if n.endswith(".json"))
        result = []
        for name in names:
            with open(os.path.join(self.records, name), encoding="utf-8") as f:
                result.append(json.load(f))
        return result

    def started(self):
        return any(n.startswith("started-") for n in os.listdir(self.records))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


class Reporter:
    """One run of the program with its own home folder."""

    def __init__(self, root, arguments, server=None, language=None, program=None, settings=None):
        home = os.path.join(root, "home")
        config = os.path.join(home, ".config", "Tarsin")
        os.makedirs(config, exist_ok=True)
        if language is not None:
            with open(os.path.join(config, "OrvicaStudio.conf"), "w", encoding="utf-8") as f:
                f.write("[General]\nLanguage=%s\n" % language)
        if server is not None or settings:
            with open(os.path.join(config, "Crashvane.conf"), "w", encoding="utf-8") as f:
                f.write("[General]\n")
                if server is not None:
                    f.write("LogCollectionServer=%s\n" % server)
                for key, value in (settings or {}).items():
                    f.write("%s=%s\n" % (key, value))
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.process = subprocess.Popen([program or PROGRAM, *arguments], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, errors="replace")
        self.log = []
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()
        self.window = wait_for(self._find_window, "the report window")

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append(line)

    def _find_window(self):
        found = self.windows()
        return found[0] if found else None

    def windows(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended early:\n" + "".join(self.log))
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                               str(self.process.pid), "--name", "Orvica"],
                              capture_output=True, text=True).stdout.split()

    def settled_title(self):
        """The window's title once start-up is over: the details window opens
        only after the events queued at start-up, the language change among
        them, have been handled."""
        self.click(DETAILS)
        details = wait_for(lambda: [w for w in self.windows() if w != self.window],
                           "the details window")
        # Its Close button hides it again; it covers the report window's buttons.
        xdotool("mousemove", "--window", details[0], str(DETAILS_CLOSE[0]),
                str(DETAILS_CLOSE[1]), "click", "1")
        wait_for(lambda: self.windows() == [self.window], "the details window to close")
        return self.title()

    def title(self):
        return xdotool("getwindowname", self.window)

    def click(self, point):
        xdotool("windowraise", self.window)
        xdotool("mousemove", "--window", self.window, str(point[0]), str(point[1]),
                "click", "1")

    def type_text(self, point, text):
        self.click(point)
        xdotool("type", "--window", self.window, "--delay", "20", text)

    def logged(self, text):
        return any(text in line for line in self.log)

    def wait_exit(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the program did not end")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join()
        self.process.stderr.close()


class CrashvaneRunTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="crashvane-run-")
        self.log_path = os.path.join(self.root, "Orvica logs", "log.txt")
        os.makedirs(os.path.dirname(self.log_path))
        self.log_bytes = b"[OrvicaLog] app version -> 1.2.1.10\nsecond line\n"
        with open(self.log_path, "wb") as f:
            f.write(self.log_bytes)
        self.arguments = ["", "1700000000", "OrvicaStudio", "1.2.1.10", "", "",
                          "/opt/orvica/OrvicaStudio", self.log_path]
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, *args, **kwargs):
        reporter = Reporter(self.root, *args, **kwargs)
        self.cleanups.append(reporter.kill)
        return reporter

    def serve(self, mode="ok"):
        server = Server(self.root, mode)
        self.cleanups.append(server.stop)
        return server

    def test_confirm_uploads_the_log_and_ends(self):
        server = self.serve()
        reporter = self.start(self.arguments, server.address)
        reporter.type_text(EMAIL, "a+b&c=d#e@example.org")
        reporter.click(CONFIRM)
        self.assertEqual(reporter.wait_exit(), 0)

        requests = server.requests()
        self.assertEqual(len(requests), 1)
        request = requests[0]
        self.assertEqual(request["path"], "/log/v1/collect")
        self.assertEqual(request["query_items"],
                         [["title", "OVSTUDIO"], ["uuid", "123456"], ["version", "12110"],
                          ["email", "a+b&c=d#e@example.org"]])
        self.assertEqual(len(request["parts"]), 1)
        part = request["parts"][0]
        self.assertEqual(part["name"], "file")
        self.assertEqual(part["filename"], self.log_path)
        self.assertEqual(bytes.fromhex(part["body_hex"]), self.log_bytes)
        self.assertTrue(reporter.logged("dumpPath not exist"))
        self.assertTrue(reporter.logged("receive accepted"))
        # The server's answer is logged as it came, not as a quoted string.
        self.assertIn("receive accepted\n", reporter.log)

    def test_log_path_cannot_break_the_form_headers(self):
        # A quote or a line break in the path would end the file name or the
        # header early; they arrive percent-encoded, the rest of the path as is.
        odd_path = os.path.join(self.root, 'say "hi"\r\nX-Injected: 1', "log.txt")
        os.makedirs(os.path.dirname(odd_path))
        with open(odd_path, "wb") as f:
            f.write(self.log_bytes)
        server = self.serve()
        reporter = self.start(self.arguments[:7] + [odd_path], server.address)
        reporter.click(CONFIRM)
        self.assertEqual(reporter.wait_exit(), 0)
        parts = server.requests()[0]["parts"]
        self.assertEqual(len(parts), 1)
        self.assertEqual(parts[0]["name"], "file")
        self.assertEqual(parts[0]["filename"],
                         odd_path.replace('"', "%22").replace("\r", "%0D").replace("\n", "%0A"))
        self.assertEqual(bytes.fromhex(parts[0]["body_hex"]), self.log_bytes)

    def test_language_setting_picks_the_catalogue(self):
        cases = [(None, ENGLISH_TITLE), ("CHINESE", CHINESE_TITLE), ("ENGLISH", ENGLISH_TITLE),
                 ("chinese", ENGLISH_TITLE), ("JANPANSE", ENGLISH_TITLE)]
        for language, title in cases:
            with self.subTest(language=language):
                reporter = self.start(self.arguments, language=language)
                self.assertEqual(reporter.settled_title(), title)
                reporter.click(CLOSE)
                self.assertEqual(reporter.wait_exit(), 0)

    def test_missing_catalogues_leave_the_built_in_english(self):
        # The program alone in a folder: no catalogue, no font beside it.
        alone = os.path.join(self.root, "alone", "Crashvane")
        os.makedirs(os.path.dirname(alone))
        shutil.copy2(PROGRAM, alone)
        reporter = self.start(self.arguments, language="CHINESE", program=alone)
        self.assertEqual(reporter.settled_title(), ENGLISH_TITLE)
        reporter.click(CLOSE)
        self.assertEqual(reporter.wait_exit(), 0)

    def test_without_a_readable_log_nothing_is_sent_and_the_user_is_told(self):
        # An empty upload would count as a delivered report; the window says
        # why nothing went out and stays until the user closes it. A log of
        # nothing is no report either.
        empty = os.path.join(self.root, "empty.txt")
        open(empty, "wb").close()
        cases = [("no arguments at all", [], "log file not readable"),
                 ("no such log file", self.arguments[:7] + [os.path.join(self.root, "gone.txt")],
                  "log file not readable"),
                 ("a folder, not a file", self.arguments[:7] + [self.root], "log file not readable"),
                 ("an empty log file", self.arguments[:7] + [empty], "log file empty")]
        for name, arguments, refusal in cases:
            with self.subTest(name):
                server = self.serve()
                reporter = self.start(arguments, server.address)
                reporter.click(CONFIRM)
                wait_for(lambda: reporter.logged("no report sent"), "the refusal")
                self.assertTrue(reporter.logged(refusal), "".join(reporter.log))
                self.assertFalse(server.started())
                self.assertIsNone(reporter.process.poll())
                reporter.click(CLOSE)
                self.assertEqual(reporter.wait_exit(), 0)
        self.assertTrue(reporter.logged("dumpPath not exist"))

    def test_failed_upload_keeps_the_window_until_closed(self):
        # Only a 2xx answer delivers the report: an error status, a redirect
        # that is not followed, a server that never answers and one whose
        # answer trickles in without end all leave the window up with Confirm
        # usable again.
        cases = [("error", {}), ("redirect", {}), ("silent", {"UploadTimeoutSeconds": 1}),
                 ("slow", {"UploadTimeoutSeconds": 1})]
        for mode, settings in cases:
            with self.subTest(mode):
                server = self.serve(mode)
                reporter = self.start(self.arguments, server.address, settings=settings)
                reporter.click(CONFIRM)
                wait_for(lambda: reporter.logged("upload failed"), "the failure")
                self.assertIsNone(reporter.process.poll())
                # Confirm works again: a second attempt reaches the server.
                reporter.click(CONFIRM)
                wait_for(lambda: sum(n.startswith("started-") for n in os.listdir(server.records)) == 2,
                         "the second attempt")
                reporter.click(CLOSE)
                self.assertEqual(reporter.wait_exit(), 0)

    def test_a_log_ending_in_one_long_line_sends_that_lines_end(self):
        # The last 16 MiB hold no line start (a hole of the sparse file, then
        # a short end): the upload is the log's last 16 MiB, not nothing.
        size = (16 << 20) + (1 << 20)
        with open(self.log_path, "wb") as f:
            f.truncate(size - 16)
            f.seek(size - 16)
            f.write(b"end of the line\n")
        with open(self.log_path, "rb") as f:
            f.seek(size - (16 << 20))
            expected = f.read()
        server = self.serve()
        reporter = self.start(self.arguments, server.address)
        reporter.click(CONFIRM)
        self.assertEqual(reporter.wait_exit(), 0)
        requests = server.requests()
        self.assertEqual(len(requests), 1)
        body = bytes.fromhex(requests[0]["parts"][0]["body_hex"])
        self.assertEqual(len(body), len(expected))
        self.assertTrue(body == expected)

    def test_unreachable_server(self):
        server = self.serve()
        address = server.address
        server.stop()  # nothing listens on that port any more
        reporter = self.start(self.arguments, address)
        reporter.click(CONFIRM)
        wait_for(lambda: reporter.logged("ConnectionRefusedError"), "the failure")
        self.assertIsNone(reporter.process.poll())
        reporter.click(CLOSE)
        self.assertEqual(reporter.wait_exit(), 0)

    def test_window_opens_over_the_middle_of_the_screen(self):
        # Started on its own, the window has no other window to open over.
        reporter = self.start(self.arguments)
        shown = dict(line.split("=") for line in
                     xdotool("getwindowgeometry", "--shell", reporter.window).split())
        screen_width, screen_height = map(int, xdotool("getdisplaygeometry").split())
        # The screen as the user sees it, kept beside the build's other screenshots.
        shot = os.path.join(os.getcwd(), "crashvane_window_placement.png")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                        "%dx%d" % (screen_width, screen_height), "-i", os.environ["DISPLAY"],
                        "-frames:v", "1", shot], check=True)
        self.assertLessEqual(abs(int(shown["X"]) - (screen_width - int(shown["WIDTH"])) // 2), 1, shown)
        self.assertLessEqual(abs(int(shown["Y"]) - (screen_height - int(shown["HEIGHT"])) // 2), 1, shown)
        reporter.click(CLOSE)
        self.assertEqual(reporter.wait_exit(), 0)

    def test_closing_during_upload_ends_at_once(self):
        with open(self.log_path, "wb") as f:
            f.write(os.urandom(4 << 20))
        server = self.serve("hold")
        reporter = self.start(self.arguments, server.address)
        reporter.click(CONFIRM)
        wait_for(server.started, "the upload to start")
        reporter.click(CLOSE)
        self.assertEqual(reporter.wait_exit(), 0)


def main():
    global PROGRAM, SERVER
    args, rest = x_test_launcher.parse_options("program", "server")
    PROGRAM, SERVER = args.program, args.server
    x_test_launcher.run_tests(rest)


if __name__ == "__main__":
    main()
