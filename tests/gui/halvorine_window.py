"""Drives the real Halvorine window through WebKitWebDriver (Python standard library only).

Run inside a private desktop session, for example:

    xvfb-run -a -s "-screen 0 1600x1000x24" scripts/with-test-session.sh \
        python3 -m unittest discover -s tests/gui -v

    with HalvorineWindow() as window:
        window.wait_for_page()
        settings = window.invoke("load_settings")          # {"ok": ...} or {"error": "..."}
        window.execute("return document.title")
        window.find("button").click()

The program is started with --automation from the build folder (HALVORINE_BUILD_DIR, default
build/ beside this folder) through a small wrapper that records its process id and exit status.
"""

import base64
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("HALVORINE_BUILD_DIR", REPOSITORY / "build")).resolve()
PROGRAM = BUILD_DIR / "halvorine"
DRIVER = BUILD_DIR / "halvorine-driver"
IDENTIFIER = "com.brastowick.halvorine"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
DELETE = "\ue017"
END = "\ue010"
HOME = "\ue011"


def data_directory():
    """The program's data folder in this session."""
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
    return Path(base) / IDENTIFIER


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, timeout=15.0, pause=0.05):
    """Polls `condition` until it returns a true value; returns that value or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(pause)


def xpath_literal(text):
    return f"'{text}'" if "'" not in text else f'"{text}"'


def refused_url():
    """A loopback address that nothing listens on, so every call to it fails at once."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


def keychain(*arguments, secret=None):
    """secret-tool on the relay link's entry in this session's keyring."""
    subprocess.run(["secret-tool", *arguments, "service", IDENTIFIER, "account", "relay-link"],
                   input=secret, text=True, check=True, capture_output=True)


def store_linked_watch(relay_url):
    """Puts a relay link with one linked watch in the keyring, as pairing would leave it."""
    secret = base64.urlsafe_b64encode(bytes(range(32))).decode().rstrip("=")
    keychain("store", "--label=Halvorine relay link", secret=json.dumps({
        "relayUrl": relay_url, "deviceId": "mac-device", "deviceToken": "device-token",
        "routeId": "route", "sharedSecret": secret, "pairingId": None,
        "pairingPrivateKey": None, "watchDeviceId": "watch-1",
        "watches": [{"deviceId": "watch-1", "label": "Pebble Time", "sharedSecret": secret,
                     "linkedAt": 1765000000}],
        "accountBound": True,
    }))


class WebDriverError(RuntimeError):
    pass


class Element:
    def __init__(self, window, element_id):
        self.window = window
        self.id = element_id

    def click(self):
        self.window.request("POST", f"/element/{self.id}/click", {})

    def send_keys(self, text):
        """Types `text` into the element as the user would, key by key."""
        self.window.request("POST", f"/element/{self.id}/value", {"text": text})

    def replace_text(self, text):
        """Types `text` after what the field holds, then deletes the old text from the front.

        Every key reaches the page, and the field is never empty on the way, since a page may
        refuse an empty value and put the old one back while keys are still arriving."""
        held = self.window.execute("return arguments[0].value.length", {ELEMENT_KEY: self.id})
        self.send_keys(END + text + HOME + DELETE * held)

    @property
    def text(self):
        return self.window.request("GET", f"/element/{self.id}/text")


class HalvorineWindow:
    """One program started by WebKitWebDriver; a context manager that ends the session."""

    def __init__(self, arguments=("--automation",), program=PROGRAM):
        self.workdir = Path(tempfile.mkdtemp(prefix="halvorine-window-"))
        self.pid_file = self.workdir / "pid"
        self.status_file = self.workdir / "status"
        self.output_file = self.workdir / "output"
        wrapper = self.workdir / "halvorine"
        wrapper.write_text(
            "#!/bin/sh\n"
            f'"{program}" "$@" > "{self.output_file}" 2>&1 &\n'
            f'echo $! > "{self.pid_file}"\n'
            "wait $!\n"
            f'echo $? > "{self.status_file}"\n')
        wrapper.chmod(0o755)
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        if not wait_until(self._driver_ready, timeout=20):
            self.driver.kill()
            raise WebDriverError("WebKitWebDriver did not start")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(wrapper), "args": list(arguments)}}}}
        try:
            answer = self._call("POST", "/session", capabilities)
        except (WebDriverError, OSError) as error:
            self.driver.kill()
            self.driver.wait()
            if self.pid_file.exists() and not self._ended():
                os.kill(self.pid, signal.SIGKILL)
            raise WebDriverError(f"no session ({error}); the program wrote: "
                                 f"{self.output[-2000:]!r}") from None
        self.session = answer["sessionId"]

    # -- plumbing --------------------------------------------------------------------------
    def _driver_ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=1) as reply:
                return json.load(reply)["value"].get("ready", True)
        except (OSError, ValueError):
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as reply:
                return json.load(reply)["value"]
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None

    def request(self, method, path, body=None):
        """A WebDriver command of this session: path below /session/<id>."""
        return self._call(method, f"/session/{self.session}{path}", body)

    # -- what tests use --------------------------------------------------------------------
    @property
    def pid(self):
        return int(wait_until(lambda: self.pid_file.exists() and self.pid_file.read_text().strip()))

    def exit_status(self, timeout=15.0):
        """The program's exit status once it has ended; None if it is still running."""
        text = wait_until(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                          timeout=timeout)
        return int(text) if text else None

    @property
    def output(self):
        """What the program wrote on standard output and error."""
        return self.output_file.read_bytes() if self.output_file.exists() else b""

    def running(self):
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return False
        return not self.status_file.exists()

    def execute(self, script, *args):
        return self.request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.request("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a command through the page's bridge: {"ok": result} or {"error": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__HALVORINE_INTERNALS__.invoke(arguments[0], arguments[1])"
            ".then((ok) => done({ ok }), (error) => done({ error }));",
            command, {} if args is None else args)

    def page_errors(self):
        """The script errors the page has recorded since it loaded (uncaught errors, unhandled
        rejections, console errors); None when the page has no record of them."""
        return self.execute("return window.__halvorinePageErrors ?? null")

    def wait_for_page(self, timeout=15.0):
        return wait_until(lambda: self.execute("return document.readyState") == "complete",
                          timeout=timeout)

    def find(self, selector, using="css selector"):
        answer = self.request("POST", "/element", {"using": using, "value": selector})
        return Element(self, answer[ELEMENT_KEY])

    def find_button(self, text):
        """The button whose visible text or accessible name is `text`."""
        return self.find(f"//button[normalize-space()={xpath_literal(text)}"
                         f" or @aria-label={xpath_literal(text)}]", using="xpath")

    def text_on_page(self):
        return self.execute("return document.body.innerText")

    @property
    def url(self):
        return self.request("GET", "/url")

    @property
    def title(self):
        return self.request("GET", "/title")

    # WebKit answers a screenshot at the page's next paint, and an idle page may not paint again:
    # a dot in the corner, all but transparent, changes colour every frame until the shot is in.
    KEEP_PAINTING = (
        "const dot = document.createElement('div');"
        "dot.id = 'screenshot-paint';"
        "dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;"
        "opacity:0.01;pointer-events:none';"
        "document.documentElement.append(dot);"
        "let frame = 0;"
        "const paint = () => {"
        "  if (!dot.isConnected) return;"
        "  dot.style.background = frame++ % 2 ? '#000' : '#fff';"
        "  requestAnimationFrame(paint);"
        "};"
        "requestAnimationFrame(paint);")

    def screenshot(self, path):
        self.execute(self.KEEP_PAINTING)
        try:
            shot = self.request("GET", "/screenshot")
        finally:
            self.execute("document.getElementById('screenshot-paint')?.remove()")
        Path(path).write_bytes(base64.b64decode(shot))

    def close_window(self):
        """Closes the main window as the user would; the program then ends."""
        try:
            self.request("DELETE", "/window")
        except WebDriverError:
            pass  # the session may end with the program

    def reload(self):
        """Loads the page again; returns once the new page has loaded (WebDriver's Refresh), so
        that no later call can land on the page going away."""
        self.request("POST", "/refresh", {})

    def quit(self):
        """Ends the session and waits for the program to end: a program still running would take
        the next start's place (one program per data folder)."""
        try:
            self._call("DELETE", f"/session/{self.session}")
        except (WebDriverError, OSError):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        if self.pid_file.exists() and not wait_until(self._ended, timeout=20):
            os.kill(self.pid, signal.SIGKILL)
            raise WebDriverError("the program was still running 20 s after its session ended")

    def _ended(self):
        # The wrapper that records the status may itself be gone with the driver.
        if self.status_file.exists():
            return True
        try:
            stat = Path(f"/proc/{self.pid}/stat").read_text()
        except OSError:
            return True
        return stat.rpartition(")")[2].split()[0] == "Z"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()


class TrayMenu:
    """The running program's tray menu, read and clicked over the session bus with gdbus."""

    PATH = "/org/ayatana/NotificationItem/halvorine/Menu"
    INTERFACE = "com.canonical.dbusmenu"
    # One entry of GetLayout's answer: its id and its properties, in GVariant's text form.
    ENTRY = re.compile(r"<\((\d+), \{(.*?)\}, @av \[\]\)>")
    LABEL = re.compile(r"'label': <(['\"])(.*?)\1>")

    def __init__(self, pid):
        self.owner = wait_until(lambda: self._owner_of(pid), timeout=20)
        if not self.owner:
            raise RuntimeError(f"no bus name of process {pid} serves the tray menu")

    @staticmethod
    def _gdbus(destination, path, method, *arguments):
        # A bare "-1" would read as an option: numbers go typed ("int32 -1").
        try:
            done = subprocess.run(["gdbus", "call", "--session", "--timeout", "3", "--dest",
                                   destination, "--object-path", path, "--method", method,
                                   *arguments], capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout if done.returncode == 0 else None

    def _owner_of(self, pid):
        bus = ("org.freedesktop.DBus", "/org/freedesktop/DBus")
        names = re.findall(r"'(:[\d.]+)'", self._gdbus(*bus, "org.freedesktop.DBus.ListNames") or "")
        for name in names:
            answer = self._gdbus(*bus, "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            if answer and answer.strip() == f"(uint32 {pid},)" and self._layout(name):
                return name
        return None

    def _layout(self, owner):
        return self._gdbus(owner, self.PATH, f"{self.INTERFACE}.GetLayout", "0", "int32 -1",
                           "@as []")

    def items(self):
        """(id, label, enabled) of each entry, in order; separators have an empty label."""
        entries = []
        for number, properties in self.ENTRY.findall(self._layout(self.owner) or ""):
            label = self.LABEL.search(properties)
            entries.append((int(number), label.group(2) if label else "",
                            "'enabled': <false>" not in properties))
        return entries

    def item(self, label):
        return next((entry for entry in self.items() if entry[1] == label), None)

    def click(self, label):
        entry = self.item(label)
        if entry is None:
            raise RuntimeError(f"the tray menu has no {label!r}: {self.items()}")
        self._gdbus(self.owner, self.PATH, f"{self.INTERFACE}.Event", str(entry[0]), "clicked",
                    "<0>", "0")


class AccessibleWidgets:
    """The program's native widgets as the accessibility bus shows them, read with gdbus: the
    window buttons that float over the page are not part of the page and only show here."""

    REFERENCE = re.compile(r"\('([^']*)', (?:objectpath )?'([^']*)'\)")
    EXTENTS = re.compile(r"\(\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\),\)")

    def __init__(self):
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                 "--object-path", "/org/a11y/bus", "--method",
                                 "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                                timeout=10, check=True).stdout
        self.address = re.search(r"'(.*)'", answer).group(1)

    def _call(self, reference, method, *arguments):
        done = subprocess.run(["gdbus", "call", "--address", self.address, "--timeout", "3",
                               "--dest", reference[0], "--object-path", reference[1], "--method",
                               method, *arguments], capture_output=True, text=True, timeout=10)
        return done.stdout if done.returncode == 0 else ""

    def children(self, reference):
        return self.REFERENCE.findall(self._call(reference, "org.a11y.atspi.Accessible.GetChildren"))

    def describe(self, reference):
        """(role, name, (x, y, width, height) in window coordinates)."""
        role = re.search(r"'(.*)'", self._call(reference, "org.a11y.atspi.Accessible.GetRoleName"))
        name = re.search(r"<'(.*)'>", self._call(reference, "org.freedesktop.DBus.Properties.Get",
                                                 "org.a11y.atspi.Accessible", "Name"))
        extents = self.EXTENTS.search(self._call(reference, "org.a11y.atspi.Component.GetExtents",
                                                 "uint32 1"))
        return (role.group(1) if role else "", name.group(1) if name else "",
                tuple(int(value) for value in extents.groups()) if extents else None)

    def frames(self):
        """The top-level windows of every application on the bus."""
        root = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        return [frame for application in self.children(root) for frame in self.children(application)]

    def find_all(self, reference, role, depth=8):
        """Every widget of `role` below `reference`, with its description; the page is skipped."""
        found = []
        for child in self.children(reference) if depth else []:
            described = self.describe(child)
            if described[0] == role:
                found.append(described)
            elif described[0] not in ("document web", "embedded"):
                found.extend(self.find_all(child, role, depth - 1))
        return found


def open_linked_window(relay_url, **settings):
    """A window past onboarding with one watch linked through `relay_url`, its settings changed by
    `settings`; automatic updates stay off."""
    store_linked_watch(relay_url)
    window = HalvorineWindow()
    window.wait_for_page()
    saved = window.invoke("load_settings")["ok"]
    saved.update(relayUrl=relay_url, automaticUpdates=False, onboardingComplete=True, **settings)
    assert window.invoke("save_settings", {"settings": saved}) == {"ok": None}
    window.reload()
    return window


def close_linked_window(window):
    """Ends the window and forgets what open_linked_window stored."""
    window.quit()
    window.exit_status()
    keychain("clear")
    (data_directory() / "settings.json").unlink(missing_ok=True)


class LinkedWindowCase(unittest.TestCase):
    """Tests sharing one class-wide window in `cls.window`, past onboarding. After each test the
    page must have recorded no script error."""

    def tearDown(self):
        self.assertEqual(self.window.page_errors(), [], "the page reported script errors")

    def wait_for(self, script, what, *args):
        value = wait_until(lambda: self.window.execute(script, *args), timeout=20)
        self.assertTrue(value, f"{what}; the page reads: "
                        f"{self.window.execute('return document.body.innerText.slice(0, 400)')!r}")
        return value

    def open_view(self, name):
        self.wait_for("return document.querySelector('[data-testid=rail]') !== null",
                      "the shell did not show")
        self.window.find(f"[data-testid=rail] button[aria-label={name}]").click()
        self.wait_for("return document.querySelector('h1')?.textContent === arguments[0]",
                      f"the {name} view did not show", name)
