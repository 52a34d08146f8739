"""The real pelvorn-print-host.exe under Wine: framing, the protocol envelope, start-up, the lock,
the activity file and the fatal line."""

import os
import re
import time
import unittest

import pelvorn_host as ph

HELLO = b'{"protocol":1,"request_id":"r-1","type":"hello"}'
HELLO_ANSWER = (b'{"protocol":1,"request_id":"r-1","ok":true,"result":{"arch":"x86_64",'
                b'"capabilities":["list_printers","submit_png","get_job","durable_idempotency"],'
                b'"platform":"windows","protocol":1,"version":"0.2.0"}}')
NOT_PROTOCOL_JSON = (b'{"protocol":1,"request_id":"","ok":false,"error":{"code":"BAD_REQUEST",'
                     b'"message":"The native message is not valid protocol JSON."}}')
ACTIVITY = re.compile(rb'\{\n  "schema": 1,\n  "version": "0\.2\.0",\n  "protocol": 1,\n'
                      rb'  "last_contact_ms": [1-9][0-9]*\n\}\Z')


def hello_answer(request_id):
    return HELLO_ANSWER.replace(b'"r-1"', b'"' + request_id + b'"')


def activity_path():
    return os.path.join(ph.state_dir(), "tarnlink-status.json")


def loaded_dlls(host):
    """The file names of the DLLs that the host's Wine process has mapped."""
    with open(f"/proc/{host.proc.pid}/maps") as f:
        paths = {line.split()[-1] for line in f if line.rstrip().endswith((".dll", ".drv"))}
    return {os.path.basename(p).lower() for p in paths}


class HostSpine(unittest.TestCase):
    def setUp(self):
        ph.clean_state_dir()

    def run_host(self, data):
        """Writes the bytes, closes the input; returns (response bodies, leftover, status, stderr)."""
        with ph.Host() as host:
            host.write(data)
            status = host.finish()
            bodies, rest = ph.unframe(host.rest_of_output())
            return bodies, rest, status, host.stderr_bytes()

    def assert_fatal_io_error(self, data, answered=()):
        bodies, rest, status, err = self.run_host(data)
        self.assertEqual(status, 1)
        self.assertEqual(err, b"pelvorn-print-host: IO_ERROR\n")
        self.assertEqual(bodies, list(answered))
        self.assertEqual(rest, b"")

    def test_hello_and_get_job_load_neither_the_spooler_nor_the_digest_provider(self):
        with ph.Host() as host:
            host.send(HELLO)
            self.assertEqual(host.receive(), HELLO_ANSWER)
            host.send(b'{"protocol":1,"request_id":"r-2","type":"get_job","payload":'
                      b'{"intent_id":"never-submitted"}}')
            self.assertIn(b'"code":"JOB_NOT_FOUND"', host.receive())
            self.assertFalse({"winspool.drv", "bcrypt.dll"} & loaded_dlls(host))
            host.send(b'{"protocol":1,"request_id":"r-3","type":"list_printers"}')
            self.assertIn(b'"ok":true', host.receive())
            self.assertIn("winspool.drv", loaded_dlls(host))
            self.assertEqual(host.finish(), 0)

    def test_worked_example_byte_for_byte(self):
        with ph.Host() as host:
            host.send(HELLO)
            self.assertEqual(host.receive(), HELLO_ANSWER)
            with open(activity_path(), "rb") as f:
                self.assertRegex(f.read(), ACTIVITY)
            host.send(b'{"protocol":1,"request_id":"r-1","type":"submit_png"}')
            self.assertEqual(
                host.receive(),
                b'{"protocol":1,"request_id":"r-1","ok":false,"error":{"code":"UNKNOWN_MESSAGE",'
                b'"message":"The print helper does not support that message type."}}')
            self.assertEqual(host.finish(), 0)
            self.assertEqual(host.stderr_bytes(), b"")
        # Nothing else was left in the state folder, no temporary file in particular.
        self.assertEqual(sorted(os.listdir(ph.state_dir())), ["ledger.lock", "tarnlink-status.json"])

    def test_array_form_and_parse_failures(self):
        bodies, rest, status, err = self.run_host(
            ph.frame(b'[1,"a","hello"]') + ph.frame(b"abc") +
            ph.frame(b'{"protocol":"1","request_id":"r","type":"hello"}') +
            ph.frame(b'{"protocol":1,"request_id":"r","type":"hello","type":"hello"}') +
            ph.frame(HELLO + b" \r\n\t") + ph.frame(HELLO + b"x"))
        self.assertEqual(bodies, [hello_answer(b"a"), NOT_PROTOCOL_JSON, NOT_PROTOCOL_JSON,
                                  NOT_PROTOCOL_JSON, HELLO_ANSWER, NOT_PROTOCOL_JSON])
        self.assertEqual((rest, status, err), (b"", 0, b""))

    def test_rejected_envelopes_record_no_contact(self):
        os.makedirs(ph.state_dir())
        with open(activity_path(), "wb") as f:
            f.write(b"earlier")
        bodies, _, status, _ = self.run_host(
            ph.frame(b'{"protocol":2,"request_id":"a b","type":"hello"}') + ph.frame(b"[]"))
        self.assertEqual(bodies, [
            b'{"protocol":1,"request_id":"a b","ok":false,"error":{"code":"PROTOCOL_MISMATCH",'
            b'"message":"Expected protocol 1."}}', NOT_PROTOCOL_JSON])
        self.assertEqual(status, 0)
        with open(activity_path(), "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_bad_request_id_after_the_activity_file_was_written(self):
        bodies, _, status, _ = self.run_host(
            ph.frame(b'{"protocol":1,"request_id":"a b","type":"hello"}') +
            ph.frame(b'{"protocol":1,"request_id":"q\\"\\u0001","type":"hello"}'))
        error = b'"ok":false,"error":{"code":"BAD_REQUEST","message":"request_id contains unsupported characters."}}'
        self.assertEqual(bodies, [b'{"protocol":1,"request_id":"a b",' + error,
                                  b'{"protocol":1,"request_id":"q\\"\\u0001",' + error])
        self.assertEqual(status, 0)
        with open(activity_path(), "rb") as f:
            self.assertRegex(f.read(), ACTIVITY)

    def test_frames_split_over_many_writes_and_several_in_one(self):
        with ph.Host() as host:
            for byte in ph.frame(HELLO):
                host.write(bytes([byte]))
                time.sleep(0.002)
            self.assertEqual(host.receive(), HELLO_ANSWER)
            # Header split from the body, the body cut in the middle.
            wire = ph.frame(b'[1,"s","hello"]')
            host.write(wire[:2])
            time.sleep(0.05)
            host.write(wire[2:9])
            time.sleep(0.05)
            host.write(wire[9:])
            self.assertEqual(host.receive(), hello_answer(b"s"))
            host.write(b"".join(ph.frame(b'[1,"%d","hello"]' % i) for i in range(5)))
            for i in range(5):
                self.assertEqual(host.receive(), hello_answer(b"%d" % i))
            self.assertEqual(host.finish(), 0)

    def test_length_outside_the_range_is_fatal(self):
        for length in (0, 8388609, 0xFFFFFFFF):
            with self.subTest(length=length):
                self.assert_fatal_io_error(ph.frame(HELLO) + ph.frame(b"{}", length=length),
                                           answered=[HELLO_ANSWER])

    def test_truncated_header_and_body_are_fatal(self):
        self.assert_fatal_io_error(ph.frame(HELLO) + b"\x0a\x00", answered=[HELLO_ANSWER])
        self.assert_fatal_io_error(ph.frame(HELLO)[:-1])
        self.assert_fatal_io_error(ph.frame(b"12345", length=10))

    def test_end_of_input_at_a_boundary(self):
        bodies, rest, status, err = self.run_host(b"")
        self.assertEqual((bodies, rest, status, err), ([], b"", 0, b""))
        # Start-up still made the folder and the lock file.
        self.assertTrue(os.path.isfile(os.path.join(ph.state_dir(), "ledger.lock")))
        bodies, rest, status, err = self.run_host(ph.frame(HELLO))
        self.assertEqual((bodies, rest, status, err), ([HELLO_ANSWER], b"", 0, b""))

    def test_largest_request(self):
        head = b'{"protocol":1,"request_id":"big","type":"hello","x":"'
        body = head + b"a" * (8388608 - len(head) - 2) + b'"}'
        self.assertEqual(len(body), 8388608)
        with ph.Host() as host:
            host.send(body)
            self.assertEqual(host.receive(), hello_answer(b"big"))
            self.assertEqual(host.finish(), 0)

    def test_second_host_waits_for_the_first(self):
        with ph.Host() as first:
            first.send(HELLO)
            self.assertEqual(first.receive(), HELLO_ANSWER)  # the first holds the lock now
            with ph.Host() as second:
                second.write(b"".join(ph.frame(b'[1,"q%d","hello"]' % i) for i in range(3)))
                # Long enough for the second to start and reach the lock.
                self.assertTrue(second.silent_for(8))
                first.send(b'[1,"still-first","hello"]')
                self.assertEqual(first.receive(), hello_answer(b"still-first"))
                self.assertEqual(first.finish(), 0)
                for i in range(3):
                    self.assertEqual(second.receive(), hello_answer(b"q%d" % i))
                self.assertEqual(second.finish(), 0)

    def test_existing_lock_file_is_kept_unchanged(self):
        os.makedirs(ph.state_dir())
        lock = os.path.join(ph.state_dir(), "ledger.lock")
        with open(lock, "wb") as f:
            f.write(b"left by someone\n")
        bodies, _, status, _ = self.run_host(ph.frame(HELLO))
        self.assertEqual((bodies, status), ([HELLO_ANSWER], 0))
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"left by someone\n")

    def test_unusable_state_folder_is_fatal_at_start_up(self):
        # A file where the state folder belongs: it cannot be created.
        with open(ph.state_dir(), "wb") as f:
            f.write(b"not a folder")
        bodies, rest, status, err = self.run_host(ph.frame(HELLO))
        self.assertEqual((bodies, rest, status), ([], b"", 1))
        self.assertEqual(err, b"pelvorn-print-host: STATE_UNAVAILABLE\n")


if __name__ == "__main__":
    unittest.main()
