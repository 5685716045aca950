#!/usr/bin/python3
"""A screen reader's walk through the program, from another process.

Starts the development backend and the program, signs in from the login screen and opens
the home, a category, a product, the order list, an order from it, the returns list, a return
from it, the order wizard, and the guided photo road up to the photo page's camera through
accessibility actions only (a drop-down by its arrow key, as its users choose), while a second
process reads the whole tree every 0.3 s. Fails when the program dies, a screen does not come, or a showing control on a
screen has no name or shares its name with another. Run it through run_screen_reader_walk,
which gives it a display and a session bus of its own."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from atspi_tree import find_application, is_showing, naming_faults, read_everything, showing_nodes  # noqa: E402

STEP_TIMEOUT = 30
ROW_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)


class WalkFailure(Exception):
    pass


def reader(pid, period):
    """Reads the program's whole tree every `period` seconds until terminated."""
    app = find_application(pid, 60)
    rounds = [0]

    def report(*_):
        print("reader: %d full reads" % rounds[0], flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    while True:
        read_everything(app)
        rounds[0] += 1
        time.sleep(period)


def listener(pid):
    """Reads the source of every event the program sends, as a screen reader does."""
    find_application(pid, 60)
    events = [0]

    def on_event(event):
        events[0] += 1
        read_everything(event.source, depth=59)
        try:
            parent = event.source.parent
            if parent is not None:
                parent.childCount
                parent.name
        except Exception:
            pass

    def report(*_):
        print("listener: %d events read" % events[0], flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    for kind in ("object:children-changed", "object:state-changed", "object:property-change",
                 "object:visible-data-changed", "object:text-changed", "object:value-changed",
                 "object:selection-changed", "focus:", "window:"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    pyatspi.Registry.start()


class Walk:
    def __init__(self, program, root):
        self.program = program
        self.root = root
        self.faults = []

    def alive(self):
        code = self.program.poll()
        if code is not None:
            how = "signal %d" % -code if code < 0 else "exit code %d" % code
            raise WalkFailure("the program ended with %s" % how)

    def find(self, role, name=None, starts=None, timeout=STEP_TIMEOUT):
        """The first showing node of role whose name is name (or starts with starts)."""
        deadline = time.monotonic() + timeout
        while True:
            self.alive()
            for node in showing_nodes(self.root):
                try:
                    if node.getRole() != role:
                        continue
                    label = node.name or ""
                except Exception:
                    continue
                if (name is not None and label == name) or (starts is not None and label.startswith(starts)):
                    return node
            if time.monotonic() > deadline:
                raise WalkFailure("no showing %s named %r" % (pyatspi.Role(role), name or starts + "…"))
            time.sleep(0.2)

    def find_row(self, starts, timeout=STEP_TIMEOUT):
        """A row of a list: a button per row, or a model row of a view."""
        deadline = time.monotonic() + timeout
        while True:
            for role in ROW_ROLES:
                try:
                    return self.find(role, starts=starts, timeout=0)
                except WalkFailure:
                    pass
            if time.monotonic() > deadline:
                raise WalkFailure("no showing row named %r…" % starts)
            time.sleep(0.2)

    def open_row(self, starts):
        """Opens a row as a screen reader's activate command does: the row's own action
        (a view's row offers the selection's "Toggle", which opens it as a click does)."""
        node = self.find_row(starts)
        try:
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            names = []
        if not names:
            raise WalkFailure("the row %r has no action" % node.name)
        action.doAction(names.index("Press") if "Press" in names else 0)

    def read_value(self, caption):
        """The value a screen reader reads beside a caption: the rest of the label named "caption: …"."""
        node = self.find(pyatspi.ROLE_LABEL, starts=caption + ":")
        value = node.name[len(caption) + 1:].strip()
        print("  %s: %r" % (caption, value), flush=True)
        return value

    def press(self, role, name=None, starts=None):
        """Presses a control through its action, once it is enabled."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            node = self.find(role, name=name, starts=starts)
            try:
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
            except Exception:
                names = []
            if "Press" in names:
                action.doAction(names.index("Press"))
                return
            if time.monotonic() > deadline:
                raise WalkFailure("%r has no press action (%s)" % (node.name, names))
            time.sleep(0.2)

    def choose_by_keyboard(self, label, value):
        """Chooses a drop-down's value as a screen reader user does: the focus on the box, then
        the arrow key until the box reads "label: value"."""
        node = self.find(pyatspi.ROLE_COMBO_BOX, name=label)
        box = node.queryComponent()
        # Keys go to the window under the pointer on a display without a window manager.
        extents = box.getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2, "abs")
        box.grabFocus()
        wanted = "%s: %s" % (label, value)
        for _ in range(5):
            time.sleep(0.5)
            if node.name == wanted:
                print("  the drop-down reads %r" % wanted, flush=True)
                return
            pyatspi.Registry.generateKeyboardEvent(0xff54, None, pyatspi.KEY_SYM)  # Down
        raise WalkFailure("the drop-down reads %r, not %r" % (node.name, wanted))

    def type_into(self, name, text):
        node = self.find(pyatspi.ROLE_PASSWORD_TEXT if "assword" in name else pyatspi.ROLE_TEXT, name=name)
        node.queryEditableText().setTextContents(text)

    def screen(self, label, ready):
        """Waits for a screen (ready() finds a node that only it shows), then checks its names."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            self.alive()
            try:
                if ready():
                    break
            except WalkFailure:
                pass
            if time.monotonic() > deadline:
                if os.environ.get("QORB_A11Y_DUMP"):
                    dump(self.root)
                raise WalkFailure("the %s did not show" % label)
            time.sleep(0.2)
        time.sleep(1.0)  # lets the screen's data arrive and the reader read it a few times
        self.alive()
        if os.environ.get("QORB_A11Y_DUMP"):
            dump(self.root)
        faults = naming_faults(self.root)
        print("screen %s: %s" % (label, "; ".join(faults) if faults else "every control named once"), flush=True)
        self.faults += ["%s: %s" % (label, f) for f in faults]


def dump(node, depth=0):
    """Prints the showing tree (QORB_A11Y_DUMP=1), to see what a screen offers."""
    if node is None or not is_showing(node):
        return
    try:
        print("  " * depth + "%s %r" % (node.getRoleName(), node.name))
        for child in node:
            dump(child, depth + 1)
    except Exception:
        pass


def start_devserver(path, data):
    server = subprocess.Popen([path, "--port", "0", "--data", data, "--exit-with-stdin"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    if not line.startswith("PORT "):
        raise WalkFailure("the devserver printed no port")
    return server, int(line.split()[1])


def walk(w):
    R = pyatspi
    w.screen("onboarding", lambda: w.find(R.ROLE_PUSH_BUTTON, name="I'm a clinic", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="I'm a clinic")
    w.screen("login screen", lambda: w.find(R.ROLE_TEXT, name="Username", timeout=0))
    w.type_into("Username", "demo@qorb.example")
    w.type_into("Password", "demo")
    w.press(R.ROLE_PUSH_BUTTON, name="Connect")

    w.screen("home", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Menu", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="Covers")
    w.screen("category", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Leg cover Classic", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="Leg cover Classic")
    w.screen("product page", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Start customization", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="Back")
    w.find(R.ROLE_PUSH_BUTTON, name="Leg cover Classic")
    w.press(R.ROLE_PUSH_BUTTON, name="Back")

    w.find(R.ROLE_PUSH_BUTTON, name="Covers")
    w.press(R.ROLE_PUSH_BUTTON, name="Menu")
    w.screen("menu", lambda: w.find(R.ROLE_PUSH_BUTTON, name="My Orders", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="My Orders")
    w.screen("order list", lambda: w.find_row("S000", timeout=0))
    w.open_row("S000")
    w.screen("order page", lambda: w.find(R.ROLE_LABEL, starts="Order S000", timeout=0))
    for caption in ("Serial Number", "Patient Reference"):
        if not w.read_value(caption):
            w.faults.append("order page: no value read for %s" % caption)
    w.press(R.ROLE_PUSH_BUTTON, name="Back")
    w.find_row("S000")
    w.press(R.ROLE_PUSH_BUTTON, name="Back")

    w.find(R.ROLE_PUSH_BUTTON, name="Covers")
    w.press(R.ROLE_PUSH_BUTTON, name="Menu")
    w.find(R.ROLE_PUSH_BUTTON, name="Returns (RMA)")
    w.press(R.ROLE_PUSH_BUTTON, name="Returns (RMA)")
    w.screen("returns list", lambda: w.find_row("RMA000", timeout=0))
    w.open_row("RMA000")
    w.screen("return page", lambda: w.find(R.ROLE_LABEL, starts="Return RMA000", timeout=0))
    w.read_value("Serial Number")
    w.press(R.ROLE_PUSH_BUTTON, name="Back")
    w.find_row("RMA000")
    w.press(R.ROLE_PUSH_BUTTON, name="Back")

    w.press(R.ROLE_PUSH_BUTTON, name="Covers")
    w.press(R.ROLE_PUSH_BUTTON, name="Leg cover Classic")
    w.press(R.ROLE_PUSH_BUTTON, name="Start customization")
    w.screen("order wizard", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Next", timeout=0))

    # The guided photo road: the wizard left, the photo product's colour chosen, the medias
    # step's Initiate, then the photo page's guide, video and capture screens.
    w.press(R.ROLE_PUSH_BUTTON, name="Close")
    w.press(R.ROLE_PUSH_BUTTON, name="Yes")
    w.find(R.ROLE_PUSH_BUTTON, name="Start customization")
    w.press(R.ROLE_PUSH_BUTTON, name="Back")
    w.press(R.ROLE_PUSH_BUTTON, name="Leg cover Photo")
    w.press(R.ROLE_PUSH_BUTTON, name="Start customization")
    w.screen("photo product wizard", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Next", timeout=0))
    w.choose_by_keyboard("Colour (*)", "Blue")
    w.press(R.ROLE_PUSH_BUTTON, name="Next")
    w.screen("medias step", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Initiate", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="Initiate")
    w.screen("photo guide", lambda: w.find(R.ROLE_PUSH_BUTTON, name="NEXT", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="NEXT")
    w.screen("photo video", lambda: w.find(R.ROLE_PUSH_BUTTON, name="INITIATE", timeout=0))
    w.press(R.ROLE_PUSH_BUTTON, name="INITIATE")
    w.screen("photo capture", lambda: w.find(R.ROLE_PUSH_BUTTON, name="Select photo", timeout=0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--devserver")
    parser.add_argument("--data")
    parser.add_argument("--reader", type=int, help="only read the tree of this process")
    parser.add_argument("--listener", type=int, help="only read the events of this process")
    parser.add_argument("--period", type=float, default=0.3)
    args = parser.parse_args()
    if args.reader:
        reader(args.reader, args.period)
        return 0
    if args.listener:
        listener(args.listener)
        return 0

    home = tempfile.mkdtemp(prefix="qorb-a11y-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "TMPDIR": home,
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
    })
    env.pop("QT_QPA_PLATFORM", None)
    server = program = None
    helpers = []
    status = 0
    try:
        server, port = start_devserver(args.devserver, args.data)
        env["QORB_BACKEND_URL"] = "http://127.0.0.1:%d" % port
        log = open(os.path.join(home, "program.log"), "w")
        program = subprocess.Popen([args.program], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        me = [sys.executable, os.path.abspath(__file__)]
        helpers.append(subprocess.Popen(me + ["--reader", str(program.pid), "--period", str(args.period)]))
        helpers.append(subprocess.Popen(me + ["--listener", str(program.pid)]))
        w = Walk(program, find_application(program.pid, 60))
        walk(w)
        w.alive()
        if w.faults:
            print("naming faults:\n  " + "\n  ".join(w.faults))
            status = 1
        else:
            print("walk: done, the program lived and every control had a name of its own")
    except Exception as e:  # noqa: BLE001 - any failure ends with the program's own output
        print("walk: FAILED: %s" % e)
        if program and program.poll() is not None:
            print("the program had ended with status %d" % program.returncode)
        status = 1
    finally:
        for helper in helpers:
            helper.terminate()
            try:
                helper.wait(10)
            except subprocess.TimeoutExpired:
                helper.kill()
                helper.wait()
        if program:
            if program.poll() is None:
                program.send_signal(signal.SIGTERM)
                try:
                    program.wait(10)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
            if status:
                with open(os.path.join(home, "program.log")) as f:
                    print("program output (last lines):\n" + "".join(f.readlines()[-30:]))
        if server:
            server.stdin.close()
            server.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
