"""Processes the runner starts, and the guarantee that it stops them all."""

import ctypes
import os
import signal
import subprocess
import time

# From <linux/prctl.h>: deliver a signal to the child when its parent dies.
_PR_SET_PDEATHSIG = 1
# Grace period between SIGTERM and SIGKILL when stopping a process group.
STOP_GRACE_S = 5.0


def _die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Interrupted(Exception):
    """Raised in the main flow when the runner receives SIGTERM or SIGHUP."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def raise_on_signals():
    """Turns SIGTERM and SIGHUP into Interrupted so that clean-up runs.

    Later signals are ignored while the clean-up of the first one runs.
    """

    def handler(signum, _frame):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(sig, signal.SIG_IGN)
        raise Interrupted(signum)

    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


class Supervisor:
    """Starts processes in groups of their own and stops them in reverse.

    Each child also gets SIGKILL from the kernel if the runner itself dies
    without running its clean-up (SIGKILL, crash).
    """

    def __init__(self, log=print):
        self._stops = []  # (name, callable), run newest first
        self._log = log

    def start(self, name, argv, **kwargs) -> subprocess.Popen:
        """Starts `argv` (never through a shell) and records it."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(
            argv, start_new_session=True, preexec_fn=_die_with_parent, **kwargs
        )
        self._stops.append((name, lambda: self.stop(process)))
        return process

    def on_stop(self, name, stop):
        """Records the stop routine of something started by other means."""
        self._stops.append((name, stop))

    def stop(self, process, grace=STOP_GRACE_S):
        """Stops one process group: SIGTERM, then SIGKILL after `grace`."""
        if process.poll() is None:
            self._signal_group(process, signal.SIGTERM)
            try:
                process.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self._signal_group(process, signal.SIGKILL)
                process.wait()
        # The leader may be gone while others of its group linger.
        self._signal_group(process, signal.SIGKILL)

    def stop_all(self):
        """Stops everything recorded here, the newest first."""
        while self._stops:
            name, stop = self._stops.pop()
            try:
                stop()
            except Exception as error:  # keep stopping the others
                self._log(f"stopping {name} failed: {error}")

    @staticmethod
    def _signal_group(process, sig):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass


def kill_processes_using(directory) -> list:
    """SIGKILLs every process whose arguments name a path in `directory`.

    For the leftovers of a runner that was killed outright: children started
    in sessions of their own (ipmi_sim under the simulated BMC's launcher)
    outlive it. The directory is a unique temporary one of that runner.
    """
    prefix = str(directory).rstrip("/") + "/"
    killed = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as stream:
                argv = stream.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if any(arg.startswith(prefix) for arg in argv):
            try:
                os.kill(int(entry), signal.SIGKILL)
                killed.append(int(entry))
            except ProcessLookupError:
                pass
    return killed


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it is true; raises TimeoutError after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# Socket states in /proc/net/tcp.
_TCP_ESTABLISHED = "01"
_TCP_LISTEN = "0A"


def _tcp_state_on_port(port: int, wanted: str) -> bool:
    try:
        with open("/proc/net/tcp") as table:
            next(table)
            for line in table:
                fields = line.split()
                local, state = fields[1], fields[3]
                if state == wanted and int(local.split(":")[1], 16) == port:
                    return True
    except OSError:
        pass
    return False


def tcp_listening(port: int) -> bool:
    """True when a socket listens on the TCP port on any IPv4 address.

    Read from /proc so that probing does not take the one connection that a
    serial-style listener accepts.
    """
    return _tcp_state_on_port(port, _TCP_LISTEN)


def tcp_accepted(port: int) -> bool:
    """True when a listener on the TCP port holds an accepted connection."""
    return _tcp_state_on_port(port, _TCP_ESTABLISHED)


def free_tcp_port() -> int:
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    import socket

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
