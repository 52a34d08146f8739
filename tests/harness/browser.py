"""A real Chromium as the print host's client, for end-to-end tests and the demo.

Starts Debian's Chromium headless with a fresh profile and the project's test extension
(tests/browser/extension), registers pelvorn-print-host.exe as the native-messaging host
com.pelvorn.print through a wrapper script that runs it under Wine, and drives the extension over
the DevTools protocol on a pipe (no TCP port). Standard library only.

    with ChromiumClient(run_dir, host_exe, host_env) as browser:
        answers = browser.converse([{"protocol": 1, "request_id": "r-1", "type": "hello"}])
"""
import base64
import hashlib
import json
import os
import queue
import shlex
import shutil
import signal
import subprocess
import threading
import time

HOST_NAME = "com.pelvorn.print"
CHROMIUM = "/usr/lib/chromium/chromium"  # the real binary; /usr/bin/chromium is a shell wrapper
WINE = "/usr/lib/wine/wine64"
EXTENSION_DIR = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser", "extension"))

CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--no-default-browser-check", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-default-apps",
    "--remote-debugging-pipe", "--enable-logging=stderr",
]

# Variables of the test's Wine prefix (and CUPS) that the wrapper hands to the host: Chromium's
# own environment has a different HOME and none of them.
HOST_ENV_KEYS = ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES", "HOME", "CUPS_SERVER")


class BrowserError(Exception):
    pass


def extension_id(extension_dir=EXTENSION_DIR):
    """The id Chromium gives an unpacked extension with a fixed public key: the first 128 bits
    of the key's SHA-256, one letter a-p per hex digit."""
    with open(os.path.join(extension_dir, "manifest.json"), encoding="utf-8") as f:
        key = base64.b64decode(json.load(f)["key"])
    return "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(key).hexdigest()[:32])


class _DevTools:
    """DevTools protocol over --remote-debugging-pipe: NUL-terminated JSON, commands on fd 3 of
    Chromium, replies and events on its fd 4."""

    def __init__(self, read_fd, write_fd):
        self._r = os.fdopen(read_fd, "rb", buffering=0)
        self._w = os.fdopen(write_fd, "wb", buffering=0)
        self._next_id = 0
        self._pending = {}
        self._lock = threading.Lock()
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = self._r.read(1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    pending, self._pending = self._pending, {}
                for q, _ in pending.values():
                    q.put({"error": {"message": "Chromium closed the DevTools pipe"}})
                self.events.put(None)
                return
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                m = json.loads(raw)
                if "id" in m:
                    with self._lock:
                        waiter = self._pending.pop(m["id"], None)
                    if waiter:
                        waiter[0].put(m)
                    continue
                if m.get("method") in ("Inspector.targetCrashed", "Target.detachedFromTarget"):
                    # A crashed or detached worker never answers: fail its calls now.
                    sid = m.get("sessionId") or m.get("params", {}).get("sessionId")
                    with self._lock:
                        gone = [i for i, (_, s) in self._pending.items() if s == sid]
                        waiters = [self._pending.pop(i) for i in gone]
                    for q, _ in waiters:
                        q.put({"error": {"message": m["method"]}})
                self.events.put(m)

    def call(self, method, params=None, session=None, timeout=60):
        q = queue.Queue()
        with self._lock:
            self._next_id += 1
            msg_id = self._next_id
            self._pending[msg_id] = (q, session)
        m = {"id": msg_id, "method": method, "params": params or {}}
        if session:
            m["sessionId"] = session
        try:
            self._w.write(json.dumps(m).encode() + b"\0")
        except OSError as e:
            raise BrowserError(f"{method}: cannot write to Chromium: {e}")
        try:
            r = q.get(timeout=timeout)
        except queue.Empty:
            raise BrowserError(f"{method} got no answer within {timeout} s")
        if "error" in r:
            raise BrowserError(f"{method}: {r['error'].get('message')}")
        return r["result"]

    def close(self):
        for f in (self._w, self._r):
            try:
                f.close()
            except OSError:
                pass


def _host_pid_alive(pid):
    """True while pid is still one of our Wine hosts (not exited, not reaped and reused)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().lower()
    except (OSError, IndexError):
        return False
    return state != b"Z" and b"pelvorn-print-host" in cmdline


class ChromiumClient:
    """One Chromium with the test extension and the host registered; see the module text.

    run_dir: an empty or missing folder for the profile, HOME, wrapper, logs.
    host_exe: the Linux path of pelvorn-print-host.exe.
    host_env: the Wine prefix's environment (HOST_ENV_KEYS; CUPS_SERVER when a private CUPS
    server serves the printers).
    """

    def __init__(self, run_dir, host_exe, host_env, extension_dir=EXTENSION_DIR,
                 start_timeout=60):
        self.run_dir = os.path.abspath(run_dir)
        self.host_exe = os.path.abspath(host_exe)
        self.host_env = {k: host_env[k] for k in HOST_ENV_KEYS if host_env.get(k)}
        self.extension_dir = extension_dir
        self.extension_id = extension_id(extension_dir)
        self.start_timeout = start_timeout
        self.profile_dir = os.path.join(self.run_dir, "profile")
        self.starts_log = os.path.join(self.run_dir, "host-starts.log")
        self.chromium_log = os.path.join(self.run_dir, "chromium.log")
        self.version = None
        self._proc = None
        self._devtools = None
        self._session = None

    # -- set-up -----------------------------------------------------------------------------

    def _write_wrapper(self):
        # Chromium runs the manifest's "path" with the extension's origin as argument; the host
        # takes no arguments, so the wrapper drops it and only logs it with its process id
        # (exec keeps the id, so it is also the id of the Wine host process).
        lines = ["#!/bin/sh",
                 "# Written by tests/harness/browser.py: runs the print host under Wine.",
                 f'echo "$$ $*" >> {shlex.quote(self.starts_log)}']
        lines += [f"export {k}={shlex.quote(v)}" for k, v in sorted(self.host_env.items())]
        lines += ["unset DISPLAY WAYLAND_DISPLAY",
                  f"exec {WINE} {shlex.quote(self.host_exe)}", ""]
        path = os.path.join(self.run_dir, "pelvorn-print-host.sh")
        with open(path, "w") as f:
            f.write("\n".join(lines))
        os.chmod(path, 0o755)
        return path

    def _register_host(self, wrapper):
        # With --user-data-dir set, Chromium looks for user-level hosts in the profile folder.
        folder = os.path.join(self.profile_dir, "NativeMessagingHosts")
        os.makedirs(folder, exist_ok=True)
        manifest = {"name": HOST_NAME, "description": "Pelvorn print host (test)",
                    "path": wrapper, "type": "stdio",
                    "allowed_origins": [f"chrome-extension://{self.extension_id}/"]}
        with open(os.path.join(folder, HOST_NAME + ".json"), "w") as f:
            json.dump(manifest, f, indent=2)

    def start(self):
        shutil.rmtree(self.run_dir, ignore_errors=True)
        home = os.path.join(self.run_dir, "home")
        os.makedirs(home)
        os.makedirs(self.profile_dir)
        self._register_host(self._write_wrapper())

        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("WINE")}
        env["HOME"] = home
        cmd = [CHROMIUM] + CHROMIUM_FLAGS + [
            f"--user-data-dir={self.profile_dir}",
            f"--load-extension={self.extension_dir}",
            f"--disable-extensions-except={self.extension_dir}", "about:blank"]
        to_chromium_r, to_chromium_w = os.pipe()
        from_chromium_r, from_chromium_w = os.pipe()

        def child_fds():
            # Through fresh descriptors first: os.pipe() may have returned 3 or 4 itself, and
            # dup2 onto the same number would leave it close-on-exec.
            a, b = os.dup(to_chromium_r), os.dup(from_chromium_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        log = open(self.chromium_log, "wb")
        try:
            self._proc = subprocess.Popen(
                cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                preexec_fn=child_fds, close_fds=False, start_new_session=True)
        finally:
            log.close()
            os.close(to_chromium_r)
            os.close(from_chromium_w)
        self._devtools = _DevTools(from_chromium_r, to_chromium_w)
        try:
            self.version = self._devtools.call("Browser.getVersion")["product"]
            self._attach_service_worker()
        except BaseException:
            self.close()
            raise
        return self

    def _attach_service_worker(self):
        origin = f"chrome-extension://{self.extension_id}/"
        self._devtools.call("Target.setDiscoverTargets", {"discover": True})
        deadline = time.monotonic() + self.start_timeout
        worker = None
        while worker is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the test extension's service worker did not start; "
                                   f"see {self.chromium_log}")
            try:
                ev = self._devtools.events.get(timeout=min(left, 0.5))
            except queue.Empty:
                continue
            if ev is None:
                raise BrowserError(f"Chromium ended during start-up; see {self.chromium_log}")
            if ev.get("method") in ("Target.targetCreated", "Target.targetInfoChanged"):
                info = ev["params"]["targetInfo"]
                if info["type"] == "service_worker" and info["url"].startswith(origin):
                    worker = info
        self._session = self._devtools.call(
            "Target.attachToTarget", {"targetId": worker["targetId"], "flatten": True})["sessionId"]
        # An evaluation that awaits a promise before the worker's script has run can crash the
        # worker: wait with synchronous evaluations until the client object exists.
        while True:
            r = self._devtools.call(
                "Runtime.evaluate",
                {"expression": "typeof self.pelvornClient === 'object'", "returnByValue": True},
                session=self._session, timeout=10)
            if r.get("result", {}).get("value") is True:
                return
            if time.monotonic() > deadline:
                raise BrowserError("the test extension's script never ran")
            time.sleep(0.05)

    # -- the conversation ----------------------------------------------------------------------

    def _evaluate(self, expression, timeout):
        r = self._devtools.call(
            "Runtime.evaluate",
            {"expression": expression, "awaitPromise": True, "returnByValue": True},
            session=self._session, timeout=timeout)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise BrowserError("extension script failed: "
                               + str(d.get("exception", {}).get("description") or d.get("text")))
        return r["result"].get("value")

    def converse(self, messages, timeout_s=60):
        """Sends messages over one connectNative port (one host), each after the answer to the
        one before. Returns {"api", "answers": [{"ok", "reply"} or {"ok": False, "error"}],
        "disconnected"}."""
        ms = int(timeout_s * 1000)
        return self._evaluate(
            f"self.pelvornClient.converse({json.dumps(messages)}, {ms})",
            timeout=timeout_s * (len(messages) + 1) + 10)

    def send(self, message, timeout_s=60):
        """One sendNativeMessage (a host of its own). Returns {"api", "ok", "reply" or "error"}."""
        return self._evaluate(
            f"self.pelvornClient.sendOnce({json.dumps(message)}, {int(timeout_s * 1000)})",
            timeout=timeout_s + 10)

    def send_together(self, messages, timeout_s=60):
        """sendNativeMessage for every message at once, without waiting in between."""
        return self._evaluate(
            f"self.pelvornClient.sendTogether({json.dumps(messages)}, {int(timeout_s * 1000)})",
            timeout=timeout_s + 10)

    def host_starts(self):
        """Process ids of the host processes Chromium has started so far, in start order."""
        try:
            with open(self.starts_log) as f:
                return [int(line.split()[0]) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def log_tail(self, lines=30):
        """The end of Chromium's standard error, where the hosts' standard error goes too."""
        try:
            with open(self.chromium_log, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except FileNotFoundError:
            return ""

    def wait_for_hosts_to_end(self, timeout_s=30):
        """True when every host started so far has ended within timeout_s."""
        deadline = time.monotonic() + timeout_s
        while any(_host_pid_alive(p) for p in self.host_starts()):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    # -- shutdown --------------------------------------------------------------------------------

    def close(self):
        """Stops Chromium and every host it started. Returns the ids of the hosts that had to
        be killed (none when all ended on their own when their standard input closed)."""
        if self._proc is None:
            return []
        proc, self._proc = self._proc, None
        if self._devtools:
            try:
                self._devtools.call("Browser.close", timeout=10)
            except BrowserError:
                pass
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            pass
        # Chromium's own helpers share its process group (it leads a session of its own).
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        if self._devtools:
            self._devtools.close()
            self._devtools = None
        # Hosts run in process groups of their own; once Chromium is gone their input is
        # closed and they end. One that does not is killed by its id.
        killed = []
        if not self.wait_for_hosts_to_end(15):
            for pid in self.host_starts():
                if _host_pid_alive(pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                        killed.append(pid)
                    except ProcessLookupError:
                        pass
        return killed

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
