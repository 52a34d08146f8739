"""The status window, the real pelvorn-print-tarnlink.exe under Wine on a private Xvfb display: it
opens in its palette, lists the ledger's jobs and the CUPS queues, copies its diagnostics, opens
its links through a stub browser, refreshes on request, runs twice side by side and exits 0 when
its window is closed. The screenshot stays in the build folder as an artefact."""
import ctypes
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import cups
import pelvorn_host as ph

BUILD_DIR = ph.BUILD_DIR
APP_EXE = os.path.join(BUILD_DIR, "src", "bin", "pelvorn-print-tarnlink.exe")
ARTEFACT_DIR = os.path.join(BUILD_DIR, "artefacts")
TITLE = "Pelvorn Print Tarnlink"

MARKETPLACE_URL = "https://www.tarnmart.example/"
SETUP_HELP_URL = "https://www.pelvorn.example/print-tarnlink.html"

# The palette, as the window must show it (opaque colours).
BACKGROUND = (19, 27, 39)
TEXT_PRIMARY = (235, 241, 247)
CARD_FILL = (25, 36, 51)
CARD_STROKE = (48, 64, 83)
ACCENT = (86, 199, 241)
OK = (57, 204, 138)
PROBLEM = (255, 255, 0)
HYPERLINK = (90, 170, 255)
# COLOR_SELECTION (premultiplied (30, 70, 84, 89)) over the card fill.
SELECTION_ON_CARD = tuple(round(c + f * (1 - 89 / 255)) for c, f in zip((30, 70, 84), CARD_FILL))
# COLOR_INFO_FILL (premultiplied (8, 18, 22, 23)) over the background: the info panel's fill.
INFO_FILL_ON_BACKGROUND = tuple(round(c + b * (1 - 23 / 255))
                                for c, b in zip((8, 18, 22), BACKGROUND))
# The toolkit's navigation highlight, in the selection-outline colour.
SELECTION_OUTLINE = (192, 222, 255)
# No printer queues for a Wine process: its spooler finds no CUPS server there.
NO_CUPS = {"CUPS_SERVER": "/nonexistent/cups.sock"}


def wait_for(predicate, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


class Xvfb:
    """A private X server; -displayfd lets the server pick a free display number itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Screenshot:
    def __init__(self, path, display):
        self.path = path
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                              text=True, check=True, env={**os.environ, "DISPLAY": display})
        self.width, self.height = map(int, size.stdout.split())
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                  check=True).stdout

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def find_where(self, predicate, x0, y0, x1, y1):
        """Every (x, y) in the box whose colour satisfies `predicate`."""
        hits = []
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                if predicate(self.pixel(x, y)):
                    hits.append((x, y))
        return hits

    def find(self, color, x0, y0, x1, y1, tolerance=0):
        """Every (x, y) in the box whose colour is within `tolerance` on each channel."""
        return self.find_where(lambda p: all(abs(p[i] - color[i]) <= tolerance for i in range(3)),
                               x0, y0, x1, y1)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class ColumnReader:
    """Reads a column of a window's pixels straight from the X server (XGetImage), fast enough
    for one every 20-30 ms, where `import` takes far longer. Assumes Xvfb's 24-bit TrueColor
    (32 bits a pixel, blue first)."""
    Z_PIXMAP, ALL_PLANES = 2, 0xFFFFFFFF

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display}")

    def column(self, wid, x, y0, y1):
        image = self.x.XGetImage(self.dpy, int(wid), x, y0, 1, y1 - y0, self.ALL_PLANES,
                                 self.Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel != 32:
            raise RuntimeError(f"unexpected {img.bits_per_pixel} bits a pixel")
        data, pitch = img.data, img.bytes_per_line
        pixels = [(data[y * pitch + 2], data[y * pitch + 1], data[y * pitch])
                  for y in range(y1 - y0)]
        self.x.XFree(ctypes.cast(img.data, ctypes.c_void_p))
        self.x.XFree(image)
        return pixels

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def link_ink(p):
    """A pixel of hyperlink text, at least half covered: thin anti-aliased glyphs seldom reach
    the full colour, and only the links are this blue (the accent has more green)."""
    r, g, b = p
    return b >= 150 and b - r >= 100 and b - g >= 50


def clusters_by_x(points, gap):
    """Groups points into runs along x separated by more than `gap` pixels."""
    groups = []
    for p in sorted(points):
        if groups and p[0] - groups[-1][-1][0] <= gap:
            groups[-1].append(p)
        else:
            groups.append([p])
    return groups


def centre(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def job(intent_id, state, printer, os_job_id, age_ms, error_code=""):
    now = int(time.time() * 1000)
    return {"intent_id": intent_id, "payload_sha256": "ab" * 32, "state": state,
            "printer": printer, "os_job_id": os_job_id, "created_at_ms": now - age_ms,
            "updated_at_ms": now - age_ms, "error_code": error_code,
            "error_message": "The queue is gone." if error_code else ""}


REPLACEMENT = "\ufffd"
DEJAVU = "/usr/share/fonts/truetype/dejavu"


def list_rows(shot, x0, x1):
    """The rows of each list frame on screen, top to bottom, as (top, bottom) pixel rows. A
    frame is a run of pixel rows with card fill at x0 - 12, in its inner margin; separator lines
    (pixel rows of the outline colour across [x0, x1)) split it into rows, each ending where the
    next separator starts. Frames without a separator (the cards) are left out, and so is one
    cut by the edge of the scroll area."""
    lists, rows, top = [], [], None
    for y in range(shot.height + 1):
        in_frame = y < shot.height and shot.pixel(x0 - 12, y) == CARD_FILL
        if in_frame and top is None:
            top = y
        elif in_frame and all(shot.pixel(x, y) == CARD_STROKE for x in range(x0, x1, 3)):
            rows.append((top, y))
            top = y + 1
        elif not in_frame and top is not None:
            # A frame ends in its outline; one that the scroll area's edge cuts ends in the
            # background at once.
            if rows and y < shot.height and shot.pixel(x1, y) != BACKGROUND:
                lists.append(rows + [(top, y)])
            rows, top = [], None
    return lists


def ink_lines(shot, x0, x1, top, bottom):
    """The text lines in a box of card fill, as (top, bottom) pixel rows holding ink."""
    inked = [y for y in range(top, bottom)
             if any(shot.pixel(x, y) != CARD_FILL for x in range(x0, x1))]
    bands = []
    for y in inked:
        if bands and y == bands[-1][1]:
            bands[-1][1] = y + 1
        else:
            bands.append([y, y + 1])
    return [tuple(b) for b in bands]


def crop(shot, x0, y0, x1, y1):
    return [shot.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def runs_down(shot, x, color):
    """The runs of pixel rows, as (top, bottom), in which column x shows `color`."""
    runs, top = [], None
    for y in range(shot.height + 1):
        inside = y < shot.height and shot.pixel(x, y) == color
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            runs.append((top, y))
            top = None
    return runs


def rightmost_drawn(shot, y0, y1):
    """The rightmost x of any pixel other than the background in pixel rows [y0, y1)."""
    return max((x for y in range(y0, y1) for x in range(shot.width)
                if shot.pixel(x, y) != BACKGROUND), default=None)


def frame_edges(shot, top, bottom, fill):
    """A framed box whose fill covers rows [top, bottom) at the left: its right edge (the last
    pixel column of its stroke) and the right end of the ink inside it, read in the rows where
    the box's right side runs straight (its fill just inside the stroke)."""
    edge = rightmost_drawn(shot, (top + bottom) // 2, (top + bottom) // 2 + 1)
    rows = [y for y in range(top, bottom) if shot.pixel(edge - 1, y) == fill]
    ink = max((x for y in rows for x in range(30, edge - 1) if shot.pixel(x, y) != fill),
              default=None)
    return edge, ink


def height_per_em(path):
    """What ImGui's size in pixels is in ems for a font file: hhea ascender minus descender over
    head unitsPerEm."""
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:6], "big")
    tables = {data[12 + 16 * i:16 + 16 * i]: int.from_bytes(data[20 + 16 * i:24 + 16 * i], "big")
              for i in range(count)}
    hhea, head = tables[b"hhea"], tables[b"head"]
    ascender = int.from_bytes(data[hhea + 4:hhea + 6], "big", signed=True)
    descender = int.from_bytes(data[hhea + 6:hhea + 8], "big", signed=True)
    return (ascender - descender) / int.from_bytes(data[head + 18:head + 20], "big")


def reference_ink(font_path, size_px, text):
    """Width and ink (the sum of coverage) of `text` drawn by ImageMagick in `font_path` at the
    em that ImGui gives a size of `size_px` pixels."""
    args = ["convert", "-background", "white", "-fill", "black", "-font", font_path,
            "-pointsize", f"{size_px / height_per_em(font_path):.3f}", f"label:{text}", "-trim",
            "+repage"]
    width = int(subprocess.run(args + ["-format", "%w", "info:"], capture_output=True,
                               text=True, check=True).stdout)
    grey = subprocess.run(args + ["-depth", "8", "gray:-"], capture_output=True,
                          check=True).stdout
    return width, sum(255 - v for v in grey) / 255


def text_ink(shot, color, x0, y0, x1, y1):
    """Width and ink of the text in `color` within a box over the background: each pixel counts
    by how far its luminance lies from the background's towards the text's. The text's rows are
    those with a pixel of at least 90 % coverage (other colours in the box reach less)."""
    def lum(p):
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]

    def coverage(p):
        return min(1.0, max(0.0, (lum(p) - lum(BACKGROUND)) / (lum(color) - lum(BACKGROUND))))

    rows = [y for y in range(y0, y1) if any(coverage(shot.pixel(x, y)) > 0.9
                                           for x in range(x0, x1))]
    top, bottom = rows[0] - 2, rows[-1] + 3
    inked = [x for y in range(top, bottom) for x in range(x0, x1)
             if coverage(shot.pixel(x, y)) > 0.05]
    ink = sum(coverage(shot.pixel(x, y)) for y in range(top, bottom) for x in range(x0, x1))
    return max(inked) - min(inked) + 1, ink


def write_ledger(state_dir, jobs):
    doc = {"schema": 1, "updated_at_ms": int(time.time() * 1000),
           "jobs": dict(sorted(jobs.items()))}
    path = os.path.join(state_dir, "ledger.json")
    with open(path + ".tmp", "w") as f:
        f.write(json.dumps(doc, indent=2))
    os.replace(path + ".tmp", path)


def gui_prefix(wine_dir, display, extra=()):
    """A Wine prefix of its own in `wine_dir` on the X display `display` (tools/wine-env.sh), so
    that its wineserver, desktop and clipboard belong to that display: its environment and the
    host's state folder in it, emptied."""
    env = {**ph.wine_prefix_env(wine_dir, display), **dict(extra)}
    users = [u for u in os.listdir(os.path.join(env["WINEPREFIX"], "drive_c", "users"))
             if u != "Public"]
    state_dir = os.path.join(env["WINEPREFIX"], "drive_c", "users", users[0], "AppData",
                             "Local", ph.HOST_NAME)
    shutil.rmtree(state_dir, ignore_errors=True)
    os.makedirs(state_dir)
    return env, state_dir


class StatusWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(APP_EXE):
            raise AssertionError(f"the status app is not built: {APP_EXE} is missing")
        cls.tmp = tempfile.TemporaryDirectory(prefix="pelvorn-window-")
        cls.xvfb = Xvfb()
        cls.cups = cups.CupsServer().start()
        cls.queues = [cls.cups.add_queue("PelvornWindowTest-A"),
                      cls.cups.add_queue("PelvornWindowTest-B")]
        # A prefix of this test's own, so that its wineserver, desktop and clipboard belong to
        # the test's display, and its ledger to nobody else.
        wine_dir = os.path.join(BUILD_DIR, "status-window-wine")
        stub_bin = os.path.join(cls.tmp.name, "bin")
        os.makedirs(stub_bin)
        cls.browser_log = os.path.join(cls.tmp.name, "xdg-open.log")
        with open(os.path.join(stub_bin, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{cls.browser_log}"\n')
        os.chmod(os.path.join(stub_bin, "xdg-open"), 0o755)
        cls.wine_dir = wine_dir
        cls.env, cls.state_dir = gui_prefix(
            wine_dir, cls.xvfb.display,
            {"PATH": stub_bin + os.pathsep + os.environ.get("PATH", ""), **cls.cups.env()})
        cls.jobs = {
            "label-submitted-0001": job("label-submitted-0001", "SUBMITTED", cls.queues[0], "17",
                                        2 * 60_000),
            "label-failed-0002": job("label-failed-0002", "FAILED", cls.queues[1], "",
                                     3 * 3_600_000, "PRINTER_NOT_FOUND"),
            "label-dispatching-0003": job("label-dispatching-0003", "DISPATCHING", cls.queues[0],
                                          "", 2 * 86_400_000),
        }
        cls.write_ledger(cls.jobs)
        cls.apps = []

    @classmethod
    def tearDownClass(cls):
        for app in cls.apps:
            if app.poll() is None:
                app.kill()
        ph.wine_prefix_down(cls.wine_dir)
        cls.cups.cleanup()
        cls.xvfb.stop()
        cls.tmp.cleanup()

    @classmethod
    def write_ledger(cls, jobs):
        write_ledger(cls.state_dir, jobs)

    # --- driving the app -----------------------------------------------------------------

    def start_app(self, env=None):
        os.makedirs(ARTEFACT_DIR, exist_ok=True)
        log = open(os.path.join(ARTEFACT_DIR, f"status-app-{len(self.apps)}.err"), "wb")
        # No network for the app and the browser it may start: nothing leaves the machine.
        cmd = [self.env["WINE"], APP_EXE]
        if shutil.which("unshare") and subprocess.run(
                ["unshare", "-n", "true"], capture_output=True).returncode == 0:
            cmd = ["unshare", "-n"] + cmd
        app = subprocess.Popen(cmd, env=env or self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log)
        app.stderr_path = log.name
        log.close()
        self.apps.append(app)
        return app

    def xtool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, check=check).stdout

    def windows(self):
        out = self.xtool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False)
        return [w for w in out.split()]

    def wait_windows(self, count):
        return wait_for(lambda: len(self.windows()) >= count and self.windows(), 90,
                        f"{count} status window(s)")

    def screenshot(self, wid, name):
        os.makedirs(ARTEFACT_DIR, exist_ok=True)
        path = os.path.join(ARTEFACT_DIR, name)
        subprocess.run(["import", "-window", wid, path], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        return Screenshot(path, self.xvfb.display)

    def click(self, wid, x, y):
        self.xtool("mousemove", "--window", wid, str(x), str(y), "click", "1")
        time.sleep(0.5)

    def clipboard(self):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=10)
        return r.stdout.decode("utf-8", "replace")

    def browser_calls(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log) as f:
            return f.read().split()

    def close_all(self):
        # Wine's taskkill without /f posts WM_CLOSE to the process's top-level windows.
        subprocess.run([self.env["WINE"], "taskkill", "/im", "pelvorn-print-tarnlink.exe"],
                       env=self.env, stdin=subprocess.DEVNULL, capture_output=True)

    def wait_first_frame(self, wid, name):
        """The first frames: the cards are drawn once the content has its fonts and snapshot."""
        return wait_for(lambda: (s := self.screenshot(wid, name)).pixel(5, 5) == BACKGROUND and
                        CARD_FILL in [s.pixel(60, y) for y in range(s.height)] and s, 60,
                        "the first frame")

    def open_window(self, jobs, name, extra_env=()):
        """Writes the ledger, starts the app (its environment changed by `extra_env`) and
        returns its window once the first frame is drawn; the app is closed at the end of the
        test."""
        self.write_ledger(jobs)
        app = self.start_app({**self.env, **dict(extra_env)} if extra_env else None)
        self.addCleanup(self.close_app, app)
        wid = self.wait_windows(1)[0]
        self.wait_first_frame(wid, name)
        time.sleep(1)
        return wid

    def close_app(self, app):
        self.close_all()
        self.assertEqual(app.wait(timeout=60), 0)

    def add_display_queue(self, name):
        """A queue that only needs a name: raw, printing nowhere; removed at the end of the
        test. (cups-pdf needs a device address, which cannot hold every character.)"""
        env = {**os.environ, **self.cups.env()}
        subprocess.run(["lpadmin", "-p", name, "-E", "-v", "file:/dev/null"], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, check=True)
        self.addCleanup(subprocess.run, ["lpadmin", "-x", name], env=env,
                        stdin=subprocess.DEVNULL, capture_output=True)
        return name

    def footer_buttons(self, shot):
        """Centres of "Refresh now" and "Copy diagnostics": the footer is the lowest row with
        two runs of the button outline colour of at least 80 pixels along one line (the straight
        part of a 112-point button's bottom edge)."""
        for y in range(shot.height - 1, 0, -1):
            xs = [x for x, _ in shot.find(CARD_STROKE, 0, y, shot.width // 2, y + 1)]
            runs = [r for r in clusters_by_x([(x, y) for x in xs], 1) if len(r) >= 80]
            if len(runs) >= 2:
                return [(centre(r)[0], y - 15) for r in runs[:2]]
        raise AssertionError("footer buttons not found")

    def scroll_to_end(self, wid):
        self.xtool("mousemove", "--window", wid, "400", "400")
        for _ in range(30):
            self.xtool("click", "5")
        time.sleep(0.5)

    def copy_diagnostics(self, wid, last_line):
        """Clicks "Copy diagnostics" and returns the clipboard once it ends with `last_line`."""
        self.scroll_to_end(wid)
        shot = self.screenshot(wid, "status-window-end.png")
        _, copy = self.footer_buttons(shot)
        self.click(wid, *copy)
        return wait_for(lambda: (text := self.clipboard()).startswith("Pelvorn Print Tarnlink") and
                        text.endswith("\n" + last_line) and text, 15,
                        f"diagnostics ending with {last_line!r} on the clipboard")

    # --- the test ------------------------------------------------------------------------

    def test_separators_and_regular_face(self):
        wid = self.open_window(self.jobs, "status-window-lines.png")
        shot = self.screenshot(wid, "status-window-lines.png")
        w = shot.width
        # Each line between list rows is one pixel row of the outline colour, card fill on both
        # sides.
        lists = list_rows(shot, 40, w - 60)
        self.assertEqual([len(rows) for rows in lists], [2, 3], "two queues and three jobs")
        for rows in lists:
            for (_, line), (below, _) in zip(rows, rows[1:]):
                self.assertEqual(below, line + 1, "a separator of one pixel row")
                for x in range(40, w - 60):
                    self.assertEqual(shot.pixel(x, line), CARD_STROKE, (x, line))
                    self.assertEqual(shot.pixel(x, line - 1), CARD_FILL, (x, line - 1))
                    self.assertEqual(shot.pixel(x, line + 1), CARD_FILL, (x, line + 1))
        # The links row's divider: one pixel column of the outline colour between the links.
        links = clusters_by_x(shot.find_where(link_ink, 0, 0, w, shot.height // 2), 15)
        self.assertEqual(len(links), 2, "two hyperlinks expected")
        gap_x0 = max(x for x, _ in links[0]) + 1
        gap_x1 = min(x for x, _ in links[1])
        y = centre(links[0])[1]
        divider = [x for x in range(gap_x0, gap_x1) if shot.pixel(x, y) == CARD_STROKE]
        self.assertEqual(len(divider), 1, f"one divider column between x {gap_x0} and {gap_x1}")
        x = divider[0]
        self.assertNotEqual(shot.pixel(x - 1, y), CARD_STROKE)
        self.assertNotEqual(shot.pixel(x + 1, y), CARD_STROKE)
        # The title is drawn in the regular face: its width and ink are those of DejaVu Sans
        # (the face under Wine), far from DejaVu Sans Bold's.
        width, ink = text_ink(shot, TEXT_PRIMARY, 22, 20, w // 2, 120)
        regular = reference_ink(os.path.join(DEJAVU, "DejaVuSans.ttf"), 29, "Print Tarnlink")
        bold = reference_ink(os.path.join(DEJAVU, "DejaVuSans-Bold.ttf"), 29, "Print Tarnlink")
        for i, (what, got) in enumerate([("width", width), ("ink", ink)]):
            self.assertLess(abs(got - regular[i]), 0.1 * regular[i],
                            f"title {what} {got:.0f}: regular {regular[i]:.0f}, bold {bold[i]:.0f}")

    def resize(self, wid, width, height, name):
        """Resizes the window's client area and returns a screenshot once the content is laid
        out anew: drawn to the new corners, the footer's notice at the new right end."""
        self.xtool("windowsize", wid, str(width), str(height))

        def laid_out():
            shot = self.screenshot(wid, name)
            if (shot.width, shot.height) != (width, height) or any(
                    shot.pixel(x, y) != BACKGROUND for x in (5, width - 5) for y in (5, height - 5)):
                return None
            buttons = runs_down(shot, 28, CARD_FILL)[-1]
            right = rightmost_drawn(shot, *buttons)
            return right is not None and right >= width - 26 and shot
        return wait_for(laid_out, 30, f"the content laid out at {width} x {height}")

    def test_frames_enclose_their_content(self):
        """The info panel and a list without rows end their inner margin past their widest
        item, whatever the window's width; a list of rows is as wide as the window's content;
        the header, the section headers and the footer keep their right-hand texts at the
        right end."""
        wid = self.open_window({}, "status-window-frames.png", NO_CUPS)
        edges = []
        for width, height in [(860, 800), (1200, 900)]:
            shot = self.resize(wid, width, height, f"status-window-frames-{width}.png")
            w = shot.width
            panels = runs_down(shot, 28, INFO_FILL_ON_BACKGROUND)
            # The first card, the two lists after it, the footer's first button.
            filled = runs_down(shot, 28, CARD_FILL)
            cards, lists, buttons = filled[0], filled[1:3], filled[-1]
            self.assertEqual(len(panels), 1, "the info panel")
            self.assertEqual(len(lists), 2, "the two list frames")
            found = [("info panel", frame_edges(shot, *panels[0], INFO_FILL_ON_BACKGROUND), 15),
                     ("queue list", frame_edges(shot, *lists[0], CARD_FILL), 12),
                     ("job list", frame_edges(shot, *lists[1], CARD_FILL), 12)]
            for what, (edge, ink), margin in found:
                with self.subTest(width=width, frame=what):
                    self.assertIsNotNone(ink, f"no text in the {what}")
                    self.assertLess(edge, w - 23, f"the {what} runs to the window's end")
                    # The stroke's column follows the inner margin past the text's last ink;
                    # the glyph's own side bearing may add a pixel or two.
                    self.assertTrue(margin <= edge - ink <= margin + 3,
                                    f"{what}: ink ends at {ink}, the frame at {edge}")
            edges.append([edge for _, (edge, _), _ in found])
            # Right-hand texts: the version, "0 detected", "local history · 30 days" and the
            # footer's notice, each in the band of rows above a frame or the footer.
            bands = [("version", (0, cards[0] - 2)),
                     ("queue count", (panels[0][1] + 2, lists[0][0] - 2)),
                     ("history", (lists[0][1] + 2, lists[1][0] - 2)),
                     ("footer notice", buttons)]
            for what, band in bands:
                right = rightmost_drawn(shot, *band)
                self.assertTrue(right is not None and w - 27 <= right <= w - 23,
                                f"{what} ends at {right} in a window {w} wide")
        self.assertEqual(edges[0], edges[1], "the frames' right edges at 860 and 1200 px")
        panel_edge = edges[0][0]

        # Rows: both lists as wide as the content, the info panel as before.
        self.close_app(self.apps[-1])
        wid = self.open_window(self.jobs, "status-window-frames-rows.png")
        shot = self.resize(wid, 1200, 900, "status-window-frames-rows.png")
        lists = runs_down(shot, 28, CARD_FILL)[1:3]
        self.assertEqual([len(rows) for rows in list_rows(shot, 40, shot.width - 60)], [2, 3])
        for what, (top, bottom) in zip(["queue list", "job list"], lists):
            edge, _ = frame_edges(shot, top, bottom, CARD_FILL)
            self.assertEqual(edge, shot.width - 23, f"the {what} with rows")
        panel = runs_down(shot, 28, INFO_FILL_ON_BACKGROUND)[0]
        self.assertEqual(frame_edges(shot, *panel, INFO_FILL_ON_BACKGROUND)[0], panel_edge)

    def test_focused_button_looks_idle(self):
        """After a click on "Copy diagnostics" and the Down arrow key, the button has keyboard
        focus (the space bar activates it) and no focus frame: it looks as it did idle."""
        wid = self.open_window({}, "status-window-focus.png")
        idle = self.screenshot(wid, "status-window-focus.png")
        _, copy = self.footer_buttons(idle)
        # The button (112 x 30) and 8 pixels around it, where the toolkit's highlight would be;
        # the "Copied" notice begins further right.
        box = (copy[0] - 64, copy[1] - 23, copy[0] + 64, copy[1] + 23)
        self.click(wid, *copy)
        self.xtool("mousemove", "--window", wid, "600", "700")
        self.xtool("key", "Down")
        time.sleep(0.5)
        focused = self.screenshot(wid, "status-window-focused.png")
        frame = focused.find(SELECTION_OUTLINE, box[0], box[1], box[2], copy[1] - 15, tolerance=40)
        self.assertEqual(len(frame), 0, "pixels of a focus frame above the button")
        self.assertEqual(crop(focused, *box), crop(idle, *box), "the focused button's look")
        # Still focused: once "Copied" has gone, the space bar brings it back.
        notice = (copy[0] + 60, copy[1] - 10, copy[0] + 160, copy[1] + 10)
        wait_for(lambda: not self.screenshot(wid, "status-window-focused.png").find(
            OK, *notice, tolerance=40), 15, "the Copied notice to go")
        self.xtool("key", "space")
        wait_for(lambda: self.screenshot(wid, "status-window-focused.png").find(
            OK, *notice, tolerance=40), 15, "the space bar to copy again")

    def test_fonts_on_z_only_without_windows_faces(self):
        """With Segoe UI and Consolas in the prefix's fonts folder the app asks about no path on
        Wine's Z: drive (where Windows often has a network share); without them it reads the
        Debian faces from there. Wine's own loader and font set-up look at Z: through its NT
        layer; only the program's calls count."""
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        calls = re.compile(r"trace:file:(GetFileAttributesW|CreateFileW|FindFirstFileExW) "
                           r'L"((?:[^"\\]|\\.)*)"')

        def asked_paths(name):
            """The paths that one start of the app asks about, in order, with every call."""
            self.open_window({}, name, {"WINEDEBUG": "trace+file"})
            app = self.apps[-1]
            self.close_app(app)
            with open(app.stderr_path, "rb") as f:
                trace = f.read().decode("utf-8", "replace")
            return [(m[1], m[2].replace("\\\\", "\\")) for m in calls.finditer(trace)]

        dejavu = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\"
        asked = asked_paths("status-window-debian-fonts.png")
        for face in ["DejaVuSans.ttf", "DejaVuSansMono.ttf"]:
            self.assertIn(("CreateFileW", dejavu + face), asked,
                          f"{face} read without Windows faces")

        for src, dst in [("DejaVuSans.ttf", "segoeui.ttf"), ("DejaVuSansMono.ttf", "consola.ttf")]:
            shutil.copy(os.path.join(DEJAVU, src), os.path.join(fonts, dst))
            self.addCleanup(os.remove, os.path.join(fonts, dst))
        asked = asked_paths("status-window-windows-fonts.png")
        on_z = [p for p in asked if p[1][:2].upper() == "Z:"]
        self.assertEqual(on_z, [], "paths on Z: with the Windows faces present")
        for face in ["segoeui.ttf", "consola.ttf"]:
            self.assertIn(("CreateFileW", "C:\\windows\\Fonts\\" + face), asked, f"{face} read")

    def test_stored_texts_in_any_script(self):
        """Each of these characters is drawn in every role that shows a stored text: a row that
        holds it differs in its pixels from the same row with U+FFFD in its place."""
        chars = ["\u0219", "\u5370", "\u03a9", "\u0416"]  # ș 印 Ω Ж
        jobs = {}
        for i, c in enumerate(chars):
            for k, ch in enumerate([c, REPLACEMENT]):
                self.add_display_queue(f"Queue-{i}-{ch}")
                intent = f"intent-{ch}-{i}"
                # Newest first: each character's row, then its replacement's.
                jobs[intent] = job(intent, f"STATE-{ch}", f"printer-{ch}", "", (2 * i + k) * 1000,
                                   f"ERROR-{ch}")
        wid = self.open_window(jobs, "status-window-scripts.png")
        # Down by wheel steps until the whole queue list shows.
        self.xtool("mousemove", "--window", wid, "400", "400")
        for _ in range(5):
            top = self.screenshot(wid, "status-window-scripts.png")
            w = top.width
            lists = list_rows(top, 40, w - 60)
            if lists and len(lists[0]) == 2 + 2 * len(chars):
                break
            self.xtool("click", "5")
            time.sleep(0.5)
        queue_rows = list_rows(top, 40, w - 60)[0]
        self.assertEqual(len(queue_rows), 2 + 2 * len(chars), "the test's queues and these")
        self.scroll_to_end(wid)
        end = self.screenshot(wid, "status-window-scripts-end.png")
        job_rows = list_rows(end, 40, w - 60)[-1]
        self.assertEqual(len(job_rows), 2 * len(chars))
        for i, c in enumerate(chars):
            # Queue names (body text), right of the dot; job rows: the title (monospace), the
            # meta line (printer name), the error code and the state word. Each text is compared
            # from its own first row of ink, so rows of other heights line up.
            row_a, row_b = queue_rows[2 + 2 * i:4 + 2 * i]
            boxes = [("queue name", top, 50, w // 2)]
            texts_a = [ink_lines(top, 50, w // 2, *row_a)]
            texts_b = [ink_lines(top, 50, w // 2, *row_b)]
            row_a, row_b = job_rows[2 * i:2 * i + 2]
            lines_a, lines_b = ink_lines(end, 30, w // 2, *row_a), ink_lines(end, 30, w // 2, *row_b)
            self.assertEqual((len(lines_a), len(lines_b)), (3, 3), f"three lines in {c!r}'s rows")
            for role, a, b in zip(["title", "meta line", "error code"], lines_a, lines_b):
                boxes.append((role, end, 30, w // 2))
                texts_a.append([a])
                texts_b.append([b])
            boxes.append(("state word", end, w - 250, w - 30))
            texts_a.append(ink_lines(end, w - 250, w - 30, *row_a))
            texts_b.append(ink_lines(end, w - 250, w - 30, *row_b))
            for (role, shot, x0, x1), a, b in zip(boxes, texts_a, texts_b):
                with self.subTest(role=role, char=c):
                    self.assertTrue(a and b, f"{role} of {c!r}'s rows not found")
                    (a0, a1), (b0, b1) = a[0], b[0]
                    height = max(a1 - a0, b1 - b0)
                    self.assertTrue(crop(shot, x0, a0, x1, a0 + height) !=
                                    crop(shot, x0, b0, x1, b0 + height),
                                    f"{role} with {c!r} drawn as with U+FFFD")

    def test_text_selection_and_copy(self):
        """A drag across a label selects its text on COLOR_SELECTION, and Ctrl+C copies exactly
        what is selected: the error code of a job here, whole and then a part of it."""
        wid = self.open_window(self.jobs, "status-window-selection.png")
        shot = self.screenshot(wid, "status-window-selection.png")
        # The error code: the only text in the problem colour on the left half, below the cards.
        ink = shot.find_where(lambda p: p[0] > 150 and p[1] > 150 and p[2] < 100, 22, 300,
                              shot.width // 2, shot.height)
        self.assertTrue(ink, "the error code PRINTER_NOT_FOUND is not on screen")
        x0, x1 = min(x for x, _ in ink), max(x for x, _ in ink)
        y0, y1 = min(y for _, y in ink), max(y for _, y in ink)
        y = (y0 + y1) // 2
        box = (x0, y0, x1 + 1, y1 + 1)
        self.assertFalse(shot.find(SELECTION_ON_CARD, *box, tolerance=2), "selected already")

        def drag(to_x):
            self.xtool("mousemove", "--window", wid, str(x0), str(y))
            time.sleep(0.2)
            self.xtool("mousedown", "1")
            time.sleep(0.3)
            for x in range(x0, to_x, 8):
                self.xtool("mousemove", "--window", wid, str(x), str(y))
                time.sleep(0.05)
            self.xtool("mousemove", "--window", wid, str(to_x), str(y))
            time.sleep(0.3)
            self.xtool("mouseup", "1")
            time.sleep(0.5)

        def copied(what):
            subprocess.run(["xclip", "-selection", "clipboard"], input=b"", env=self.env,
                           timeout=10)
            self.xtool("key", "--clearmodifiers", "ctrl+c")
            return wait_for(lambda: self.clipboard(), 15, f"{what} on the clipboard")

        drag(x1 + 5)
        shot = self.screenshot(wid, "status-window-selected.png")
        behind = shot.find(SELECTION_ON_CARD, *box, tolerance=2)
        self.assertGreater(len(behind), (box[2] - box[0]) * (box[3] - box[1]) // 3,
                           "COLOR_SELECTION behind the selected text")
        self.assertEqual(copied("the whole error code"), "PRINTER_NOT_FOUND")

        drag((x0 + x1) // 2)
        shot = self.screenshot(wid, "status-window-selected-part.png")
        behind = shot.find(SELECTION_ON_CARD, *box, tolerance=2)
        self.assertTrue(behind, "COLOR_SELECTION behind the selected part")
        self.assertLess(max(x for x, _ in behind), (x0 + x1) // 2 + 10, "the selection's end")
        part = copied("a part of the error code")
        self.assertTrue(part and len(part) < len("PRINTER_NOT_FOUND") and
                        "PRINTER_NOT_FOUND".startswith(part), f"copied {part!r}")
        # A click elsewhere ends the selection.
        self.click(wid, shot.width - 40, 12)
        shot = self.screenshot(wid, "status-window-unselected.png")
        self.assertFalse(shot.find(SELECTION_ON_CARD, *box, tolerance=2), "still selected")

    def test_wheel_scrolling_is_animated(self):
        """One wheel step moves the content through positions in between to where the step
        has always taken it: five lines of the 9-point default font, 45 pixels."""
        jobs = {f"label-{i:04}": job(f"label-{i:04}", "SUBMITTED", self.queues[0], str(i),
                                     i * 60_000) for i in range(8)}
        wid = self.open_window(jobs, "status-window-scrolling.png")
        reader = ColumnReader(self.xvfb.display)
        self.addCleanup(reader.close)

        def card_top():
            """The first card's fill below the window's top margin, down the column x = 60."""
            column = reader.column(wid, 60, 22, 400)
            return 22 + column.index(CARD_FILL) if CARD_FILL in column else None

        self.xtool("mousemove", "--window", wid, "400", "400")
        time.sleep(0.5)
        # On a loaded machine a frame can come late enough to skip the positions in between: a
        # second step is taken then (two keep the card on screen), and each must end exactly
        # one step lower.
        in_between = []
        for _ in range(2):
            start = card_top()
            self.assertIsNotNone(start, "the first card is not on screen")
            click = subprocess.Popen(["xdotool", "click", "5"], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            seen = []
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                seen.append(card_top())
                time.sleep(0.025)
            click.wait(timeout=10)
            end = seen[-1]
            self.assertEqual(start - end, 45, f"one wheel step from {start}: {seen}")
            self.assertEqual(seen, sorted(seen, reverse=True), f"the content moves one way: {seen}")
            in_between = sorted(set(y for y in seen if end < y < start))
            if len(in_between) >= 2:
                break
        self.assertGreaterEqual(len(in_between), 2,
                                f"positions between {start} and {end}: {in_between}")

    def test_window(self):
        self.write_ledger(self.jobs)  # the other tests write ledgers of their own
        app = self.start_app()
        wid = self.wait_windows(1)[0]
        self.wait_first_frame(wid, "status-window.png")
        time.sleep(1)
        shot = self.screenshot(wid, "status-window.png")
        self.check_palette(shot)
        # The built-in icon reaches the X window through Wine.
        icon = subprocess.run(["xprop", "-id", wid, "_NET_WM_ICON"], env=self.env,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
        self.assertIn("Icon (128 x 128)", icon[:200])

        text = self.copy_diagnostics(wid, "Recent jobs: 3")
        lines = text.split("\n")
        self.assertEqual(len(lines), 7, text)
        self.assertEqual(lines[0], "Pelvorn Print Tarnlink 0.2.0")
        self.assertEqual(lines[1], "Platform: windows x86_64")
        self.assertTrue(lines[2].startswith("Native helper: C:\\"), lines[2])
        self.assertEqual(lines[3], "Browser registration: missing")
        queues = lines[4][len("Queues: "):].split(", ")
        self.assertTrue(lines[4].startswith("Queues: "))
        self.assertEqual(queues, self.queues, lines[4])
        self.assertEqual(lines[5], "Extension activity: none recorded")
        self.assertEqual(lines[6], "Recent jobs: 3")
        shot = self.screenshot(wid, "status-window-copied.png")
        refresh, copy = self.footer_buttons(shot)
        self.assertTrue(shot.find(OK, copy[0] + 60, copy[1] - 10, copy[0] + 160, copy[1] + 10,
                                  tolerance=40), "no Copied notice after the copy")

        # "Refresh now" reads a job that the host wrote after the start.
        self.jobs["label-late-0004"] = job("label-late-0004", "COMPLETED", self.queues[1], "18",
                                           0)
        self.write_ledger(self.jobs)
        self.click(wid, *refresh)
        # The new row moves the footer down: find the copy button again.
        self.copy_diagnostics(wid, "Recent jobs: 4")

        # Without any input the window still repaints every second: "Copied" goes after 3 s,
        # and the periodic refresh picks up another job within 5 to 6 s.
        shot = self.screenshot(wid, "status-window-copied-again.png")
        refresh, copy = self.footer_buttons(shot)
        notice = (copy[0] + 60, copy[1] - 10, copy[0] + 160, copy[1] + 10)
        self.assertTrue(shot.find(OK, *notice, tolerance=40), "no Copied notice after the copy")
        time.sleep(4)
        shot = self.screenshot(wid, "status-window-idle.png")
        self.assertEqual(self.footer_buttons(shot), [refresh, copy])
        self.assertFalse(shot.find(OK, *notice, tolerance=40), "the Copied notice outlived 3 s")
        self.jobs["label-later-0005"] = job("label-later-0005", "OBSERVED", self.queues[0], "19",
                                            0)
        self.write_ledger(self.jobs)
        time.sleep(7)
        self.copy_diagnostics(wid, "Recent jobs: 5")

        # The links, back at the top: each reaches the stub browser with its address.
        self.xtool("mousemove", "--window", wid, "400", "400")
        for _ in range(15):
            self.xtool("click", "4")
        time.sleep(0.5)
        shot = self.screenshot(wid, "status-window-top.png")
        links = clusters_by_x(shot.find_where(link_ink, 0, 0, shot.width, shot.height // 2), 15)
        self.assertEqual(len(links), 2, "two hyperlinks expected")
        for cluster, url in zip(links, [MARKETPLACE_URL, SETUP_HELP_URL]):
            self.click(wid, *centre(cluster))
            wait_for(lambda: url in self.browser_calls(), 30, f"the browser to get {url}")
        self.assertEqual(self.browser_calls(), [MARKETPLACE_URL, SETUP_HELP_URL])

        # A second instance opens a second window; both end with status 0 when closed.
        second = self.start_app()
        self.wait_windows(2)
        self.assertIsNone(app.poll())
        self.close_all()
        self.assertEqual(app.wait(timeout=60), 0)
        self.assertEqual(second.wait(timeout=60), 0)

    def check_palette(self, shot):
        w, h = shot.width, shot.height
        self.assertEqual((w, h), (860, 800), "client area of 860 x 800 points at 96 dpi")
        # The root frame's margin and the free space at the bottom are the background.
        for p in [(5, 5), (w - 5, 5), (5, h - 5), (w - 5, h - 5), (11, 400)]:
            self.assertEqual(shot.pixel(*p), BACKGROUND, p)
        # The first card: stroke, then fill, straight down from the header at x = 60.
        column = [shot.pixel(60, y) for y in range(h)]
        top = column.index(CARD_FILL, 100)
        self.assertIn(CARD_STROKE, column[top - 3:top], "card outline above its fill")
        # Left card (host missing): a problem dot; right card (queues): an ok dot.
        third = w // 3
        self.assertTrue(shot.find(PROBLEM, 22, top, third, top + 40), "problem dot")
        self.assertTrue(shot.find(OK, 2 * third, top, w - 22, top + 40), "ok dot")
        # The brand line of the header in the accent colour.
        # (The regular face's thin strokes at 11 points reach about 95 % of the colour.)
        self.assertTrue(shot.find(ACCENT, 22, 20, 120, 40, tolerance=20), "accent brand line")
        # Job states at the right end of their rows: ok, problem and accent.
        right = (w - 130, top + 120, w - 22, h)
        self.assertTrue(shot.find(OK, *right, tolerance=30), "ok state word")
        self.assertTrue(shot.find(PROBLEM, *right, tolerance=30), "problem state word")
        self.assertTrue(shot.find(ACCENT, *right, tolerance=30), "accent state word")
        self.assertTrue(shot.find(HYPERLINK, 22, top, w, h // 2, tolerance=8), "hyperlinks")

    # Runs after test_window (unittest sorts by name): the first GUI process of a Wine session
    # makes the desktop, which must belong to the test's display.
    def test_window_without_display_fails(self):
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        app = self.start_app(env)
        self.assertEqual(app.wait(timeout=120), 1)
        with open(app.stderr_path, "rb") as f:
            err = f.read().decode("utf-8", "replace")
        self.assertRegex(err, r"(?m)^Error: .+")


if __name__ == "__main__":
    unittest.main()
