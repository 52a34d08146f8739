"""Concurrency end to end under Wine: a reader that opens and parses ledger.json and
tarnlink-status.json exactly as the status app does, in a tight loop, while the host replaces them
for a stream of messages; and two or three hosts started together on one state folder, which
must take turns through the lock, answer every message in order and lose no ledger update.

Under Wine MoveFileExW refuses to replace a file while any handle is open on it, so a reader at
full speed makes the host's replacements fail now and then, and for a long time while it reads a
full ledger; the host retries those. The counting host (the real host with its MoveFileExW calls
counted) shows how often and how long, and that no replacement was given up."""
import json
import os
import select
import threading
import time
import unittest

import pelvorn_host as ph
from labels import label_png
from queue_case import QueueTestCase, converse, get_job, submit

STATE_FILES = ("ledger.json", "tarnlink-status.json")
LEDGER_MAX_JOBS = 5000  # kept by the host's start-up; a full ledger stays whole


def tests_exe(name):
    return os.path.join(ph.BUILD_DIR, "tests", name)


def hello(request_id):
    return {"protocol": 1, "request_id": request_id, "type": "hello"}


def no_duplicate_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise AssertionError("a key occurs twice: %r" % keys)
    return dict(pairs)


def frames(messages):
    return b"".join(ph.frame(json.dumps(m).encode()) for m in messages)


def write_in_background(host, data):
    """Standard input written by a thread: a host that waits for the lock or for its output to be
    read must not hold up the test."""
    writer = threading.Thread(target=host.write, args=(data,), daemon=True)
    writer.start()
    return writer


class Concurrency(QueueTestCase):
    def assertAnsweredInOrder(self, answers, messages):
        self.assertEqual([a["request_id"] for a in answers],
                         [m["request_id"] for m in messages])
        for a in answers:
            self.assertTrue(a["ok"], a)

    def setUp(self):
        super().setUp()
        self.pdfs_before = len(self.pdfs())  # the queue serves every test of the class

    def assertNoTemporaryFileLeft(self):
        self.assertEqual(sorted(os.listdir(ph.state_dir())),
                         ["ledger.json", "ledger.lock", "tarnlink-status.json"])

    def wait_for_pdfs(self, count):
        """Waits until the queue has produced count PDFs since the test began, then checks that
        no more follow."""
        count += self.pdfs_before
        self.cups.wait_for_pdf(self.queue)
        for _ in range(300):
            if len(self.pdfs()) >= count:
                break
            time.sleep(0.1)
        time.sleep(2)
        self.assertEqual(len(self.pdfs()), count, self.pdfs())

    def prime(self, png):
        """Both state files exist before a race: from then on every read must find a whole file."""
        status, answers, err = converse([hello("prime"),
                                         submit("prime-s", "prime", png, 812, 406, self.queue)])
        self.assertEqual(status, 0, err)
        self.assertAnsweredInOrder(answers, [{"request_id": "prime"}, {"request_id": "prime-s"}])

    def race(self, messages, submits):
        """The counting host answers the messages while the state reader reads at full speed.
        Checks the answers, the reads and the replacements; returns the reader's counts and the
        host's replacement counts."""
        stop = os.path.join(self.work, "stop")
        with ph.Host(exe=tests_exe("pelvorn-state-reader.exe"),
                     args=(ph.wine_path(stop), "600")) as reader:
            self.assertEqual(reader.read_exact(6), b"ready\n")
            with ph.Host(exe=tests_exe("pelvorn-counting-host.exe")) as host:
                writer = write_in_background(host, frames(messages))
                answers = [json.loads(host.receive(timeout=180)) for _ in messages]
                writer.join()
                status = host.finish(timeout=60)
                err = host.stderr_bytes()
            open(stop, "wb").close()
            self.assertEqual(reader.finish(timeout=60), 0)
            reads = json.loads(reader.rest_of_output())

        self.assertEqual(status, 0, err)
        self.assertAnsweredInOrder(answers, messages)
        prefix = b"rename counts: "
        self.assertTrue(err.startswith(prefix) and err.endswith(b"\n"), err)
        renames = json.loads(err[len(prefix):])
        print("\nreader:", json.dumps(reads), "\nhost replacements:", json.dumps(renames))

        for name in STATE_FILES:
            counts = reads[name]
            self.assertGreater(counts["reads"], 0)
            self.assertEqual(counts["whole"], counts["reads"], (name, counts))
        # One activity write per message, two ledger saves per new submit, every one done.
        self.assertEqual(renames["calls"] - renames["denied"] - renames["other_errors"],
                         renames["saves"])
        self.assertEqual(renames["saves"], len(messages) + 2 * submits)
        self.assertEqual((renames["given_up"], renames["other_errors"]), (0, 0), renames)
        self.assertNoTemporaryFileLeft()
        self.wait_for_pdfs(1 + submits)
        return reads, renames

    def test_a_reader_at_full_speed_sees_only_whole_files_and_no_save_fails(self):
        png = label_png()
        self.prime(png)
        messages = []
        for i in range(400):
            messages.append(hello("h-%d" % i))
            if i % 80 == 40:
                n = i // 80
                messages.append(submit("s-%d" % n, "race-%d" % n, png, 812, 406, self.queue))
                messages.append(get_job("g-%d" % n, "race-%d" % n))
                messages.append(hello("again-%d" % n))
        reads, renames = self.race(messages, 5)
        # At full speed: far more reads than replacements.
        for name in STATE_FILES:
            self.assertGreater(reads[name]["reads"], renames["saves"], (name, reads[name]))

    def test_a_full_ledger_read_whole_does_not_fail_its_saves(self):
        # The status app holds ledger.json open for as long as it takes to read it: with 5,000
        # records of long texts (over 5 MB) that is far longer than one retry delay.
        png = label_png()
        self.prime(png)
        with open(self.ledger_path, "rb") as f:
            ledger = json.loads(f.read())
        record = ledger["jobs"]["prime"]
        for i in range(LEDGER_MAX_JOBS - 1):
            intent = ("full-%04d-" % i).ljust(160, "x")
            ledger["jobs"][intent] = dict(
                record, intent_id=intent, printer="P" * 200, state="FAILED",
                error_code="SUBMISSION_REJECTED",
                error_message="Windows did not accept the print job: " + "e" * 160)
        with open(self.ledger_path, "w") as f:
            f.write(json.dumps(ledger, indent=2, separators=(",", ": ")))

        messages = []
        for n in range(10):
            messages += [hello("h-%d" % n),
                         submit("s-%d" % n, "race-%d" % n, png, 812, 406, self.queue)]
        self.race(messages, 10)

    def test_hosts_started_together_take_turns_through_the_lock(self):
        png = label_png()
        for count in (2, 3):
            with self.subTest(hosts=count):
                ph.clean_state_dir()
                self.pdfs_before = len(self.pdfs())
                streams = []
                for i in range(count):
                    tag = "%d-%d" % (count, i)
                    streams.append([
                        hello("a-" + tag),
                        submit("s-" + tag, "own-" + tag, png, 812, 406, self.queue),
                        # The same attempt from every host: only the first may print it.
                        submit("t-" + tag, "shared-%d" % count, png, 812, 406, self.queue),
                        get_job("g-" + tag, "own-" + tag),
                        hello("z-" + tag),
                    ])
                hosts = [ph.Host() for _ in range(count)]
                try:
                    writers = [write_in_background(h, frames(s)) for h, s in zip(hosts, streams)]
                    waiting = list(range(count))
                    shared_first = []
                    while waiting:
                        fds = {hosts[i].proc.stdout.fileno(): i for i in waiting}
                        ready = select.select(list(fds), [], [], ph.TIMEOUT)[0]
                        self.assertEqual(len(ready), 1, "no host, or more than one, answers")
                        i = fds[ready[0]]
                        answers = [json.loads(hosts[i].receive(timeout=180)) for _ in streams[i]]
                        self.assertAnsweredInOrder(answers, streams[i])
                        shared_first.append(not answers[2]["result"]["duplicate"])
                        # The others still wait for the lock that this one holds.
                        waiting.remove(i)
                        for j in waiting:
                            self.assertTrue(hosts[j].silent_for(1), "host %d answered early" % j)
                        writers[i].join()
                        self.assertEqual(hosts[i].finish(timeout=60), 0, hosts[i].stderr_bytes())
                        self.assertEqual(hosts[i].stderr_bytes(), b"")
                finally:
                    for h in hosts:
                        h.close()

                self.assertEqual(shared_first, [True] + [False] * (count - 1))
                with open(self.ledger_path, "rb") as f:
                    ledger = json.loads(f.read(), object_pairs_hook=no_duplicate_keys)
                expected = {"own-%d-%d" % (count, i) for i in range(count)}
                expected.add("shared-%d" % count)
                self.assertEqual(set(ledger["jobs"]), expected)
                self.assertNoTemporaryFileLeft()
                for intent, record in ledger["jobs"].items():
                    self.assertEqual((record["intent_id"], record["state"]),
                                     (intent, "SUBMITTED"))
                self.wait_for_pdfs(count + 1)


if __name__ == "__main__":
    unittest.main()
