"""The LAN transport against the simulated BMC: one request at a time goes
through ExecuteCommand with LAN enabled (the zv_lan_request test program),
which runs the real ipmitool over RMCP ("-L lan") and RMCP+ ("-L lanplus"
with cipher suite 3) and reads what it prints."""

import os
import re
import subprocess
import unittest

import harness

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(73, 90)]
USER = "tester"
PASSWORD = "zv-lan-e2e-pw"
FIRMWARE_MINOR_BCD = 0x41
SCENARIO = """
firmware-revision 1 0x%02x
# every FCB version read is refused, every update-status read finds the BMC busy
cc 0x30 0x12 0xD5 0
cc 0x08 0x02 0xC0 0
""" % FIRMWARE_MINOR_BCD

PROBE = os.path.join(harness.BUILD_DIR, "tests", "testlibs", "zv_lan_request")
INTERFACES = (("lan", 255), ("lanplus", 3))


class Reply:
    """What one request through ExecuteCommand gave."""

    def __init__(self, proc):
        self.out = proc.stdout
        self.err = proc.stderr
        match = re.search(r"^result=(\d+) cc=0x([0-9a-f]{2}) len=(\d+) data=(.*)$",
                          proc.stdout, re.M)
        if proc.returncode != 0 or not match:
            raise AssertionError("probe failed (%d): %s %s" % (proc.returncode, proc.stdout,
                                                               proc.stderr))
        self.result = int(match.group(1))
        self.cc = int(match.group(2), 16)
        self.length = int(match.group(3))
        self.data = [int(word, 16) for word in match.group(4).split()]


class LanTransport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(PROBE):
            raise unittest.SkipTest("missing: zv_lan_request (run through ctest)")
        cls.bmc = harness.start_simbmc(SCENARIO, CANDIDATE_ADDRS, USER, PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.bmc.stop()

    def send(self, interface, cipher, netfn_lun, command, *data):
        env = dict(os.environ, IPMI_PASSWORD=PASSWORD)
        argv = [PROBE, "-d", self.bmc.lan_addr, USER, interface, str(cipher),
                "0x%02x" % netfn_lun, "0x%02x" % command] + ["0x%02x" % b for b in data]
        proc = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
        reply = Reply(proc)
        self.assertNotIn(PASSWORD, reply.out + reply.err)
        return reply

    def test_get_device_id(self):
        for interface, cipher in INTERFACES:
            with self.subTest(interface=interface):
                reply = self.send(interface, cipher, 0x18, 0x01)
                self.assertEqual(reply.result, 0, reply.out + reply.err)
                self.assertEqual(reply.cc, 0)
                self.assertEqual(reply.length, len(reply.data))
                # Firmware revision 1 with the device-available bit, then the BCD minor.
                self.assertEqual(reply.data[2:4], [0x81, FIRMWARE_MINOR_BCD])
                cipher_part = "" if cipher == 255 else " -C %d" % cipher
                # The trace shows what runs: the request goes on the tool's standard input.
                self.assertIn("   excute cmd: ipmitool%s -I %s -U %s -E -H %s exec /proc/self/fd/0"
                              " < \"raw 0x06 0x01\"\n"
                              % (cipher_part, interface, USER, self.bmc.lan_addr), reply.out)
                self.assertEqual(reply.err, "")

    def test_update_firmware_returns_a_handle(self):
        for interface, cipher in INTERFACES:
            with self.subTest(interface=interface):
                reply = self.send(interface, cipher, 0x20, 0x01, 0x03, 0x00)
                self.assertEqual(reply.result, 0, reply.out + reply.err)
                self.assertEqual(reply.length, 1)

    def test_extended_configuration_set_answered_with_code_1_fails_over_lan(self):
        # Over KCS code 1 counts as success for this command; ipmitool reports it as an
        # error, so over the LAN the call fails at once, its completion code untouched.
        for interface, cipher in INTERFACES:
            with self.subTest(interface=interface):
                reservation = self.send(interface, cipher, 0xC0, 0x01)
                self.assertEqual(reservation.result, 0, reservation.out + reservation.err)
                reply = self.send(interface, cipher, 0xC0, 0x03, reservation.data[0], 0x10,
                                  1, 0, 0, 0, 1, 1)
                self.assertEqual(reply.result, 1)
                self.assertEqual(reply.cc, 0)
                self.assertRegex(reply.err, r"^\n   Unable to send RAW command \(.*rsp=0x1\)")
                self.assertEqual(reply.out.count("   Request Info:"), 1, "no retries")

    def test_a_refused_command_shows_the_tools_error_line(self):
        for interface, cipher in INTERFACES:
            with self.subTest(interface=interface):
                reply = self.send(interface, cipher, 0xC0, 0x12)
                self.assertEqual(reply.result, 1)
                self.assertRegex(reply.err, r"^\n   Unable to send RAW command \(channel=0x0 "
                                 r"netfn=0x30 lun=0x0 cmd=0x12 rsp=0xd5\)[^\n]*\n$")

    def test_command_0x02_errors_go_to_debug_output_only(self):
        for interface, cipher in INTERFACES:
            with self.subTest(interface=interface):
                reply = self.send(interface, cipher, 0x20, 0x02, 0x01)
                self.assertEqual(reply.result, 1)
                self.assertEqual(reply.err, "")
                self.assertRegex(reply.out, r"\n   Unable to send RAW command \([^\n]*rsp=0xc0\)")


if __name__ == "__main__":
    unittest.main()
