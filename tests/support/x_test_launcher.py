"""What every Python test launcher of the suite does around its tests: read
its required options, import the Crashvane tests' helpers where a launcher
uses them, start a private X server (the tests move the X pointer, so they
neither disturb nor get disturbed by other tests' windows), run the calling
script's tests on it and exit with their outcome.

A launcher finds this module with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
after `sys.dont_write_bytecode = True`, so that nothing is written into the
source tree.
"""
import argparse
import os
import subprocess
import sys
import unittest


def parse_options(*names):
    """The required options (names without the dashes, "crashvane-tests") and
    the arguments left for unittest."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name, required=True)
    return parser.parse_known_args()


def crashvane_helpers(directory):
    """The Crashvane tests' module (xdotool, waiting and server helpers) from `directory`."""
    sys.dont_write_bytecode = True  # nothing is written into the source tree
    sys.path.insert(0, directory)
    import crashvane_run_test
    return crashvane_run_test


def options_with_helpers(name):
    """For a launcher that borrows the Crashvane tests' helpers: the value of
    --<name>, the helpers' module (from --crashvane-tests) and the arguments
    left for unittest."""
    args, rest = parse_options(name, "crashvane-tests")
    return getattr(args, name.replace("-", "_")), crashvane_helpers(args.crashvane_tests), rest


def start_x_server():
    """A private Xvfb on a free display; DISPLAY is set for everything started later."""
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets when its last client leaves, and
    # a program started during the reset cannot connect.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def run_tests(rest):
    """Runs the tests of the script started as __main__ on a private X server
    with unittest's arguments `rest`, and exits 0 when they all passed."""
    x_server = start_x_server()
    try:
        result = unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    finally:
        x_server.terminate()
        x_server.wait()
    sys.exit(0 if result.wasSuccessful() else 1)
