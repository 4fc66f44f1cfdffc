"""The screens that talk to the relay, in the real window, with a relay stand-in behind them."""

import base64
import http.server
import json
import subprocess
import threading
import unittest

from halvorine_window import (END, IDENTIFIER, LinkedWindowCase, close_linked_window,
                              open_linked_window, wait_until)

# The P-256 base point, uncompressed: a valid public key for the watch that claims a code.
WATCH_PUBLIC_KEY = base64.b64encode(bytes.fromhex(
    "04"
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")).decode()
GOOD_CODE = "ABCD2345"
ENTER = "\ue007"
BACKSPACE = "\ue003"
MAC_CREDENTIALS = "Bearer device-token"  # what store_linked_watch leaves in the keyring


class RelayStandIn:
    """The relay's memory document and link-code claim on 127.0.0.1; every request is kept."""

    def __init__(self, memory):
        self.memory = memory
        self.requests = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def reply(self, status, body):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def handle_request(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length)) if length else None
                stand_in.requests.append((self.command, self.path,
                                          self.headers.get("Authorization"), body))
                route = (self.command, self.path.split("?")[0])
                if route == ("GET", "/v1/memory"):
                    self.reply(200, {"memory": stand_in.memory, "enabled": True,
                                     "updated_at": 1765000000})
                elif route == ("PUT", "/v1/memory"):
                    if self.headers.get("Authorization") != MAC_CREDENTIALS:
                        self.reply(401, {"error": "unknown device"})
                        return
                    stand_in.memory = body["memory"]
                    self.reply(200, {})
                elif route == ("POST", "/v1/quick-link/claim"):
                    if body.get("link_code") != GOOD_CODE:
                        self.reply(404, {"error": "That code has expired"})
                        return
                    self.reply(200, {"watch_public_key": WATCH_PUBLIC_KEY,
                                     "watch_device_id": "watch-2", "watch_label": "Pebble 2"})
                elif route == ("GET", "/v1/envelopes"):
                    self.reply(200, {"envelopes": []})
                else:
                    self.reply(404, {})

            do_GET = do_PUT = do_POST = handle_request

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def received(self, method, path):
        return [each for each in self.requests if each[0] == method and each[1] == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def stored_link():
    found = subprocess.run(["secret-tool", "lookup", "service", IDENTIFIER, "account", "relay-link"],
                           text=True, check=True, capture_output=True)
    return json.loads(found.stdout)


class RelayWindowTest(LinkedWindowCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = RelayStandIn("# Notes\n\n- Prefers short answers")
        cls.window = open_linked_window(cls.relay.url)

    @classmethod
    def tearDownClass(cls):
        close_linked_window(cls.window)
        cls.relay.close()

    def test_a_link_code_links_a_second_watch_and_a_refused_one_shows_why(self):
        w = self.window
        self.open_view("Devices")
        field = w.find("#quick-link-code")

        field.send_keys("zzzz-9999")
        w.find("form:has(#quick-link-code) button[type=submit]").click()
        self.wait_for("return document.body.innerText.includes('That code has expired')",
                      "the relay's refusal never showed")

        # The field keeps eight characters at most, so the old code goes before the new one comes.
        field.send_keys(END + BACKSPACE * 8 + "abcd-2345")
        w.find("form:has(#quick-link-code) button[type=submit]").click()
        self.wait_for("return document.body.innerText.includes('2 linked')",
                      "the second watch never showed")

        claims = self.relay.received("POST", "/v1/quick-link/claim")
        self.assertEqual([claim[3]["link_code"] for claim in claims], ["ZZZZ9999", GOOD_CODE])
        # The stored link still worked, so the claim carries its credentials and the Mac's new
        # public key.
        self.assertEqual(claims[-1][2], MAC_CREDENTIALS)
        public_key = base64.b64decode(claims[-1][3]["public_key"])
        self.assertEqual((len(public_key), public_key[0]), (65, 4))
        watches = stored_link()["watches"]
        self.assertEqual([(each["deviceId"], each["label"]) for each in watches],
                         [("watch-1", "Pebble Time"), ("watch-2", "Pebble 2")])

    def test_memory_loads_from_the_relay_and_saves_to_it(self):
        w = self.window
        self.open_view("Memory")
        editor = "textarea[aria-label='memory.md editor']"
        self.wait_for(f"return document.querySelector(\"{editor}\")?.value === arguments[0]",
                      "the relay's memory never showed", self.relay.memory)

        w.find(editor).send_keys(ENTER + "- Waters the plants on Sundays")
        self.wait_for("return document.body.innerText.includes('Unsaved changes')",
                      "the page never saw the change")
        w.find_button("Save memory").click()
        expected = "# Notes\n\n- Prefers short answers\n- Waters the plants on Sundays"
        self.assertTrue(wait_until(lambda: self.relay.memory == expected, timeout=20),
                        self.relay.memory)
        self.wait_for("return !document.body.innerText.includes('Unsaved changes')",
                      "the page never said the memory was saved")
        saves = self.relay.received("PUT", "/v1/memory")
        self.assertEqual([(save[2], save[3]) for save in saves],
                         [(MAC_CREDENTIALS, {"memory": expected})])
        self.assertEqual(w.execute("return window.__halvorineViolations"), [])


if __name__ == "__main__":
    unittest.main()
