#!/usr/bin/python3
"""Reads the real window's accessibility tree over AT-SPI, as a screen reader does.

    atspi-tree-check.py <tessaro-demo> <tessaro> <web address> <dump file>

Starts everything it needs itself and stops it again: a private D-Bus session
bus (dbus-daemon), the accessibility bus on it (at-spi-bus-launcher, whose own
bus starts the registry, at-spi2-registryd, when first asked), an X server
without a display (Xvfb), and the window inside the emulated devices
(tessaro-demo -- tessaro, with its modules KV-20471 and KV-20472). It turns accessibility on the way a screen reader
does, through the bus launcher's org.a11y.Status, writes the tree it reads to
the dump file and checks what a screen reader would announce: the fields,
the security mode after a Load and after Down on the list, and that the
masked pass phrase never goes over the bus while a shown one does.
"""

import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# ctest's SKIP_RETURN_CODE: a host without the pieces reports a skip, not a pass.
SKIPPED = 77

# Each wait is for a condition, bounded so that a broken start fails instead
# of hanging.
DEADLINE_S = 60.0

FIELDS = [  # name the field is announced by, its role, the label's text
    ("SSID:", "text"),
    ("Password:", "password text"),
    ("DHCP:", "check box"),
    ("IP:", "text"),
    ("Net mask:", "text"),
    ("MAC:", "text"),
]
BUTTONS = ["Scan", "Load", "Save", "About", "Close"]
# The security list is read by its chosen item, with its label as labelled-by.
SECURITY_LABEL = "WiFi security:"
ABOUT_CAPTIONS = ["Verze:", "Autor:", "Mail:", "Tel:"]
# The demo's first module (KV-20471): its security mode, the next one in the
# list, and its pass phrase.
FIRST_MODULE_SECURITY = "WPA2 (AES)"
NEXT_SECURITY = "WPA2 (TKIP)"
FIRST_MODULE_PASS_PHRASE = "tin-roof-42"
KEY_DOWN = 0xFF54  # X keysyms
KEY_TAB = 0xFF09
KEY_X = 0x78
KEY_END = 0xFF57
INPUT_ROLES = {"text", "password text", "combo box", "check box", "push button", "tree table", "table", "tree",
               "list"}


class Failed(Exception):
    pass


def pump_events():
    """Hands the events that arrived from the bus to the listeners."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe):
    end = time.monotonic() + DEADLINE_S
    while True:
        pump_events()
        result = probe()
        if result:
            return result
        if time.monotonic() > end:
            raise Failed("timed out waiting for " + what)
        time.sleep(0.05)


class EventLog:
    """Every event of the kinds a screen reader hears a field by, as it came over the bus."""

    KINDS = ("object:text-changed", "object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:selection-changed", "object:state-changed")

    def __init__(self, Atspi):
        self.events = []
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in self.KINDS:
            self.listener.register(kind)

    def heard(self, event):
        from gi.repository import GLib
        role = name = ""
        try:
            if event.source is not None:
                role, name = event.source.get_role_name(), event.source.get_name()
        except GLib.Error:
            pass  # gone meanwhile (a popup, a rebuilt row); its data still counts
        self.events.append((event.type, role, name, str(event.any_data), event.detail1, event.detail2))

    def texts(self):
        return [" ".join(str(part) for part in event) for event in self.events]

    def from_source(self, kind, role, since=0):
        return [e for e in self.events[since:] if e[0].startswith(kind) and e[1] == role]


def start(command, **options):
    # A process group of its own, so that stopping it stops what it started.
    return subprocess.Popen(command, start_new_session=True, **options)


def stop(process):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def read_line(stream):
    line = stream.readline()
    if not line:
        raise Failed("no line from " + repr(stream))
    return line.decode().strip()


class Node:
    """One accessible object as read once from the bus."""

    def __init__(self, accessible, Atspi):
        self.accessible = accessible
        # at-spi2-core from 2.50 on (Debian 13) names a push button "button".
        self.role = "push button" if accessible.get_role() == Atspi.Role.PUSH_BUTTON else accessible.get_role_name()
        self.name = accessible.get_name() or ""
        states = accessible.get_state_set()
        self.focusable = states.contains(Atspi.StateType.FOCUSABLE)
        self.labelled_by = []
        for relation in accessible.get_relation_set() or []:
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                for i in range(relation.get_n_targets()):
                    target = relation.get_target(i)
                    self.labelled_by.append((target.get_role_name(), target.get_name() or ""))
        self.children = []


def read_tree(accessible, Atspi, depth=0):
    node = Node(accessible, Atspi)
    if depth < 12:
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            if child is not None:
                node.children.append(read_tree(child, Atspi, depth + 1))
    return node


def walk(node):
    yield node
    for child in node.children:
        yield from walk(child)


def dump(node, out, depth=0):
    relations = "".join(" <- %s %r" % target for target in node.labelled_by)
    out.write("%s[%s] %r%s%s\n" % ("  " * depth, node.role, node.name, " focusable" if node.focusable else "",
                                    relations))
    for child in node.children:
        dump(child, out, depth + 1)


def find_application(Atspi, name):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is not None and application.get_name() == name:
            return application
    return None


def window_named(application, name):
    application.clear_cache()
    for i in range(application.get_child_count()):
        window = application.get_child_at_index(i)
        if window is not None and window.get_name() == name:
            return window
    return None


def press(node, Atspi):
    names = [Atspi.Action.get_action_name(node.accessible, i)
             for i in range(Atspi.Action.get_n_actions(node.accessible))]
    for i, name in enumerate(names):
        if name.lower() in ("press", "click", "toggle"):
            Atspi.Action.do_action(node.accessible, i)
            return
    raise Failed("%r has no press action, only %s" % (node.name, names))


def check_main_window(tree, problems):
    nodes = list(walk(tree))
    if tree.role != "frame" or tree.name != "Tessaro":
        problems.append("the main window is a %s named %r" % (tree.role, tree.name))
    for name, role in FIELDS:
        matches = [n for n in nodes if n.name == name and n.role == role]
        if len(matches) != 1:
            problems.append("expected one %s named %r, found %d" % (role, name, len(matches)))
            continue
        if not matches[0].labelled_by or matches[0].labelled_by[0] != ("label", name):
            problems.append("%s %r is labelled by %s, not by its label" % (role, name, matches[0].labelled_by))
    for name in BUTTONS:
        if not any(n.role == "push button" and n.name == name for n in nodes):
            problems.append("no push button named %r" % name)
    lists = [n for n in nodes if n.role == "combo box"]
    if len(lists) != 1 or lists[0].labelled_by[:1] != [("label", SECURITY_LABEL)]:
        problems.append("expected one combo box labelled by %r, found %s"
                        % (SECURITY_LABEL, [(n.name, n.labelled_by) for n in lists]))
    if not any(n.role == "check box" and n.name == "Show Characters" for n in nodes):
        problems.append("no check box named 'Show Characters'")
    if not any(n.name == "Devices" and n.role in ("tree table", "tree", "table", "list") for n in nodes):
        problems.append("the device list is not named 'Devices'")
    group = "WiFi Configuration"
    inner_lists = []
    for n in nodes:
        # The drop-down list inside the security list is part of it, read with it.
        inner = [c for c in n.children if n.role == "combo box"]
        if n.role in INPUT_ROLES and n.name.strip() in ("", group, SECURITY_LABEL) and n not in inner_lists:
            problems.append("%s named %r" % (n.role, n.name))
        inner_lists.extend(inner)
    # Only the window itself is a frame: a screen reader takes each frame for a window.
    for n in nodes[1:]:
        if n.role == "frame":
            problems.append("a frame named %r inside the window" % n.name)


def find_node(window, Atspi, role, name=None):
    window.clear_cache()
    for n in walk(read_tree(window, Atspi)):
        if n.role == role and (name is None or n.name == name):
            return n
    return None


def text_of(node, Atspi):
    return Atspi.Text.get_text(node.accessible, 0, Atspi.Text.get_character_count(node.accessible)) or ""


def focused(node, Atspi):
    node.accessible.clear_cache()
    return node.accessible.get_state_set().contains(Atspi.StateType.FOCUSED)


def click(node, Atspi):
    extents = Atspi.Component.get_extents(node.accessible, Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(extents.x + extents.width // 2, extents.y + extents.height // 2, "b1c")


def press_key(Atspi, keysym):
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


def check_load(window, Atspi, log, problems):
    """A Load, a change of the security list and Show Characters, as a screen reader hears them."""
    # A click on the first row makes it current, which loads that module (and,
    # with no window manager here, makes the window the active one).
    cell = find_node(window, Atspi, "table cell", "KV-20471")
    click(cell, Atspi)
    security = wait_for("the security mode after the Load",
                        lambda: find_node(window, Atspi, "combo box", FIRST_MODULE_SECURITY))
    if security.labelled_by[:1] != [("label", SECURITY_LABEL)]:
        problems.append("after the Load the security list is labelled by %s" % security.labelled_by)
    # The other fields' texts reach the bus as text events: what the pass phrase must not do.
    wait_for("the SSID's text event", lambda: [e for e in log.from_source("object:text-changed:insert", "text")
                                               if "Workshop" in e[3]])
    password = find_node(window, Atspi, "password text", "Password:")
    if password is None:
        problems.append("no masked password field after the Load")
    elif FIRST_MODULE_PASS_PHRASE in text_of(password, Atspi):
        problems.append("the masked password field gives its text to a screen reader")

    # Down on the focused list picks the next mode, announced by a name change.
    # Tab from the MAC field, the stop before it, as the keyboard gets there.
    click(find_node(window, Atspi, "text", "MAC:"), Atspi)
    press_key(Atspi, KEY_TAB)
    wait_for("the security list's focus", lambda: focused(security, Atspi))
    mark = len(log.events)
    press_key(Atspi, KEY_DOWN)
    wait_for("the next mode after Down", lambda: find_node(window, Atspi, "combo box", NEXT_SECURITY))
    wait_for("a name change of the security list after Down",
             lambda: log.from_source("object:property-change:accessible-name", "combo box", mark))

    leaks = [text for text in log.texts() if FIRST_MODULE_PASS_PHRASE in text]
    if leaks:
        problems.append("the pass phrase went over the bus while masked: %s" % leaks)

    # Shown, the pass phrase is a normal field's text, and typing is heard.
    press(find_node(window, Atspi, "check box", "Show Characters"), Atspi)
    shown = wait_for("the password field shown as text", lambda: find_node(window, Atspi, "text", "Password:"))
    if text_of(shown, Atspi) != FIRST_MODULE_PASS_PHRASE:
        problems.append("the shown password field reads %r" % text_of(shown, Atspi))
    click(shown, Atspi)
    wait_for("the password field's focus", lambda: focused(shown, Atspi))
    press_key(Atspi, KEY_END)
    mark = len(log.events)
    press_key(Atspi, KEY_X)
    wait_for("the typed character of the shown password field",
             lambda: [e for e in log.from_source("object:text-changed:insert", "text", mark)
                      if e[2] == "Password:" and e[3] == "x"])


def check_about_window(tree, address, problems):
    links = [n for n in walk(tree) if n.role == "link"]
    if len(links) != 1:
        problems.append("expected one link in the About window, found %d" % len(links))
        return
    if links[0].name != address:
        problems.append("the link is named %r, not by its address %r" % (links[0].name, address))
    if not links[0].focusable:
        problems.append("the link cannot take the focus")
    if not any(n.role == "image" and n.name for n in walk(tree)):
        problems.append("the logo has no name")
    # Read top to bottom: the name, each caption followed by its value (which
    # it labels), then the link; the decoration after all of them.
    read = [n for n in tree.children if n.role in ("label", "link")]
    captions = [n.name for n in read[1:9:2]]
    if captions != ABOUT_CAPTIONS or read[0].name != "Tessaro" or len(read) != 10 or read[-1].role != "link":
        problems.append("the About window reads %s" % [n.name for n in read])
    else:
        for caption, value in zip(read[1:9:2], read[2:10:2]):
            if value.labelled_by != [("label", caption.name)]:
                problems.append("%r is labelled by %s, not by %r" % (value.name, value.labelled_by, caption.name))
    named = [n for n in tree.children if n.role not in ("filler", "panel")]
    if tree.children[:len(named)] != named:
        problems.append("the About window's decoration comes before what it says")


def missing_pieces():
    missing = [tool for tool in ("dbus-daemon", "Xvfb") if shutil.which(tool) is None]
    if not os.access(LAUNCHER, os.X_OK):
        missing.append(LAUNCHER + " (at-spi2-core)")
    if importlib.util.find_spec("gi") is None:
        missing.append("python3-gi")
    else:
        import gi
        try:
            gi.require_version("Atspi", "2.0")
        except ValueError:
            missing.append("gir1.2-atspi-2.0")
    return missing


def main():
    demo, tessaro, address, dump_file = sys.argv[1:5]
    missing = missing_pieces()
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIPPED
    processes = []
    runtime = tempfile.TemporaryDirectory(prefix="tessaro-atspi-")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime.name, "XDG_RUNTIME_DIR": runtime.name,
           "LANG": "C.UTF-8"}
    problems = []
    try:
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, env=env)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout)
        os.environ.update(env)
        # Only now: the client library finds the accessibility bus through the session bus.
        from gi.repository import Atspi, Gio, GLib

        # The X server first: the registry, started by the accessibility bus,
        # synthesises key presses on the display it inherits.
        display_pipe = os.pipe()
        xvfb = start(["Xvfb", "-displayfd", str(display_pipe[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                     pass_fds=(display_pipe[1],), env=env, stderr=subprocess.DEVNULL)
        processes.append(xvfb)
        os.close(display_pipe[1])
        with os.fdopen(display_pipe[0], "rb") as display:
            env["DISPLAY"] = ":" + read_line(display)

        processes.append(start([LAUNCHER, "--launch-immediately"], env=env))
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def launcher_up():
            reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                      Gio.DBusCallFlags.NONE, -1, None)
            return reply.unpack()[0]

        wait_for("the accessibility bus launcher", launcher_up)
        # What a screen reader does when it starts: applications that watch this turn their bridge on.
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))), None,
                          Gio.DBusCallFlags.NONE, -1, None)

        window_env = dict(env, QT_QPA_PLATFORM="xcb")
        processes.append(start([demo, "--", tessaro], env=window_env))

        Atspi.init()
        log = EventLog(Atspi)
        application = wait_for("Tessaro on the accessibility bus", lambda: find_application(Atspi, "Tessaro"))
        main_window = wait_for("its main window", lambda: window_named(application, "Tessaro"))
        # The bridge serves the window's children once it has built them.
        main_tree = wait_for("the window's fields",
                             lambda: (lambda tree: tree if any(n.name == "SSID:" for n in walk(tree)) else None)(
                                 read_tree(main_window, Atspi)))
        check_main_window(main_tree, problems)

        # Scan lists the demo's modules: their rows are read as the list's cells.
        scan = next(n for n in walk(main_tree) if n.role == "push button" and n.name == "Scan")
        press(scan, Atspi)
        main_tree = wait_for("the first module's row",
                             lambda: (lambda tree: tree if any(n.name == "KV-20471" for n in walk(tree)) else None)(
                                 read_tree(main_window, Atspi)))
        try:
            check_load(main_window, Atspi, log, problems)
        except Failed as failure:
            problems.append(str(failure))
        main_tree = read_tree(main_window, Atspi)

        about_button = next(n for n in walk(main_tree) if n.role == "push button" and n.name == "About")
        press(about_button, Atspi)
        about_window = wait_for("the About window", lambda: window_named(application, "About Tessaro"))
        about_tree = read_tree(about_window, Atspi)
        check_about_window(about_tree, address, problems)

        with open(dump_file, "w", encoding="utf-8") as out:
            dump(main_tree, out)
            dump(about_tree, out)
    except Failed as failure:
        problems.append(str(failure))
    finally:
        for process in reversed(processes):
            stop(process)
        runtime.cleanup()
    if os.path.exists(dump_file):
        with open(dump_file, encoding="utf-8") as tree:
            sys.stdout.write(tree.read())
    for problem in problems:
        print("FAILED: " + problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
