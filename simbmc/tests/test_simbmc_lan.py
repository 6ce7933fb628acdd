"""The simulated BMC driven over RMCP and RMCP+ by the real ipmitool."""

import time
import unittest

from simbmc_testlib import ipmitool, raw, start_lan_bmc

SCENARIO = """
firmware-revision 1 0x41
product-name "Rack M4420 Test Board"
version-text "1.41"
usb-image-version "1.52"
cold-reset-silence 8
status usb-phase1 0x04*2 0x03
status usb-phase2 0x01 0x02:40 0x02:80 0xFF:100
# the second FCB read is refused, the third is lost
cc 0x30 0x12 0xD5 1 after 1
no-answer 0x30 0x12 1 after 2
"""


class SimBmcOverLan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bmc = start_lan_bmc(SCENARIO, "127.0.0.61")

    @classmethod
    def tearDownClass(cls):
        cls.bmc.stop()

    def test_device_id_over_both_interfaces(self):
        for interface in ("lan", "lanplus"):
            with self.subTest(interface=interface):
                res = raw(self.bmc, 0x06, 0x01, interface=interface)
                self.assertEqual(res.rc, 0, res.stderr)
                # Firmware Revision 1 with bit 7 set, then BCD minor.
                self.assertEqual(res.data[2:4], [0x81, 0x41])

    def test_lanplus_picks_a_cipher_suite_from_the_bmcs_list(self):
        # Without -C ipmitool first asks for the suites outside a session; ipmi_sim
        # alone drops that request and ipmitool waits out its retries.
        began = time.monotonic()
        res = raw(self.bmc, 0x06, 0x01, interface="lanplus", cipher=None, timeout_s=2, retries=1)
        self.assertEqual(res.rc, 0, res.stderr)
        self.assertNotIn("Unable to Get Channel Cipher Suites", res.stderr)
        self.assertLess(time.monotonic() - began, 2)

    def test_every_listed_cipher_suite_opens_a_session(self):
        # The suites the simulator lists outside a session (lan_cipher_suites.cpp).
        for suite in (0, 1, 2, 3, 6):
            with self.subTest(suite=suite):
                res = raw(self.bmc, 0x06, 0x01, interface="lanplus", cipher=suite)
                self.assertEqual(res.rc, 0, res.stderr)

    def test_fru_product_name(self):
        res = ipmitool(self.bmc, "fru", "print", "0")
        self.assertEqual(res.rc, 0, res.stderr)
        self.assertRegex(res.stdout, r"Product Name\s*: Rack M4420 Test Board\n")

    def test_extended_configuration_set_answers_code_1(self):
        reservation = raw(self.bmc, 0x30, 0x01).data[0]
        res = raw(self.bmc, 0x30, 0x03, reservation, 0x10, 1, 0, 0, 0, 1, 1)
        self.assertNotEqual(res.rc, 0)
        self.assertEqual(res.completion_code(), 0x01)
        self.assertIn("Unable to", res.stderr)  # what the utility looks for

    def test_scripted_faults_on_fcb_version(self):
        first = raw(self.bmc, 0x30, 0x12)
        self.assertEqual(first.rc, 0, first.stderr)
        self.assertEqual(first.data, [0, 0, 0, 0x01, 0x25])
        refused = raw(self.bmc, 0x30, 0x12)
        self.assertEqual(refused.completion_code(), 0xD5)
        lost = raw(self.bmc, 0x30, 0x12, timeout_s=1, retries=1)
        self.assertNotEqual(lost.rc, 0)
        self.assertIsNone(lost.completion_code())
        again = raw(self.bmc, 0x30, 0x12)
        self.assertEqual(again.data, first.data)

    def test_usb_update_status_sequence_then_cold_reset(self):
        init = raw(self.bmc, 0x08, 0x01, 0x03, 0x00)
        self.assertEqual(init.rc, 0, init.stderr)
        handle = init.data[0]
        self.assertEqual(raw(self.bmc, 0x08, 0x04, handle, 0x00).rc, 0)
        seen = [raw(self.bmc, 0x08, 0x02, handle).data for _ in range(4)]
        self.assertEqual(seen, [[0x04], [0x04], [0x03], [0x03]])
        self.assertEqual(raw(self.bmc, 0x08, 0x04, handle, 0x01).rc, 0)
        seen = [raw(self.bmc, 0x08, 0x02, handle).data for _ in range(5)]
        self.assertEqual(seen, [[0x01], [0x02, 40], [0x02, 80], [0xFF, 100], [0xFF, 100]])
        version = raw(self.bmc, 0x08, 0x01, 0xAA, 0x02).data
        self.assertEqual(bytes(version[1:]).decode(), "1.41")

        reset = raw(self.bmc, 0x06, 0x02)
        self.assertEqual(reset.rc, 0, reset.stderr)  # ipmi_sim alone answers 0xC1
        began = time.monotonic()
        silent = raw(self.bmc, 0x06, 0x01, timeout_s=1, retries=1)
        self.assertNotEqual(silent.rc, 0)
        # A lost answer costs ipmitool about five seconds even with -N 1 -R 1.
        self.assertLess(time.monotonic() - began, 8, "the probe outlasted the silence")
        time.sleep(max(0.0, began + 8.2 - time.monotonic()))
        self.assertEqual(raw(self.bmc, 0x06, 0x01).rc, 0)
        version = raw(self.bmc, 0x08, 0x01, 0xAA, 0x02).data
        self.assertEqual(version[0], len(version) - 1)
        self.assertEqual(bytes(version[1:]).decode(), "1.52")


if __name__ == "__main__":
    unittest.main()
