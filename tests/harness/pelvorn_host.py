"""Drive the real pelvorn-print-host.exe under the project's private Wine prefix.

    import pelvorn_host as ph
    ph.clean_state_dir()
    with ph.Host() as host:
        host.send(b'{"protocol":1,"request_id":"r-1","type":"hello"}')
        body = host.receive()
        status = host.finish()          # closes standard input, waits for the exit status
        line = host.stderr_bytes()

The environment is the one tools/wine-env.sh sets up (PELVORN_WINE_DIR picks the prefix): booted
once, with its idle program keeping Wine's services up. The host's standard error goes to a
file: a Wine process's stderr pipe may be held open by Wine's services, so nothing here ever
waits for its end. Standard output is read with time limits only.
"""

import os
import select
import shutil
import struct
import subprocess
import tempfile
import time

SOURCE_DIR = os.environ.get(
    "PELVORN_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("PELVORN_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "windows"))
HOST_NAME = "com.pelvorn.print"
# A cold Wine start on a busy machine can take several seconds.
TIMEOUT = float(os.environ.get("PELVORN_HOST_TIMEOUT", "60"))

_env = None
WINE_ENV_SCRIPT = os.path.join(SOURCE_DIR, "tools", "wine-env.sh")


def _wine_env_script(command, wine_dir, display):
    env = dict(os.environ)
    if wine_dir:
        env["PELVORN_WINE_DIR"] = wine_dir
    if display:
        env["PELVORN_WINE_DISPLAY"] = display
    return subprocess.run(["bash", "-c", '. "$0" && ' + command, WINE_ENV_SCRIPT], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True, timeout=600).stdout


def wine_prefix_env(wine_dir=None, display=None):
    """The environment of tools/wine-env.sh for the prefix in `wine_dir` (default: the project's),
    booted and with its server up; with `display`, its desktop belongs to that X display and the
    environment names it."""
    out = _wine_env_script("pelvorn_wine_up && env -0", wine_dir, display)
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    return env


def wine_prefix_down(wine_dir=None):
    """Stops that prefix's idle program and its server."""
    _wine_env_script("pelvorn_wine_down", wine_dir, None)


def wine_env():
    """The project's headless Wine prefix, for every host a test starts."""
    global _env
    if _env is None:
        _env = wine_prefix_env()
    return _env


def host_exe(name="pelvorn-print-host.exe"):
    return os.path.join(BUILD_DIR, "src", name)


def wine_path(path):
    """The Windows name of a Linux path through Wine's Z: drive."""
    return "Z:" + path.replace("/", "\\")


def local_app_data():
    """FOLDERID_LocalAppData of the prefix, on the Linux side."""
    users = os.path.join(wine_env()["WINEPREFIX"], "drive_c", "users")
    for user in sorted(os.listdir(users)):
        folder = os.path.join(users, user, "AppData", "Local")
        if user != "Public" and os.path.isdir(folder):
            return folder
    raise RuntimeError("no user folder in the Wine prefix " + users)


def state_dir():
    return os.path.join(local_app_data(), HOST_NAME)


def clean_state_dir():
    """Removes the host's state folder (or a file in its place) so each test starts afresh."""
    path = state_dir()
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def frame(body, length=None):
    """A native message: the 4-byte little-endian length (the body's own unless given), the body."""
    return struct.pack("<I", len(body) if length is None else length) + body


def unframe(data):
    """Splits bytes into complete bodies; returns (bodies, bytes left over)."""
    bodies = []
    while len(data) >= 4:
        n = struct.unpack("<I", data[:4])[0]
        if len(data) < 4 + n:
            break
        bodies.append(data[4:4 + n])
        data = data[4 + n:]
    return bodies, data


class Host:
    """One pelvorn-print-host.exe process (or another .exe given with its arguments) with pipes on
    standard input and output."""

    def __init__(self, exe=None, args=(), env=None):
        """env: variables added to the Wine environment for this process only."""
        self._errdir = tempfile.mkdtemp(prefix="pelvorn-host-")
        self._errpath = os.path.join(self._errdir, "stderr")
        with open(self._errpath, "wb") as err:
            self.proc = subprocess.Popen(
                [wine_env()["WINE"], exe or host_exe(), *args],
                env={**wine_env(), **(env or {})}, bufsize=0,
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def write(self, data):
        """Raw bytes to the host's standard input, in one write."""
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, body):
        self.write(frame(body))

    def read_exact(self, n, timeout=TIMEOUT):
        """n bytes of standard output; fewer only when the output ended or the time ran out."""
        data = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while len(data) < n:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            chunk = os.read(fd, n - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def receive(self, timeout=TIMEOUT):
        """The body of the next response frame; fails when none arrives in time."""
        header = self.read_exact(4, timeout)
        if len(header) != 4:
            raise AssertionError("no response frame (got %r)" % header)
        n = struct.unpack("<I", header)[0]
        body = self.read_exact(n, timeout)
        if len(body) != n:
            raise AssertionError("response body cut short: %d of %d bytes" % (len(body), n))
        return body

    def silent_for(self, seconds):
        """True when no output byte arrives within the given time."""
        return not select.select([self.proc.stdout.fileno()], [], [], seconds)[0]

    def close_input(self):
        if not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass

    def finish(self, timeout=TIMEOUT):
        """Closes standard input and returns the exit status."""
        self.close_input()
        return self.proc.wait(timeout=timeout)

    def rest_of_output(self, timeout=5):
        """After the exit: whatever standard output still holds."""
        data = b""
        while True:
            chunk = self.read_exact(1 << 16, timeout)
            if not chunk:
                return data
            data += chunk

    def stderr_bytes(self):
        with open(self._errpath, "rb") as f:
            return f.read()

    def close(self):
        self.close_input()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self._errdir, ignore_errors=True)
