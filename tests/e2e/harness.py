"""Shared helpers of the end-to-end suites: where the built program is, a
scratch directory laid out the way the program's library search expects,
and running the program with its streams and exit status captured."""

import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

BIN = os.environ.get("ZERIVOD_BIN", "")
GENRAW = os.environ.get("ZERIVOD_GENRAW", "")
BUILD_DIR = os.environ.get("ZERIVOD_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("ZERIVOD_SOURCE_DIR", "")


@dataclass
class Result:
    status: int
    out: str
    err: str


class Layout:
    """A scratch tree: ROOT/UtilLib/GenRaw/<library> and the working
    directory ROOT/a/b/c, three levels below the folder holding UtilLib/."""

    def __init__(self, library=GENRAW):
        self.root = tempfile.mkdtemp(prefix="zerivod-e2e-")
        self.cwd = os.path.join(self.root, "a", "b", "c")
        os.makedirs(self.cwd)
        if library:
            lib_dir = os.path.join(self.root, "UtilLib", "GenRaw")
            os.makedirs(lib_dir)
            shutil.copy(library, os.path.join(lib_dir, "libgenraw-linux32.so"))

    def path(self, name):
        return os.path.join(self.cwd, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as handle:
            handle.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "r", errors="replace") as handle:
            return handle.read()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run(args, cwd, stdin_text="", env=None, timeout=120):
    """Runs the program; stdin is a pipe holding stdin_text (then end of input)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run([BIN, *args], cwd=cwd, input=stdin_text.encode(),
                          capture_output=True, env=full_env, timeout=timeout)
    return Result(proc.returncode, proc.stdout.decode(errors="replace"),
                  proc.stderr.decode(errors="replace"))


class LayoutTestCase(unittest.TestCase):
    """A test case with a fresh Layout per test, removed afterwards."""

    library = GENRAW

    def setUp(self):
        if not BIN:
            self.skipTest("ZERIVOD_BIN is not set; run through ctest")
        self.layout = Layout(self.library)
        self.addCleanup(self.layout.cleanup)

    def run_program(self, *args, **kwargs):
        return run(list(args), self.layout.cwd, **kwargs)
