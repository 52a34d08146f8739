"""get_job end to end against the real pelvorn-print-host.exe under Wine and a cups-pdf queue:
after a submit the whole nine-member record comes back; what Wine's spooler answers once the job
has left the printing process (a failed query with no error set) leaves the SUBMITTED record and
ledger.json exactly as they were; an unknown identifier is JOB_NOT_FOUND."""
import json
import unittest

from queue_case import QueueTestCase, converse, get_job, read_bytes, submit

KEYS = ["created_at_ms", "error_code", "error_message", "intent_id", "os_job_id",
        "payload_sha256", "printer", "state", "updated_at_ms"]


class GetJob(QueueTestCase):
    def test_the_record_after_a_submit_and_an_unknown_identifier(self):
        status, answers, err = converse([
            submit("r1", "order-9", self.png, 812, 406, self.queue),
            get_job("r2", "order-9"),
            get_job("r3", "order-unknown"),
            get_job("r4", "bad id"),
        ])
        self.assertEqual(status, 0, err)
        submitted = answers[0]["result"]
        self.assertEqual(submitted["state"], "SUBMITTED", answers[0])
        saved = read_bytes(self.ledger_path)
        stored = json.loads(saved)["jobs"]["order-9"]

        record = answers[1]["result"]
        self.assertTrue(answers[1]["ok"], answers[1])
        self.assertEqual(list(record), KEYS)
        self.assertEqual(record, {k: stored[k] for k in KEYS})
        self.assertEqual((record["state"], record["os_job_id"], record["printer"],
                          record["error_code"], record["error_message"]),
                         ("SUBMITTED", submitted["os_job_id"], self.queue, "", ""))
        self.assertEqual(answers[2], {"protocol": 1, "request_id": "r3", "ok": False, "error": {
            "code": "JOB_NOT_FOUND", "message": "No print attempt has that identifier."}})
        self.assertEqual(answers[3]["error"], {
            "code": "BAD_REQUEST", "message": "intent_id contains unsupported characters."})

        # A later host asks the spooler again: the job has left Wine, the query fails without an
        # error, and nothing changes.
        status, answers, err = converse([get_job("r5", "order-9")])
        self.assertEqual(status, 0, err)
        self.assertEqual(answers[0]["result"], record)
        self.assertEqual(read_bytes(self.ledger_path), saved)
        self.cups.wait_for_pdf(self.queue)
        self.assertEqual(len(self.pdfs()), 1)


if __name__ == "__main__":
    unittest.main()
