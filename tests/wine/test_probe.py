"""The status probe against the real Windows calls under Wine: an install layout in the prefix's
LocalAppData, browser keys written with `wine reg add`, a private CUPS server with two queues, and
a ledger and activity file written by the real pelvorn-print-host.exe. A small program prints the
snapshot as JSON; it must match the files, keys and queues field by field."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import pelvorn_host as ph
from cups import CupsServer

DUMP_EXE = os.path.join(ph.BUILD_DIR, "tests", "pelvorn-probe-dump.exe")
INSTALL = os.path.join("Pelvorn", "Print Tarnlink")
KEYS = [
    r"HKCU\Software\Google\Chrome\NativeMessagingHosts\com.pelvorn.print",
    r"HKCU\Software\Chromium\NativeMessagingHosts\com.pelvorn.print",
    r"HKCU\Software\Vivaldi\NativeMessagingHosts\com.pelvorn.print",
    r"HKCU\Software\BraveSoftware\Brave-Browser\NativeMessagingHosts\com.pelvorn.print",
    r"HKCU\Software\Microsoft\Edge\NativeMessagingHosts\com.pelvorn.print",
]
CHROME, EDGE = KEYS[0], KEYS[4]
DAY_MS = 86_400_000


def run_wine(args, env, timeout=120):
    """Runs a Windows program; standard error goes to a file (never wait on a Wine stderr pipe)."""
    with tempfile.TemporaryFile() as err:
        done = subprocess.run([env["WINE"], *args], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=err, env=env, timeout=timeout)
        err.seek(0)
        return done, err.read().decode(errors="replace")


def reg(env, *args):
    done, stderr = run_wine(["reg", *args], env)
    return done.returncode, stderr


def job(key, state, updated, os_job_id="", error_code="", error_message=""):
    return key, {
        "intent_id": key, "payload_sha256": "ab" * 32, "state": state,
        "printer": "Queue \u00e4", "os_job_id": os_job_id, "created_at_ms": updated - 1000,
        "updated_at_ms": updated, "error_code": error_code, "error_message": error_message,
    }


class StatusProbe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # CUPS first: a Wine process sees the queues that exist when it starts.
        cls.cups = CupsServer().start()
        cls.queues = sorted([cls.cups.add_queue("PelvornProbe-b"),
                             cls.cups.add_queue("PelvornProbe-A")], key=str.encode)
        cls.env = {**ph.wine_env(), **cls.cups.env()}
        cls.local = ph.local_app_data()
        cls.user = os.path.basename(os.path.dirname(os.path.dirname(cls.local)))
        cls.win_local = f"C:\\users\\{cls.user}\\AppData\\Local"
        cls.manifest_win = cls.win_local + r"\Pelvorn\Print Tarnlink\com.pelvorn.print.json"

        # The install layout that the installer leaves.
        cls.install_dir = os.path.join(cls.local, "Pelvorn")
        shutil.rmtree(cls.install_dir, ignore_errors=True)
        os.makedirs(os.path.join(cls.local, INSTALL, "bin"))
        shutil.copy(ph.host_exe(), os.path.join(cls.local, INSTALL, "bin",
                                                "pelvorn-print-host.exe"))
        cls.manifest = os.path.join(cls.local, INSTALL, "com.pelvorn.print.json")
        with open(cls.manifest, "w") as f:
            json.dump({"name": "com.pelvorn.print", "type": "stdio",
                       "path": cls.win_local + r"\Pelvorn\Print Tarnlink\bin\pelvorn-print-host.exe",
                       "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]},
                      f)

        # A ledger that the real host tidies and saves at start-up: interrupted attempts become
        # UNKNOWN, an attempt older than 30 days goes.
        ph.clean_state_dir()
        os.makedirs(ph.state_dir())
        now = int(time.time() * 1000)
        jobs = dict([
            job("k-01", "SUBMITTED", now - 5 * 60_000, os_job_id="3"),
            job("k-02", "COMPLETED", now - 2 * 3_600_000, os_job_id="2"),
            job("k-03", "FAILED", now - 3 * DAY_MS, error_code="PRINTER_UNAVAILABLE",
                error_message="The printer is not available."),
            job("k-04", "DISPATCHING", now - 10 * DAY_MS),
            job("k-05", "DISPATCHING", now - 11 * DAY_MS),
            job("k-06", "OBSERVED", now - 4 * DAY_MS, os_job_id="7"),
            job("k-07", "UNKNOWN", now - 5 * DAY_MS, error_code="UNKNOWN_OUTCOME"),
            job("k-08", "SUBMITTED", now - 6 * DAY_MS, os_job_id="9"),
            job("k-09", "SUBMITTED", now - 7 * DAY_MS, os_job_id="11"),
            job("k-10", "COMPLETED", now - 40 * DAY_MS, os_job_id="1"),
        ])
        with open(os.path.join(ph.state_dir(), "ledger.json"), "w") as f:
            json.dump({"schema": 1, "updated_at_ms": now, "jobs": jobs}, f, indent=2)
        with ph.Host() as host:
            host.send(b'{"protocol":1,"request_id":"r-1","type":"hello"}')
            host.receive()
            status = host.finish()
            if status != 0:
                raise AssertionError(f"host exit {status}: {host.stderr_bytes()!r}")
        with open(os.path.join(ph.state_dir(), "ledger.json"), encoding="utf-8") as f:
            cls.ledger = json.load(f)
        with open(os.path.join(ph.state_dir(), "tarnlink-status.json"), encoding="utf-8") as f:
            cls.activity = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.clear_keys()
        shutil.rmtree(cls.install_dir, ignore_errors=True)
        ph.clean_state_dir()
        cls.cups.cleanup()

    @classmethod
    def clear_keys(cls):
        for key in KEYS:
            reg(cls.env, "delete", key, "/f")

    def set_key(self, key, value, kind="REG_SZ"):
        status, stderr = reg(self.env, "add", key, "/ve", "/t", kind, "/d", value, "/f")
        self.assertEqual(status, 0, stderr)

    def setUp(self):
        self.clear_keys()
        if not os.path.exists(self.manifest):
            open(self.manifest, "w").close()

    def dump(self, env=None):
        done, stderr = run_wine([DUMP_EXE], env or self.env)
        self.assertEqual(done.returncode, 0, stderr)
        return json.loads(done.stdout)

    def expected_jobs(self):
        # Newest first; equal times in the byte order of their keys; eight kept.
        items = sorted(self.ledger["jobs"].items(), key=lambda kv: kv[0].encode())
        items.sort(key=lambda kv: kv[1]["updated_at_ms"], reverse=True)
        return [{k: record[k] for k in ("intent_id", "state", "printer", "os_job_id",
                                        "updated_at_ms", "error_code")}
                for _, record in items[:8]]

    def test_snapshot_matches_files_keys_and_queues(self):
        # Only Edge, quoted, upper case, with forward slashes: the four others are tried first.
        self.set_key(EDGE, '"' + self.manifest_win.upper().replace("\\", "/") + '"')
        snapshot = self.dump()
        self.assertEqual(snapshot["host_path"],
                         self.win_local + "\\Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe")
        self.assertTrue(snapshot["host_installed"])
        self.assertTrue(snapshot["browser_registered"])
        self.assertEqual(snapshot["queue_names"], self.queues)
        # The host recovered two interrupted attempts and dropped the 40-day-old one.
        self.assertEqual(len(self.ledger["jobs"]), 9)
        self.assertEqual(self.ledger["jobs"]["k-04"]["error_code"], "HOST_RESTARTED")
        self.assertEqual(snapshot["recent_jobs"], self.expected_jobs())
        self.assertEqual([j["intent_id"] for j in snapshot["recent_jobs"]][:3],
                         ["k-04", "k-05", "k-01"])
        self.assertIsNone(snapshot["error_text"])
        self.assertEqual(snapshot["last_contact_ms"], self.activity["last_contact_ms"])

    def test_expandable_value_is_read_expanded(self):
        self.set_key(CHROME, r"%LOCALAPPDATA%\Pelvorn\Print Tarnlink\com.pelvorn.print.json",
                     "REG_EXPAND_SZ")
        self.assertTrue(self.dump()["browser_registered"])

    def test_value_with_a_trailing_space_does_not_match(self):
        self.set_key(EDGE, self.manifest_win + " ")
        self.assertFalse(self.dump()["browser_registered"])

    def test_missing_manifest_is_not_registered(self):
        self.set_key(CHROME, self.manifest_win)
        os.remove(self.manifest)
        snapshot = self.dump()
        self.assertFalse(snapshot["browser_registered"])
        self.assertTrue(snapshot["host_installed"])

    def test_unreadable_ledger_gives_the_error_line(self):
        ledger = os.path.join(ph.state_dir(), "ledger.json")
        saved = ledger + ".saved"
        os.rename(ledger, saved)
        try:
            os.mkdir(ledger)  # a folder where the file should be
            snapshot = self.dump()
        finally:
            os.rmdir(ledger)
            os.rename(saved, ledger)
        self.assertEqual(snapshot["recent_jobs"], [])
        self.assertRegex(snapshot["error_text"],
                         r"^Recent job history could not be read: .+ \(os error 5\)$")
        self.assertEqual(snapshot["last_contact_ms"], self.activity["last_contact_ms"])

    def test_without_cupsd_the_queue_list_is_empty(self):
        gone = CupsServer()
        try:
            gone.start()
            gone.add_queue("PelvornProbeGone")
            gone.stop()
            snapshot = self.dump({**self.env, **gone.env()})
        finally:
            gone.cleanup()
        self.assertEqual(snapshot["queue_names"], [])
        self.assertTrue(snapshot["host_installed"])
        self.assertEqual(snapshot["recent_jobs"], self.expected_jobs())


if __name__ == "__main__":
    unittest.main()
