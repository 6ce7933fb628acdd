"""The runner's side of the agent protocol against a scripted fake guest."""

import base64
import socket
import threading
import unittest

from vmkit.channel import GuestGone, GuestSession, LineSocket


class FakeGuest:
    """Plays the guest's agent and zv-host on the far ends of two socket pairs."""

    def __init__(self):
        self.agent_host, self.agent_guest = socket.socketpair()
        self.call_host, self.call_guest = socket.socketpair()
        self.agent = self.agent_guest.makefile("rwb", buffering=0)
        self.calls = self.call_guest.makefile("rwb", buffering=0)
        self.received = {}

    def session(self, handle_call):
        return GuestSession(LineSocket(self.agent_host), LineSocket(self.call_host), handle_call)

    def receive_case(self):
        verb, name = self.agent.readline().decode().split()
        lines = []
        while (line := self.agent.readline()) != b"END\n":
            lines.append(line)
        self.received[name] = base64.b64decode(b"".join(lines))
        return name

    def finish(self, status, output: bytes):
        self.agent.write(f"DONE {status}\n".encode() + base64.encodebytes(output) + b"END\n")

    def call(self, words):
        self.calls.write(f"CALL {words}\n".encode())
        return self.calls.readline().decode()

    def close(self):
        for sock in (self.agent_host, self.agent_guest, self.call_host, self.call_guest):
            sock.close()


class GuestSessionTest(unittest.TestCase):
    def setUp(self):
        self.guest = FakeGuest()
        self.addCleanup(self.guest.close)

    def run_guest(self, behaviour):
        thread = threading.Thread(target=behaviour, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)

    def test_script_arrives_whole_and_status_and_output_come_back(self):
        script = b"echo 'quotes' \"and\" $VARS\n" + bytes(range(256)) * 40
        output = "line one\nzweite Zeile \u00e4\n" * 500

        def guest():
            self.guest.receive_case()
            self.guest.finish(3, output.encode())

        self.run_guest(guest)
        result = self.guest.session(lambda words: (True, "")).run_case("c1", script, 5)
        self.assertEqual(self.guest.received["c1"], script)
        self.assertEqual((result.name, result.status, result.output), ("c1", 3, output))

    def test_host_calls_are_served_while_the_case_runs(self):
        replies = []
        seen = []

        def handle(words):
            seen.append(words)
            if words[0] == "boom":
                raise ValueError("no such disk")
            return True, "plugged\n stick1"

        def guest():
            self.guest.receive_case()
            replies.append(self.guest.call("plug-usb stick1 64 fat"))
            replies.append(self.guest.call("boom"))
            self.guest.finish(0, b"")

        self.run_guest(guest)
        result = self.guest.session(handle).run_case("c2", b"true\n", 5)
        self.assertEqual(result.status, 0)
        self.assertEqual(seen, [["plug-usb", "stick1", "64", "fat"], ["boom"]])
        # One line per reply, whatever the handler returned.
        self.assertEqual(replies, ["OK plugged stick1\n", "FAIL ValueError: no such disk\n"])

    def test_a_silent_guest_times_out(self):
        self.run_guest(self.guest.receive_case)
        with self.assertRaises(TimeoutError):
            self.guest.session(lambda words: (True, "")).run_case("c3", b"sleep 99\n", 0.05)

    def test_a_guest_that_goes_away_mid_case_is_reported(self):
        def guest():
            self.guest.receive_case()
            self.guest.agent_guest.shutdown(socket.SHUT_WR)

        self.run_guest(guest)
        with self.assertRaises(GuestGone):
            self.guest.session(lambda words: (True, "")).run_case("c4", b"true\n", 5)

    def test_ready_line_gives_release_and_uptime(self):
        self.guest.agent.write(b"noise from an earlier boot\nREADY 6.1.0-58-amd64 2.71\n")
        session = self.guest.session(lambda words: (True, ""))
        self.assertEqual(session.wait_ready(5), 2.71)
        self.assertEqual(session.release, "6.1.0-58-amd64")


if __name__ == "__main__":
    unittest.main()
