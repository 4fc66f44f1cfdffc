"""The web interface in the real window, with the real core behind it."""

import unittest
from pathlib import Path

from halvorine_window import (BUILD_DIR, HalvorineWindow, LinkedWindowCase, close_linked_window,
                              open_linked_window, refused_url, wait_until)

SCREENSHOTS = BUILD_DIR / "screenshots"


def png_size(path):
    header = Path(path).read_bytes()[16:24]
    return int.from_bytes(header[:4], "big"), int.from_bytes(header[4:], "big")


class FreshProfileTest(unittest.TestCase):
    def test_a_fresh_profile_opens_onboarding(self):
        with HalvorineWindow() as window:
            window.wait_for_page()
            shown = wait_until(lambda: window.execute(
                "return document.querySelector('[data-testid=onboarding]') !== null"), timeout=20)
            self.assertTrue(shown, window.execute("return document.body.innerText.slice(0, 300)"))
            self.assertEqual(window.execute("return window.__halvorineViolations"), [])
            self.assertEqual(window.page_errors(), [])
            window.close_window()
            self.assertEqual(window.exit_status(), 0)

    def test_the_page_records_its_script_errors_for_the_window_tests(self):
        # What the other window tests rely on to find none: an error of each kind shows.
        with HalvorineWindow() as window:
            window.wait_for_page()
            self.assertTrue(wait_until(lambda: window.page_errors() is not None), "no record")
            # The resize observer widens its element once, in its own callback: a loop.
            window.execute("setTimeout(() => { throw new Error('planted error'); });"
                           "Promise.reject(new Error('planted rejection'));"
                           "console.error('planted console error');"
                           "const box = document.createElement('div');"
                           "document.body.append(box);"
                           "let widened = false;"
                           "new ResizeObserver(() => {"
                           "  if (!widened) box.style.width = (box.offsetWidth + 1) + 'px';"
                           "  widened = true;"
                           "}).observe(box);")
            expected = ("planted error", "planted rejection", "planted console error",
                        "ResizeObserver loop")

            def recorded():
                errors = window.page_errors()
                found = all(any(text in error for error in errors) for text in expected)
                return found and errors

            self.assertTrue(wait_until(recorded), window.page_errors())


class LinkedProfileTest(LinkedWindowCase):
    """A profile past onboarding with one linked watch: the window opens on the shell."""

    @classmethod
    def setUpClass(cls):
        cls.window = open_linked_window(refused_url(), ollamaUrl=refused_url())

    @classmethod
    def tearDownClass(cls):
        close_linked_window(cls.window)

    def test_shell_shows_the_core_s_status_at_window_size(self):
        w = self.window
        self.wait_for("return document.querySelector('[data-testid=app-shell]') !== null",
                      "the shell did not show")
        self.assertEqual(w.execute("return [innerWidth, innerHeight]"), [1060, 720])
        rail = w.execute("return document.querySelector('[data-testid=rail]')"
                         ".getBoundingClientRect().width")
        self.assertEqual(round(rail), 220)
        # The relay refuses connections, so after the first probe its badge reads "Offline".
        badges = self.wait_for(
            "const badges = [...document.querySelectorAll("
            "  '[data-testid=view-header] [data-slot=badge]')];"
            "const dots = badges.map((b) => b.querySelector('.status-dot').className);"
            "return dots[0].includes('status-offline') ? badges.map((b) => b.textContent) : null;",
            "the relay badge never went offline")
        self.assertEqual(badges, ["Offline", "AI ready"])
        self.assertEqual(w.execute("return window.__halvorineViolations"), [])

    def test_the_navigate_event_switches_the_view(self):
        w = self.window
        self.wait_for("return document.querySelector('[data-testid=app-shell]') !== null",
                      "the shell did not show")
        # The script the program runs when the tray's "Activity…" is chosen.
        w.execute("window.dispatchEvent(new CustomEvent('halvorine:navigate',"
                  " { detail: 'activity' }))")
        self.wait_for("return document.querySelector('h1')?.textContent === 'Activity'",
                      "the Activity view did not show")
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        shot = SCREENSHOTS / "window-activity.png"
        w.screenshot(shot)
        self.assertEqual(png_size(shot), (1060, 720))


if __name__ == "__main__":
    unittest.main()
