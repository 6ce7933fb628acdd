"""Remote updates in which the simulated BMC really fetches the image: the
program configures it over the LAN through the real ipmitool, the BMC pulls
the image from an HTTP, HTTPS, TFTP or FTP server on loopback, checks its
header and comes back from the cold reset running the version in it; or it
reports why it could not."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
import image_servers

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(111, 131)]
SERVER_ADDR = "127.0.0.133"
USER = "operator"
PASSWORD = "zv-fetch-e2e-pw"
FTP_USER = "imagesrv"
FTP_PASSWORD = "zv-ftp-e2e-pw"
MAX_BYTES = 256 * 1024
# Slow enough for the status polls (one a second) to see the transfer go.
HTTP_RATE = 64 * 1024
IMAGES = {
    "bmc-3.1.qrv": image_servers.bmc_image("3.1", size=192 * 1024),
    "bmc-3.2.qrv": image_servers.bmc_image("3.2"),
    "bad-header.qrv": image_servers.bmc_image("3.3-0123456789ab"),  # 16 characters
    "too-large.qrv": image_servers.bmc_image("3.4", size=MAX_BYTES + 1),
}
# Over the LAN any completion code but 0 is a failure, so this BMC answers the
# extended-configuration commands with 0; its cold reset is short.
SCENARIO = """
extconfig-cc set 0
extconfig-cc get 0
cold-reset-silence 2
download-max-bytes %d
download-max-seconds 60
tls-ca-file "%%s"
""" % MAX_BYTES
INTERFACES = {
    "lan": [],
    "lanplus -C 3": ["-L=lanplus", "-C=3"],
    "lanplus": ["-L=lanplus"],  # the BMC's cipher-suite list picks the suite
}
# Exit status of a failed status poll (Firmware Update Failed, 20).
UPDATE_FAILED = 20


def status_line(text):
    return "\r   Firmware Update Status: " + text


class RemoteFetch(harness.LayoutTestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("openssl", image_servers.SYSTEM_PYTHON):
            if not shutil.which(tool):
                raise unittest.SkipTest("missing: " + tool)
        cls.root = tempfile.mkdtemp(prefix="zv-images-")
        for name, data in IMAGES.items():
            with open(os.path.join(cls.root, name), "wb") as out:
                out.write(data)
        cls.servers = {}
        try:
            for kind, server in (
                    ("http", image_servers.HttpServer(cls.root, SERVER_ADDR, rate=HTTP_RATE)),
                    ("https", image_servers.HttpsServer(cls.root, SERVER_ADDR)),
                    ("ftp", image_servers.FtpServer(cls.root, SERVER_ADDR, FTP_USER,
                                                    FTP_PASSWORD)),
                    ("tftp", image_servers.TftpServer(cls.root, SERVER_ADDR))):
                cls.servers[kind] = server.start()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start_bmc(self):
        bmc = harness.start_simbmc(SCENARIO % self.servers["https"].ca_file, CANDIDATE_ADDRS,
                                   USER, PASSWORD)
        self.addCleanup(bmc.stop)
        return bmc

    def update(self, bmc, uri, interface, *extra):
        return self.run_program("-e=0", "-uri=" + uri, "-H=" + bmc.lan_addr, "-U=" + USER,
                                "-P=" + PASSWORD, *INTERFACES[interface], *extra, timeout=300)

    def ipmi(self, bmc, *words):
        proc = subprocess.run(["ipmitool", "-I", "lan", "-H", bmc.lan_addr, "-U", USER, "-E",
                               "raw"] + list(words),
                              env=dict(os.environ, IPMI_PASSWORD=PASSWORD),
                              capture_output=True, text=True, timeout=60)
        return bytes(int(word, 16) for word in proc.stdout.split()) if proc.returncode == 0 else None

    def bmc_version_text(self, bmc):
        data = self.ipmi(bmc, "0x08", "0x01", "0xAA", "0x02")
        return data[1:1 + data[0]].decode() if data else None

    def stored_item(self, bmc, aid):
        reservation = self.ipmi(bmc, "0x30", "0x01")[0]
        data = self.ipmi(bmc, "0x30", "0x02", str(reservation), "0x10", str(aid), "0", "0", "0",
                         "1")
        return data[4] if data and data[3] == 1 else None

    def assert_updated(self, bmc, result, version):
        self.assertEqual(result.status, 0, result.out + result.err)
        self.assertIn(status_line("Completed 100 %"), result.out)
        self.assertTrue(result.err.endswith("   Cold Reset : Done\n"
                                            "   Firmware Update Successfully\n"), result.err)
        with open(bmc.log_path, errors="replace") as log:
            self.assertEqual(log.read().count("simbmc: cold reset"), 1)
        self.assertEqual(self.bmc_version_text(bmc), version)

    def test_http_update_runs_the_fetched_version(self):
        uri = self.servers["http"].url("bmc-3.1.qrv")
        for interface in INTERFACES:
            with self.subTest(interface=interface):
                bmc = self.start_bmc()
                result = self.update(bmc, uri, interface, "-R=3", "-I=15", "-D=10", "-f")
                self.assert_updated(bmc, result, "3.1")
                # Retry count and delay as given, the interval in units of five seconds.
                self.assertEqual([self.stored_item(bmc, aid) for aid in (4, 5, 6)], [3, 3, 10])
                self.assertIn(status_line("Connect to Server"), result.out)
                shown = [int(p) for p in re.findall(
                    re.escape(status_line("Connecting to Server and Transmitting Image"))
                    + r" (\d+) %", result.out)]
                self.assertTrue(shown, "no transfer progress shown")
                self.assertEqual(shown, sorted(shown))
                self.assertTrue(all(0 <= p < 100 for p in shown), shown)

    def test_https_tftp_and_ftp_updates(self):
        for kind in ("https", "tftp", "ftp"):
            for interface in ("lan", "lanplus -C 3"):
                with self.subTest(server=kind, interface=interface):
                    bmc = self.start_bmc()
                    result = self.update(bmc, self.servers[kind].url("bmc-3.2.qrv"), interface,
                                         "-f")
                    self.assert_updated(bmc, result, "3.2")
                    # No credential of the URI in what the program prints.
                    self.assertNotIn(FTP_PASSWORD, result.out + result.err)

    def test_failures_end_with_their_status(self):
        down = "http://%s:%d/bmc-3.2.qrv" % (SERVER_ADDR, image_servers.free_port(SERVER_ADDR))
        cases = [
            # (what, URI, status text)
            ("missing on HTTP", self.servers["http"].url("nothing.qrv"), "Path Not Found"),
            ("missing on TFTP", self.servers["tftp"].url("nothing.qrv"), "Path Not Found"),
            ("missing on FTP", self.servers["ftp"].url("nothing.qrv"), "Path Not Found"),
            ("server down", down, "Cannot Establish Connection"),
            ("FTP login refused", self.servers["ftp"].url("bmc-3.2.qrv", password="wrong-pw"),
             "Cannot Establish Connection"),
            ("invalid header", self.servers["http"].url("bad-header.qrv"),
             "Incorrect Image Type"),
            ("larger than the bound", self.servers["http"].url("too-large.qrv"),
             "Memory Error"),
        ]
        for what, uri, text in cases:
            for interface in ("lan", "lanplus -C 3"):
                with self.subTest(what, interface=interface):
                    bmc = self.start_bmc()
                    result = self.update(bmc, uri, interface, "-f")
                    self.assertEqual(result.status, UPDATE_FAILED, result.out + result.err)
                    self.assertIn(status_line(text), result.out)
                    self.assertNotIn("Cold Reset", result.err)
                    self.assertEqual(self.bmc_version_text(bmc), "2.10")
                    self.assertNotIn("wrong-pw", result.out + result.err)


if __name__ == "__main__":
    unittest.main()
