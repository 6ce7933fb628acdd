"""Whole runs of the program over the LAN: the real ipmitool carries every
request to the simulated BMC, which plays a healthy or a faulty BMC."""

import os
import pty
import select
import signal
import subprocess
import time
import unittest

import harness
import image_servers

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(91, 110)]
USER = "operator"
PASSWORD = "zv-upd-e2e-pw"
SERVER_ADDR = "127.0.0.134"
IMAGE = "bmc-3.1.qrv"
HEALTHY = harness.LAN_HEALTHY
REFUSAL_1 = "\n\n   Orvane version 1.41 does not support firmware update via DOVURI utility,"
REFUSAL_2 = "\n   please use CHIPBURN utility to update firmware.\n"


class LanUpdate(image_servers.PublishedImageSuite, harness.LayoutTestCase):
    # The image the BMC fetches, on a web server of the suite's own.
    SERVER_ADDR = SERVER_ADDR
    IMAGE = IMAGE

    def start_bmc(self, scenario):
        bmc = harness.start_simbmc(scenario, CANDIDATE_ADDRS, USER, PASSWORD)
        self.addCleanup(bmc.stop)
        return bmc

    def update(self, bmc, *extra):
        return self.run_program("-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr, "-U=" + USER,
                                "-P=" + PASSWORD, *extra)

    def bmc_version_text(self, bmc):
        proc = subprocess.run(["ipmitool", "-I", "lan", "-H", bmc.lan_addr, "-U", USER, "-E",
                               "raw", "0x08", "0x01", "0xAA", "0x02"],
                              env=dict(os.environ, IPMI_PASSWORD=PASSWORD),
                              capture_output=True, text=True, timeout=60)
        data = bytes(int(word, 16) for word in proc.stdout.split())
        return data[1:1 + data[0]].decode() if data else proc.stderr

    def start_program(self, args, env=None, **popen_args):
        """The program in the background, its output collected in files of the layout."""
        out = open(os.path.join(self.layout.cwd, "stdout.txt"), "wb")
        err = open(os.path.join(self.layout.cwd, "stderr.txt"), "wb")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        popen_args.setdefault("stdin", subprocess.DEVNULL)
        popen_args.setdefault("env", dict(os.environ, **(env or {})))
        proc = subprocess.Popen([harness.BIN, *args], cwd=self.layout.cwd, stdout=out, stderr=err,
                                **popen_args)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def secret_uri(self):
        """The image's URI with a user, a password, a query token and a fragment, and those four
        secrets (none of which the visible parts of the URI hold, even in part)."""
        secrets = {"user": "fetchUser", "password": "UriSecret7", "token": "SIGNEDtok9",
                   "fragment": "Frag6x"}
        uri = self.image.url().replace("://", "://%(user)s:%(password)s@" % secrets, 1)
        return uri + "?token=%(token)s#%(fragment)s" % secrets, secrets

    def test_no_secret_stands_on_any_command_line_in_the_log_or_on_the_screen(self):
        bmc = self.start_bmc(HEALTHY)
        uri, secrets = self.secret_uri()
        proc = self.start_program(["-e=0", "-uri=" + uri, "-H=" + bmc.lan_addr, "-U=" + USER, "-f",
                                   "-debugmsg", "-l=update.log"], env={"IPMI_PASSWORD": PASSWORD})
        forms = harness.secret_forms([PASSWORD] + list(secrets.values()))
        # Every process's command line is watched for the whole run. The program's own is read
        # once it has started ipmitool: by then its options are parsed and its secrets wiped.
        leaks, tool_lines, own_lines = [], set(), []
        while proc.poll() is None:
            leaks += harness.command_lines_holding(forms, except_pid=proc.pid)
            # A child not yet started or already ended shows another command line, or none.
            tool_lines.update(line for line in harness.child_command_lines(proc.pid)
                              if line.startswith(b"ipmitool\0"))
            if tool_lines:
                own_lines += harness.command_lines_holding(forms, only_pid=proc.pid)
            time.sleep(0.005)
        self.assertEqual(leaks, [])
        self.assertEqual(own_lines, [])
        # The tool is given the connection alone; its requests travel on its standard input.
        self.assertTrue(tool_lines, "no ipmitool was seen running")
        expected = ["ipmitool", "-I", "lan", "-U", USER, "-E", "-H", bmc.lan_addr, "exec",
                    "/proc/self/fd/0"]
        for line in tool_lines:
            self.assertEqual(line.split(b"\0")[:-1], [word.encode() for word in expected])

        out = self.layout.read("stdout.txt") + self.layout.read("stderr.txt")
        log = self.layout.read("update.log")
        self.assertEqual(proc.returncode, 0, out)
        shown = self.image.url().replace("://", "://****@", 1) + "?****#****"
        self.assertIn("-uri=" + shown + " ", log.splitlines()[0])
        self.assertEqual(log.count("pai8SetBuffer = \\x%02X%s\n" % (len(uri), shown)), 2, log)
        self.assertIn(" 0x** 0x** ", log)  # the secret bytes in the request traces
        self.assertIn('< "raw 0x30 0x03 ', log)  # the request as the tool is handed it
        for form in forms:
            self.assertNotIn(form.lower(), (out + log).lower())

    def test_a_bmc_echo_is_masked_where_the_secrets_were_sent_and_shown_escaped(self):
        uri, secrets = self.secret_uri()
        # The echo has the "@" before the host changed, which hides where the user information
        # ends, and a terminal control sequence in place of the image name's first bytes.
        echo = uri.replace("@", "!", 1).replace("bmc-", "\x1b]0;", 1)
        self.assertEqual(len(echo), len(uri))
        bmc = self.start_bmc(HEALTHY + 'readback 3 0 "%s"\n' % echo)
        result = self.run_program("-e=0", "-uri=" + uri, "-H=" + bmc.lan_addr, "-U=" + USER,
                                  "-f", "-debugmsg", "-l=update.log",
                                  env={"IPMI_PASSWORD": PASSWORD})
        self.assertEqual(result.status, 37, result.out + result.err)
        log = self.layout.read("update.log")
        shown_echo = "\\x%02X" % len(echo) + self.image.url().replace(
            "://", "://****!", 1).replace("bmc-", "\\x1B]0;", 1) + "?****#****"
        self.assertIn("pai8SetBuffer = %s\n" % shown_echo, log)
        self.assertIn("pai8SetBuffer = %s\n" % shown_echo, result.out)
        for text in (log, result.out, result.err):
            self.assertNotIn("\x1b", text)
            for form in harness.secret_forms(list(secrets.values())):
                self.assertNotIn(form.lower(), text.lower())

    def test_a_password_given_with_dash_p_leaves_the_process_list(self):
        bmc = self.start_bmc(HEALTHY + "cold-reset-silence 30\n")
        proc = self.start_program(["-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr,
                                   "-U=" + USER, "-P=" + PASSWORD, "-f"])
        time.sleep(1.0)
        self.assertIsNone(proc.poll(), "the update ended before its command line was read")
        with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
            own = f.read()
        self.assertNotIn(PASSWORD.encode(), own)
        self.assertIn(b"-P=\0", own)

    def test_remote_update_runs_to_the_new_firmware(self):
        bmc = self.start_bmc(HEALTHY)
        result = self.update(bmc, "-f", "-R=3", "-I=10", "-D=20", "-l=update.log")
        self.assertEqual(result.status, 0, result.out + result.err)
        self.assertIn("\r   Remote Update Enable OK\n", result.out)
        self.assertIn("\r   Assign Remote Update URI OK\n", result.out)
        self.assertIn("\r   Assign Connection Retry OK\n", result.out)
        self.assertIn("\r   Assign Connection Retry Interval OK\n", result.out)
        self.assertIn("\r   Assign Remote Update Delay Time OK\n", result.out)
        self.assertIn("\r   Firmware Update Status: Completed 100 %", result.out)
        self.assertTrue(result.err.endswith("   Cold Reset : Done\n   Firmware Update Successfully\n"),
                        result.err)
        log = self.layout.read("update.log")
        self.assertIn("-P=****", log)
        self.assertNotIn(PASSWORD, log + result.out + result.err)
        # The BMC comes back from its cold reset running the version in the fetched image.
        for _ in range(30):
            version = self.bmc_version_text(bmc)
            if version == "3.1":
                break
        self.assertEqual(version, "3.1")

    def test_firmware_1_41_is_refused_on_the_two_platforms(self):
        bmc = self.start_bmc(HEALTHY + 'firmware-revision 1 0x41\nproduct-name "Board M4420 rev A"\n')
        result = self.update(bmc, "-f")
        self.assertEqual(result.status, 6, result.out + result.err)
        self.assertIn(REFUSAL_1 + REFUSAL_2, result.err)
        self.assertTrue(result.err.endswith("   Device Not Found\n"), result.err)
        self.assertNotIn("Remote Update Enable", result.out)

    def test_firmware_1_41_is_accepted_on_other_boards(self):
        bmc = self.start_bmc(HEALTHY + 'firmware-revision 1 0x41\nproduct-name "Board M4400"\n')
        result = self.update(bmc, "-f")
        self.assertEqual(result.status, 0, result.out + result.err)
        self.assertNotIn(REFUSAL_1, result.err)

    def interrupt_during_status_poll(self, stop_signal, **popen_args):
        """Starts an update whose flash takes long, stops it with the signal while its status is
        polled, and checks that it says where it stopped and leaves no ipmitool behind."""
        bmc = self.start_bmc(HEALTHY + "status remote 0x02:10@60 0xFF:100\n")
        uri, secrets = self.secret_uri()
        proc = self.start_program(["-e=0", "-uri=" + uri, "-H=" + bmc.lan_addr,
                                   "-U=" + USER, "-P=" + PASSWORD, "-f", "-l=update.log"],
                                  **popen_args)
        deadline = time.monotonic() + 60
        # The first status answered: the run is inside the status poll.
        while "Firmware Update Status: " not in self.layout.read("stdout.txt"):
            self.assertIsNone(proc.poll(), self.layout.read("stderr.txt"))
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        started = time.monotonic()
        proc.send_signal(stop_signal)
        self.assertEqual(proc.wait(timeout=30), 128 + stop_signal)
        self.assertLess(time.monotonic() - started, 10)
        line = ("\n   Interrupted by %s after Get Update Status Command: the BMC was asked to "
                "start an update; it may stay in update mode (or, from a URI, go on fetching and "
                "flashing) until it finishes or times out.\n" % signal.Signals(stop_signal).name)
        self.assertTrue(self.layout.read("stderr.txt").endswith(line), self.layout.read("stderr.txt"))
        self.assertIn(line, self.layout.read("update.log"))
        for form in harness.secret_forms(list(secrets.values())):
            self.assertNotIn(form.lower(), (self.layout.read("stderr.txt") +
                                            self.layout.read("update.log")).lower())
        # No ipmitool of the run is left behind.
        self.assertEqual(harness.command_lines_holding([bmc.lan_addr], proc.pid), [])

    def test_an_interrupted_update_says_where_it_stopped_and_leaves_nothing_running(self):
        self.interrupt_during_status_poll(signal.SIGINT)

    def test_a_caller_that_blocked_sigterm_still_stops_the_run_and_what_it_runs(self):
        # As a supervisor may hand it down: SIGTERM blocked, SIGPIPE ignored.
        def hostile_signal_state():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        self.interrupt_during_status_poll(signal.SIGTERM, preexec_fn=hostile_signal_state)

    def test_without_a_password_one_is_asked_on_the_terminal_and_never_shown(self):
        bmc = self.start_bmc(HEALTHY)
        args = ["-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr, "-U=" + USER, "-f",
                "-l=update.log"]
        env = {name: value for name, value in os.environ.items() if name != "IPMI_PASSWORD"}
        # Without a terminal nothing is asked: the refusal stays what it was.
        proc = self.start_program(args, env=env)
        self.assertEqual(proc.wait(timeout=60), 8)
        self.assertEqual(self.layout.read("stderr.txt"),
                         "\n   OPTION NEEDS DEPENDENCY   [-P]\n   \n")
        self.assertNotIn("password", self.layout.read("stdout.txt"))

        person, terminal = pty.openpty()
        self.addCleanup(os.close, person)
        with open(terminal, "rb", closefd=True) as stdin:
            proc = self.start_program(args, env=env, stdin=stdin)
        screen = self.screen_until(person, b"   BMC password: ", proc)
        os.write(person, PASSWORD.encode() + b"\n")
        self.assertEqual(proc.wait(timeout=120), 0, self.layout.read("stderr.txt"))
        screen += self.screen_until(person, b"\n", proc)
        self.assertEqual(screen, b"   BMC password: \r\n")
        self.assertIn("Firmware Update Status: Completed 100 %", self.layout.read("stdout.txt"))
        for name in ("stdout.txt", "stderr.txt", "update.log"):
            self.assertNotIn(PASSWORD, self.layout.read(name), name)
        self.assertNotIn("BMC password", self.layout.read("update.log"))

    def screen_until(self, person, end, proc):
        """What the terminal shows, read until it ends with the bytes (at most 30 s)."""
        screen = b""
        deadline = time.monotonic() + 30
        while not screen.endswith(end):
            self.assertLess(time.monotonic(), deadline, screen)
            if select.select([person], [], [], 0.1)[0]:
                try:
                    screen += os.read(person, 1024)
                except OSError:  # the program closed its side
                    self.fail("terminal closed after %r, status %s" % (screen, proc.poll()))
        return screen

    def test_an_update_request_answered_without_its_handle_fails(self):
        # The completion code alone: no handle to follow the update by.
        bmc = self.start_bmc(HEALTHY + "short 0x08 0x01 0 0\n")
        result = self.update(bmc, "-f")
        self.assertEqual(result.status, 33, result.out + result.err)
        self.assertTrue(result.err.endswith("   Update Firmware Failed\n"), result.err)
        self.assertNotIn("Firmware Update Status", result.out)

    def test_uri_read_back_wrong_fails_the_assignment(self):
        bmc = self.start_bmc(HEALTHY + 'readback 3 0 "http://elsewhere/"\n')
        result = self.update(bmc, "-f")
        # 256 + 37: the status keeps the low byte.
        self.assertEqual(result.status, 37, result.out + result.err)
        self.assertTrue(result.err.endswith("   Assign Remote Update URI Failed\n"
                                            "   Retry Limit Reached\n"), result.err)
        self.assertNotIn("Firmware Update Status", result.out)


if __name__ == "__main__":
    unittest.main()
