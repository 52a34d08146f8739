"""Put the host's state folder into a fault while a host runs: full or read-only.

As root, file modes do not stop Wine from writing, so the faults are made with mounts, which
need root with CAP_SYS_ADMIN; where mounting is refused the test is skipped with the reason.

    with mounts.FullableFolder(folder) as disk:   # a small tmpfs mounted on the folder
        disk.fill()                               # every later write fails with ENOSPC
        disk.drain()
    with mounts.SwitchableFolder(folder) as mount:  # a bind mount of the folder on itself
        mount.read_only()
        mount.writable()
"""
import os
import subprocess
import tempfile
import unittest


def _mount(*args):
    done = subprocess.run(["mount", *args], stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode == 0


def _umount(point):
    # A Wine process that has just ended may still hold a file there for a moment: detach lazily
    # rather than leave the mount behind.
    done = subprocess.run(["umount", point], stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        subprocess.run(["umount", "-l", point], stdin=subprocess.DEVNULL, capture_output=True)


def _skip(what):
    raise unittest.SkipTest(f"cannot {what} here (needs root with CAP_SYS_ADMIN)")


class FullableFolder:
    """A tmpfs of a few pages mounted on the folder; fill() takes its last free byte."""

    def __init__(self, folder, size="256k"):
        self.folder = folder
        self.size = size
        self._filler = os.path.join(folder, "filler")

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        if not _mount("-t", "tmpfs", "-o", f"size={self.size},mode=0755", "pelvorn-full",
                      self.folder):
            _skip("mount a small tmpfs")
        return self

    def __exit__(self, *exc):
        _umount(self.folder)

    def fill(self):
        fd = os.open(self._filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        try:
            for chunk in (b"\0" * 4096, b"\0"):
                try:
                    while True:
                        os.write(fd, chunk)
                except OSError as e:
                    if e.errno != 28:  # ENOSPC
                        raise
        finally:
            os.close(fd)

    def drain(self):
        os.remove(self._filler)


class SwitchableFolder:
    """The folder as a bind mount of itself, remounted read-only or writable on demand.

    ledger.lock is bind-mounted over by a spare file of its own: the host holds the lock file
    open for writing, and the kernel refuses to make a mount read-only while a file on it is open
    for writing. So the lock stays writable and everything else in the folder turns read-only."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = os.path.join(folder, "ledger.lock")
        self._scratch = None
        self._mounted = []

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        open(self.lock, "ab").close()
        self._scratch = tempfile.TemporaryDirectory(prefix="pelvorn-lock-")
        spare_lock = os.path.join(self._scratch.name, "ledger.lock")
        open(spare_lock, "wb").close()
        try:
            if not _mount("--bind", self.folder, self.folder):
                _skip("bind-mount the state folder")
            self._mounted.append(self.folder)
            if not _mount("--bind", spare_lock, self.lock):
                _skip("bind-mount the lock file")
            self._mounted.append(self.lock)
        except unittest.SkipTest:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for point in reversed(self._mounted):
            _umount(point)
        self._mounted = []
        self._scratch.cleanup()

    # Once the bind mount exists, a refused remount is a fault of the test (a file left open
    # for writing), not of the machine: it fails rather than skips.
    def read_only(self):
        if not _mount("-o", "remount,ro,bind", self.folder):
            raise RuntimeError("cannot remount the state folder read-only")

    def writable(self):
        if not _mount("-o", "remount,rw,bind", self.folder):
            raise RuntimeError("cannot remount the state folder writable again")
