"""What the end-to-end tests of submit and get_job share: the request builders, one host run
over a list of messages, the host's messages for an uncertain or recovered attempt, and a test
case with a private CUPS server and queue for the whole class and an empty state folder for each
test."""
import base64
import json
import os
import shutil
import tempfile
import unittest

import cups
import pelvorn_host as ph
from labels import label_rows, png_file

UNKNOWN_MESSAGE = ("This attempt may already be in the operating-system queue. Use a deliberate "
                   "reprint attempt instead of resubmitting it.")
RECOVERY_MESSAGE = "The helper restarted before the operating system acknowledged this job."


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def converse(messages):
    """One run of the host: each message sent and its answer read, then the end of input.
    Returns (exit status, answers, standard error)."""
    with ph.Host() as host:
        answers = []
        for m in messages:
            host.send(json.dumps(m).encode())
            answers.append(json.loads(host.receive(timeout=180)))
        status = host.finish(timeout=60)
        return status, answers, host.stderr_bytes()


def submit(request_id, intent_id, png, width, height, printer, copies=1, dpi=203,
           title="Shipping label"):
    return {"protocol": 1, "request_id": request_id, "type": "submit",
            "payload": {"intent_id": intent_id, "printer": printer, "title": title,
                        "copies": copies, "dpi": dpi,
                        "payload": {"format": "png", "base64": base64.b64encode(png).decode(),
                                    "width_px": width, "height_px": height}}}


def get_job(request_id, intent_id):
    return {"protocol": 1, "request_id": request_id, "type": "get_job",
            "payload": {"intent_id": intent_id}}


class QueueTestCase(unittest.TestCase):
    """A private CUPS server with one cups-pdf queue for the whole class, and an empty state
    folder for every test."""

    @classmethod
    def setUpClass(cls):
        # The server and its queue must exist before the Wine processes that look for them.
        cls.cups = cups.CupsServer().start()
        cls.addClassCleanup(cls.cups.cleanup)
        cls.queue = cls.cups.add_queue("PelvornSubmit")
        env = ph.wine_env()  # the harness's one environment for every host it starts
        env.update(cls.cups.env())
        cls.addClassCleanup(env.pop, "CUPS_SERVER", None)
        cls.ledger_path = os.path.join(ph.state_dir(), "ledger.json")
        cls.rows = label_rows(812, 406)
        cls.png = png_file(812, 406, cls.rows)

    def setUp(self):
        ph.clean_state_dir()
        self.addCleanup(ph.clean_state_dir)
        self.work = tempfile.mkdtemp(prefix="pelvorn-submit-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def pdfs(self):
        return [str(p) for p in self.cups.pdf_files(self.queue)]

    def ledger(self):
        """The ledger as it is on disk; json.loads fails on anything but one whole document."""
        return json.loads(read_bytes(self.ledger_path).decode("utf-8"))

    def assertError(self, answer, code, message):
        self.assertFalse(answer["ok"], answer)
        self.assertEqual(answer["error"], {"code": code, "message": message})
