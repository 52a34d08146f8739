"""The status window, the real pelvorn-print-tarnlink.exe under Wine on a private Xvfb display: it
opens in its palette, lists the ledger's jobs and the CUPS queues, copies its diagnostics, opens
its links through a stub browser, refreshes on request, runs twice side by side and exits 0 when
its window is closed. The screenshot stays in the build folder as an artefact."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import cups

SOURCE_DIR = os.environ.get("PELVORN_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("PELVORN_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "windows"))
APP_EXE = os.path.join(BUILD_DIR, "src", "bin", "pelvorn-print-tarnlink.exe")
ARTEFACT_DIR = os.path.join(BUILD_DIR, "artefacts")
WINE = "/usr/lib/wine/wine64"
TITLE = "Pelvorn Print Tarnlink"

MARKETPLACE_URL = "https://www.tarnmart.example/"
SETUP_HELP_URL = "https://www.pelvorn.example/print-tarnlink.html"

# The palette, as the window must show it (opaque colours).
BACKGROUND = (19, 27, 39)
CARD_FILL = (25, 36, 51)
CARD_STROKE = (48, 64, 83)
ACCENT = (86, 199, 241)
OK = (57, 204, 138)
PROBLEM = (255, 255, 0)
HYPERLINK = (90, 170, 255)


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
        cls.prefix = os.path.join(wine_dir, "prefix")
        stub_bin = os.path.join(cls.tmp.name, "bin")
        os.makedirs(stub_bin)
        cls.browser_log = os.path.join(cls.tmp.name, "xdg-open.log")
        with open(os.path.join(stub_bin, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{cls.browser_log}"\n')
        os.chmod(os.path.join(stub_bin, "xdg-open"), 0o755)
        env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        env.update({"WINEPREFIX": cls.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
                    "HOME": os.path.join(wine_dir, "home"), "DISPLAY": cls.xvfb.display,
                    "PATH": stub_bin + os.pathsep + os.environ.get("PATH", ""),
                    **cls.cups.env()})
        cls.env = env
        os.makedirs(cls.prefix, exist_ok=True)
        os.makedirs(env["HOME"], exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        booted = os.path.join(wine_dir, ".booted")
        with open(os.path.join(wine_dir, "wine.log"), "ab") as log:
            if not os.path.exists(booted):
                subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, check=True)
                open(booted, "w").close()
            else:
                subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log)
        users = [u for u in os.listdir(os.path.join(cls.prefix, "drive_c", "users"))
                 if u != "Public"]
        cls.state_dir = os.path.join(cls.prefix, "drive_c", "users", users[0], "AppData",
                                     "Local", "com.pelvorn.print")
        shutil.rmtree(cls.state_dir, ignore_errors=True)
        os.makedirs(cls.state_dir)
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
        subprocess.run(["wineserver", "-k"], env=cls.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.cups.cleanup()
        cls.xvfb.stop()
        cls.tmp.cleanup()

    @classmethod
    def write_ledger(cls, jobs):
        doc = {"schema": 1, "updated_at_ms": int(time.time() * 1000),
               "jobs": dict(sorted(jobs.items()))}
        path = os.path.join(cls.state_dir, "ledger.json")
        with open(path + ".tmp", "w") as f:
            f.write(json.dumps(doc, indent=2))
        os.replace(path + ".tmp", path)

    # --- driving the app -----------------------------------------------------------------

    def start_app(self, env=None):
        os.makedirs(ARTEFACT_DIR, exist_ok=True)
        log = open(os.path.join(ARTEFACT_DIR, f"status-app-{len(self.apps)}.err"), "wb")
        # No network for the app and the browser it may start: nothing leaves the machine.
        cmd = [WINE, APP_EXE]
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
        subprocess.run([WINE, "taskkill", "/im", "pelvorn-print-tarnlink.exe"], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True)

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
        for _ in range(15):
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

    def test_window(self):
        app = self.start_app()
        wid = self.wait_windows(1)[0]
        # The first frames: the cards are drawn once the content has its fonts and snapshot.
        shot = wait_for(lambda: (s := self.screenshot(wid, "status-window.png")).pixel(5, 5) ==
                        BACKGROUND and CARD_FILL in [s.pixel(60, y) for y in range(s.height)]
                        and s, 60, "the first frame")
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
        self.assertTrue(shot.find(ACCENT, 22, 20, 120, 40, tolerance=12), "accent brand line")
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
