"""Shared helpers of the end-to-end suites: where the built program is, a
scratch directory laid out the way the program's library search expects,
and running the program with its streams and exit status captured."""

import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

# CTest sets all four. Run by hand, ZERIVOD_BUILD_DIR alone (default: build/ of this tree, when
# it holds a built program) gives the others; a variable that is set, even empty, wins.
SOURCE_DIR = os.environ.get("ZERIVOD_SOURCE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
_DEFAULT_BUILD = os.path.join(SOURCE_DIR, "build")
BUILD_DIR = os.path.abspath(os.environ["ZERIVOD_BUILD_DIR"]) if os.environ.get(
    "ZERIVOD_BUILD_DIR") else (_DEFAULT_BUILD if os.path.exists(
        os.path.join(_DEFAULT_BUILD, "zerivod32")) else "")


def _built(variable, *parts):
    if variable in os.environ:
        return os.environ[variable]
    path = os.path.join(BUILD_DIR, *parts) if BUILD_DIR else ""
    return path if path and os.path.exists(path) else ""


BIN = _built("ZERIVOD_BIN", "zerivod32")
GENRAW = _built("ZERIVOD_GENRAW", "UtilLib", "GenRaw", "libgenraw-linux32.so")
NO_PROGRAM = ("no built program: build into build/ of this tree, or set ZERIVOD_BUILD_DIR to "
              "the build directory")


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


def installed_command(layout):
    """The installed zerivod32 command (packaging/zerivod32.sh.in) for the built program laid
    out as an installation lays it out: in the layout's working directory, three levels below
    UtilLib/. Returns the command's path."""
    os.symlink(BIN, layout.path("zerivod32"))
    with open(os.path.join(SOURCE_DIR, "packaging", "zerivod32.sh.in")) as template:
        text = template.read().replace("@ZERIVOD_PROGRAM_DIR@", layout.cwd)
    command = os.path.join(layout.root, "zerivod32")
    with open(command, "w") as out:
        out.write(text)
    os.chmod(command, 0o755)
    return command


def run(args, cwd, stdin_text="", env=None, timeout=120):
    """Runs the program; stdin is a pipe holding stdin_text (then end of input)."""
    return run_program_at(BIN, args, cwd, stdin_text, env, timeout)


def run_program_at(program, args, cwd, stdin_text="", env=None, timeout=120):
    """Runs the program at that path (the built one, or a command that runs it)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run([program, *args], cwd=cwd, input=stdin_text.encode(),
                          capture_output=True, env=full_env, timeout=timeout)
    return Result(proc.returncode, proc.stdout.decode(errors="replace"),
                  proc.stderr.decode(errors="replace"))


# A healthy BMC for the LAN: over the LAN any completion code but 0 is a failure, so it answers
# the extended-configuration commands with 0; its cold reset is short.
LAN_HEALTHY = """
extconfig-cc set 0
extconfig-cc get 0
cold-reset-silence 2
"""


def _processes():
    """(pid, parent pid, command line) of every running process."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as handle:
                line = handle.read()
            with open("/proc/%s/stat" % pid, "rb") as handle:
                # The name in parentheses may hold blanks; the parent follows the state.
                parent = int(handle.read().rsplit(b")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile
        yield int(pid), parent, line


def command_lines_holding(needles, except_pid=None, only_pid=None):
    """The command line of every running process (but one, or only one) that holds one of the
    texts, compared without regard to case, its arguments joined by blanks."""
    wanted = [needle.lower().encode() for needle in needles]
    found = []
    for pid, _, line in _processes():
        if pid == except_pid or (only_pid is not None and pid != only_pid):
            continue
        # Arguments end in NUL bytes; request bytes would stand one to an argument.
        words = line.replace(b"\0", b" ").lower()
        found += [line for needle in wanted if needle in words]
    return found


def child_command_lines(parent_pid):
    """The command lines of the running children of a process."""
    return [line for _, parent, line in _processes() if parent == parent_pid]


def secret_forms(secrets):
    """What a leak of the secrets would look like: each as text, and each run of four of its
    bytes in hex as the request lines and traces write them (0x55 0x72 ...) and as ipmitool
    prints an answer (55 72 ...)."""
    forms = []
    for secret in secrets:
        data = secret.encode()
        forms.append(secret)
        for start in range(max(len(data) - 3, 1)):
            window = data[start:start + 4]
            forms.append(" ".join("0x%02x" % byte for byte in window))
            forms.append(" ".join("%02x" % byte for byte in window))
    return forms


class LayoutTestCase(unittest.TestCase):
    """A test case with a fresh Layout per test, removed afterwards."""

    library = GENRAW

    def setUp(self):
        if not BIN:
            self.skipTest(NO_PROGRAM)
        self.layout = Layout(self.library)
        self.addCleanup(self.layout.cleanup)

    def run_program(self, *args, **kwargs):
        return run(list(args), self.layout.cwd, **kwargs)


# ipmitool is given no port (the program's command line has none), so a
# simulator listens on the standard RMCP port, on a loopback address of its own.
RMCP_PORT = 623
# The launcher's own override first: a sanitizer build's module cannot be loaded by the
# uninstrumented ipmi_sim, so such a run may point at a module from a plain build.
SIM_MODULE = os.environ.get("SIMBMC_MODULE") or os.path.join(BUILD_DIR, "simbmc", "simbmc.so")


def free_rmcp_addr(candidates):
    """The first candidate loopback address whose RMCP port nobody holds, or None."""
    import errno
    import socket
    for addr in candidates:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            try:
                sock.bind((addr, RMCP_PORT))
                return addr
            except OSError as error:
                if error.errno == errno.EACCES:
                    return None
    return None


def start_simbmc(scenario_text, candidates, user, password):
    """Starts the simulated BMC on a free candidate address with the scenario;
    raises unittest.SkipTest when a prerequisite is missing. Stop it with .stop()."""
    missing = [what for what, ok in (
        ("build directory (set ZERIVOD_BUILD_DIR)", BUILD_DIR),
        ("simbmc.so", os.path.exists(SIM_MODULE)),
        ("ipmitool", shutil.which("ipmitool")),
        ("ipmi_sim", shutil.which("ipmi_sim"))) if not ok]
    if missing:
        raise unittest.SkipTest("missing: " + ", ".join(missing))
    addr = free_rmcp_addr(candidates)
    if addr is None:
        raise unittest.SkipTest("no loopback address with a free RMCP port 623 "
                                "(binding it needs root)")
    import sys
    sys.path.insert(0, os.path.join(SOURCE_DIR, "simbmc"))
    import simbmc  # the launcher lives with the simulator's sources

    fd, scenario = tempfile.mkstemp(prefix="zv-scenario-", suffix=".txt")
    with os.fdopen(fd, "w") as out:
        out.write(scenario_text)
    try:
        bmc = simbmc.SimBmc(lan_addr=addr, lan_port=RMCP_PORT, user=user,
                            password=password, scenario=scenario, module=SIM_MODULE)
        bmc.start()
    finally:
        os.remove(scenario)  # read by the module at start-up
    return bmc
