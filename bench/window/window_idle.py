#!/usr/bin/env python3
"""The real window with a linked profile and stored Codex jobs: start to an interactive shell, the
processor time of the whole program (main and WebKit processes) while idle, and the time Activity
takes to show its cards. Prints the figures; fails only when a run fails, never on the figures.

    bench/window/window_idle.py [--jobs N] [--output CHARS] [--seconds S] [--build DIR]

The jobs are made by the program's own runner with the test stand-in for Codex, through the test
driver, before the window opens. Runs under its own Xvfb and private session.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parents[1]


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=10)
    parser.add_argument("--output", type=int, default=400, help="characters of output per job")
    parser.add_argument("--seconds", type=float, default=30.0, help="idle measurement")
    parser.add_argument("--settle", type=float, default=10.0,
                        help="wait after start and after opening a view: its one-off work is not idle")
    parser.add_argument("--build", default=str(REPOSITORY / "build"))
    return parser.parse_args()


def inside_session(arguments):
    if os.environ.get("HALVORINE_BENCH_INSIDE") == "1":
        return
    os.environ["HALVORINE_BENCH_INSIDE"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                           str(REPOSITORY / "scripts/with-test-session.sh"),
                           sys.executable, __file__, *sys.argv[1:]])


def clock_ticks(pid):
    """User and system time of `pid` and each of its descendants, in clock ticks, by command name."""
    ticks = {}
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            name, rest = Path(f"/proc/{current}/stat").read_text().split(" (", 1)[1].rsplit(")", 1)
            fields = rest.split()
            ticks[name] = ticks.get(name, 0) + int(fields[11]) + int(fields[12])
            children = Path(f"/proc/{current}/task/{current}/children").read_text().split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        pending.extend(int(child) for child in children)
    return ticks


class Driver:
    """The test driver: one JSON request per line, one answer per line."""

    def __init__(self, build):
        self.process = subprocess.Popen([str(Path(build) / "halvorine-driver")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.next_id = 0

    def call(self, command, args=None):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "command": command, "args": args or {}}) + "\n")
        self.process.stdin.flush()
        while True:
            answer = json.loads(self.process.stdout.readline())
            if answer.get("id") == self.next_id:
                return answer

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def seed_jobs(build, workspace, count, output_chars):
    driver = Driver(build)
    try:
        settings = driver.call("load_settings")["ok"]
        settings.update(workspaceRoots=[str(workspace)], automaticUpdates=False, onboardingComplete=True)
        saved = driver.call("save_settings", {"settings": settings})
        assert "error" not in saved, saved
        lines = max(1, output_chars // len("line 1000\n"))
        for index in range(count):
            answer = driver.call("start_codex_job", {"prompt": f"lines={lines} job {index}",
                                                     "workspace": str(workspace)})
            assert "error" not in answer, answer
            # A few at a time, as a user would have them.
            if index % 8 == 7:
                wait_for_jobs(driver)
        wait_for_jobs(driver)
        return settings
    finally:
        driver.close()


def wait_for_jobs(driver):
    while True:
        jobs = driver.call("list_jobs")["ok"]
        if all(job["status"] != "running" for job in jobs):
            return jobs
        time.sleep(0.1)


def main():
    arguments = parse_arguments()
    inside_session(arguments)
    os.environ["HALVORINE_BUILD_DIR"] = arguments.build
    sys.path.insert(0, str(REPOSITORY / "tests/gui"))
    import halvorine_window as gui  # noqa: E402 (needs the build folder set first)

    workspace = Path(tempfile.mkdtemp(prefix="halvorine-bench-workspace-")).resolve()
    os.environ["HALVORINE_CODEX_BINARY"] = str(REPOSITORY / "tests/support/fake_codex")
    os.environ["FAKE_CODEX_LOG"] = str(workspace.parent / f"{workspace.name}.log")
    try:
        started = time.monotonic()
        seed_jobs(arguments.build, workspace, arguments.jobs, arguments.output)
        seeded_s = time.monotonic() - started
        gui.store_linked_watch(gui.refused_url())

        launched = time.monotonic()
        with gui.HalvorineWindow() as window:
            shell = ("return document.querySelector('[data-testid=rail]') !== null &&"
                     " document.querySelector('[data-testid=view-header]') !== null")
            assert gui.wait_until(lambda: window.execute(shell), timeout=60, pause=0.02), "no shell"
            interactive_ms = (time.monotonic() - launched) * 1000
            time.sleep(arguments.settle)  # the first polls, the runtime probe and the first paint

            def idle_percent(seconds):
                """The whole program's share of a core, each process's share, and the page's DOM
                changes meanwhile."""
                window.execute("window.__benchMutations = 0; new MutationObserver((records) =>"
                               " (window.__benchMutations += records.length)).observe(document.body,"
                               " {subtree: true, childList: true, attributes: true, characterData: true});")
                per_second = os.sysconf("SC_CLK_TCK")
                before, since = clock_ticks(window.pid), time.monotonic()
                time.sleep(seconds)
                after, elapsed = clock_ticks(window.pid), time.monotonic() - since
                shares = {name: 100 * (after[name] - before.get(name, 0)) / per_second / elapsed
                          for name in after}
                mutations = window.execute("return window.__benchMutations")
                parts = ", ".join(f"{name} {share:.2f}" for name, share in sorted(shares.items()))
                return f"{sum(shares.values()):8.2f} % of a core ({parts}; {mutations} DOM changes)"

            inbox = idle_percent(arguments.seconds)
            shown_ms = window.execute_async(
                "const done = arguments[arguments.length - 1];"
                "const button = [...document.querySelectorAll('[data-testid=rail] button')]"
                "  .find((each) => each.textContent.trim() === 'Activity');"
                "const started = performance.now(); button.click();"
                "const frame = () => new Promise((next) => requestAnimationFrame(() => next()));"
                "(async () => { while (!document.querySelector('[data-testid=job-card]')) await frame();"
                "  await frame(); done(performance.now() - started); })();")
            opening = idle_percent(arguments.settle)
            activity = idle_percent(arguments.seconds)
            cards = window.execute("return document.querySelectorAll('[data-testid=job-card]').length")
    finally:
        try:
            gui.keychain("clear")
        except subprocess.CalledProcessError:
            pass  # nothing was stored
        for name in ("settings.json", "jobs.v1.enc"):
            (gui.data_directory() / name).unlink(missing_ok=True)
        shutil.rmtree(workspace, ignore_errors=True)
        Path(os.environ["FAKE_CODEX_LOG"]).unlink(missing_ok=True)

    print(f"real window, linked profile, {arguments.jobs} jobs of about {arguments.output} characters"
          f" (seeded in {seeded_s:.0f} s)")
    print(f"  start to interactive shell   {interactive_ms:8.0f} ms")
    print(f"  idle, Inbox open             {inbox}")
    print(f"  Activity on screen           {shown_ms:8.0f} ms ({cards} cards in the page)")
    print(f"  the {arguments.settle:.0f} s after opening it  {opening}")
    print(f"  idle, Activity open          {activity}")
    print(f"  (idle: {arguments.seconds:.0f} s each, {arguments.settle:.0f} s after start or a view's opening;"
          " the program and all its processes)")


if __name__ == "__main__":
    main()
