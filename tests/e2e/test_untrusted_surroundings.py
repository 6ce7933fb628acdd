"""The built program run as root amid things a local user could have planted:
fake system programs first in PATH and in the working directory, and a driver
library in a folder three levels up that anybody may write. None of it runs;
the real programs still carry a whole update."""

import grp
import os
import shutil
import subprocess
import unittest

import harness
import image_servers

CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(150, 170)]
USER = "operator"
PASSWORD = "zv-path-e2e-pw"
HEALTHY = harness.LAN_HEALTHY
SERVER_ADDR = "127.0.0.135"
IMAGE = "bmc-3.1.qrv"
# Every program the update may start, by the name it is started by.
PROGRAMS = ("ipmitool", "mount", "umount", "df", "fdisk", "mkdir", "rm", "rmdir")
LIBRARY_MARKER = "zv-library-code-ran"  # made by the marker library's constructor
MARKER_LIBRARY = os.path.join(harness.BUILD_DIR, "tests", "testlibs", "libs",
                              "libzv_raw_marker.so")


class PlantedPrograms(image_servers.PublishedImageSuite, harness.LayoutTestCase):
    # The image the BMC fetches, on a web server of the suite's own.
    SERVER_ADDR = SERVER_ADDR
    IMAGE = IMAGE

    def setUp(self):
        super().setUp()
        self.markers = os.path.join(self.layout.root, "markers")
        self.fakes = os.path.join(self.layout.root, "fakebin")
        os.makedirs(self.markers)
        os.makedirs(self.fakes)
        for folder, tag in ((self.fakes, "path"), (self.layout.cwd, "cwd")):
            for name in PROGRAMS:
                fake = os.path.join(folder, name)
                with open(fake, "w") as out:
                    out.write("#!/bin/sh\n: > '%s/%s-%s'\n" % (self.markers, tag, name))
                os.chmod(fake, 0o755)

    def test_fakes_first_in_path_and_in_the_working_directory_never_run(self):
        bmc = harness.start_simbmc(HEALTHY, CANDIDATE_ADDRS, USER, PASSWORD)
        self.addCleanup(bmc.stop)
        hostile_path = self.fakes + ":.:" + os.environ.get("PATH", "")
        result = self.run_program("-e=0", "-uri=" + self.image.url(),
                                  "-H=" + bmc.lan_addr, "-U=" + USER, "-P=" + PASSWORD, "-f",
                                  env={"PATH": hostile_path})
        self.assertEqual(result.status, 0, result.out + result.err)
        self.assertIn("\r   Firmware Update Status: Completed 100 %", result.out)
        self.assertEqual(os.listdir(self.markers), [])
        # The fakes do work when something runs them: the empty folder above means something.
        subprocess.run(["ipmitool"], cwd=self.layout.cwd, env={"PATH": hostile_path},
                       check=True)
        self.assertEqual(os.listdir(self.markers), ["path-ipmitool"])


class StaffWritableLocalBin(image_servers.PublishedImageSuite, harness.LayoutTestCase):
    """/usr/local/bin as Debian has it once the administrator enabled the staff group
    (root:staff 2775): a staff member's program there would otherwise be found first."""
    SERVER_ADDR = SERVER_ADDR
    IMAGE = IMAGE

    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("a private mount namespace needs root and unshare")
        super().setUp()
        self.markers = os.path.join(self.layout.root, "markers")
        self.local_bin = os.path.join(self.layout.root, "local-bin")
        os.makedirs(self.markers)
        os.makedirs(self.local_bin)
        os.chown(self.local_bin, 0, _group_id("staff", 50))
        os.chmod(self.local_bin, 0o2775)
        for name in PROGRAMS:
            fake = os.path.join(self.local_bin, name)
            with open(fake, "w") as out:
                out.write("#!/bin/sh\n: > '%s/%s'\n" % (self.markers, name))
            os.chmod(fake, 0o755)

    def test_a_program_in_a_group_writable_folder_never_runs_and_the_real_one_carries_the_update(self):
        bmc = harness.start_simbmc(HEALTHY, CANDIDATE_ADDRS, USER, PASSWORD)
        self.addCleanup(bmc.stop)
        # The folder is bound over /usr/local/bin in a mount namespace of the run's own, which
        # ends with it: the machine's /usr/local/bin is never touched.
        proc = subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             'mount --bind "$0" /usr/local/bin && exec "$@"', self.local_bin, harness.BIN,
             "-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr, "-U=" + USER, "-f",
             "-l=update.log"],
            cwd=self.layout.cwd, capture_output=True, timeout=300,
            env=dict(os.environ, IPMI_PASSWORD=PASSWORD))
        out = proc.stdout.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode(errors="replace"))
        self.assertIn("\r   Firmware Update Status: Completed 100 %", out)
        self.assertEqual(os.listdir(self.markers), [])
        self.assertIn("\n   /usr/local/bin/ipmitool not run: /usr/local/bin is writable by group or "
                      "others\n", self.layout.read("update.log"))
        # Where nobody else may write, the same fake is what runs: the empty folder means something.
        os.chmod(self.local_bin, 0o755)
        subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                        'mount --bind "$0" /usr/local/bin && exec "$@"', self.local_bin,
                        harness.BIN, "-e=0", "-uri=" + self.image.url(), "-H=" + bmc.lan_addr,
                        "-U=" + USER, "-f"],
                       cwd=self.layout.cwd, capture_output=True, timeout=300,
                       env=dict(os.environ, IPMI_PASSWORD=PASSWORD))
        self.assertIn("ipmitool", os.listdir(self.markers))


def _group_id(name, default):
    try:
        return grp.getgrnam(name).gr_gid
    except KeyError:
        return default


class PlantedLibrary(harness.LayoutTestCase):
    library = MARKER_LIBRARY

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the library's owner and folders are checked when run as root")
        if not os.path.exists(MARKER_LIBRARY):
            self.skipTest("missing: libzv_raw_marker.so (run through ctest)")
        super().setUp()

    def test_a_library_in_a_world_writable_folder_is_refused_before_its_code_runs(self):
        os.chmod(self.layout.root, 0o777)
        # An image that is there: the refusal is all that stands in the way.
        self.layout.write("firmimg.bin", b"\0" * 64)
        result = self.run_program("-e=0", "-i=firmimg.bin")
        self.assertEqual(result.status, 12, result.out + result.err)
        self.assertEqual(
            result.err,
            "   Driver library ../../../UtilLib/GenRaw/libgenraw-linux32.so refused: "
            "%s is writable by group or others\n   Failed to Load Library\n"
            % os.path.realpath(self.layout.root))
        self.assertFalse(os.path.exists(self.layout.path(LIBRARY_MARKER)))
        # Writable by its owner only, the same tree is trusted and the library loads.
        os.chmod(self.layout.root, 0o755)
        result = self.run_program("-e=0", "-i=firmimg.bin")
        self.assertNotIn("refused", result.err)
        self.assertTrue(os.path.exists(self.layout.path(LIBRARY_MARKER)))


if __name__ == "__main__":
    unittest.main()
