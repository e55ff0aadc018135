#!/usr/bin/python3
"""Reads Orvado's main window over AT-SPI, as a screen reader does.

The real program runs in a private X display (Xvfb) and a private D-Bus session with its
own accessibility bus, against the Gestion simulator. The script checks the names of the
push buttons, presses "Charger Lignes" through its AT-SPI action, then reads the CIP and Qté
cells' descriptions (the order checks' hints) through the table interface only, finding the
columns by their header names, and finally closes the window and expects a clean exit.

Usage: screen_reader_atspi.py ORVADO GESTION_SIMULATOR
Exit status: 0 passed, 1 failed, 77 skipped (no pyatspi or no Xvfb).
"""

import ctypes
import ctypes.util
import importlib.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77

PSY = "3400930428763"
STUP = "3400931456720"
PSY_AND_STUP = "3400935123450"
STUP_BAD_KEY = "3400930000000"  # listed, but its check digit is wrong
HINT_STUP = "Stupéfiant : bon de commande sécurisé"

# Reference tables as Orvado reads them: a title line, then one CIP a line, CR LF.
PSYCHOTROPES = [PSY, PSY_AND_STUP]
STUPEFIANTS = [STUP, PSY_AND_STUP, STUP_BAD_KEY]

# (piece, CIP, Qté, description of the CIP cell, description of the Qté cell); each CIP
# once, so that a row is known by its CIP whatever order the rows come in.
LINES = [
    ("FA10001", "3400930833259", "2", "", ""),
    ("FA10001", "3400930833250", "2O", "CIP invalide", "Quantité invalide"),
    ("FA10001", PSY, "1", "Psychotrope", ""),
    ("FA10001", "1234563", "9999", "CIP invalide", ""),
    ("DE2001", STUP, "10000", HINT_STUP, "Quantité invalide"),
    ("DE2001", PSY_AND_STUP, "3", "Psychotrope-" + HINT_STUP, ""),
    ("DE2001", STUP_BAD_KEY, "0", HINT_STUP + "-CIP invalide", "Quantité invalide"),
    ("DE2001", "1234562", "007", "", "Quantité invalide"),
]

BUTTONS = [
    "Charger Lignes",
    "Supprimer la ligne",
    "Sauvegarder",
    "Démarquer Pièces à Télétransmettre",
    "Pilote Ravelin",
]

START_TIMEOUT = 15.0  # a sanitized or cold-cache start is slow
ROWS_TIMEOUT = 10.0
EXIT_TIMEOUT = 10.0
POLL = 0.1


class Failure(Exception):
    """A check that did not hold; its text says what was read."""


def wait_for(what, timeout, probe):
    """Calls probe until it returns something other than None, or fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result is not None:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"{what}: nothing after {timeout:.0f} s")
        time.sleep(POLL)


# ------------------------------------------------------------------------------ set-up


def write_crlf(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("utf-8"))


def write_pieces(path):
    records = {}
    for piece, cip, qte, _, _ in LINES:
        records.setdefault(piece, [piece, "01/12/2026", "CLIENT", "0,00", "comptant"])
        records[piece] += [cip, "PRODUIT " + cip, qte, "9,99", "2,10"]
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(";".join(fields) + "\n" for fields in records.values())


def write_work_dir(work, port):
    data = os.path.join(work, "Data")
    os.makedirs(os.path.join(data, "Commande"))
    write_crlf(
        os.path.join(data, "Parametres.ini"),
        ["[General]", "GestionServerIP=127.0.0.1", f"GestionServerPort={port}", "",
         "[Affichage]", "ControleLignes=1"],
    )
    write_crlf(os.path.join(data, "Psychotropes.db"), ["Cip"] + PSYCHOTROPES)
    write_crlf(os.path.join(data, "Stupefiants.db"), ["Cip"] + STUPEFIANTS)


def log_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return ""


class Children:
    """The processes this run starts, each in its own process group, all stopped at the end."""

    def __init__(self, logs):
        self.logs = logs
        self.procs = []

    def start(self, name, args, **kwargs):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        kwargs.setdefault("stdout", log)
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stderr=log,
                                start_new_session=True, **kwargs)
        log.close()
        self.procs.append(proc)
        return proc

    def log(self, name):
        return log_text(os.path.join(self.logs, name + ".log"))

    def stop_all(self):
        # The group takes the helpers a process started itself (the accessibility bus's own
        # daemon and registry). Only groups whose leader is not reaped yet: until then its
        # pid, the group's id, cannot have been given to another process.
        running = [proc for proc in reversed(self.procs) if proc.returncode is None]
        for proc in running:
            os.killpg(proc.pid, signal.SIGTERM)
        for proc in running:
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()


def read_line_from_fd(fd, what, timeout):
    deadline = time.monotonic() + timeout
    text = b""
    while b"\n" not in text:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"{what}: nothing after {timeout:.0f} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure(f"{what}: closed before a line, read {text!r}")
        text += chunk
    return text.split(b"\n", 1)[0].decode()


def start_simulator(children, simulator, pieces):
    proc = children.start("simulator", [simulator, "0", pieces])

    def port():
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", children.log("simulator"))
        if match:
            return int(match.group(1))
        if proc.poll() is not None:
            raise Failure(f"the simulator ended ({proc.returncode}): {children.log('simulator')}")
        return None

    return wait_for("the simulator's port", START_TIMEOUT, port)


def start_xvfb(children):
    # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    # -noreset: the accessibility bus launcher connects and leaves, and the server reset that
    # follows the last client's leaving refuses whoever connects meanwhile.
    read_end, write_end = os.pipe()
    args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", "-noreset"]
    try:
        children.start("xvfb", args, pass_fds=(write_end,))
        os.close(write_end)
        write_end = None
        return ":" + read_line_from_fd(read_end, "Xvfb's display number", START_TIMEOUT)
    except Failure as e:
        raise Failure(f"{e}: {children.log('xvfb')}") from None
    finally:
        if write_end is not None:
            os.close(write_end)
        os.close(read_end)


def start_session_bus(children):
    # In the foreground, so that it is ours to stop; it prints its address once it listens.
    proc = children.start("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
    try:
        return read_line_from_fd(proc.stdout.fileno(), "the session bus address", START_TIMEOUT)
    except Failure as e:
        raise Failure(f"{e}: {children.log('dbus')}") from None


def start_accessibility_bus(children, env):
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.access(launcher, os.X_OK):
        raise Failure(f"{launcher} is missing (Debian package at-spi2-core)")
    proc = children.start("atspi", [launcher, "--launch-immediately"], env=env)
    # Up once it owns its name on the session bus.
    probe = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"]

    def answered():
        if proc.poll() is not None:
            raise Failure(f"at-spi-bus-launcher ended ({proc.returncode}): {children.log('atspi')}")
        done = subprocess.run(probe, env=env, capture_output=True, timeout=5)
        return True if done.returncode == 0 else None

    wait_for("the accessibility bus", START_TIMEOUT, answered)


# ------------------------------------------------------------------------------ AT-SPI


def import_pyatspi():
    # Imported only once DISPLAY and the session bus are set: libatspi finds its bus from them.
    import pyatspi

    return pyatspi


def descendants(pyatspi, node):
    """Every object under node, tables included but not their cells."""
    for child in node:
        if child is None:
            continue
        yield child
        if child.getRole() != pyatspi.ROLE_TABLE:
            yield from descendants(pyatspi, child)


def find_application(pyatspi, pid, orvado):
    desktop = pyatspi.Registry.getDesktop(0)

    def app():
        for candidate in desktop:
            if candidate is not None and candidate.get_process_id() == pid:
                return candidate
        if orvado.poll() is not None:
            raise Failure(f"Orvado ended ({orvado.returncode}) before it showed on the bus")
        return None

    try:
        return wait_for(f"an AT-SPI application with Orvado's pid {pid}", START_TIMEOUT, app)
    except Failure as e:
        seen = [(a.name, a.get_process_id()) for a in desktop if a is not None]
        raise Failure(f"{e}; applications seen: {seen}") from None


def find_main_window(pyatspi, app):
    """The top-level window that holds a table, once it and its table show."""

    def window():
        for top in app:
            if top is None:
                continue
            tables = [d for d in descendants(pyatspi, top) if d.getRole() == pyatspi.ROLE_TABLE]
            if tables:
                return top, tables[0]
        return None

    return wait_for("Orvado's window with a table", START_TIMEOUT, window)


def check_buttons(pyatspi, window):
    buttons = [d for d in descendants(pyatspi, window) if d.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    names = [b.name for b in buttons]
    missing = [n for n in BUTTONS if n not in names]
    if missing or "" in names:
        raise Failure(f"push buttons read {names}; expected each named, among them {BUTTONS}"
                      + (f"; missing {missing}" if missing else ""))
    return {b.name: b for b in buttons}


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() in ("press", "click"):
            if not action.doAction(i):
                raise Failure(f"'{button.name}': the action '{name}' was refused")
            return
    raise Failure(f"'{button.name}' has no press action, only {names}")


def column_names(table):
    names = []
    for c in range(table.nColumns):
        header = table.getColumnHeader(c)
        names.append(header.name if header is not None else table.getColumnDescription(c))
    return names


def cell(table, row, col):
    found = table.getAccessibleAt(row, col)
    if found is None:
        raise Failure(f"no cell at row {row}, column {col} of {table.nRows} x {table.nColumns}")
    return found


def wait_for_rows(table, cip_col):
    """Returns once every loaded CIP is in the table."""
    wanted = {line[1] for line in LINES}
    seen = set()

    def rows():
        seen.clear()
        seen.update(cell(table, r, cip_col).name for r in range(table.nRows))
        return True if wanted <= seen else None

    try:
        wait_for("the loaded rows", ROWS_TIMEOUT, rows)
    except Failure as e:
        raise Failure(f"{e}; CIP column read {sorted(seen)}, expected {sorted(wanted)}") from None


def check_descriptions(table, cip_col, qte_col):
    problems = []
    report = []
    expected = {line[1]: line for line in LINES}
    read = set()
    for r in range(table.nRows):
        cip_cell, qte_cell = cell(table, r, cip_col), cell(table, r, qte_col)
        cip, qte = cip_cell.name, qte_cell.name
        read.add(cip)
        # Rows that are not loaded lines (the empty row at the end) are not flagged.
        line = expected.get(cip, (None, cip, qte, "", ""))
        if cip and cip not in expected:
            problems.append(f"row {r}: CIP '{cip}' was not loaded")
        for what, acc, text, want in (("CIP", cip_cell, cip, line[3]),
                                      ("Qté", qte_cell, qte, line[4])):
            got = acc.description
            report.append(f"  row {r} {what} '{text}': description '{got}'")
            if got != want:
                problems.append(f"row {r} {what} '{text}': description '{got}', expected '{want}'")
        if cip in expected and qte != line[2]:
            problems.append(f"row {r}: Qté '{qte}' for CIP '{cip}', expected '{line[2]}'")
    missing = sorted(set(expected) - read)
    if missing:
        problems.append(f"CIPs not in the table: {missing}")
    if problems:
        raise Failure("\n".join(["cell descriptions:"] + problems + ["read:"] + report))


# ------------------------------------------------------------------------------ closing


def close_window(display, pid, title):
    """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name",
                            "^" + re.escape(title) + "$"],
                           env={**os.environ, "DISPLAY": display}, capture_output=True, text=True,
                           timeout=10, check=False)
    windows = found.stdout.split()
    if not windows:
        raise Failure(f"no X window named '{title}' for pid {pid}: {found.stderr.strip()}")

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open display {display}")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(windows[0])
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, int(windows[0]), 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def wait_for_exit(orvado):
    try:
        code = orvado.wait(timeout=EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure(f"Orvado still running {EXIT_TIMEOUT:.0f} s after its window was closed") \
            from None
    if code != 0:
        raise Failure(f"Orvado ended with {code} after its window was closed")


# ------------------------------------------------------------------------------ main


def missing_tool():
    if importlib.util.find_spec("pyatspi") is None:
        return f"pyatspi is not installed for {sys.executable} (Debian: python3-pyatspi)"
    if shutil.which("Xvfb") is None:
        return "Xvfb is not installed (Debian: xvfb)"
    return None


def read_as_screen_reader(pyatspi, orvado, display):
    """The session itself; returns what was read, for the log of a passing run."""
    app = find_application(pyatspi, orvado.pid, orvado)
    window, table_object = find_main_window(pyatspi, app)
    buttons = check_buttons(pyatspi, window)

    table = table_object.queryTable()
    headers = column_names(table)
    if "CIP" not in headers or "Qté" not in headers:
        raise Failure(f"column headers read {headers}; expected 'CIP' and 'Qté' among them")
    cip_col, qte_col = headers.index("CIP"), headers.index("Qté")

    press(buttons["Charger Lignes"])
    wait_for_rows(table, cip_col)
    check_descriptions(table, cip_col, qte_col)

    close_window(display, orvado.pid, window.name)
    wait_for_exit(orvado)
    return (f"push buttons {sorted(buttons)}; columns {headers}; {len(LINES)} loaded rows, "
            f"each CIP and Qté description as expected; clean exit")


def run(orvado_path, simulator_path, temp):
    work = os.path.join(temp, "work")
    logs = os.path.join(temp, "logs")
    runtime = os.path.join(temp, "runtime")
    os.makedirs(logs)
    os.makedirs(runtime, mode=0o700)
    pieces = os.path.join(temp, "pieces.txt")
    write_pieces(pieces)
    children = Children(logs)
    try:
        port = start_simulator(children, simulator_path, pieces)
        write_work_dir(work, port)
        display = start_xvfb(children)
        os.environ.update({"DISPLAY": display, "XDG_RUNTIME_DIR": runtime})
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(children)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        start_accessibility_bus(children, dict(os.environ))
        pyatspi = import_pyatspi()

        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        orvado = children.start("orvado", [orvado_path], cwd=work, env=env)
        try:
            print(read_as_screen_reader(pyatspi, orvado, display))
        except Exception as e:
            # An AT-SPI call that fails (the program gone, a timeout) says as much as a check.
            text = str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}"
            raise Failure(f"{text}\n-- Orvado's output:\n{children.log('orvado')[-8000:]}"
                          f"\n-- simulator:\n{children.log('simulator')[-2000:]}") from None
    finally:
        children.stop_all()


def main(argv):
    if len(argv) != 3:
        print("usage: screen_reader_atspi.py ORVADO GESTION_SIMULATOR", file=sys.stderr)
        return 2
    reason = missing_tool()
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    # A stop (ctest's timeout) still ends the children.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped by SIGTERM"))
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="orvado-atspi-") as temp:
        try:
            run(os.path.abspath(argv[1]), os.path.abspath(argv[2]), temp)
        except Failure as e:
            print(f"FAIL: {e}", file=sys.stderr)
            return 1
    print(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
