"""Whole runs of the program over the LAN: the real ipmitool carries every
request to the simulated BMC, which plays a healthy or a faulty BMC."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import image_servers

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(91, 110)]
USER = "operator"
PASSWORD = "zv-upd-e2e-pw"
SERVER_ADDR = "127.0.0.134"
IMAGE = "bmc-3.1.qrv"
# Over the LAN any completion code but 0 is a failure, so this BMC answers the
# extended-configuration commands with 0; its cold reset is short.
HEALTHY = """
extconfig-cc set 0
extconfig-cc get 0
cold-reset-silence 2
"""
REFUSAL_1 = "\n\n   Orvane version 1.41 does not support firmware update via DOVURI utility,"
REFUSAL_2 = "\n   please use CHIPBURN utility to update firmware.\n"


class LanUpdate(harness.LayoutTestCase):
    @classmethod
    def setUpClass(cls):
        # The image the BMC fetches, on a web server of the suite's own.
        cls.root = tempfile.mkdtemp(prefix="zv-images-")
        with open(os.path.join(cls.root, IMAGE), "wb") as out:
            out.write(image_servers.bmc_image("3.1"))
        cls.server = image_servers.HttpServer(cls.root, SERVER_ADDR)
        try:
            cls.server.start()
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start_bmc(self, scenario):
        bmc = harness.start_simbmc(scenario, CANDIDATE_ADDRS, USER, PASSWORD)
        self.addCleanup(bmc.stop)
        return bmc

    def update(self, bmc, *extra):
        return self.run_program("-e=0", "-uri=" + self.server.url(IMAGE), "-H=" + bmc.lan_addr, "-U=" + USER,
                                "-P=" + PASSWORD, *extra)

    def bmc_version_text(self, bmc):
        proc = subprocess.run(["ipmitool", "-I", "lan", "-H", bmc.lan_addr, "-U", USER, "-E",
                               "raw", "0x08", "0x01", "0xAA", "0x02"],
                              env=dict(os.environ, IPMI_PASSWORD=PASSWORD),
                              capture_output=True, text=True, timeout=60)
        data = bytes(int(word, 16) for word in proc.stdout.split())
        return data[1:1 + data[0]].decode() if data else proc.stderr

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
