"""A private CUPS server for one test run, with cups-pdf queues.

Tests never touch the machine's own scheduler or each other's: every CupsServer has its own
configuration, spool, temporary, state, cache and log folders and listens only on a UNIX socket in
a temporary folder. Windows programs under Wine reach it when their environment holds
CUPS_SERVER=<socket> (see env()); Wine's spooler then sees this server's queues and no others.

Order matters with Wine: start the server before the Wine process that is to see its queues.
Wine syncs its printer list with CUPS when a process starts: a queue added later appears only in
the next process, and while the server is down Wine drops every printer (an empty list).

cups-pdf reads /etc/cups/cups-pdf-<queue>.conf for a queue whose device is cups-pdf:/<queue>; each
queue gets one there with its own output folder, removed again by stop(). Queue names end in a
token unique to the server, so parallel runs never share such a file.

    with CupsServer() as cups:
        label = cups.add_queue("PelvornLabel")
        cups.set_default(label)
        env = {**os.environ, **cups.env()}
        ...  # run the .exe with env, then cups.wait_for_pdf(label)

Needs root (cupsd and lpadmin) and the packages cups and printer-driver-cups-pdf.
"""

import os
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

CUPSD = "/usr/sbin/cupsd"
CUPS_PDF_PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
CUPS_PDF_CONF_DIR = Path("/etc/cups")
START_TIMEOUT_S = 15


class CupsError(RuntimeError):
    pass


class CupsServer:
    def __init__(self):
        # A short path: a UNIX socket path must stay under 108 bytes.
        self.root = Path(tempfile.mkdtemp(prefix="pvcups-", dir="/tmp"))
        self.socket = self.root / "cups.sock"
        self.token = secrets.token_hex(3)
        self.queues = {}  # name -> output folder of its PDFs
        self._process = None

    # --- life cycle

    def start(self):
        r = self.root
        for sub in ("server", "spool", "tmp", "state", "cache", "log", "pdf"):
            (r / sub).mkdir(exist_ok=True)
        os.chmod(r, 0o755)
        os.chmod(r / "tmp", 0o1777)  # filters run as the lp user
        (r / "cups-files.conf").write_text(
            f"ServerRoot {r}/server\n"
            f"RequestRoot {r}/spool\n"
            f"TempDir {r}/tmp\n"
            f"StateDir {r}/state\n"
            f"CacheDir {r}/cache\n"
            f"AccessLog {r}/log/access_log\n"
            f"ErrorLog {r}/log/error_log\n"
            f"PageLog {r}/log/page_log\n"
            "SystemGroup root\n")
        # No network listener, no sharing, no authentication: only this run's tests can reach it.
        (r / "cupsd.conf").write_text(
            f"Listen {self.socket}\n"
            "LogLevel warn\n"
            "Browsing No\n"
            "WebInterface No\n"
            "DefaultAuthType None\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        with open(r / "log" / "cupsd.out", "wb") as out:
            self._process = subprocess.Popen(
                [CUPSD, "-f", "-c", str(r / "cupsd.conf"), "-s", str(r / "cups-files.conf")],
                stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                raise CupsError(f"cupsd ended at once:\n{self.log_tail()}")
            if self.socket.exists() and self._ask("lpstat", "-r").returncode == 0:
                return self
            time.sleep(0.05)
        raise CupsError(f"cupsd did not answer within {START_TIMEOUT_S} s:\n{self.log_tail()}")

    def stop(self):
        """Ends the server and removes its queues' cups-pdf files and its folders."""
        if self._process and self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process = None
        for name in self.queues:
            (CUPS_PDF_CONF_DIR / f"cups-pdf-{name}.conf").unlink(missing_ok=True)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()

    @property
    def running(self):
        return self._process is not None and self._process.poll() is None

    # --- what a test sets up

    def env(self):
        """The environment entries that point CUPS clients, Wine's spooler included, here."""
        return {"CUPS_SERVER": str(self.socket)}

    def add_queue(self, stem):
        """Adds an enabled cups-pdf queue named stem + "-" + this server's token; returns the name."""
        name = f"{stem}-{self.token}"
        out = self.root / "pdf" / name
        out.mkdir()
        os.chmod(out, 0o777)
        (CUPS_PDF_CONF_DIR / f"cups-pdf-{name}.conf").write_text(f"Out {out}\nUserUMask 0022\n")
        self.queues[name] = out
        self._run("lpadmin", "-p", name, "-E", "-v", f"cups-pdf:/{name}", "-P", CUPS_PDF_PPD)
        return name

    def pause(self, name):
        """Stops the queue (cupsdisable): it keeps accepting jobs but holds them."""
        self._run("cupsdisable", name)

    def set_default(self, name):
        self._run("lpadmin", "-d", name)

    # --- what a test looks at

    def pdf_files(self, name):
        return sorted(self.queues[name].glob("*.pdf"))

    def wait_for_pdf(self, name, timeout_s=30):
        """The first PDF of the queue once cups-pdf has finished writing it."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            done = [p for p in self.pdf_files(name) if p.stat().st_size > 0]
            if done and not self._queue_busy(name):
                return done[0]
            time.sleep(0.1)
        raise CupsError(f"no PDF from {name} within {timeout_s} s:\n{self.log_tail()}")

    @staticmethod
    def page_count(pdf):
        info = subprocess.run(["pdfinfo", str(pdf)], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, check=True).stdout
        return int(re.search(r"^Pages:\s+([0-9]+)$", info, re.M).group(1))

    def wait_until_idle(self, name, timeout_s=30):
        """Waits until the queue holds no job: whatever reached it has been written out."""
        deadline = time.monotonic() + timeout_s
        while self._queue_busy(name):
            if time.monotonic() > deadline:
                raise CupsError(f"{name} still busy after {timeout_s} s:\n{self.log_tail()}")
            time.sleep(0.1)

    def log_tail(self, lines=20):
        text = ""
        for log in ("cupsd.out", "error_log"):
            path = self.root / "log" / log
            if path.exists():
                text += "".join(path.read_text(errors="replace").splitlines(True)[-lines:])
        return text

    # --- internals

    def _ask(self, tool, *args):
        return subprocess.run([tool, "-h", str(self.socket), *args], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)

    def _run(self, tool, *args):
        done = self._ask(tool, *args)
        if done.returncode != 0:
            raise CupsError(f"{tool} {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def _queue_busy(self, name):
        return bool(self._ask("lpstat", "-o", name).stdout.strip())
