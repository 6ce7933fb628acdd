"""The remote update against a world that fails, one case per way: the BMC
absent at the search, each request of the remote path refused or unanswered,
the enable never read back, a failure status, sixteen failed status polls, a
refused cold reset. Each case ends with its own status and final lines, and
leaves no ipmitool behind. (The URI read back changed, and an update request
answered without its handle, are cases of test_update_lan.)"""

import unittest

import harness
import image_servers

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(170, 190)]
# An address where no BMC listens.
ABSENT_ADDR = "127.0.0.250"
USER = "operator"
PASSWORD = "zv-fault-e2e-pw"
SERVER_ADDR = "127.0.0.138"
IMAGE = "bmc-3.1.qrv"
HEALTHY = harness.LAN_HEALTHY
# The wait for the remote-update enable, shortened where the configuration file allows it.
REVIVE_CFG = "PhaseOneWaitingTime=5\n"
ENABLE_TIMEOUT = "   Remote Update Enable Failed\n   Timeout Limit Reached\n"

# name, scenario lines (None: no BMC at all), exit status, how standard error ends
CASES = [
    ("BMC absent at the search", None, 6,
     "   Error: Unable to establish LAN session\n   Device Not Found\n"),
    ("reservation refused", "cc 0x30 0x01 0xC0 0", 35, ENABLE_TIMEOUT),
    ("setting refused", "cc 0x30 0x03 0xC0 0", 35, ENABLE_TIMEOUT),
    ("read-back refused", "cc 0x30 0x02 0xC0 0", 35, ENABLE_TIMEOUT),
    ("read-back unanswered", "no-answer 0x30 0x02 0", 35, ENABLE_TIMEOUT),
    ("enable never read back", "readback 1 0 0x00", 35, ENABLE_TIMEOUT),
    ("update request refused", "cc 0x08 0x01 0xC0 0", 33,
     "cmd=0x1 rsp=0xc0): Node busy\n   Update Firmware Failed\n"),
    ("update request unanswered", "no-answer 0x08 0x01 0", 33,
     "cmd=0x1)\n   Update Firmware Failed\n"),
    ("sixteen failed status polls", "cc 0x08 0x02 0xC0 0", 34,
     "   Get Firmware Update Status Failed, Retry = 16\n\n   Get Update Status Failed\n"),
    ("failure status", "status remote 0x80", 20, "   Firmware Update Failed\n"),
    ("cold reset refused", "cc 0x06 0x02 0xC0 0", 32,
     "   Cold Reset : Failed\n   Cold Reset Failed\n"),
]


class RemoteFaultMatrix(image_servers.PublishedImageSuite, harness.LayoutTestCase):
    # The image the BMC fetches, on a web server of the suite's own.
    SERVER_ADDR = SERVER_ADDR
    IMAGE = IMAGE

    def test_each_failure_ends_with_its_own_status(self):
        self.layout.write("revive.cfg", REVIVE_CFG)
        for name, scenario, status, err_end in CASES:
            with self.subTest(name):
                if scenario is None:
                    addr = ABSENT_ADDR
                else:
                    bmc = harness.start_simbmc(HEALTHY + scenario + "\n", CANDIDATE_ADDRS, USER,
                                               PASSWORD)
                    self.addCleanup(bmc.stop)
                    addr = bmc.lan_addr
                result = self.run_program("-e=0", "-uri=" + self.image.url(), "-H=" + addr,
                                          "-U=" + USER, "-P=" + PASSWORD, "-f", timeout=300)
                if scenario is not None:
                    bmc.stop()
                self.assertEqual(result.status, status, result.out + result.err)
                self.assertTrue(result.err.endswith(err_end), result.err)
                self.assertEqual(harness.command_lines_holding([addr]), [])


if __name__ == "__main__":
    unittest.main()
