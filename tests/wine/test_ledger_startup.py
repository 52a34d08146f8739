"""Start-up of the real pelvorn-print-host.exe under Wine with a prepared ledger.json: what it
refuses (fatal line, exit status 1, the file's bytes unchanged), what it recovers and saves, and a
save that the folder does not allow."""
import contextlib
import json
import os
import unittest

import mounts
import pelvorn_host as ph

RECOVERY_MESSAGE = "The helper restarted before the operating system acknowledged this job."
DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"


def start_up():
    """Runs the host with its standard input closed at once: start-up only. Returns the exit
    status, standard output and standard error."""
    with ph.Host() as host:
        status = host.finish()
        return status, host.rest_of_output(timeout=2), host.stderr_bytes()


def ledger_text(doc):
    """The host's text form: two-space indent, raw UTF-8, no final line break."""
    return json.dumps(doc, indent=2, ensure_ascii=False).encode()


def record(intent_id, state, updated, **extra):
    r = {"intent_id": intent_id, "payload_sha256": DIGEST, "state": state,
         "printer": "Front \"Desk\" \\ \u00c9tiquette", "os_job_id": "", "created_at_ms": 1000,
         "updated_at_ms": updated, "error_code": "", "error_message": ""}
    r.update(extra)
    return r


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.endswith(".tmp")]


class LedgerStartup(unittest.TestCase):
    def setUp(self):
        # Every test starts from a state folder of its own making.
        ph.clean_state_dir()
        self.state = ph.state_dir()
        self.ledger = os.path.join(self.state, "ledger.json")
        os.makedirs(self.state)
        self.addCleanup(ph.clean_state_dir)

    def assertFatal(self, code, result):
        status, out, err = result
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"pelvorn-print-host: " + code.encode() + b"\n")

    def test_unreadable_or_foreign_ledger_is_fatal_and_left_alone(self):
        valid = ledger_text({"schema": 1, "updated_at_ms": 5,
                             "jobs": {"a": record("a", "DISPATCHING", 5)}})
        cases = [
            ("corrupt", b'{"schema": 1, "updated_at_ms": 5, "jobs": {', "STATE_CORRUPT"),
            ("empty", b"", "STATE_CORRUPT"),
            ("byte-order mark", b"\xef\xbb\xbf" + valid, "STATE_CORRUPT"),
            ("schema 2", valid.replace(b'"schema": 1', b'"schema": 2'), "STATE_VERSION"),
        ]
        for name, content, code in cases:
            with self.subTest(name):
                with open(self.ledger, "wb") as f:
                    f.write(content)
                self.assertFatal(code, start_up())
                with open(self.ledger, "rb") as f:
                    self.assertEqual(f.read(), content)
                self.assertEqual(temporary_files(self.state), [])

    def test_ledger_that_is_a_folder_is_state_unavailable(self):
        os.makedirs(self.ledger)
        self.assertFatal("STATE_UNAVAILABLE", start_up())
        self.assertTrue(os.path.isdir(self.ledger))

    def test_missing_ledger_is_not_created(self):
        status, out, err = start_up()
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertFalse(os.path.exists(self.ledger))

    def test_dispatching_jobs_are_recovered_and_saved_once(self):
        stored = {"schema": 1, "updated_at_ms": 7000, "jobs": {
            "intent-1": record("intent-1", "DISPATCHING", 7000),
            "intent-2": record("intent-2", "DISPATCHING", 6000, os_job_id="4"),
            "intent-3": record("intent-3", "SUBMITTED", 5000, os_job_id="3"),
        }}
        # A job far in the future is not old, so the clock of the test machine removes nothing.
        stored["jobs"]["intent-3"]["updated_at_ms"] = 2**63
        with open(self.ledger, "wb") as f:
            f.write(ledger_text(stored))

        status, out, err = start_up()
        self.assertEqual((status, out, err), (0, b"", b""))
        with open(self.ledger, "rb") as f:
            saved = f.read()
        now = json.loads(saved)["updated_at_ms"]
        self.assertGreater(now, 7000)
        expected = json.loads(json.dumps(stored))
        expected["updated_at_ms"] = now
        for key in ("intent-1", "intent-2"):
            expected["jobs"][key].update(state="UNKNOWN", error_code="HOST_RESTARTED",
                                         error_message=RECOVERY_MESSAGE, updated_at_ms=now)
        self.assertEqual(saved, ledger_text(expected))
        self.assertEqual(temporary_files(self.state), [])

        # Nothing left to change: the next start writes nothing.
        inode = os.stat(self.ledger).st_ino
        status, out, err = start_up()
        self.assertEqual((status, out, err), (0, b"", b""))
        with open(self.ledger, "rb") as f:
            self.assertEqual(f.read(), saved)
        self.assertEqual(os.stat(self.ledger).st_ino, inode)

    def test_read_only_state_folder_makes_the_recovery_save_fatal(self):
        # With nothing to save, the host starts in the read-only folder: only the save fails.
        with open(self.ledger, "wb") as f:
            f.write(ledger_text({"schema": 1, "updated_at_ms": 5,
                                 "jobs": {"a": record("a", "SUBMITTED", 2**63)}}))
        with read_only_folder(self.state):
            self.assertEqual(start_up(), (0, b"", b""))

        content = ledger_text({"schema": 1, "updated_at_ms": 5,
                               "jobs": {"a": record("a", "DISPATCHING", 5)}})
        with open(self.ledger, "wb") as f:
            f.write(content)
        with read_only_folder(self.state):
            self.assertFatal("STATE_UNAVAILABLE", start_up())
            self.assertEqual(temporary_files(self.state), [])
        with open(self.ledger, "rb") as f:
            self.assertEqual(f.read(), content)
        # The next start, with the folder writable again, recovers the same jobs.
        self.assertEqual(start_up()[0], 0)
        with open(self.ledger, "rb") as f:
            self.assertEqual(json.loads(f.read())["jobs"]["a"]["state"], "UNKNOWN")


@contextlib.contextmanager
def read_only_folder(folder):
    """Makes the folder read-only for every process, root included, except ledger.lock, which
    the host must still open for writing to take its lock: what remains impossible is creating
    the temporary file beside ledger.json, which is where the save begins."""
    with mounts.SwitchableFolder(folder) as mount:
        mount.read_only()
        yield


if __name__ == "__main__":
    unittest.main()
