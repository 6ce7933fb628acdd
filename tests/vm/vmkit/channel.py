"""Host side of the guest agent's protocol (see guest/agent).

Two virtio ports, each a Unix socket on the host that QEMU connects to:
"zv.agent" carries cases and their results, "zv.hostcall" carries requests
from a running case to the runner ("CALL <words>", answered "OK <text>" or
"FAIL <text>").
"""

import base64
import select
import socket
import time
from dataclasses import dataclass


class GuestGone(ConnectionError):
    """The guest closed a channel (powered off, crashed, QEMU died)."""


@dataclass
class CaseResult:
    """What one case script did in the guest."""

    name: str
    status: int
    output: str


class LineSocket:
    """A stream socket read as lines, with deadlines."""

    def __init__(self, sock: socket.socket):
        self.sock = sock
        self._buffer = b""

    def has_line(self) -> bool:
        """True when a whole line is buffered."""
        return b"\n" in self._buffer

    def fill(self):
        """Reads what is available once; raises GuestGone at end of stream."""
        chunk = self.sock.recv(65536)
        if not chunk:
            raise GuestGone("guest closed the channel")
        self._buffer += chunk

    def read_line(self, deadline: float) -> str:
        """The next line without its end; TimeoutError past `deadline`."""
        while not self.has_line():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no line from the guest")
            ready, _, _ = select.select([self.sock], [], [], remaining)
            if ready:
                self.fill()
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("utf-8", errors="replace")

    def send(self, data: bytes):
        """Writes all of `data`."""
        self.sock.sendall(data)


class Listener:
    """A Unix socket that QEMU's chardev connects to once."""

    def __init__(self, path):
        self.path = str(path)
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.bind(self.path)
        self._sock.listen(1)

    def accept(self, timeout: float) -> LineSocket:
        """The connection, once QEMU has made it."""
        self._sock.settimeout(timeout)
        try:
            conn, _ = self._sock.accept()
        except socket.timeout:
            raise TimeoutError(f"QEMU did not connect to {self.path}") from None
        conn.settimeout(None)
        return LineSocket(conn)

    def close(self):
        """Stops listening."""
        self._sock.close()


class GuestSession:
    """Runs case scripts in the booted guest, serving its host calls."""

    def __init__(self, agent: LineSocket, hostcall: LineSocket, handle_call):
        self._agent = agent
        self._hostcall = hostcall
        self._handle_call = handle_call  # list of words -> (ok, text)
        self.release = None
        self.ready_uptime = None

    def wait_ready(self, timeout: float):
        """Waits for the agent's READY line; returns the guest's uptime then."""
        deadline = time.monotonic() + timeout
        while True:
            words = self._agent.read_line(deadline).split()
            if words and words[0] == "READY":
                self.release = words[1] if len(words) > 1 else ""
                self.ready_uptime = float(words[2]) if len(words) > 2 else 0.0
                return self.ready_uptime

    def run_case(self, name: str, script: bytes, timeout: float) -> CaseResult:
        """Sends one script, serves host calls until it ends, returns its result."""
        encoded = base64.encodebytes(script)
        self._agent.send(f"RUN {name}\n".encode() + encoded + b"END\n")
        deadline = time.monotonic() + timeout
        while True:
            line = self._next_agent_line(deadline)
            if line.startswith("DONE "):
                status = int(line.split()[1])
                break
        chunks = []
        while True:
            line = self._agent.read_line(deadline)
            if line == "END":
                break
            chunks.append(line)
        output = base64.b64decode("".join(chunks)).decode("utf-8", errors="replace")
        return CaseResult(name=name, status=status, output=output)

    def _next_agent_line(self, deadline: float) -> str:
        """The agent's next line, answering host calls while waiting for it."""
        while True:
            if self._agent.has_line():
                return self._agent.read_line(deadline)
            if self._hostcall.has_line():
                self._serve_call(self._hostcall.read_line(deadline))
                continue
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("case did not finish in time")
            ready, _, _ = select.select(
                [self._agent.sock, self._hostcall.sock], [], [], remaining
            )
            for sock in ready:
                (self._agent if sock is self._agent.sock else self._hostcall).fill()

    def _serve_call(self, line: str):
        words = line.split()
        if not words or words[0] != "CALL":
            reply = (False, f"not a call: {line}")
        else:
            try:
                reply = self._handle_call(words[1:])
            except Exception as error:  # the case sees the failure, the run goes on
                reply = (False, f"{type(error).__name__}: {error}")
        ok, text = reply
        text = " ".join(str(text).split())  # one line, as the guest reads it
        self._hostcall.send(f"{'OK' if ok else 'FAIL'} {text}\n".encode())

    def poweroff(self):
        """Asks the guest to power off; the caller waits for QEMU to end."""
        self._agent.send(b"POWEROFF\n")
