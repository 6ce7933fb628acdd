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

    def test_no_password_stands_on_any_command_line_in_the_log_or_on_the_screen(self):
        bmc = self.start_bmc(HEALTHY)
        uri_secret = "UriSecret7"
        uri = self.image.url().replace("://", "://fetcher:%s@" % uri_secret, 1)
        proc = self.start_program(["-e=0", "-uri=" + uri, "-H=" + bmc.lan_addr, "-U=" + USER, "-f",
                                   "-debugmsg", "-l=update.log"], env={"IPMI_PASSWORD": PASSWORD})
        # Every process the run starts (ipmitool above all) is watched while it runs; the
        # program's own command line is read once it is under way.
        leaks = []
        own_checked = False
        started = time.monotonic()
        while proc.poll() is None:
            leaks += harness.command_lines_holding([PASSWORD, uri_secret], proc.pid)
            if not own_checked and time.monotonic() - started > 1.0:
                with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                    own = f.read()
                own_checked = True
                self.assertNotIn(uri_secret.encode(), own)
                self.assertIn(b"-uri=http://fetcher:", own)
            time.sleep(0.02)
        self.assertTrue(own_checked)
        self.assertEqual(leaks, [])
        out = self.layout.read("stdout.txt") + self.layout.read("stderr.txt")
        log = self.layout.read("update.log")
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("-uri=http://fetcher:****@", log)
        self.assertIn("0x**", log)  # the URI's password bytes in the request traces
        for secret in (PASSWORD, uri_secret):
            self.assertNotIn(secret, out + log)
            hex_words = " ".join("0x%02x" % byte for byte in secret[:4].encode())
            self.assertNotIn(hex_words, (out + log).lower())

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
        proc = self.start_program(["-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr,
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
