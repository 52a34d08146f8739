"""list_printers end to end: the real pelvorn-print-host.exe under Wine lists the queues of a
private CUPS server (two cups-pdf queues, one paused) sorted by bytes, with the default queue; with
the server gone it answers an empty list."""
import json
import os
import struct
import subprocess
import tempfile
import unittest

from cups import CupsServer

SOURCE_DIR = os.environ.get("PELVORN_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("PELVORN_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "windows"))
HOST_EXE = os.path.join(BUILD_DIR, "src", "pelvorn-print-host.exe")
WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")


def list_printers(env):
    """One list_printers request to a fresh host process; returns the response object."""
    body = json.dumps({"protocol": 1, "request_id": "list-1", "type": "list_printers"}).encode()
    with tempfile.TemporaryFile() as err:
        done = subprocess.run([WINE_RUN, HOST_EXE], input=struct.pack("<I", len(body)) + body,
                              stdout=subprocess.PIPE, stderr=err, env=env, timeout=120)
        err.seek(0)
        stderr = err.read().decode(errors="replace")
    out = done.stdout
    if len(out) < 4:
        raise AssertionError(f"no response (exit {done.returncode}): {stderr}")
    (size,) = struct.unpack("<I", out[:4])
    return json.loads(out[4:4 + size])


def entry(name, state):
    return {"enabled": state in ("idle", "printing"), "name": name, "state": state,
            "uri": "winspool"}


class ListPrinters(unittest.TestCase):
    def test_queues_of_the_cups_server_sorted_by_bytes_with_the_default(self):
        with CupsServer() as cups:
            # CUPS hands them out without regard to case (lower first); bytes put "B" before "a".
            lower = cups.add_queue("PelvornList-a")
            upper = cups.add_queue("PelvornList-B")
            cups.pause(lower)
            cups.set_default(lower)
            env = {**os.environ, **cups.env()}

            response = list_printers(env)
        self.assertEqual(response["protocol"], 1)
        self.assertEqual(response["request_id"], "list-1")
        self.assertTrue(response["ok"], response)
        result = response["result"]
        self.assertEqual(result["default_printer"], lower)
        self.assertEqual([p["name"] for p in result["printers"]], [upper, lower])
        self.assertEqual(result["printers"][0], entry(upper, "idle"))
        # Wine reports a paused CUPS queue with status 0, so it reads as idle; the pause bits
        # themselves are covered by the native tests.
        paused = result["printers"][1]
        self.assertIn(paused["state"], ("idle", "paused"))
        self.assertEqual(paused, entry(lower, paused["state"]))

    def test_without_the_cups_server_the_list_is_empty(self):
        cups = CupsServer()
        try:
            cups.start()
            queue = cups.add_queue("PelvornGone")
            env = {**os.environ, **cups.env()}
            seen = list_printers(env)
            self.assertEqual([p["name"] for p in seen["result"]["printers"]], [queue])
            cups.stop()
            response = list_printers(env)
        finally:
            cups.cleanup()
        self.assertTrue(response["ok"], response)
        self.assertEqual(response["result"], {"default_printer": "", "printers": []})


if __name__ == "__main__":
    unittest.main()
