"""ORLIVAN's dialog as a screen reader sees it, from outside the program.

Usage: accessibility_tree_test.py ORLIVAN
Starts an X server, a session bus and the accessibility bus of its own, runs
the real program on them and reads its accessibility tree through AT-SPI
from this process: each text field has the name a screen reader says and a
labelled-by relation to the text that labels it on screen (and that text a
label-for relation back), and every button has a name. Exit, pressed through
its accessible action, then ends the program. Skipped (exit status 77) where
the X server, the session bus or the accessibility bus cannot be had. Every
process it starts, and whatever they start, is ended here by its id.
"""
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
CAPTION = "Vortane 1.0 [ORLIVAN]"
# Top to bottom on screen: the field's accessible name, the text of the
# control that labels it and whether the user may type into it.
FIELDS = [("Source File", "Source File", False), ("Width", "Width:", True),
          ("Height", "Height:", True)]
BUTTONS = ["Browse", "Convert", "Exit"]
LAUNCHER_PLACES = ["/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def skip_reason():
    for tool in ("Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            return f"{tool} is missing (scripts/deps/test.txt)"
    if not any(os.access(place, os.X_OK) for place in LAUNCHER_PLACES):
        return "at-spi-bus-launcher is missing: install at-spi2-core"
    # Tried in a process of its own: the library is loaded here only once
    # the buses it should find are known.
    tried = subprocess.run([sys.executable, "-c", "import pyatspi"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    if tried.returncode != 0:
        return "pyatspi is missing: install python3-pyatspi and run this with /usr/bin/python3"
    return None


class Processes:
    """The processes of the run: started here, or orphaned into this one."""

    def __init__(self):
        self.started = []
        # Daemons that detach from their parent land here rather than with
        # init, where they could be told from nobody else's.
        PR_SET_CHILD_SUBREAPER = 36
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def start(self, command, **options):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, **options)
        self.started.append(process)
        return process

    @staticmethod
    def descendants(root):
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    # The parent is the second field after the name in parentheses.
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
        found, queue = [], [root]
        while queue:
            for child in children.get(queue.pop(), []):
                found.append(child)
                queue.append(child)
        return found

    def end_all(self):
        # The program first, the buses and the X server after it; then
        # whatever is left below this process, by its id.
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        deadline = time.monotonic() + 5
        while left := self.descendants(os.getpid()):
            ending = signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL
            for pid in left:
                try:
                    if os.waitpid(pid, os.WNOHANG)[0] == pid:
                        continue  # an orphan that had already ended
                except ChildProcessError:
                    pass  # still its own parent's to reap
                try:
                    os.kill(pid, ending)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)


def read_line(stream, seconds, what):
    """One line from a child's pipe, or Skip when none comes in time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    line = os.read(stream.fileno(), 4096).decode().strip() if ready else ""
    if not line:
        raise Skip(f"{what} did not start")
    return line.splitlines()[0]


def start_environment(processes, home):
    xvfb = processes.start(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                            "-nolisten", "tcp", "-noreset"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + read_line(xvfb.stdout, 15, "the X server")
    bus = processes.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    session_bus = read_line(bus.stdout, 15, "the session bus")
    environment = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": home,
        "DISPLAY": display,
        "DBUS_SESSION_BUS_ADDRESS": session_bus,
        "GSETTINGS_BACKEND": "memory",
    }
    for name in ("LANG", "LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            environment[name] = os.environ[name]
    launcher = next(place for place in LAUNCHER_PLACES if os.access(place, os.X_OK))
    processes.start([launcher, "--launch-immediately"], env=environment,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    environment["AT_SPI_BUS_ADDRESS"] = accessibility_bus(session_bus)
    return environment


def accessibility_bus(session_bus):
    """The address the launcher gives out once its bus is up."""
    from gi.repository import Gio, GLib
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(session_bus, flags, None, None)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            # Not auto-started: the bus's own service file would start a
            # second launcher that nobody here knows of.
            reply = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                         "GetAddress", None, GLib.VariantType("(s)"),
                                         Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
            address = reply.unpack()[0]
            if address:
                return address
        except GLib.Error:
            pass
        time.sleep(0.2)
    raise Skip("the accessibility bus did not start")


def find_dialog(pyatspi, program, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if program.poll() is not None:
            raise Failure(f"orlivan ended with status {program.returncode} before its dialog showed")
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        for application in desktop:
            if application is None or application.get_process_id() != program.pid:
                continue
            for frame in application:
                if frame is not None and frame.name == CAPTION and \
                        frame.getState().contains(pyatspi.STATE_SHOWING):
                    return frame
        time.sleep(0.2)
    raise Failure(f"no showing window '{CAPTION}' of orlivan in the accessibility tree")


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def extents(pyatspi, node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def targets(node, relation_type):
    found = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == relation_type:
            found += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return found


def left_of_or_around(pyatspi, label, field):
    """Where a sighted user looks for the field's label: on its row to its
    left, or framing it."""
    lx, ly, lw, lh = extents(pyatspi, label)
    fx, fy, fw, fh = extents(pyatspi, field)
    left = lx + lw <= fx and ly < fy + fh and fy < ly + lh
    around = lx <= fx and ly <= fy and fx + fw <= lx + lw and fy + fh <= ly + lh
    return left or around


def check_tree(pyatspi, dialog):
    problems = []
    nodes = list(walk(dialog))
    fields = [n for n in nodes if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    if len(fields) != len(FIELDS):
        return [f"{len(fields)} text fields in the tree, expected {len(FIELDS)}"]
    fields.sort(key=lambda n: (extents(pyatspi, n)[1], extents(pyatspi, n)[0]))
    for field, (name, label_text, editable) in zip(fields, FIELDS):
        if field.name != name:
            problems.append(f"the field of '{label_text}' is named '{field.name}', expected '{name}'")
        if field.getState().contains(pyatspi.STATE_EDITABLE) != editable:
            problems.append(f"the field '{name}' is {'not ' if editable else ''}editable")
        labels = targets(field, pyatspi.RELATION_LABELLED_BY)
        if len(labels) != 1:
            problems.append(f"the field '{name}' is labelled by {len(labels)} objects, expected 1")
            continue
        label = labels[0]
        if label.name != label_text:
            problems.append(f"the field '{name}' is labelled by '{label.name}', expected "
                            f"'{label_text}'")
        if field not in targets(label, pyatspi.RELATION_LABEL_FOR):
            problems.append(f"'{label.name}' does not say it labels the field '{name}'")
        if not left_of_or_around(pyatspi, label, field):
            problems.append(f"'{label.name}' is neither left of the field '{name}' nor around it")
    buttons = [n for n in nodes if n.getRole() in (pyatspi.ROLE_PUSH_BUTTON,
                                                   pyatspi.ROLE_TOGGLE_BUTTON)]
    for button in buttons:
        if not button.name or any(mark in button.name for mark in "_&"):
            problems.append(f"a {button.getRoleName()} is named '{button.name}'")
    names = [b.name for b in buttons if b.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    for name in BUTTONS:
        if names.count(name) != 1:
            problems.append(f"{names.count(name)} push buttons named '{name}', expected 1")
    return problems


def press(pyatspi, dialog, name):
    for node in walk(dialog):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
            action = node.queryAction()
            for i in range(action.nActions):
                if action.getName(i) == "click":
                    return action.doAction(i)
    raise Failure(f"no push button '{name}' with a click action")


def run(program_path):
    processes = Processes()
    home = tempfile.mkdtemp(prefix="orlivan-a11y-")
    try:
        environment = start_environment(processes, home)
        # The reader's library finds the buses through these.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ[name] = environment[name]
        os.environ.pop("NO_AT_BRIDGE", None)
        import pyatspi
        errors_path = os.path.join(home, "orlivan-errors.txt")
        with open(errors_path, "wb") as errors:
            program = processes.start([program_path], env=environment,
                                      stdout=subprocess.DEVNULL, stderr=errors)
        try:
            dialog = find_dialog(pyatspi, program, 30)
            problems = check_tree(pyatspi, dialog)
            if problems:
                raise Failure("\n".join(problems))
            # A screen-reader user leaves the way the others do.
            if not press(pyatspi, dialog, "Exit"):
                raise Failure("the click action of Exit was refused")
            try:
                status = program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                raise Failure("orlivan did not end after Exit was pressed") from None
            if status != 0:
                raise Failure(f"orlivan ended with status {status} after Exit")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            with open(errors_path, "rb") as errors_file:
                errors = errors_file.read().decode(errors="replace").strip()
            if errors:
                print("orlivan's standard error:\n" + errors)
    finally:
        processes.end_all()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: accessibility_tree_test.py ORLIVAN")
    reason = skip_reason()
    if reason is not None:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)

    # Bounded as a whole; the ending above still runs.
    def overdue(signum, frame):
        raise Failure("the check took longer than 90 seconds")
    signal.signal(signal.SIGALRM, overdue)
    signal.alarm(90)
    try:
        run(sys.argv[1])
    except Skip as why:
        print(f"skipped: {why}")
        sys.exit(SKIPPED)
    except Failure as why:
        print(f"FAIL: {why}")
        sys.exit(1)
    print("every field is named by its label and labelled by it; every button has a name")


if __name__ == "__main__":
    main()
