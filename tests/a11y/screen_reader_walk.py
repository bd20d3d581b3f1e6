#!/usr/bin/python3
"""What a screen reader meets in Quillbox, read through AT-SPI from the running program.

Starts a private session bus with the accessibility bus on it, an X server (Xvfb) and the
program with accessibility on, all in a temporary home. The program connects to the private
MariaDB of the test fixture (QUILLBOX_TEST_MARIADB names its folder) in a database of its own.
The walk goes by keyboard alone (xdotool): server set-up, master password, the vault list,
a new entry through the editor, the entry's page, settings, locking and unlocking. On every
screen it reads the accessibility tree as a screen reader does and checks what must be there
(role and name), what must not (anything hidden), and where the focus is. A warning Qt
itself printed while the program ran fails the walk.

Usage: screen_reader_walk.py PROGRAM
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PASSWORD = "correct horse battery"
ENTRY_NAME = "Harbour Bank"
ENTRY_USER = "owner@example.org"

# Roles as AT-SPI names them.
FRAME = "frame"
BUTTON = "push button"
TOGGLE = "toggle button"
CHECK = "check box"
TEXT = "text"
PASSWORD_TEXT = "password text"
HEADING = "heading"
LIST = "list"
LIST_ITEM = "list item"
LABEL = "label"
RADIO = "radio button"
CONTROLS = ("push button", "toggle button", "check box", "radio button", "text",
            "password text", "list", "list item", "menu item", "dialog", "popup menu")
IMAGE = "image"
PANEL = "panel"
DIALOG = "dialog"
ALERT = "alert"
MENU = "popup menu"
MENU_ITEM = "menu item"
# The program's own objects, whose way up to their parent is checked.
PARENT_CHECKED = (BUTTON, CHECK, RADIO, MENU_ITEM, MENU, DIALOG, PANEL, HEADING, IMAGE)


SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# What the sanitizer build's program reads; its reports fail the walk.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error: |"
                              r"SUMMARY: (Address|Undefined|Leak)")


class WalkFailure(Exception):
    pass


def fail(screen, what):
    raise WalkFailure(f"[{screen}] {what}")


class Processes:
    """Every process the walk starts, each in a group of its own, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, name, argv, env, **kwargs):
        log = open(os.path.join(env["QB_A11Y_DIR"], name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=env, stdout=kwargs.pop("stdout", log), stderr=log,
                                stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.started.append((name, proc, log))
        return proc

    def stop(self, name):
        for i, (n, proc, log) in enumerate(self.started):
            if n == name:
                self._stop(proc)
                log.close()
                del self.started[i]
                return

    @staticmethod
    def _stop(proc):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait(timeout=5)

    def stop_all(self):
        while self.started:
            name, proc, log = self.started.pop()
            self._stop(proc)
            log.close()


def read_env_file(path):
    values = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if "=" in line:
                key, value = line.split("=", 1)
                values[key] = value
    return values


def mariadb(db, sql):
    subprocess.run(["mariadb", "--no-defaults", "--socket=" + db["QB_DB_PLAIN_SOCKET"],
                    "-u" + db["QB_DB_USER"], "-p" + db["QB_DB_PASSWORD"], "-e", sql],
                   check=True, stdout=subprocess.DEVNULL, timeout=30)


# A slower build (sanitizers) waits longer.
TIME_SCALE = float(os.environ.get("QUILLBOX_A11Y_TIME_SCALE", "1"))


def wait_until(what, predicate, timeout=15.0, interval=0.1):
    """Polls `predicate` until it answers something true, and returns that answer."""
    timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            answer = predicate()
            if answer:
                return answer
        except WalkFailure as error:
            last_error = error
        if time.monotonic() >= deadline:
            if last_error:
                raise last_error
            raise WalkFailure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class Node:
    __slots__ = ("acc", "parent", "role", "name", "states", "path", "depth", "parent_agrees")

    def __init__(self, acc, parent, role, name, states, path, depth, parent_agrees):
        self.acc = acc
        self.parent = parent
        self.role = role
        self.name = name
        self.states = states
        self.path = path
        self.depth = depth
        # Going up from the object (as a screen reader does to say where it is) met the object
        # it was found under, read in the same pass as the rest of the tree.
        self.parent_agrees = parent_agrees

    def has(self, state):
        return state in self.states

    def __repr__(self):
        return f"{self.role} {self.name!r}"


class Reader:
    """Reads the program's accessibility tree the way a screen reader walks it."""

    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid
        self.app = None

    def find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    self.app = app
                    app.set_cache_mask(self.pyatspi.Atspi.Cache.NONE)
                    return app
            except Exception:
                continue
        return None

    def nodes(self):
        """Every object under the program's windows, depth first, in reading order."""
        pa = self.pyatspi
        out = []

        def visit(acc, parent, path, depth):
            try:
                role = acc.getRoleName()
                name = acc.name or ""
                state_set = acc.getState()
                states = {s for s in STATE_NAMES if state_set.contains(getattr(pa, s))}
                count = acc.childCount
                agrees = role not in PARENT_CHECKED or acc.parent == parent
            except Exception:
                return  # gone while read
            node = Node(acc, parent, role, name, states, path, depth, agrees)
            out.append(node)
            for i in range(count):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception:
                    continue
                if child is not None:
                    visit(child, acc, f"{path}/{role}[{i}]", depth + 1)

        if self.app is None and not self.find_app():
            raise WalkFailure("the program is not on the accessibility bus")
        for i in range(self.app.childCount):
            window = self.app.getChildAtIndex(i)
            if window is not None:
                visit(window, self.app, "", 0)
        return out

    @staticmethod
    def dump(nodes):
        lines = []
        for n in nodes:
            flags = ",".join(sorted(s[6:].lower() for s in n.states))
            lines.append("  " * n.depth + f"{n.role} {n.name!r} [{flags}]")
        return "\n".join(lines)


STATE_NAMES = ["STATE_FOCUSED", "STATE_VISIBLE", "STATE_SHOWING", "STATE_CHECKED",
               "STATE_SELECTED", "STATE_EXPANDED", "STATE_ENABLED", "STATE_SENSITIVE",
               "STATE_FOCUSABLE", "STATE_ACTIVE", "STATE_MODAL"]


class Screen:
    """One look at the tree, with the checks a screen reader user relies on."""

    def __init__(self, title, nodes):
        self.title = title
        self.nodes = nodes

    def __str__(self):
        return Reader.dump(self.nodes)

    def find(self, role, name, **states):
        for n in self.nodes:
            if n.role == role and n.name == name:
                if all(n.has("STATE_" + s.upper()) == want for s, want in states.items()):
                    return n
        return None

    def expect(self, role, name, **states):
        node = self.find(role, name, **states)
        if node:
            return node
        same = [n for n in self.nodes if n.name == name]
        if same:
            seen = ", ".join(
                f"{n.role} [{','.join(sorted(s[6:].lower() for s in n.states))}]" for n in same)
            fail(self.title, f"expected {role} {name!r} {states or ''}; found {name!r} as {seen}")
        fail(self.title, f"expected {role} {name!r}, not in the tree:\n{self}")

    def expect_absent(self, name):
        for n in self.nodes:
            if n.name == name:
                fail(self.title, f"{n.role} {name!r} is exposed but must not be (not on screen)")

    def inside_text(self, node):
        """Whether the node is a part of a text field's own (Qt's viewport and scroll bars)."""
        return any(node.path.startswith(t.path + "/" + t.role + "[")
                   for t in self.nodes if t.role in (TEXT, PASSWORD_TEXT))

    def expect_nothing_hidden(self):
        for n in self.nodes:
            if self.inside_text(n):
                continue
            if not n.has("STATE_VISIBLE") or not n.has("STATE_SHOWING"):
                fail(self.title, f"{n.role} {n.name!r} is exposed but hidden ({n.path})")

    def expect_no_nameless_fillers(self):
        for n in self.nodes:
            if n.role == "filler" and not n.name and not self.inside_text(n):
                fail(self.title, f"a nameless filler is exposed ({n.path}); containers that "
                                 f"only lay out must not be objects of their own")

    def focused(self):
        found = [n for n in self.nodes if n.has("STATE_FOCUSED")]
        # Qt marks a list's current item focused even while the list itself is not.
        lists = {n.path + "/" + n.role for n in self.nodes if n.role == LIST}
        focused_lists = {n.path + "/" + n.role for n in found if n.role == LIST}
        found = [n for n in found if n.role != LIST_ITEM or
                 any(n.path.startswith(p + "[") for p in focused_lists) or
                 not any(n.path.startswith(p + "[") for p in lists)]
        return found[-1] if found else None

    def expect_focus(self, role, name):
        node = self.focused()
        if node is None or node.role != role or node.name != name:
            fail(self.title, f"focus expected on {role} {name!r}, is on {node}")
        return node


class Walk:
    def __init__(self, program, db):
        self.program = program
        self.db = db
        self.procs = Processes()
        self.dir = tempfile.mkdtemp(prefix="quillbox-a11y-")
        self.database = f"qb_a11y_{os.getpid()}"
        self.env = None
        self.reader = None
        self.app_proc = None
        self.last = None

    # --- set-up ----------------------------------------------------------------------------

    def start(self):
        d = self.dir
        for sub in ("home", "home/Documents", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        os.chmod(os.path.join(d, "run"), 0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "QB_A11Y_DIR": d,
            "HOME": os.path.join(d, "home"),
            "XDG_CONFIG_HOME": os.path.join(d, "config"),
            "XDG_DATA_HOME": os.path.join(d, "data"),
            "XDG_CACHE_HOME": os.path.join(d, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(d, "run"),
        }
        self.env = env

        # The X server; it names its display once ready.
        read_fd, write_fd = os.pipe()
        self.procs.start("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                  "1300x760x24", "-nolisten", "tcp", "-noreset"],
                         env, pass_fds=(write_fd,))
        os.close(write_fd)
        display = self._read_line(read_fd, "Xvfb to name its display")
        env["DISPLAY"] = ":" + display

        # The session bus, then the accessibility bus announced on it. The bus starts no
        # services of its own: a secret store found on it would be the desktop's, not ours.
        config = os.path.join(d, "session.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG.format(path=os.path.join(d, "bus")))
        bus = self.procs.start("dbus", ["dbus-daemon", "--config-file=" + config, "--nofork",
                                        "--print-address=1"],
                               env, stdout=subprocess.PIPE)
        env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(bus.stdout.fileno(),
                                                          "dbus-daemon's address")
        self.procs.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                         env)
        wait_until("the accessibility bus", self._a11y_bus_up, timeout=10)

        # This process reads the tree over the same buses.
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

        mariadb(self.db, f"CREATE DATABASE `{self.database}` CHARACTER SET utf8mb4")

        app_env = dict(env)
        # In the sanitizer build the program runs with the sanitizers' options of the tests.
        # (Not the strict string checks: the X client library's strndup of a counted string
        # that has no end mark is sound, and those checks take it for an overflow.)
        for name in SANITIZER_OPTIONS:
            if name in os.environ:
                app_env[name] = ":".join(o for o in os.environ[name].split(":")
                                         if not o.startswith("strict_string_checks"))
        app_env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QUILLBOX_SERVER_CONFIG": os.path.join(d, "server.json"),
            "QUILLBOX_APP_SOCKET": os.path.join(d, "run", "agent.sock"),
        })
        self.agent_socket = app_env["QUILLBOX_APP_SOCKET"]
        self.app_proc = self.procs.start("quillbox", [self.program], app_env)

        import pyatspi  # after the buses are known: it connects on import
        self.pyatspi = pyatspi
        self.reader = Reader(pyatspi, self.app_proc.pid)
        wait_until("the program on the accessibility bus", self._app_up, timeout=20)
        # No window manager: the window gets the keyboard focus from us.
        window = wait_until("the program's window", self._window_id, timeout=20)
        self.xdotool("mousemove", "5", "5")
        self.xdotool("windowfocus", "--sync", window)

    def _a11y_bus_up(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                             env=self.env, capture_output=True, text=True, timeout=5)
        return out.returncode == 0 and "unix:" in out.stdout

    def _app_up(self):
        if self.app_proc.poll() is not None:
            raise WalkFailure(f"the program ended early (exit code {self.app_proc.returncode})")
        app = self.reader.find_app()
        return app is not None and app.childCount > 0

    def _window_id(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillbox$"],
                             env=self.env, capture_output=True, text=True, timeout=10)
        ids = out.stdout.split()
        return ids[-1] if ids else None

    @staticmethod
    def _read_line(fd, what):
        data = b""
        deadline = time.monotonic() + 15
        os.set_blocking(fd, False)
        while b"\n" not in data:
            if time.monotonic() > deadline:
                raise WalkFailure(f"timed out waiting for {what}")
            try:
                chunk = os.read(fd, 256)
                if not chunk:
                    time.sleep(0.05)
                data += chunk
            except BlockingIOError:
                time.sleep(0.05)
        return data.decode().strip()

    def stop(self):
        self.procs.stop_all()
        try:
            mariadb(self.db, f"DROP DATABASE IF EXISTS `{self.database}`")
        except Exception as error:  # the fixture's stop removes it anyway
            print(f"note: could not drop {self.database}: {error}", file=sys.stderr)

    def qt_warnings(self):
        """Warnings Qt itself printed while the program ran (its lines name the logger
        "Quillbox" for Qt's default category, or a "qt.*" category); the program's own
        loggers have names of their own."""
        pattern = re.compile(r"^\[(WARNING|SEVERE)\] [0-9 :.-]+: (Quillbox|qt\.[\w.]+): (.*)$")
        found = []
        try:
            with open(os.path.join(self.dir, "quillbox.log"), errors="replace") as f:
                for line in f:
                    m = pattern.match(line.rstrip("\n"))
                    if m:
                        found.append(line.rstrip("\n"))
        except OSError:
            pass
        return found

    def sanitizer_reports(self):
        """The lines of sanitizer reports in the program's output."""
        try:
            with open(os.path.join(self.dir, "quillbox.log"), errors="replace") as f:
                return [line.rstrip("\n") for line in f if SANITIZER_REPORT.search(line)]
        except OSError:
            return []

    def logs(self):
        path = os.path.join(self.dir, "quillbox.log")
        try:
            with open(path, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    # --- input ------------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

    def key(self, *keys):
        self.xdotool("key", "--delay", "20", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "15", text)

    # --- reading ----------------------------------------------------------------------------

    def screen(self, title, settled=True):
        if self.app_proc.poll() is not None:
            fail(title, f"the program ended (exit code {self.app_proc.returncode})")
        if not settled:
            self.last = Screen(title, self.reader.nodes())
            return self.last
        # The tree may change while it is read (a screen replacing another): a look counts
        # once two reads in a row agree.
        previous = None
        for _ in range(20):
            nodes = self.reader.nodes()
            key = [(n.path, n.role, n.name, tuple(sorted(n.states)), n.parent_agrees)
                   for n in nodes]
            if key == previous:
                break
            previous = key
            time.sleep(0.05)
        self.last = Screen(title, nodes)
        return self.last

    def wait_screen(self, title, check, timeout=15.0):
        """Reads the tree until `check(screen)` passes; its last complaint is the failure."""
        return wait_until(title, lambda: (lambda s: (check(s), s)[1])(self.screen(title)),
                          timeout=timeout)

    def wait_focus(self, title, role, name, timeout=10.0):
        return self.wait_screen(title, lambda s: s.expect_focus(role, name), timeout)

    def tab_to(self, title, role, name, backwards=False, limit=25):
        """Moves the focus with Tab (or Shift+Tab) until it reaches the control."""
        for _ in range(limit):
            s = self.screen(title, settled=False)
            f = s.focused()
            if f is not None and f.role == role and f.name == name:
                return s
            self.key("shift+Tab" if backwards else "Tab")
        fail(title, f"{role} {name!r} not reached with the keyboard; the focus went to "
                    f"{self.screen(title).focused()}")


def common(screen):
    """What holds on every screen: one frame named Quillbox, nothing hidden, no empty layers."""
    frames = [n for n in screen.nodes if n.depth == 0]
    if len(frames) != 1 or frames[0].role != FRAME or frames[0].name != "Quillbox":
        fail(screen.title, f"the window must be one frame named 'Quillbox', is {frames}")
    screen.expect_nothing_hidden()
    screen.expect_no_nameless_fillers()
    for control in screen.nodes:
        if control.role in CONTROLS and not control.name.strip():
            fail(screen.title, f"a {control.role} has no spoken label ({control.path})")
        if not control.parent_agrees:
            fail(screen.title, f"{control} names another parent than the one it is under "
                               f"({control.path})")
        if control.role in (BUTTON, TOGGLE, CHECK, RADIO, MENU_ITEM, LIST_ITEM):
            inside = control.path + "/" + control.role + "["
            for n in screen.nodes:
                if n.path.startswith(inside) and n.role in (LABEL, HEADING, IMAGE):
                    fail(screen.title, f"{control} reads its words twice: {n} inside it")
    return screen


def expect_only_layer(screen, layer):
    """A dialog or menu is all a screen reader reaches (announcements aside)."""
    others = [n for n in screen.nodes if n.depth >= 1 and n.role != ALERT and
              n is not layer and not n.path.startswith(layer.path + "/" + layer.role + "[")]
    if others:
        fail(screen.title, f"with {layer} open, what lies under it is still exposed: {others[:5]}")


def dialog_round_trip(walk, title, opener, dialog_title, dialog, contents, focus=None):
    """Opens a dialog from the button `opener` by keyboard, checks that it is the only layer,
    named `dialog` and holding `contents` (and `focus`), and that Escape closes it with the
    focus back on its opener."""
    walk.tab_to(title, BUTTON, opener)
    walk.key("space")
    s = common(walk.wait_screen(dialog_title, lambda s: s.expect(DIALOG, dialog)))
    expect_only_layer(s, s.find(DIALOG, dialog))
    for role, name in contents:
        s.expect(role, name)
    if focus:
        s.expect_focus(*focus)
    walk.key("Escape")
    s = common(walk.wait_focus(title, BUTTON, opener))
    if s.find(DIALOG, dialog):
        fail(title, f"the dialog {dialog!r} is still exposed after Escape")


def expect_order(screen, controls):
    """The controls read in this order (Tab follows the same order where it is checked)."""
    found = []
    for role, name in controls:
        node = screen.expect(role, name)
        found.append(screen.nodes.index(node))
    if found != sorted(found):
        fail(screen.title, f"reading order is not {controls}")


def fill(walk, title, role, name, text):
    walk.tab_to(title, role, name)
    walk.key("ctrl+a")
    walk.type(text)


def server_screen(walk, db):
    title = "server screen"
    s = common(walk.wait_focus(title, TEXT, "Hosts", timeout=30))
    s.expect(HEADING, "Connect to your server")
    s.expect(BUTTON, "Paste link")
    for name in ("Hosts", "Port", "Database", "User"):
        s.expect(TEXT, name)
    s.expect(PASSWORD_TEXT, "Password")
    s.expect(BUTTON, "Show password")
    s.expect(CHECK, "TLS", checked=False)
    s.expect(BUTTON, "Test connection", enabled=True)
    s.expect(BUTTON, "Continue", enabled=False)

    walk.type(db["QB_DB_HOST"])
    fill(walk, title, TEXT, "Port", db["QB_DB_PLAIN_PORT"])
    fill(walk, title, TEXT, "Database", walk.database)
    fill(walk, title, TEXT, "User", db["QB_DB_USER"])
    fill(walk, title, PASSWORD_TEXT, "Password", db["QB_DB_PASSWORD"])
    walk.key("Return")  # Enter in the last field runs the test
    s = walk.wait_screen(title, lambda s: s.expect(BUTTON, "Continue", enabled=True), 30)
    common(s)
    s.expect(LABEL, "Connected")
    walk.tab_to(title, BUTTON, "Continue")
    walk.key("space")


def setup_screen(walk):
    title = "set-up screen"
    s = common(walk.wait_focus(title, PASSWORD_TEXT, "Master password", timeout=20))
    s.expect(HEADING, "Create Master Password")
    s.expect(PASSWORD_TEXT, "Confirm password")
    s.expect(BUTTON, "Show password")
    s.expect(BUTTON, "Create vault")
    s.expect(LABEL, "Password strength")
    s.expect_absent("Passwords match")
    walk.type(PASSWORD)
    walk.key("Return")  # on to the confirmation
    walk.wait_focus(title, PASSWORD_TEXT, "Confirm password")
    walk.type(PASSWORD)
    s = common(walk.wait_screen(title, lambda s: s.expect(LABEL, "Passwords match")))
    s.expect(LABEL, "Password strength: Good")
    walk.key("Return")  # presses "Create vault"


def empty_vault(walk):
    title = "vault list (empty)"
    s = common(walk.wait_screen(title, lambda s: s.expect(HEADING, "No accounts yet"), 30))
    s.expect(HEADING, "Quillbox")
    s.expect(BUTTON, "Lock")
    s.expect(BUTTON, "Vault, 0", selected=True)
    s.expect(BUTTON, "Settings", selected=False)
    s.expect(BUTTON, "Import passwords")
    s.expect(HEADING, "Select an item")
    # The empty vault offers every kind of item, as the list's own "New item" does.
    walk.tab_to(title, BUTTON, "New item")
    walk.key("space")
    menu = "new-item menu (empty vault)"
    s = common(walk.wait_screen(menu, lambda s: s.expect(MENU, "New item")))
    for item in ("Login", "New template…", "Edit templates…", "Folder"):
        s.expect(MENU_ITEM, item)
    walk.tab_to(menu, MENU_ITEM, "Login")
    walk.key("space")


def new_entry_editor(walk):
    title = "editor (new entry)"
    s = common(walk.wait_focus(title, TEXT, "Account Name"))
    dialog = s.expect(DIALOG, "Add account")
    s.expect(HEADING, "Add account")
    s.expect(BUTTON, "Close")
    for role, name in ((TEXT, "Website"), (TEXT, "Username"), (PASSWORD_TEXT, "Password"),
                       (TEXT, "2FA Secret Key"), (TEXT, "Folder"), (TEXT, "Notes (optional)"),
                       (BUTTON, "Generate password"), (BUTTON, "Show password"),
                       (BUTTON, "Add field"), (BUTTON, "Save")):
        node = s.expect(role, name)
        if not node.path.startswith(dialog.path + "/" + DIALOG):
            fail(title, f"{role} {name!r} is not inside the dialog")
    expect_only_layer(s, dialog)
    # Reading order is Tab order: the title bar comes first.
    first = [n for n in s.nodes if n.depth == 2][:2]
    if [(n.role, n.name) for n in first] != [(HEADING, "Add account"), (BUTTON, "Close")]:
        fail(title, f"the dialog does not read its title first: {first}")
    walk.type(ENTRY_NAME)
    fill(walk, title, TEXT, "Username", ENTRY_USER)
    fill(walk, title, PASSWORD_TEXT, "Password", "tide-lantern-42")
    walk.tab_to(title, BUTTON, "Save")
    walk.key("space")


def vault_list(walk):
    title = "vault list"
    row = f"{ENTRY_NAME}, {ENTRY_USER}"
    s = common(walk.wait_screen(title, lambda s: s.expect(LIST_ITEM, row), 20))
    s.expect(ALERT, "Account added")  # the message bar, read as it appears
    if s.focused() is None:
        fail(title, "nothing has the focus after the editor closed")
    s.expect(BUTTON, "Vault, 1", selected=True)
    s.expect(TEXT, "Search")
    s.expect(BUTTON, "New item")
    s.expect(LIST, "Vault items")
    s.expect(LIST_ITEM, row, selected=False)
    s.expect(HEADING, "Select an item")
    s.expect_absent("No accounts yet")
    s.expect_absent("Add account")

    # The new-item menu: a menu of menu items, closed by Escape.
    walk.tab_to(title, BUTTON, "New item")
    walk.key("space")
    s = common(walk.wait_screen("new-item menu", lambda s: s.expect(MENU, "New item")))
    for item in ("Login", "New template…", "Edit templates…", "Folder"):
        s.expect(MENU_ITEM, item)
    expect_only_layer(s, s.find(MENU, "New item"))
    walk.key("Escape")
    s = common(walk.wait_focus(title, BUTTON, "New item"))
    if s.find(MENU, "New item"):
        fail(title, "the menu is still exposed after Escape")

    # Down in the list selects the first entry and opens its page beside the list.
    walk.tab_to(title, LIST_ITEM, row)  # the list reads its current item as focused
    walk.key("Down")
    return walk.wait_screen(title, lambda s: s.expect(LIST_ITEM, row, selected=True))


def entry_page(walk, s):
    title = "entry page"
    row = f"{ENTRY_NAME}, {ENTRY_USER}"
    common(s)
    s.expect_focus(LIST_ITEM, row)
    s.expect(HEADING, ENTRY_NAME)
    s.expect_absent("Select an item")
    s.expect(CHECK, "Add to favourites", checked=False)
    s.expect(BUTTON, "Edit")
    s.expect(BUTTON, "More options")
    s.expect(LABEL, "Username")
    s.expect(LABEL, ENTRY_USER)
    s.expect(BUTTON, "Copy username")
    s.expect(LABEL, "Password hidden")
    s.expect(BUTTON, "Show password")
    s.expect(BUTTON, "Copy password")
    s.expect_absent("tide-lantern-42")
    for n in s.nodes:
        if n.role == "image" and not n.name:
            fail(title, f"a nameless image is exposed ({n.path})")

    # The entry's editor from its page, closed again by Escape.
    dialog_round_trip(walk, title, "Edit", "editor (entry)", "Edit account",
                      ((HEADING, "Edit account"), (TEXT, "Account Name"), (TEXT, "Username"),
                       (PASSWORD_TEXT, "Password")))


def agent_prompt(walk):
    """A prompt from an agent module is a modal dialog, and all a screen reader reaches."""
    title = "agent prompt"
    module = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    module.connect(walk.agent_socket)
    try:
        module.sendall(json.dumps({"type": "approve", "protocol": 1, "agent": "Walk",
                                   "account": ENTRY_NAME}).encode() + b"\n")

        def prompt(s):
            found = [n for n in s.nodes if n.role == DIALOG and n.name.startswith("Allow ")]
            if not found:
                fail(title, f"no prompt in the tree:\n{s}")
            return found[0]

        s = common(walk.wait_screen(title, prompt))
        dialog = prompt(s)
        expect_only_layer(s, dialog)
        if not dialog.has("STATE_MODAL"):
            fail(title, f"{dialog} is not reported modal")
        s.expect(BUTTON, "Deny")
        walk.key("Escape")
        walk.wait_screen(title, lambda s: s.expect_absent(dialog.name))
    finally:
        module.close()
    s = common(walk.wait_screen(title, lambda s: s.expect(BUTTON, "Edit")))


def settings(walk):
    title = "settings"
    walk.tab_to("entry page", BUTTON, "Settings", backwards=True)
    walk.key("space")
    s = common(walk.wait_screen(title, lambda s: s.expect(HEADING, "Settings"), 20))
    s = walk.wait_focus(title, BUTTON, "Settings")
    s.expect(BUTTON, "Settings", selected=True)
    s.expect(BUTTON, "Vault, 1", selected=False)
    s.expect_absent(ENTRY_NAME)
    for heading in ("Security", "AI agents", "Data", "Appearance"):
        s.expect(HEADING, heading)
    for button in ("Change master password", "Templates, Choose what each type of entry has",
                   "Delete all data"):
        s.expect(BUTTON, button)
    s.expect(CHECK, "Lock when minimised")
    s.expect(CHECK, "Keep running in the tray when the window is closed")
    theme = s.expect(PANEL, "Theme")
    for choice in ("Dark", "Light", "System"):
        node = s.expect(RADIO, choice, checked=(choice == "System"))
        if not node.path.startswith(theme.path + "/" + PANEL):
            fail(title, f"the choice {choice!r} is not in the group 'Theme'")

    # A dialog named by its title, closed by Escape with the focus back where it was.
    dialog_round_trip(walk, title, "Change master password", "change-password dialog",
                      "Change master password",
                      ((HEADING, "Change master password"),
                       (PASSWORD_TEXT, "Current master password"),
                       (PASSWORD_TEXT, "New master password"),
                       (PASSWORD_TEXT, "Repeat new master password"),
                       (BUTTON, "Cancel"), (BUTTON, "Change")),
                      focus=(PASSWORD_TEXT, "Current master password"))


def lock_screen(walk):
    title = "lock screen"
    walk.tab_to("settings", BUTTON, "Lock", backwards=True)
    walk.key("space")
    s = common(walk.wait_focus(title, PASSWORD_TEXT, "Master password", timeout=20))
    s.expect(HEADING, "Quillbox")
    s.expect(IMAGE, "Quillbox")
    expect_order(s, [(PASSWORD_TEXT, "Master password"), (BUTTON, "Unlock"),
                     (BUTTON, "Show password")])
    walk.key("Tab")
    walk.wait_focus(title, BUTTON, "Unlock")
    walk.key("Tab")
    walk.wait_focus(title, BUTTON, "Show password")
    walk.key("shift+Tab", "shift+Tab")
    s = walk.wait_focus(title, PASSWORD_TEXT, "Master password")
    s.expect_absent(ENTRY_NAME)  # nothing of the vault stays behind
    # What is not on screen is not read: the notice of a server failure that did not happen
    # and its button, and the loading screen left behind.
    s.expect_absent("Can't reach your vault right now.")
    s.expect_absent("Server settings")
    s = walk.wait_screen(title, lambda s: s.expect_absent("Loading"), timeout=10)

    # A wrong password is announced, and the focus stays in the emptied field.
    walk.type("not the password")
    walk.key("Return")
    s = common(walk.wait_screen(title, lambda s: s.expect(ALERT, "Wrong password")))
    s.expect_focus(PASSWORD_TEXT, "Master password")
    s.expect_absent("Can't reach your vault right now.")

    # The right one opens the vault without Enter.
    walk.type(PASSWORD)
    row = f"{ENTRY_NAME}, {ENTRY_USER}"
    s = common(walk.wait_screen("vault list (unlocked)", lambda s: s.expect(LIST_ITEM, row), 30))
    s.expect(LIST, "Vault items")
    s.expect(BUTTON, "Lock")
    s.expect_absent("Master password")


def quit_program(walk):
    """Ctrl+Q ends the program the way its owner ends it: it closes by itself, without a
    fault, and the sanitizers' checks at its end run (a report fails the walk)."""
    walk.key("ctrl+q")
    try:
        code = walk.app_proc.wait(timeout=60 * TIME_SCALE)
    except subprocess.TimeoutExpired:
        fail("quit", "the program did not end after Ctrl+Q")
    if code != 0:
        fail("quit", f"the program ended with exit code {code}")


def run(walk, db):
    server_screen(walk, db)
    setup_screen(walk)
    empty_vault(walk)
    new_entry_editor(walk)
    entry_page(walk, vault_list(walk))
    agent_prompt(walk)
    settings(walk)
    lock_screen(walk)
    quit_program(walk)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 64
    program = os.path.abspath(sys.argv[1])
    db_dir = os.environ.get("QUILLBOX_TEST_MARIADB")
    if not db_dir:
        print("QUILLBOX_TEST_MARIADB is not set (run through ctest)", file=sys.stderr)
        return 1
    db = read_env_file(os.path.join(db_dir, "mariadb.env"))
    walk = Walk(program, db)
    started = time.monotonic()
    try:
        walk.start()
        try:
            run(walk, db)
        finally:
            walk.procs.stop_all()
            reports = walk.sanitizer_reports()
            if reports:
                print("FAILED: the sanitizers reported faults in the program:\n" +
                      "\n".join(reports[:20]) + "\n--- the program's output (end) ---\n" +
                      walk.logs(), file=sys.stderr)
                return 1
        warned = walk.qt_warnings()
        if warned:
            print("FAILED: Qt warned while the program ran:\n" + "\n".join(warned),
                  file=sys.stderr)
            return 1
    except FileNotFoundError as error:
        print(f"FAILED: {error.filename} is missing (bash scripts/setup.sh installs it)",
              file=sys.stderr)
        return 1
    except ImportError as error:
        print(f"FAILED: {error} (python3-pyatspi; bash scripts/setup.sh installs it)",
              file=sys.stderr)
        return 1
    except WalkFailure as error:
        print(f"FAILED: {error}", file=sys.stderr)
        if walk.last is not None:
            print(f"--- what a screen reader saw last ({walk.last.title}) ---\n{walk.last}",
                  file=sys.stderr)
        print("--- the program's output (end) ---\n" + walk.logs(), file=sys.stderr)
        return 1
    finally:
        walk.stop()
        if os.environ.get("QB_A11Y_KEEP") != "1":
            shutil.rmtree(walk.dir, ignore_errors=True)
    print(f"walked every screen in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
