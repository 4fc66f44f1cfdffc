"""The real main window, driven through WebKitWebDriver under Xvfb."""

import http.server
import json
import os
import socket
import subprocess
import threading
import time
import unittest

from halvorine_window import (DRIVER, PROGRAM, HalvorineWindow, data_directory, free_port,
                              wait_until)


class LoopbackServer:
    """A plain HTTP server on 127.0.0.1 that counts the requests it gets."""

    def __init__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.end_headers()
                self.wfile.write(b"window.__remoteRan = true;")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def run_driver(requests):
    """halvorine-driver over this session's data folder: one answer per request, by id."""
    lines = "".join(json.dumps({"id": i, "command": c, "args": a}) + "\n"
                    for i, (c, a) in enumerate(requests))
    done = subprocess.run([str(DRIVER)], input=lines, capture_output=True, text=True, timeout=60)
    answers = {}
    for line in done.stdout.splitlines():
        answer = json.loads(line)
        answers[answer.pop("id")] = answer
    return done, [answers.get(i) for i in range(len(requests))]


class RunningWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.window = HalvorineWindow()
        cls.window.wait_for_page()

    @classmethod
    def tearDownClass(cls):
        cls.window.quit()
        cls.window.exit_status()

    def setUp(self):
        self.assertTrue(self.window.running())

    def test_window_opens_on_the_embedded_page_without_policy_violations(self):
        w = self.window
        self.assertEqual(w.url, "app://main/index.html")
        self.assertEqual(w.title, "Halvorine")
        self.assertEqual(w.execute("return [innerWidth, innerHeight]"), [1060, 720])
        self.assertTrue(w.execute("return '__HALVORINE_INTERNALS__' in window"))
        # The module script ran: it rendered into the root element.
        self.assertTrue(w.execute("return document.getElementById('root').childElementCount > 0"))
        self.assertEqual(w.execute("return window.__halvorineViolations"), [])

    def test_policy_blocks_inline_scripts_and_other_origins(self):
        server = LoopbackServer()
        try:
            w = self.window
            w.execute(
                "const inline = document.createElement('script');"
                "inline.textContent = 'window.__inlineRan = true';"
                "document.head.appendChild(inline);"
                "const remote = document.createElement('script');"
                "remote.src = arguments[0] + '/remote.js';"
                "document.head.appendChild(remote);"
                "const image = new Image();"
                "image.src = arguments[0] + '/pixel.png';"
                "document.body.appendChild(image);"
                "fetch(arguments[0] + '/data').catch(() => {});", server.origin)
            time.sleep(1.5)
            self.assertFalse(w.execute("return window.__inlineRan === true"))
            self.assertFalse(w.execute("return window.__remoteRan === true"))
            self.assertEqual(server.hits, [])
            violations = w.execute("return window.__halvorineViolations.splice(0)")
            for directive in ("script-src-elem inline", "script-src-elem " + server.origin,
                              "img-src " + server.origin, "connect-src " + server.origin):
                self.assertTrue(any(v.startswith(directive) for v in violations),
                                f"{directive} not in {violations}")
        finally:
            server.close()

    def test_navigation_and_new_windows_never_leave_the_application(self):
        server = LoopbackServer()
        try:
            w = self.window
            w.execute("window.open(arguments[0] + '/popup'); location.href = arguments[0] + '/away';",
                      server.origin)
            time.sleep(1.5)
            self.assertEqual(w.url, "app://main/index.html")
            self.assertEqual(server.hits, [])
        finally:
            server.close()

    def test_paths_fall_back_to_the_interface_and_carry_their_types(self):
        answers = self.window.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const get = (path) => fetch(path).then(async (r) =>"
            "  [r.status, r.headers.get('content-type'), await r.text()]);"
            "const script = document.querySelector('script[src]').getAttribute('src');"
            "Promise.all(['/index.html', '/inbox', '/settings/', '/404', script].map(get))"
            "  .then(done, (e) => done(String(e)));")
        index, inbox, settings, not_found, script = answers
        self.assertEqual(index[0], 200)
        self.assertTrue(index[1].startswith("text/html"))
        for fallback in (inbox, settings, not_found):
            self.assertEqual(fallback, index)
        self.assertTrue(script[1].startswith("text/javascript"), script[1])

    def test_commands_answer_through_the_bridge(self):
        w = self.window
        settings = w.invoke("load_settings")["ok"]
        self.assertEqual(len(settings), 18)
        self.assertEqual(w.invoke("list_conversations"), {"ok": []})
        self.assertEqual(w.invoke("list_jobs"), {"ok": []})
        self.assertEqual(w.invoke("retry_job", {"id": "missing"}), {"error": "Task not found"})
        self.assertEqual(w.invoke("Load_settings"), {"error": "command Load_settings not found"})
        self.assertIn("invalid args `paused` for command `set_paused`",
                      w.invoke("set_paused", {"paused": "true"})["error"])

    def test_an_unchanged_answer_is_sent_once_and_a_changed_one_again(self):
        w = self.window
        self.addCleanup((data_directory() / "settings.json").unlink, missing_ok=True)
        raw = ("const done = arguments[arguments.length - 1];"
               "fetch('ipc://localhost/' + arguments[0], {method: 'POST', body: '{}'})"
               "  .then((r) => r.text()).then(done, (e) => done(String(e)));")
        first = json.loads(w.execute_async(raw, "list_jobs"))
        self.assertEqual(first["ok"], [])
        tag = first["tag"]
        # The page holds that answer: the same one comes back as a short note of its tag.
        self.assertEqual(json.loads(w.execute_async(raw, f"list_jobs?held={tag}")), {"same": tag})
        # Without the tag, or with an older one, the whole answer comes again.
        self.assertEqual(json.loads(w.execute_async(raw, f"list_jobs?held={tag - 1}"))["ok"], [])
        self.assertEqual(json.loads(w.execute_async(raw, "list_jobs"))["ok"], [])
        # Through the page's bridge, held answers read as the values they stand for.
        settings = w.invoke("load_settings")["ok"]
        self.assertEqual(w.invoke("load_settings")["ok"], settings)
        settings["weatherCity"] = "Bergen"
        self.assertEqual(w.invoke("save_settings", {"settings": settings}), {"ok": None})
        self.assertEqual(w.invoke("load_settings")["ok"]["weatherCity"], "Bergen")
        self.assertEqual(w.invoke("load_settings")["ok"]["weatherCity"], "Bergen")

    def test_framework_services_outside_the_grant_are_refused(self):
        w = self.window
        for service in ("process:exit", "window:close", "window:set_size", "shell:execute",
                        "window_state:save"):
            self.assertEqual(w.invoke(service), {"error": f"The page may not call {service}"})
        self.assertEqual(w.invoke("shell:open", {"url": "file:///etc/passwd"}),
                         {"error": "Only web, mail and telephone addresses can be opened"})
        self.assertTrue(w.running())

    def test_drag_regions_move_the_window_and_their_children_do_not(self):
        w = self.window
        w.execute(
            "const region = document.createElement('div');"
            "region.setAttribute('data-halvorine-drag-region', '');"
            "region.style.cssText = 'position:fixed;left:200px;top:200px;width:400px;"
            "height:300px;z-index:9999;background:#123';"
            "const child = document.createElement('button');"
            "child.style.cssText = 'position:absolute;left:0;top:0;width:150px;height:100px';"
            "region.appendChild(child); document.body.appendChild(region);")

        def drag_from(client_x, client_y):
            before = w.request("GET", "/window/rect")
            x, y = before["x"] + client_x, before["y"] + client_y
            for step in (["mousemove", x, y], ["mousedown", 1], ["mousemove", x + 10, y + 5],
                         ["mousemove", x + 150, y + 80], ["mouseup", 1]):
                subprocess.run(["xdotool", *map(str, step)], check=True)
                time.sleep(0.15)
            time.sleep(0.3)
            after = w.request("GET", "/window/rect")
            return after["x"] - before["x"], after["y"] - before["y"]

        self.assertEqual(drag_from(270, 250), (0, 0), "a press on the button inside")
        self.assertEqual(drag_from(450, 400), (150, 80), "a press on the region itself")
        w.execute("document.querySelector('[data-halvorine-drag-region]').remove()")

    def test_a_second_start_shows_the_first_window_and_leaves(self):
        second = subprocess.run([str(PROGRAM)], capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout + second.stderr, b"")
        self.assertTrue(self.window.running())
        self.assertEqual(self.window.execute("return 1 + 1"), 2)

    def test_the_driver_refuses_the_running_program_s_data_folder(self):
        done, _ = run_driver([("load_settings", {})])
        self.assertEqual(done.returncode, 1)
        self.assertIn("is in use by a running Halvorine", done.stderr)
        self.assertTrue(self.window.running())


class ReleaseStartTest(unittest.TestCase):
    def test_a_start_without_automation_opens_no_inspector(self):
        port = free_port()
        environment = dict(os.environ, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
                           WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}")
        program = subprocess.Popen([str(PROGRAM)], env=environment)
        try:
            time.sleep(4)  # long enough for a started inspector to listen
            self.assertIsNone(program.poll())
            with socket.socket() as probe:
                self.assertNotEqual(probe.connect_ex(("127.0.0.1", port)), 0)
        finally:
            program.terminate()
            program.wait()


class ClosingWindowTest(unittest.TestCase):
    def test_closing_saves_the_window_state_and_ends_with_status_0(self):
        with HalvorineWindow() as window:
            window.wait_for_page()
            settings = window.invoke("load_settings")["ok"]
            settings["weatherCity"] = "Tromsø"
            settings["workspaceRoots"] = ["/tmp"]
            self.assertEqual(window.invoke("save_settings", {"settings": settings}), {"ok": None})
            saved = window.invoke("load_settings")
            missing_job = window.invoke("retry_job", {"id": "missing"})
            window.close_window()
            self.assertEqual(window.exit_status(), 0)
            self.assertEqual(window.output, b"", "the program prints nothing while it runs")

        state = json.loads((data_directory() / ".window-state.json").read_text())
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1060, 720))

        # The driver reads what the page saved and answers exactly as the bridge did.
        done, answers = run_driver([("load_settings", {}), ("retry_job", {"id": "missing"})])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(answers, [saved, missing_job])


if __name__ == "__main__":
    unittest.main()
