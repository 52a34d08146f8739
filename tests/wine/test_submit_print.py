"""submit end to end: the real pelvorn-print-host.exe under Wine prints a PNG label through GDI on
a cups-pdf queue. The PDF must hold one page per copy with the label's exact pixels at its
physical size and place; a repeat must not print again; a label that cannot fit must fail before
anything is queued; and a host killed between its DISPATCHING save and printing must leave an
attempt that is reported as unknown and never printed."""
import glob
import json
import os
import subprocess
import time
import unittest

import pelvorn_host as ph
from labels import png_file
from queue_case import (QueueTestCase, RECOVERY_MESSAGE, UNKNOWN_MESSAGE, converse, get_job,
                        read_bytes, submit)

MISMATCH_MESSAGE = ("The selected Windows queue's paper size or orientation does not safely fit "
                    "this label.")
# Wine's device for a cups-pdf queue: A4 at 300 dpi.
DEVICE_DPI, HORZRES, VERTRES = 300, 2479, 3508


def read_pnm(path):
    data = read_bytes(path)
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return fields[0], int(fields[1]), int(fields[2]), data[i + 1:]


def dark_box(path):
    """(left, top, right, bottom) of the dark pixels of a grey PNM page, right and bottom
    exclusive."""
    _, w, h, px = read_pnm(path)
    rows = [y for y in range(h) if min(px[y * w:(y + 1) * w]) < 128]
    cols = [x for x in range(w) if min(px[x::w]) < 128]
    return cols[0], rows[0], cols[-1] + 1, rows[-1] + 1


class SubmitPrint(QueueTestCase):
    def assertOk(self, answer, request_id):
        self.assertEqual(answer["request_id"], request_id)
        self.assertTrue(answer["ok"], answer)
        return answer["result"]

    def test_three_copies_print_once_as_three_exact_pages(self):
        first = submit("r1", "order-1:label", self.png, 812, 406, self.queue, copies=3)
        status, answers, err = converse([first])
        self.assertEqual(status, 0, err)
        result = self.assertOk(answers[0], "r1")
        self.assertEqual(result, {"duplicate": False, "intent_id": "order-1:label",
                                  "os_job_id": result["os_job_id"], "printer": self.queue,
                                  "state": "SUBMITTED"})
        self.assertRegex(result["os_job_id"], r"^[1-9][0-9]*$")

        self.cups.wait_for_pdf(self.queue)
        pdfs = self.pdfs()
        self.assertEqual(len(pdfs), 1, pdfs)
        self.assertEqual(self.cups.page_count(pdfs[0]), 3)

        # The image each page holds is the label, pixel for pixel.
        prefix = os.path.join(self.work, "img")
        subprocess.run(["pdfimages", pdfs[0], prefix], stdin=subprocess.DEVNULL, check=True)
        images = sorted(glob.glob(prefix + "*"))
        self.assertEqual(len(images), 3, images)
        expected = b"".join(self.rows)
        for image in images:
            magic, w, h, px = read_pnm(image)
            self.assertEqual((magic, w, h), (b"P6", 812, 406))
            self.assertTrue(px[:812 * 406 * 3] == expected, f"{image} differs from the label")

        # At 300 dpi the label covers 4 x 2 inches (1,200 x 600 pixels), centred on the page.
        page = os.path.join(self.work, "page")
        subprocess.run(["pdftoppm", "-r", str(DEVICE_DPI), "-gray", pdfs[0], page],
                       stdin=subprocess.DEVNULL, check=True)
        pages = sorted(glob.glob(page + "*.pgm"))
        self.assertEqual(len(pages), 3)
        x, y = (HORZRES - 1200) // 2, (VERTRES - 600) // 2
        for p in pages:
            left, top, right, bottom = dark_box(p)
            for got, want in ((left, x), (top, y), (right, x + 1200), (bottom, y + 600)):
                self.assertLessEqual(abs(got - want), 1, (p, (left, top, right, bottom)))

        # The same request again, then with another number of copies: nothing more is printed.
        before = read_bytes(self.ledger_path)
        again = submit("r2", "order-1:label", self.png, 812, 406, self.queue, copies=3,
                       title="Other title")
        other = submit("r3", "order-1:label", self.png, 812, 406, self.queue, copies=2)
        status, answers, err = converse([again, other])
        self.assertEqual(status, 0, err)
        self.assertEqual(self.assertOk(answers[0], "r2"), dict(result, duplicate=True))
        self.assertError(answers[1], "INTENT_CONFLICT",
                         "This print-attempt identifier was already used for different output.")
        self.assertEqual(read_bytes(self.ledger_path), before)
        time.sleep(3)
        self.assertEqual(self.pdfs(), pdfs)

        record = self.ledger()["jobs"]["order-1:label"]
        self.assertEqual(list(record), ["intent_id", "payload_sha256", "state", "printer",
                                        "os_job_id", "created_at_ms", "updated_at_ms",
                                        "error_code", "error_message"])
        self.assertEqual(record["state"], "SUBMITTED")
        self.assertEqual(record["os_job_id"], result["os_job_id"])
        self.assertEqual(record["printer"], self.queue)
        self.assertEqual((record["error_code"], record["error_message"]), ("", ""))
        self.assertRegex(record["payload_sha256"], r"^[0-9a-f]{64}$")
        self.assertLessEqual(record["created_at_ms"], record["updated_at_ms"])

    def test_a_label_that_cannot_fit_fails_before_anything_is_queued(self):
        # 812 pixels at 72 dpi are 11.3 inches: wider than A4 beyond the tolerance.
        status, answers, err = converse(
            [submit("r1", "too-wide", self.png, 812, 406, self.queue, dpi=72),
             submit("r2", "too-wide", self.png, 812, 406, self.queue, dpi=72)])
        self.assertEqual(status, 0, err)
        self.assertError(answers[0], "MEDIA_MISMATCH", MISMATCH_MESSAGE)
        self.assertError(answers[1], "ATTEMPT_FAILED",
                         "This attempt already failed. Use a deliberate reprint attempt with a "
                         "new identifier.")
        record = self.ledger()["jobs"]["too-wide"]
        self.assertEqual((record["state"], record["os_job_id"], record["error_code"],
                          record["error_message"]),
                         ("FAILED", "", "MEDIA_MISMATCH", MISMATCH_MESSAGE))
        time.sleep(2)
        self.assertEqual(self.pdfs(), [])

    def test_a_host_killed_after_the_dispatching_save_never_prints(self):
        # A large label keeps the host decoding for a while after its DISPATCHING save, long
        # before it asks Windows for the device; the kill lands in that window.
        big_rows = [b"\xff" * (3 * 6000)] * 6000
        big = png_file(6000, 6000, big_rows)
        request = submit("r1", "crash-1", big, 6000, 6000, self.queue, dpi=1200)
        with ph.Host() as host:
            host.send(json.dumps(request).encode())
            deadline = time.time() + 120
            seen = b""
            while time.time() < deadline and b"DISPATCHING" not in seen:
                try:
                    seen = read_bytes(self.ledger_path)
                except OSError:
                    time.sleep(0.002)
            host.proc.kill()  # SIGKILL of the Wine process
            host.proc.wait(timeout=30)
        self.assertIn(b"DISPATCHING", seen)
        self.assertEqual(self.ledger()["jobs"]["crash-1"]["state"], "DISPATCHING")

        status, answers, err = converse([get_job("r2", "crash-1"), request])
        self.assertEqual(status, 0, err)
        record = self.assertOk(answers[0], "r2")
        self.assertEqual((record["state"], record["error_code"], record["error_message"],
                          record["os_job_id"]),
                         ("UNKNOWN", "HOST_RESTARTED", RECOVERY_MESSAGE, ""))
        self.assertError(answers[1], "UNKNOWN_OUTCOME", UNKNOWN_MESSAGE)
        self.assertEqual(self.ledger()["jobs"]["crash-1"]["state"], "UNKNOWN")
        time.sleep(3)
        self.assertEqual(self.pdfs(), [])


if __name__ == "__main__":
    unittest.main()
