"""Every way the program ends keeps the window's size and place, and a restart from the page runs
the installed program again with its own arguments."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from halvorine_window import (BUILD_DIR, IDENTIFIER, PROGRAM, HalvorineWindow, TrayMenu,
                              WebDriverError, data_directory, wait_until)

STATE_FILE = ".window-state.json"
# A size the window never has by itself (it opens at 1060 by 720).
CHANGED_SIZE = (900, 640)


def saved_size():
    try:
        state = json.loads((data_directory() / STATE_FILE).read_text())
    except (OSError, ValueError):
        return None
    return state["main"]["width"], state["main"]["height"]


def resize(window, size):
    window.request("POST", "/window/rect", {"width": size[0], "height": size[1]})
    return wait_until(lambda: (lambda rect: (rect["width"], rect["height"]) == size)(
        window.request("GET", "/window/rect")), timeout=10)


def forget_window_state():
    """Other tests expect the window at its first size."""
    (data_directory() / STATE_FILE).unlink(missing_ok=True)


def stop_if_running(window):
    if window.running():
        os.kill(window.pid, signal.SIGKILL)


class ExitPathsTest(unittest.TestCase):
    def setUp(self):
        forget_window_state()
        self.addCleanup(forget_window_state)

    def check_way_out(self, leave):
        with HalvorineWindow() as window:
            try:
                window.wait_for_page()
                self.assertTrue(resize(window, CHANGED_SIZE), "the window did not take the size")
                leave(window)
                self.assertEqual(window.exit_status(timeout=20), 0)
                self.assertEqual(window.output, b"", "the program prints nothing while it runs")
            finally:
                stop_if_running(window)
        self.assertEqual(saved_size(), CHANGED_SIZE)

    def test_quit_from_the_tray_saves_the_window_state(self):
        self.check_way_out(lambda window: TrayMenu(window.pid).click("Quit Halvorine"))

    def test_a_signal_from_the_session_saves_the_window_state_and_ends_with_status_0(self):
        for name in ("SIGTERM", "SIGINT"):
            with self.subTest(name):
                forget_window_state()
                self.check_way_out(
                    lambda window, name=name: os.kill(window.pid, getattr(signal, name)))

    def test_the_window_class_is_the_identifier_that_names_the_desktop_entry(self):
        entry = (BUILD_DIR / "packaging" / f"{IDENTIFIER}.desktop").read_text()
        self.assertIn(f"StartupWMClass={IDENTIFIER}\n", entry)
        pattern = "^" + IDENTIFIER.replace(".", "\\.") + "$"
        with HalvorineWindow() as window:
            try:
                window.wait_for_page()
                for kind in ("--class", "--classname"):
                    found = subprocess.run(["xdotool", "search", "--all", "--pid",
                                            str(window.pid), kind, pattern],
                                           capture_output=True, text=True)
                    self.assertTrue(found.stdout.strip(), f"no window with {kind} {IDENTIFIER}")
            finally:
                window.close_window()
                window.exit_status()
                stop_if_running(window)


class RestartFromThePageTest(unittest.TestCase):
    """The program runs from an install tree whose file an update then replaces."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="halvorine-restart-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        (self.root / "tree" / "bin").mkdir(parents=True)
        self.program = self.root / "tree" / "bin" / "halvorine"
        shutil.copy2(PROGRAM, self.program)
        forget_window_state()
        self.addCleanup(forget_window_state)

    def test_restart_runs_the_installed_program_with_its_arguments_after_saving_the_state(self):
        record = self.root / "restarted"
        replacement = self.root / "tree" / "bin" / ".new-halvorine"
        replacement.write_text(f'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "{record}"\n')
        replacement.chmod(0o755)
        with HalvorineWindow(arguments=("--automation",), program=self.program) as window:
            try:
                window.wait_for_page()
                self.assertTrue(resize(window, CHANGED_SIZE))
                # As an update does: a new file takes the installed program's place.
                os.rename(replacement, self.program)
                try:
                    window.execute("window.__HALVORINE_INTERNALS__.invoke('process:restart', {});"
                                   "return null;")
                except WebDriverError:
                    pass  # the page may be gone before the driver hears back
                self.assertEqual(window.exit_status(timeout=20), 0)
                self.assertEqual(record.read_text().splitlines(),
                                 [str(self.program), "--automation"])
            finally:
                stop_if_running(window)
        self.assertEqual(saved_size(), CHANGED_SIZE)


if __name__ == "__main__":
    unittest.main()
