"""Each view's main path in the real window, with the real core and stand-in peers behind it."""

import http.server
import json
import os
import tempfile
import threading
import unittest
from pathlib import Path
from unittest import mock

from halvorine_window import (BUILD_DIR, REPOSITORY, AccessibleWidgets, HalvorineWindow,
                              LinkedWindowCase, TrayMenu, close_linked_window, data_directory, keychain, open_linked_window,
                              refused_url, store_linked_watch, wait_until)

SCREENSHOTS = BUILD_DIR / "screenshots"
# The Inbox, where the page opens, comes last: a screenshot taken after a reload and before any
# change of view never answered under WebKitWebDriver.
VIEWS = ["Activity", "Tools", "Devices", "Memory", "Settings", "Inbox"]


class OllamaStandIn:
    """Ollama's chat and model list on 127.0.0.1; each chat answer echoes the last message."""

    def __init__(self, model):
        chats = self.chats = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def reply(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                self.reply({"models": [{"name": model, "model": model}]})

            def do_POST(self):
                request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                chats.append(request)
                question = request["messages"][-1]["content"]
                self.reply({"model": model, "done": True,
                            "message": {"role": "assistant", "content": f"Stand-in heard: {question}"}})

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def stored_settings():
    path = data_directory() / "settings.json"
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return {}


class LinkedWindowTest(LinkedWindowCase):
    """One window past onboarding with a linked watch, chatting through the Ollama stand-in."""

    @classmethod
    def setUpClass(cls):
        cls.ollama = OllamaStandIn("stand-in:1b")
        cls.window = open_linked_window(refused_url(), provider="ollama", ollamaUrl=cls.ollama.url,
                                        ollamaModel="stand-in:1b")

    @classmethod
    def tearDownClass(cls):
        close_linked_window(cls.window)
        cls.ollama.close()

    def test_a_setting_and_a_quick_action_reach_settings_json(self):
        w = self.window
        self.open_view("Settings")
        city = w.find("//input[@id = //label[normalize-space()='Weather fallback city']/@for]",
                      using="xpath")
        city.replace_text("Bergen")
        w.find_button("Quick actions").click()
        w.find_button("Add action").click()
        row = "(//li[@data-testid='quick-action'])[last()]"
        label = w.find(f"{row}//input[@aria-label='Action label']", using="xpath")
        label.replace_text("Morning brief")
        w.find(f"{row}//input[@aria-label='Action prompt']", using="xpath").send_keys(
            "Summarise my calendar")

        def saved():
            stored = stored_settings()
            actions = [(a.get("label"), a.get("kind"), a.get("prompt"))
                       for a in stored.get("quickActions", [])]
            return (stored.get("weatherCity") == "Bergen"
                    and ("Morning brief", "chat", "Summarise my calendar") in actions)

        self.assertTrue(wait_until(saved, timeout=20), stored_settings())

    def test_a_chat_in_the_inbox_shows_the_assistant_s_answer(self):
        w = self.window
        self.open_view("Inbox")
        w.find("textarea[aria-label=Message]").send_keys("What is on my list?")
        w.find_button("Send message").click()
        self.wait_for("return document.querySelector('[data-testid=inbox-messages]')"
                      "  .innerText.includes('Stand-in heard: What is on my list?')",
                      "the answer never showed")
        asked = self.ollama.chats[-1]
        self.assertEqual(asked["model"], "stand-in:1b")
        self.assertEqual(asked["messages"][-1], {"role": "user", "content": "What is on my list?"})

    def test_a_long_conversation_opens_at_its_end(self):
        # Rows of the message list are measured as they come into view; the page must report no
        # script error on the way (tearDown), the engine's resize observer loop error included.
        w = self.window
        messages = [{"id": f"m{index}", "role": "assistant" if index % 2 else "user",
                     "content": f"Message {index}\n\n" + "A line that wraps. " * (index % 7 * 6),
                     "createdAt": 1765000000 + index, "status": "completed",
                     "origin": "ollama" if index % 2 else "mac", "jobId": None}
                    for index in range(120)]
        conversation = {"id": "long-conversation", "title": "Long", "createdAt": 1765000000,
                        "updatedAt": 1765000200, "messages": messages}
        self.assertIn("ok", w.invoke("save_conversation", {"conversation": conversation}))
        self.addCleanup(w.reload)
        self.addCleanup(w.invoke, "delete_conversation", {"id": "long-conversation"})
        w.reload()
        self.open_view("Inbox")
        w.find("//nav[@aria-label='Conversations']//button[contains(., 'Long')]",
               using="xpath").click()
        self.wait_for("return document.querySelector('[data-testid=inbox-messages]')"
                      "  ?.innerText.includes('Message 119')", "the newest message is not in sight")
        # Up to the top and down again, through rows measured for the first time.
        for top in ("0", "scroller.scrollHeight / 2", "scroller.scrollHeight"):
            w.execute("const scroller = document.querySelector('[data-testid=inbox-messages]');"
                      f"scroller.scrollTop = {top};")
            self.wait_for("return new Promise((done) => requestAnimationFrame(() =>"
                          " requestAnimationFrame(() => done(true))))", "no frame was drawn")

    def test_every_view_at_window_size(self):
        w = self.window
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        for name in VIEWS:
            with self.subTest(view=name):
                self.open_view(name)
                shot = SCREENSHOTS / f"view-{name.lower()}.png"
                w.screenshot(shot)
                header = shot.read_bytes()[16:24]
                self.assertEqual((int.from_bytes(header[:4], "big"),
                                  int.from_bytes(header[4:], "big")), (1060, 720))
        self.assertEqual(w.execute("return window.__halvorineViolations"), [])

    def test_window_buttons_float_clear_of_the_page_s_text(self):
        # The buttons are native widgets over the page's top-left corner; the page leaves that
        # corner free of text at every width, the narrow layout's header included.
        w = self.window
        self.open_view("Devices")
        widgets = AccessibleWidgets()
        frame = next(frame for frame in widgets.frames() if widgets.describe(frame)[1] == "Halvorine")
        topmost_text_left_of = (
            "const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
            "let top = Infinity;"
            "for (let node; (node = walker.nextNode());) {"
            "  if (!node.textContent.trim()) continue;"
            "  const range = document.createRange(); range.selectNodeContents(node);"
            "  for (const box of range.getClientRects())"
            "    if (box.width > 0 && box.left < arguments[0] && box.bottom > 0) top = Math.min(top, box.top);"
            "}"
            "return top;")
        try:
            for width in (1060, 600):
                with self.subTest(width=width):
                    w.request("POST", "/window/rect", {"width": width, "height": 720})
                    self.wait_for("return innerWidth === arguments[0]", "the window kept its width",
                                  width)
                    # The page fills the largest panel, the overlay that also holds the buttons.
                    page = max((box for _, _, box in widgets.find_all(frame, "panel", depth=2)),
                               key=lambda box: box[2] * box[3])
                    buttons = {name: box for _, name, box in widgets.find_all(frame, "push button")}
                    self.assertEqual(set(buttons), {"Close", "Minimize", "Maximize"})
                    right = max(x + width_ - page[0] for x, _, width_, _ in buttons.values())
                    bottom = max(y + height - page[1] for _, y, _, height in buttons.values())
                    text_top = w.execute(topmost_text_left_of, right)
                    self.assertLess(bottom, text_top, f"buttons end at {bottom} px, text starts at"
                                    f" {text_top} px, left of {right} px")
        finally:
            w.request("POST", "/window/rect", {"width": 1060, "height": 720})
            self.wait_for("return innerWidth === 1060", "the window kept its narrow width")


class OnboardingTest(unittest.TestCase):
    """A profile whose watch is linked but whose settings were never written."""

    def setUp(self):
        (data_directory() / "settings.json").unlink(missing_ok=True)
        store_linked_watch(refused_url())
        self.addCleanup(keychain, "clear")
        self.addCleanup((data_directory() / "settings.json").unlink, missing_ok=True)

    def test_finishing_onboarding_stores_the_choices_and_opens_the_shell(self):
        with HalvorineWindow() as w:
            w.wait_for_page()
            shown = wait_until(lambda: w.execute(
                "return document.querySelector('[data-testid=onboarding]') !== null"), timeout=20)
            self.assertTrue(shown, w.text_on_page()[:400])
            w.find_button("Continue").click()  # welcome
            w.find_button("Continue").click()  # the watch is already linked
            w.find("//button[@aria-pressed][contains(., 'Local Ollama')]", using="xpath").click()
            w.find_button("Continue").click()
            w.find_button("Open Halvorine").click()
            stored = wait_until(lambda: stored_settings().get("onboardingComplete") and
                                stored_settings(), timeout=20)
            self.assertTrue(stored, "settings.json never recorded the finished onboarding")
            self.assertEqual(stored["provider"], "ollama")
            self.assertTrue(wait_until(lambda: w.execute(
                "return document.querySelector('[data-testid=app-shell]') !== null"), timeout=20),
                w.text_on_page()[:400])
            self.assertEqual(w.page_errors(), [], "the page reported script errors")
            w.close_window()
            self.assertEqual(w.exit_status(), 0)


class CodexTaskTest(unittest.TestCase):
    """A Codex task started from the Inbox runs the fake codex in an approved workspace."""

    def setUp(self):
        self.workspace = Path(tempfile.mkdtemp(prefix="halvorine-workspace-")).resolve()
        self.log = self.workspace.parent / f"{self.workspace.name}.log"
        codex = mock.patch.dict(os.environ, {
            "HALVORINE_CODEX_BINARY": str(REPOSITORY / "tests/support/fake_codex"),
            "FAKE_CODEX_LOG": str(self.log)})
        codex.start()
        self.addCleanup(codex.stop)
        store_linked_watch(refused_url())
        self.addCleanup(keychain, "clear")
        self.addCleanup((data_directory() / "settings.json").unlink, missing_ok=True)
        # Each test starts with no tasks from an earlier one.
        self.addCleanup((data_directory() / "jobs.v1.enc").unlink, missing_ok=True)

    def wait_for(self, w, script, what):
        self.assertTrue(wait_until(lambda: w.execute(script), timeout=20),
                        f"{what}; the page reads: {w.text_on_page()[:400]!r}")

    def open_shell(self, w):
        w.wait_for_page()
        settings = w.invoke("load_settings")["ok"]
        settings.update(relayUrl=refused_url(), ollamaUrl=refused_url(),
                        workspaceRoots=[str(self.workspace)], automaticUpdates=False,
                        onboardingComplete=True)
        self.assertEqual(w.invoke("save_settings", {"settings": settings}), {"ok": None})
        w.reload()
        self.wait_for(w, "return document.querySelector('[data-testid=rail]') !== null",
                      "the shell did not show")

    def test_output_streams_in_activity_and_the_task_cancels_and_retries(self):
        with HalvorineWindow() as w:
            self.open_shell(w)
            self.start_task(w, "events sleep")
            output = ("const out = document.querySelector('[data-testid=job-output]');"
                      "return out !== null && out.innerText.includes('ls -la');")
            self.wait_for(w, output, "the task's output never streamed into Activity")
            w.find_button("Cancel").click()
            self.wait_for(w, self.statuses + "return statuses.join() === 'cancelled';",
                          "the task was not cancelled")

            self.start_task(w, "events exit=3")
            self.wait_for(w, self.statuses + "return statuses.includes('failed');",
                          "the failing task was not shown as failed")
            w.find_button("Retry").click()
            self.assertTrue(wait_until(lambda: len(self.runs()) == 3, timeout=20),
                            f"the retry never started codex again: {self.runs()}")
            self.assertEqual([run["cwd"] for run in self.runs()], [str(self.workspace)] * 3)
            self.assertEqual(self.runs()[2]["argv"][-1], self.runs()[1]["argv"][-1])
            self.assertEqual(w.page_errors(), [], "the page reported script errors")

    def test_the_tray_opens_activity_and_cancels_the_running_task(self):
        with HalvorineWindow() as w:
            self.open_shell(w)
            tray = TrayMenu(w.pid)
            self.start_task(w, "events sleep")
            self.open_view(w, "Inbox")
            # The tray learns of the task at its next status refresh, every few seconds.
            running = wait_until(lambda: (tray.item("Tasks: 1 running") and
                                          tray.item("Cancel current task")[2]), timeout=20)
            self.assertTrue(running, f"the tray never offered to cancel: {tray.items()}")

            tray.click("Activity\u2026")
            self.wait_for(w, "return document.querySelector('h1')?.textContent === 'Activity'",
                          "the tray's Activity\u2026 did not open the Activity view")
            tray.click("Cancel current task")
            self.wait_for(w, self.statuses + "return statuses.join() === 'cancelled';",
                          "the tray did not cancel the task")
            self.assertTrue(wait_until(lambda: (tray.item("Tasks: 0 running") and
                                                not tray.item("Cancel current task")[2]),
                                       timeout=20), f"the tray still shows a task: {tray.items()}")
            self.assertEqual(w.page_errors(), [], "the page reported script errors")

    # The status badge of each job card, newest first.
    statuses = ("const statuses = [...document.querySelectorAll('[data-testid=job-card]')]"
                ".map((card) => card.querySelector('[data-slot=badge]')?.textContent.trim());")

    def runs(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def open_view(self, w, name):
        w.find(f"[data-testid=rail] button[aria-label={name}]").click()
        self.wait_for(w, f"return document.querySelector('h1')?.textContent === '{name}'",
                      f"the {name} view did not show")

    def start_task(self, w, prompt):
        self.open_view(w, "Inbox")
        w.find_button("Codex").click()
        if self.workspace.name not in w.find("button[aria-label=Workspace]").text:
            w.find("button[aria-label=Workspace]").click()
            w.find(f"//*[@role='option'][contains(., '{self.workspace.name}')]",
                   using="xpath").click()
        w.find("textarea[aria-label=Message]").send_keys(prompt)
        w.find_button("Start Codex task").click()
        self.open_view(w, "Activity")


if __name__ == "__main__":
    unittest.main()
