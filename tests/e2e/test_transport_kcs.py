"""The KCS transport from outside: the built program, run from a directory
three levels below the folder that holds UtilLib/GenRaw/, ends with "Failed to
Load Library" (12) when the driver library is missing or finds no IPMI device,
after a line that says which and what to do; and the driver library itself
shows nothing but its five C entry points."""

import os
import subprocess
import unittest

import harness

DEVICE_PATHS = ("/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0")
ENTRY_POINTS = {"RawOpen", "RawClose", "RawRequest", "RawIPMBRequest", "RawSMS_ATN"}
# An update request that passes the option checks, so the run reaches the transport.
UPDATE_ARGS = ("-e=0", "-i=firmimg.bin")


NO_DEVICE_HINT = ("   No IPMI device: none of /dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0 exists; "
                  "load the kernel's IPMI driver with \"modprobe ipmi_si ipmi_devintf\" (as root) "
                  "and try again\n")
MISSING_IMAGE = "   Image file firmimg.bin cannot be used either: No such file or directory\n"
LOAD_FAILED = "   Failed to Load Library\n"


class MissingLibrary(harness.LayoutTestCase):
    library = None

    def test_no_library_under_either_prefix_ends_with_12_naming_the_paths(self):
        result = self.run_program(*UPDATE_ARGS)
        self.assertEqual(result.status, 12, result.out + result.err)
        self.assertEqual(result.err, (
            "   Driver library not found: no ../../../UtilLib/GenRaw/libgenraw-linux32.so or "
            "../../../../../UtilLib/all/UtilLib/GenRaw/libgenraw-linux32.so from %s; start the "
            "program in its own folder (the installed zerivod32 command does)\n"
            % os.path.realpath(self.layout.cwd)) + MISSING_IMAGE + LOAD_FAILED)
        self.assertNotIn("IPMI device", result.err)


class LibraryWithoutDevice(harness.LayoutTestCase):
    def setUp(self):
        super().setUp()
        present = [path for path in DEVICE_PATHS if os.path.lexists(path)]
        if present:
            self.skipTest("an IPMI device exists here: %s" % present[0])

    def test_library_finding_no_device_names_the_nodes_and_the_modules_before_12(self):
        before = sorted(os.listdir(self.layout.cwd))
        result = self.run_program(*UPDATE_ARGS)
        self.assertEqual(result.status, 12, result.out + result.err)
        # The return-code line stays last and unchanged; the two before it say what was missing.
        self.assertEqual(result.err, NO_DEVICE_HINT + MISSING_IMAGE + LOAD_FAILED)
        self.assertNotIn("Driver library", result.err)
        self.assertEqual(sorted(os.listdir(self.layout.cwd)), before)

    def test_an_image_that_is_there_is_not_blamed(self):
        self.layout.write("firmimg.bin", b"\0" * 64)
        result = self.run_program(*UPDATE_ARGS)
        self.assertEqual(result.status, 12, result.out + result.err)
        self.assertEqual(result.err, NO_DEVICE_HINT + LOAD_FAILED)

    def test_lan_options_never_load_the_library(self):
        # With -H/-U/-P the run goes over the LAN: no "Failed to Load Library" even though
        # the library here cannot open a device. (No BMC answers ipmitool: the run fails later.)
        self.layout.write("revive.cfg", "IPMICommandRetry=0\n")  # one attempt, one pause
        result = self.run_program("-e=0", "-uri=http://127.0.0.1/x.bin", "-H=127.0.0.1",
                                  "-U=nobody", "-P=nothing")
        self.assertNotIn("Failed to Load Library", result.err)
        self.assertNotEqual(result.status, 12)


class DriverLibraryFile(unittest.TestCase):
    def setUp(self):
        if not harness.GENRAW:
            self.skipTest("no built driver library: " + harness.NO_PROGRAM)

    def test_exports_only_the_five_entry_points_and_needs_only_libc(self):
        symbols = subprocess.run(["nm", "-D", "--defined-only", harness.GENRAW],
                                 capture_output=True, text=True, check=True).stdout
        exported = {line.split()[-1] for line in symbols.splitlines()
                    if len(line.split()) == 3 and line.split()[1] in "TtWDdBbRrVv"}
        self.assertEqual(exported, ENTRY_POINTS)
        dynamic = subprocess.run(["readelf", "-d", harness.GENRAW],
                                 capture_output=True, text=True, check=True).stdout
        needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                  if "(NEEDED)" in line}
        # A sanitizer build adds its runtime; the library itself asks for libc alone.
        needed = {name for name in needed if not name.startswith(("libasan", "libubsan"))}
        self.assertEqual(needed, {"libc.so.6"})


if __name__ == "__main__":
    unittest.main()
