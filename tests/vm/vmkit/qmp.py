"""A small client for QEMU's machine protocol (QMP) on a Unix socket."""

import json
import socket
import time


class QmpError(RuntimeError):
    """QEMU answered a command with an error."""


class QmpClient:
    """One QMP connection: commands with their answers, events kept aside."""

    def __init__(self, path, timeout=10.0):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._buffer = b""
        self._events = []
        self._timeout = timeout
        self._sock.connect(str(path))
        greeting = self._read_message(time.monotonic() + timeout)
        if "QMP" not in greeting:
            raise QmpError(f"not a QMP greeting: {greeting}")
        self.execute("qmp_capabilities")

    def close(self):
        """Closes the connection."""
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()

    def _read_message(self, deadline) -> dict:
        while b"\n" not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("QMP: no answer")
            self._sock.settimeout(remaining)
            chunk = self._sock.recv(65536)
            if not chunk:
                raise ConnectionError("QMP: connection closed")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        """Runs a command and returns its "return" value; raises QmpError."""
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self._sock.sendall(json.dumps(request).encode() + b"\n")
        deadline = time.monotonic() + self._timeout
        while True:
            message = self._read_message(deadline)
            if "event" in message:
                self._events.append(message)
            elif "error" in message:
                raise QmpError(f"{command}: {message['error'].get('desc', message)}")
            elif "return" in message:
                return message["return"]

    @staticmethod
    def _fits(event, name, match):
        data = event.get("data", {})
        return event["event"] == name and all(data.get(k) == v for k, v in (match or {}).items())

    def forget_events(self, name, match=None):
        """Drops the kept events `name` (with data containing `match`): what
        happened before is no answer to what is asked next. Another monitor's
        user (the simulated BMC) plugs and unplugs devices of the same id."""
        # QEMU sends what happened before a command ahead of the command's
        # answer: after this one, every earlier event has been read.
        self.execute("query-status")
        self._events = [e for e in self._events if not self._fits(e, name, match)]

    def wait_event(self, name, match=None, timeout=None) -> dict:
        """The first event `name` (with data containing `match`), kept or new."""

        def fits(event):
            return self._fits(event, name, match)

        for index, event in enumerate(self._events):
            if fits(event):
                return self._events.pop(index)
        deadline = time.monotonic() + (timeout or self._timeout)
        while True:
            event = self._read_message(deadline)
            if "event" not in event:
                continue
            if fits(event):
                return event
            self._events.append(event)
