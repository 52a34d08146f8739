"""The print host with its real client: Chromium starts pelvorn-print-host.exe under Wine for the
test extension, which talks protocol 1 to it over native messaging; a private CUPS server with a
cups-pdf queue stands behind Wine's spooler."""
import base64
import hashlib
import os
import struct
import tempfile
import unittest

import browser
import cups
import labels
import pelvorn_host

HELLO_RESULT = {"arch": "x86_64",
                "capabilities": ["list_printers", "submit_png", "get_job", "durable_idempotency"],
                "platform": "windows", "protocol": 1, "version": "0.2.0"}


def request(request_id, type_, payload=None):
    m = {"protocol": 1, "request_id": request_id, "type": type_}
    if payload is not None:
        m["payload"] = payload
    return m


def submit_payload(intent_id, printer, png, **changes):
    p = {"intent_id": intent_id, "printer": printer, "title": "Browser test label",
         "copies": 1, "dpi": 203,
         "payload": {"format": "png", "base64": base64.b64encode(png).decode(),
                     "width_px": 812, "height_px": 406}}
    p.update(changes)
    return p


def print_identity(png, printer, dpi=203, copies=1):
    """What the host stores as payload_sha256 for a label without media."""
    return hashlib.sha256(png + printer.encode() + struct.pack("<IH", dpi, copies)).hexdigest()


def error_reply(request_id, code, message):
    return {"protocol": 1, "request_id": request_id, "ok": False,
            "error": {"code": code, "message": message}}


NOT_PROTOCOL_1 = "The print job does not match protocol 1."


class BrowserConversation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="pelvorn-browser-")
        cls.cups = cups.CupsServer()
        cls.cups.start()
        try:
            cls.queue = cls.cups.add_queue("PelvornBrowser")
            cls.cups.set_default(cls.queue)
            env = {**pelvorn_host.wine_env(), **cls.cups.env()}
            pelvorn_host.clean_state_dir()
            cls.client = browser.ChromiumClient(os.path.join(cls.tmp.name, "chromium"),
                                                pelvorn_host.host_exe(), env)
            cls.client.start()
        except BaseException:
            cls.cups.cleanup()
            raise
        cls.label = labels.label_png()

    @classmethod
    def tearDownClass(cls):
        killed = cls.client.close()
        cls.cups.cleanup()
        cls.tmp.cleanup()
        assert not killed, f"hosts that did not end with their input: {killed}"

    def assertAnswered(self, answer, request_id):
        self.assertTrue(answer["ok"], f"{answer}\nChromium's log:\n{self.client.log_tail()}")
        reply = answer["reply"]
        self.assertEqual(reply["protocol"], 1)
        self.assertEqual(reply["request_id"], request_id)
        return reply

    def resultOf(self, answer, request_id):
        """The result of a successful reply; an error reply (an unknown type among them) fails."""
        reply = self.assertAnswered(answer, request_id)
        self.assertIs(reply.get("ok"), True, reply)
        return reply["result"]

    def test_hello_over_a_connection(self):
        answer = self.client.converse([request("r-1", "hello")])["answers"][0]
        self.assertEqual(self.assertAnswered(answer, "r-1"),
                         {"protocol": 1, "request_id": "r-1", "ok": True, "result": HELLO_RESULT})

    def test_hello_by_send_native_message(self):
        reply = self.client.send(request("r-2", "hello"))
        self.assertEqual(self.resultOf(reply, "r-2"), HELLO_RESULT)

    def test_two_send_native_message_calls_each_start_their_host(self):
        # Issued together: the second host waits for the first one's ledger lock.
        before = self.client.host_starts()
        answers = self.client.send_together([request("r-a", "hello"), request("r-b", "hello")])
        for answer, rid in zip(answers, ("r-a", "r-b")):
            self.assertEqual(self.resultOf(answer, rid), HELLO_RESULT)
        started = self.client.host_starts()[len(before):]
        self.assertEqual(len(set(started)), 2, started)

    def test_list_printers_shows_the_queue(self):
        answer = self.client.send(request("r-list", "list_printers"))
        result = self.resultOf(answer, "r-list")
        self.assertIn({"enabled": True, "name": self.queue, "state": "idle", "uri": "winspool"},
                      result["printers"])
        self.assertEqual(result["default_printer"], self.queue)

    def test_submit_prints_once_and_get_job_returns_the_record(self):
        intent = "browser-once"
        submit = request("r-s1", "submit", submit_payload(intent, self.queue, self.label))
        again = dict(submit, request_id="r-s2")
        first, repeat, job = self.client.converse(
            [submit, again, request("r-g1", "get_job", {"intent_id": intent})])["answers"]
        result = self.resultOf(first, "r-s1")
        self.assertEqual(result["duplicate"], False)
        self.assertEqual(result["state"], "SUBMITTED")
        self.assertRegex(result["os_job_id"], r"^[1-9][0-9]*$")
        self.assertEqual((result["intent_id"], result["printer"]), (intent, self.queue))
        pdf = self.cups.wait_for_pdf(self.queue)
        self.assertEqual(self.cups.page_count(pdf), 1)

        self.assertEqual(self.resultOf(repeat, "r-s2"),
                         dict(result, duplicate=True))
        # A new host reads the attempt back from the ledger and does not print either.
        later = self.client.send(dict(submit, request_id="r-s3"))
        self.assertEqual(self.resultOf(later, "r-s3"),
                         dict(result, duplicate=True))
        self.cups.wait_for_pdf(self.queue)
        self.assertEqual(self.cups.pdf_files(self.queue), [pdf])

        with self.subTest("get_job"):
            record = self.resultOf(job, "r-g1")
            self.assertEqual(list(record), sorted(record))
            self.assertEqual(
                {k: record[k] for k in ("intent_id", "printer", "os_job_id", "payload_sha256",
                                        "error_code", "error_message")},
                {"intent_id": intent, "printer": self.queue, "os_job_id": result["os_job_id"],
                 "payload_sha256": print_identity(self.label, self.queue),
                 "error_code": "", "error_message": ""})
            # Wine keeps no job after the document has left it, so the refresh may not move on.
            self.assertIn(record["state"], ("SUBMITTED", "OBSERVED", "COMPLETED"))
            self.assertLessEqual(record["created_at_ms"], record["updated_at_ms"])

    def test_malformed_submits_get_their_exact_errors(self):
        intent = "browser-bad"
        good = submit_payload(intent, self.queue, self.label)
        no_dpi = {k: v for k, v in good.items() if k != "dpi"}
        cases = [
            (no_dpi, NOT_PROTOCOL_1),
            (dict(good, copies=0), "Copies must be between 1 and 10."),
            (dict(good, payload=dict(good["payload"], base64=good["payload"]["base64"] + "\n")),
             "The raster payload is not valid base64."),
            (dict(good, payload=dict(good["payload"], width_px=406, height_px=812)),
             "Declared raster dimensions do not match the PNG."),
        ]
        messages = [request(f"r-bad{i}", "submit", p) for i, (p, _) in enumerate(cases)]
        messages.append(request("r-bad-job", "get_job", {"intent_id": intent}))
        answers = self.client.converse(messages)["answers"]
        for i, (_, message) in enumerate(cases):
            with self.subTest(message):
                self.assertEqual(self.assertAnswered(answers[i], f"r-bad{i}"),
                                 error_reply(f"r-bad{i}", "BAD_REQUEST", message))
        with self.subTest("nothing recorded"):
            self.assertEqual(self.assertAnswered(answers[-1], "r-bad-job"),
                             error_reply("r-bad-job", "JOB_NOT_FOUND",
                                         "No print attempt has that identifier."))


if __name__ == "__main__":
    unittest.main()
