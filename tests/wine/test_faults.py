"""Faults at the host's durable steps, end to end with the real .exe under Wine and CUPS.

A host killed at each durable step of a submit (a test build of the host that ends itself by
TerminateProcess at the chosen step) is followed by a restart of the real host on the same state
folder: the ledger is one whole document, the attempt is reported as unknown, a repeat never
prints, and no more is printed than one dispatch. A state folder that fills up or turns read-only
between two messages of a running host makes the saves fail with the save error, keeps every
earlier record, drops the activity write silently, and the next save after the fault works."""
import json
import os
import re
import time
import unittest

import mounts
import pelvorn_host as ph
from queue_case import (QueueTestCase, RECOVERY_MESSAGE, UNKNOWN_MESSAGE, converse,
                               get_job, read_bytes, submit)

FAULT_HOST = os.path.join(ph.BUILD_DIR, "tests", "pelvorn-fault-host.exe")
KILLED = 86  # the exit status fault_host.cpp gives TerminateProcess
COPIES = 3

# Where the host dies, the state in which ledger.json holds the attempt then (None: not at all),
# and how many pages come out of the kill and the restart together. Wine hands the document to
# the spooler only at EndDoc: a kill before that prints nothing, one after it the whole job once;
# an attempt that never reached the ledger was never handed to Windows, so its repeat is its one
# dispatch.
KILL_POINTS = [
    ("ledger-unrenamed", None, COPIES),       # the DISPATCHING ledger flushed, not renamed in place
    ("ledger-saved", "DISPATCHING", 0),       # right after the DISPATCHING save
    ("doc-started", "DISPATCHING", 0),        # Windows gave a job number, no page yet
    ("page-ended", "DISPATCHING", 0),         # the first of three pages went to GDI
    ("doc-ended", "DISPATCHING", COPIES),     # Windows accepted the document; no outcome saved
    ("outcome-saved", "SUBMITTED", COPIES),   # the outcome saved, the answer never sent
]

# Each fault mid-run: its name, the mount that makes it, the calls that begin and end it, and the
# Windows error number that a save under it reports.
ERROR_DISK_FULL = 112
SAVE_FAULTS = [
    ("disk full", mounts.FullableFolder, "fill", "drain", ERROR_DISK_FULL),
    # Wine reports a write to a read-only file system as access denied.
    ("read-only", mounts.SwitchableFolder, "read_only", "writable", 5),
]

SAVE_ERROR = re.compile(r"^Cannot save print-helper state: .+ \(os error (-?[0-9]+)\)$")


def hello(request_id):
    return {"protocol": 1, "request_id": request_id, "type": "hello"}


def ask(host, message):
    """One message to a running host and its answer."""
    host.send(json.dumps(message).encode())
    return json.loads(host.receive(timeout=180))


class FaultTestCase(QueueTestCase):
    def setUp(self):
        super().setUp()
        self.state = ph.state_dir()

    def label(self, request_id, intent_id):
        return submit(request_id, intent_id, self.png, 812, 406, self.queue)

    def wait_for_new_pdf(self, before, timeout_s=60):
        deadline = time.monotonic() + timeout_s
        while not [p for p in self.pdfs() if p not in before and os.path.getsize(p) > 0]:
            self.assertLess(time.monotonic(), deadline, "no new PDF")
            time.sleep(0.05)

    def new_pages(self, before):
        """Pages printed since `before` (a list of PDFs), once the queue has nothing left to do."""
        self.cups.wait_until_idle(self.queue)
        return [self.cups.page_count(p) for p in self.pdfs() if p not in before]

    def assertSaveError(self, answer, os_error):
        """The save error as the extension gets it; Wine's words for the error are not checked."""
        self.assertFalse(answer["ok"], answer)
        self.assertEqual(answer["error"]["code"], "STATE_UNAVAILABLE")
        match = SAVE_ERROR.match(answer["error"]["message"])
        self.assertTrue(match, answer["error"]["message"])
        self.assertEqual(int(match.group(1)), os_error)

    def assertSubmitted(self, answer, intent_id):
        self.assertTrue(answer["ok"], answer)
        self.assertEqual((answer["result"]["state"], answer["result"]["intent_id"],
                          answer["result"]["duplicate"]), ("SUBMITTED", intent_id, False))


class KillAtDurableSteps(FaultTestCase):
    def test_a_killed_submit_never_prints_twice_after_restart(self):
        for point, left, pages in KILL_POINTS:
            with self.subTest(point=point):
                ph.clean_state_dir()
                self.check_kill(point, left, pages)

    def check_kill(self, point, left, pages):
        intent = "kill:" + point
        request = submit("r1", intent, self.png, 812, 406, self.queue, copies=COPIES)
        before = self.pdfs()
        with ph.Host(FAULT_HOST, env={"PELVORN_FAULT_POINT": point}) as host:
            host.send(json.dumps(request).encode())
            self.assertEqual(host.proc.wait(timeout=180), KILLED, host.stderr_bytes())
            self.assertEqual(host.rest_of_output(timeout=1), b"")  # died before answering
        if left:
            # The last save that happened is there, whole.
            self.assertEqual(self.ledger()["jobs"][intent]["state"], left)
        else:
            # Nothing replaced the ledger (there was none); the whole new one waits aside.
            self.assertFalse(os.path.exists(self.ledger_path))
            temporary = [n for n in os.listdir(self.state) if n.startswith(".ledger.json.")]
            self.assertEqual(len(temporary), 1, temporary)
            aside = json.loads(read_bytes(os.path.join(self.state, temporary[0])))
            self.assertEqual(aside["jobs"][intent]["state"], "DISPATCHING")

        # The real host on the same folder: recovery at start-up, then the same submit again.
        again = dict(request, request_id="r3")
        status, answers, err = converse([get_job("r2", intent), again])
        self.assertEqual((status, err), (0, b""))
        stored = self.ledger()["jobs"]
        self.assertEqual(list(stored), [intent])
        if left == "DISPATCHING":
            self.assertTrue(answers[0]["ok"], answers[0])
            record = answers[0]["result"]
            self.assertEqual((record["state"], record["error_code"], record["error_message"],
                              record["os_job_id"]),
                             ("UNKNOWN", "HOST_RESTARTED", RECOVERY_MESSAGE, ""))
            self.assertError(answers[1], "UNKNOWN_OUTCOME", UNKNOWN_MESSAGE)
            self.assertEqual(stored[intent], record)
        elif left == "SUBMITTED":
            self.assertTrue(answers[0]["ok"], answers[0])
            self.assertEqual(answers[0]["result"]["state"], "SUBMITTED")
            self.assertTrue(answers[1]["ok"], answers[1])
            self.assertEqual((answers[1]["result"]["duplicate"], answers[1]["result"]["os_job_id"]),
                             (True, stored[intent]["os_job_id"]))
        else:
            self.assertError(answers[0], "JOB_NOT_FOUND", "No print attempt has that identifier.")
            self.assertSubmitted(answers[1], intent)
            self.assertEqual(stored[intent]["state"], "SUBMITTED")

        printed = self.new_pages(before)
        self.assertLessEqual(len(printed), 1, printed)  # at most one job
        self.assertEqual(sum(printed), pages)
        self.assertLessEqual(sum(printed), COPIES)


class SaveFaultsMidRun(FaultTestCase):
    def test_a_failed_save_answers_its_error_and_loses_nothing(self):
        for name, make, begin, end, os_error in SAVE_FAULTS:
            with self.subTest(fault=name):
                ph.clean_state_dir()
                with make(self.state) as mount:  # a tmpfs takes the ledger along: restart inside
                    self.check_save_fault(getattr(mount, begin), getattr(mount, end), os_error)
                    self.check_restart_after_fault()

    def check_save_fault(self, begin_fault, end_fault, os_error):
        activity_path = os.path.join(self.state, "tarnlink-status.json")
        before = self.pdfs()
        label = self.label
        with ph.Host() as host:
            greeting = ask(host, hello("h"))
            self.assertTrue(greeting["ok"], greeting)
            self.assertSubmitted(ask(host, label("r1", "first")), "first")
            saved = read_bytes(self.ledger_path)
            activity = read_bytes(activity_path)

            begin_fault()
            # The activity write fails and is dropped: the answer is the same as before.
            self.assertEqual(ask(host, hello("h")), greeting)
            self.assertEqual(read_bytes(activity_path), activity)
            # The DISPATCHING save fails: its error is the answer and nothing is printed.
            self.assertSaveError(ask(host, label("r2", "second")), os_error)
            # Every earlier record is still on disk, untouched.
            self.assertEqual(read_bytes(self.ledger_path), saved)

            end_fault()
            self.assertEqual(ask(host, hello("h")), greeting)
            self.assertNotEqual(read_bytes(activity_path), activity)
            # The next save works and carries the attempt whose save failed along, unprinted but
            # still unconfirmed: its repeat is refused as possibly queued.
            self.assertSubmitted(ask(host, label("r3", "third")), "third")
            self.assertError(ask(host, label("r4", "second")), "UNKNOWN_OUTCOME", UNKNOWN_MESSAGE)
            self.assertEqual(host.finish(timeout=60), 0, host.stderr_bytes())

        jobs = self.ledger()["jobs"]
        self.assertEqual({k: v["state"] for k, v in jobs.items()},
                         {"first": "SUBMITTED", "second": "DISPATCHING", "third": "SUBMITTED"})
        self.assertEqual([n for n in os.listdir(self.state) if n.endswith(".tmp")], [])
        self.assertEqual(self.new_pages(before), [1, 1])  # "first" and "third" only

    def check_restart_after_fault(self):
        status, answers, err = converse([get_job("g1", "second"), get_job("g2", "first")])
        self.assertEqual((status, err), (0, b""))
        record = answers[0]["result"]
        self.assertEqual((record["state"], record["error_code"], record["error_message"]),
                         ("UNKNOWN", "HOST_RESTARTED", RECOVERY_MESSAGE))
        self.assertTrue(answers[1]["ok"], answers[1])
        self.assertEqual(set(self.ledger()["jobs"]), {"first", "second", "third"})


    def test_an_outcome_save_on_a_full_disk_answers_its_error_for_a_printed_label(self):
        resume = os.path.join(self.work, "resume")
        env = {"PELVORN_FAULT_POINT": "doc-ended-pause",
               "PELVORN_FAULT_RESUME": ph.wine_path(resume)}
        before = self.pdfs()
        request = self.label("r1", "printed")
        with mounts.FullableFolder(self.state) as disk:
            with ph.Host(FAULT_HOST, env=env) as host:
                host.send(json.dumps(request).encode())
                self.wait_for_new_pdf(before)  # EndDoc has returned; the host waits for us
                dispatching = read_bytes(self.ledger_path)
                self.assertEqual(json.loads(dispatching)["jobs"]["printed"]["state"], "DISPATCHING")
                disk.fill()
                open(resume, "wb").close()
                self.assertSaveError(json.loads(host.receive(timeout=180)), ERROR_DISK_FULL)
                self.assertEqual(read_bytes(self.ledger_path), dispatching)
                # In memory the label is SUBMITTED: a repeat answers from there, printing nothing.
                repeat = ask(host, dict(request, request_id="r2"))
                self.assertTrue(repeat["ok"], repeat)
                self.assertEqual((repeat["result"]["duplicate"], repeat["result"]["state"]),
                                 (True, "SUBMITTED"))
                self.assertRegex(repeat["result"]["os_job_id"], r"^[1-9][0-9]*$")

                disk.drain()
                self.assertSubmitted(ask(host, self.label("r3", "after")), "after")
                self.assertEqual(host.finish(timeout=60), 0, host.stderr_bytes())
            jobs = self.ledger()["jobs"]
            self.assertEqual({k: (v["state"], v["os_job_id"]) for k, v in jobs.items()},
                             {"printed": ("SUBMITTED", repeat["result"]["os_job_id"]),
                              "after": ("SUBMITTED", jobs["after"]["os_job_id"])})
        self.assertEqual(self.new_pages(before), [1, 1])


if __name__ == "__main__":
    unittest.main()
