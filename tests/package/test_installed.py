"""The installed package as an administrator meets it: the package file, the
zerivod32 command on PATH called from a directory of the user's, the driver
library in a tree the program's library check accepts, the configuration in
/etc, the manual page, and a remote update of the simulated BMC through the
command.

Run by tools/check-package once the package is installed on this machine:

    ZERIVOD_DEB=build-package/zerivod32_VERSION_ARCH.deb \\
    ZERIVOD_BUILD_DIR=build-package python3 tests/package/test_installed.py [TEST ...]

ZERIVOD_BUILD_DIR is a build of this tree, for the simulated BMC's module;
ZERIVOD_COMMAND overrides the command found on PATH. Exits 0 when every test
passed, 1 on a failure, 77 when a test was skipped."""

import gzip
import os
import platform
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
os.environ.setdefault("ZERIVOD_SOURCE_DIR", os.path.normpath(os.path.join(HERE, "..", "..")))
COMMAND = os.environ.get("ZERIVOD_COMMAND") or shutil.which("zerivod32") or ""
# The end-to-end harness runs ZERIVOD_BIN; here that is the installed command, and its
# scratch layouts get no library of their own (set but empty: none taken from the build).
os.environ["ZERIVOD_BIN"] = COMMAND
os.environ["ZERIVOD_GENRAW"] = ""
import harness  # noqa: E402
import run_suite  # noqa: E402
import test_update_lan  # noqa: E402

DEB = os.environ.get("ZERIVOD_DEB", "")
# The layout the package promises (packaging/CMakeLists.txt, zerivod32(1)).
HOME = "/usr/lib/zerivod32"
PROGRAM_DIR = HOME + "/tool/linux/" + platform.machine()
PROGRAM = PROGRAM_DIR + "/zerivod32"
LIBRARY = HOME + "/UtilLib/GenRaw/libgenraw-linux32.so"
CONFIG = "/etc/zerivod32/revive.cfg"
MANPAGE = "/usr/share/man/man1/zerivod32.1.gz"
WRAPPER = "/usr/bin/zerivod32"
DOC_DIR = "/usr/share/doc/zerivod32"
DEVICE_PATHS = ("/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0")
LOAD_FAILED = "   Failed to Load Library\n"
# An update over KCS that passes the option checks, so the run reaches the library.
KCS_UPDATE = ("-e=0", "-i=firmimg.bin")
# The settings printout of -debugmsg, one "label = value" line each.
SETTING_LINE = re.compile(r"^   ([A-Za-z ]+?) +=  ?(\S*) $", re.M)


def package_version():
    return subprocess.run(["dpkg-deb", "-f", DEB, "Version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def run(args, cwd, env=None, program=None):
    """The command (or another program) run in cwd with the environment plus env."""
    proc = subprocess.run([program or COMMAND, *args], cwd=cwd, capture_output=True,
                          env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                          timeout=120)
    return harness.Result(proc.returncode, proc.stdout.decode(errors="replace"),
                          proc.stderr.decode(errors="replace"))


def write_file(path, text):
    with open(path, "w") as handle:
        handle.write(text)


def settings(output):
    return dict(SETTING_LINE.findall(output))


def skip_on_a_server(test):
    """A run that would load the library and talk to a real BMC where one answers."""
    present = [path for path in DEVICE_PATHS if os.path.exists(path)]
    if present:
        test.skipTest("an IPMI device exists here (%s): no update runs against it" % present[0])


class InstalledTestCase(unittest.TestCase):
    """A directory of the user's, elsewhere, with a blank in its name; and the program's
    directory, which no run may leave anything in."""

    def setUp(self):
        if not COMMAND:
            self.fail("no zerivod32 command on PATH: is the package installed?")
        self.user_dir = os.path.realpath(tempfile.mkdtemp(prefix="zv package "))
        self.addCleanup(shutil.rmtree, self.user_dir, ignore_errors=True)
        before = sorted(os.listdir(PROGRAM_DIR))
        self.addCleanup(lambda: self.assertEqual(sorted(os.listdir(PROGRAM_DIR)), before,
                                                 "a run left files in " + PROGRAM_DIR))

    def user_path(self, name):
        return os.path.join(self.user_dir, name)


class PackageFile(unittest.TestCase):
    def setUp(self):
        if not DEB:
            self.skipTest("ZERIVOD_DEB is not set")

    def test_every_entry_is_roots_and_the_layout_is_the_promised_one(self):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", DEB], capture_output=True,
                              check=True).stdout
        with tempfile.TemporaryFile() as raw:
            raw.write(data)
            raw.seek(0)
            with tarfile.open(fileobj=raw) as archive:
                members = {"/" + os.path.normpath(member.name): member
                           for member in archive.getmembers()}
        for name, member in members.items():
            self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                             (0, 0, "root", "root"), name)
            if not member.issym():
                self.assertEqual(member.mode & 0o022, 0, "%s is %o" % (name, member.mode))
        expected = {PROGRAM: 0o755, LIBRARY: 0o644, WRAPPER: 0o755, MANPAGE: 0o644, CONFIG: 0o644,
                    DOC_DIR + "/copyright": 0o644, DOC_DIR + "/changelog.gz": 0o644}
        for name, mode in expected.items():
            self.assertIn(name, members)
            self.assertTrue(members[name].isfile(), name)
            self.assertEqual(members[name].mode, mode, name)
        for name in {os.path.dirname(name) for name in expected}:
            self.assertEqual(members[name].mode, 0o755, name)
        link = members[PROGRAM_DIR + "/revive.cfg"]
        self.assertTrue(link.issym())
        self.assertEqual(link.linkname, CONFIG)
        # Nothing in /opt, which the administrator owns: purging would try to take it away.
        self.assertEqual([name for name in members if name.startswith("/opt")], [])

    def test_control_names_dependencies_modules_and_the_configuration(self):
        fields = {}
        for field in ("Package", "Depends", "Recommends", "Description"):
            fields[field] = subprocess.run(["dpkg-deb", "-f", DEB, field], capture_output=True,
                                           text=True, check=True).stdout
        self.assertEqual(fields["Package"].strip(), "zerivod32")
        depends = {item.split()[0] for item in fields["Depends"].split(",")}
        self.assertLessEqual({"fdisk", "mount"}, depends)
        self.assertIn("ipmitool", fields["Recommends"])
        self.assertIn("ipmi_si", fields["Description"])
        self.assertIn("ipmi_devintf", fields["Description"])
        conffiles = subprocess.run(["dpkg-deb", "-I", DEB, "conffiles"], capture_output=True,
                                   text=True, check=True).stdout.split()
        self.assertEqual(conffiles, [CONFIG])


class Documentation(unittest.TestCase):
    def test_copyright_is_machine_readable_and_the_changelog_starts_at_this_version(self):
        with open(DOC_DIR + "/copyright") as handle:
            copyright_text = handle.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"(?m)^Files: \*$")
        with gzip.open(DOC_DIR + "/changelog.gz", "rt") as handle:
            head = handle.readline()
        entry = re.match(r"^zerivod32 \((\S+)\) ", head)
        self.assertTrue(entry, head)
        self.assertRegex(run(["-version"], "/").out, r"Version: +%s " % re.escape(entry.group(1)))


class InstalledTree(unittest.TestCase):
    def test_program_and_library_trees_are_roots_and_closed_up_to_the_root(self):
        # What the program's library check asks for when it runs as root.
        for start in (LIBRARY, PROGRAM):
            path = start
            while True:
                status = os.lstat(path)
                self.assertEqual(status.st_uid, 0, path)
                self.assertEqual(stat.S_IMODE(status.st_mode) & 0o022, 0, path)
                self.assertFalse(stat.S_ISLNK(status.st_mode), path)
                if path == "/":
                    break
                path = os.path.dirname(path)

    def test_the_relative_search_from_the_programs_directory_finds_the_library(self):
        found = os.path.join(PROGRAM_DIR, "../../../UtilLib/GenRaw/libgenraw-linux32.so")
        self.assertTrue(os.path.samefile(found, LIBRARY))


class CommandLine(InstalledTestCase):
    def test_version_and_help_are_the_programs_own(self):
        version = run(["-version"], self.user_dir)
        self.assertEqual(version.status, 7, version.out + version.err)
        if DEB:
            self.assertIn("Version:  %s " % package_version(), version.out)
        helped = run(["-h"], self.user_dir)
        self.assertEqual(helped.status, 7, helped.out + helped.err)
        self.assertIn("Valid options are:", helped.out)
        for option in ("-e=value", "-i=filename", "-uri=URI", "-l, -log=filename"):
            self.assertIn("\n   %s " % option, helped.out)
        # The command adds nothing and takes nothing away.
        self.assertEqual(helped, run(["-h"], PROGRAM_DIR, program=PROGRAM))

    def test_relative_file_names_are_taken_from_the_callers_directory(self):
        os.mkdir(self.user_path("logs"))
        cases = [
            # (arguments, log file, what the log's command line must show: the names as
            # typed); -e=9 is out of range, so every run ends at the option check, after its
            # log was opened where the caller stands.
            (["-i=image.bin", "-l=run.log", "-e=9"], "run.log", ["-i=image.bin -l=run.log "]),
            (["-log=logs/run.log", "-i=/srv/images/image.bin", "-e=9"], "logs/run.log",
             ["-log=logs/run.log -i=/srv/images/image.bin "]),
            # No value: nothing to make absolute, the program reports it.
            (["-l=empty.log", "-i="], "empty.log", ["-i= "]),
            # Blanks and pattern characters reach the program as typed (what follows the "?" is
            # a query, which the log masks).
            (["-l=quoted.log", "-uri=http://host/a  b*?.bin", "-e=9"], "quoted.log",
             ["-uri=http://host/a  b*?**** "]),
        ]
        for args, log, shown in cases:
            with self.subTest(args=args):
                result = run(args, self.user_dir)
                self.assertEqual(result.status, 8, result.out + result.err)
                with open(self.user_path(log)) as handle:
                    command_line = handle.readline()
                self.assertTrue(command_line.startswith(PROGRAM + " "), command_line)
                for text in shown:
                    self.assertIn(text, command_line)

    def test_the_library_loads_and_finds_no_device(self):
        skip_on_a_server(self)
        trace = self.user_path("trace")
        proc = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace,
                               COMMAND, *KCS_UPDATE], cwd=self.user_dir, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(proc.returncode, 12, proc.stdout + proc.stderr)
        self.assertTrue(proc.stderr.endswith(LOAD_FAILED), proc.stderr)
        self.assertIn("   No IPMI device: none of " + ", ".join(DEVICE_PATHS) + " exists; ",
                      proc.stderr)
        self.assertNotIn("refused", proc.stderr)
        with open(trace) as handle:
            opens = re.findall(r'open(?:at)?\((?:[^,]+, )?"([^"]*)", [^)]*\) = (-?\d+)',
                               handle.read())
        # The library was opened, and what only its RawOpen does happened: the kernel's
        # device was looked for. So this 12 is "no device", not "no library".
        self.assertTrue([path for path, fd in opens
                         if os.path.basename(path) == "libgenraw-linux32.so" and int(fd) >= 0],
                        opens)
        self.assertIn(DEVICE_PATHS[0], [path for path, _ in opens])


class Configuration(InstalledTestCase):
    def test_the_file_in_etc_tunes_the_command_and_the_callers_does_not(self):
        skip_on_a_server(self)
        with open(CONFIG) as handle:
            shipped = handle.read()
        self.addCleanup(write_file, CONFIG, shipped)
        with open(CONFIG, "a") as handle:
            handle.write("IPMICommandRetry=3\n")
        with open(self.user_path("revive.cfg"), "w") as handle:
            handle.write("IPMICommandRetry=7\nFwUpdateWaitingTime=99\n")
        result = run(["-debugmsg", *KCS_UPDATE], self.user_dir)
        self.assertEqual(result.status, 12, result.out + result.err)
        shown = settings(result.out)
        self.assertEqual(shown.get("IPMI Command Retry Count"), "3", result.out)
        self.assertEqual(shown.get("Firmware Update Waiting Time"), "1200", result.out)

    def test_the_example_file_holds_the_defaults(self):
        # The program itself, where no library lies: the run ends before any device.
        with open(CONFIG) as handle:
            keys = re.findall(r"^#(\w+=\S*)$", handle.read(), re.M)
        self.assertGreaterEqual(len(keys), 11, keys)
        defaults = run(["-debugmsg", *KCS_UPDATE], self.user_dir, program=PROGRAM)
        with open(self.user_path("revive.cfg"), "w") as handle:
            handle.write("\n".join(keys) + "\n")
        example = run(["-debugmsg", *KCS_UPDATE], self.user_dir, program=PROGRAM)
        self.assertEqual(example.status, 12, example.out + example.err)
        self.assertGreaterEqual(len(settings(defaults.out)), 10, defaults.out)
        self.assertEqual(settings(example.out), settings(defaults.out))


class ManualPage(InstalledTestCase):
    def test_man_renders_it_without_warnings_with_every_option_and_status(self):
        page = subprocess.run(["man", "--warnings", "zerivod32"], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C", MANWIDTH="200"), timeout=60)
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertEqual(page.stderr, "")
        text = " ".join(page.stdout.split())
        for heading in ("SYNOPSIS", "OPTIONS", "ENTITIES", "CONFIGURATION", "EXIT STATUS",
                        "ENVIRONMENT", "FILES", "SAFETY"):
            self.assertIn("\n" + heading + "\n", page.stdout)
        helped = run(["-h"], self.user_dir).out
        descriptions = re.findall(r"^   -\S.*?  +(\S.*)$", helped, re.M)
        self.assertIn("Specify entity ID of image.", descriptions)
        for description in descriptions:
            self.assertIn(" ".join(description.split()), text)
        self.assertIn(" 12 Failed to Load Library ", text)
        self.assertIn(PROGRAM_DIR, text)
        self.assertIn("IPMI_PASSWORD", text)
        # Dated (the release's date, from the changelog), and pointing at the companions.
        self.assertRegex(page.stdout.rstrip().splitlines()[-1], r"\b20\d\d-\d\d-\d\d\b")
        for companion in ("contrib/ansible/", "zerivod_fleet", "simbmc/", "ipmi_sim"):
            self.assertIn(companion, text)
        for words in ("force flag", "keeps the settings the BMC has now", "SPI bus"):
            self.assertIn(words, text)


class InstalledLanUpdate(test_update_lan.LanUpdate):
    """Every remote-update case of the end-to-end suite, through the installed command,
    from a scratch directory that holds the relative log; and the password from the
    environment, as the manual page recommends."""

    def test_password_from_the_environment_through_the_command(self):
        bmc = self.start_bmc(test_update_lan.HEALTHY)
        result = self.run_program("-e=0", "-uri=" + self.image.url(),
                                  "-H=" + bmc.lan_addr, "-U=" + test_update_lan.USER, "-f",
                                  "-l=update.log",
                                  env={"IPMI_PASSWORD": test_update_lan.PASSWORD})
        self.assertEqual(result.status, 0, result.out + result.err)
        self.assertTrue(result.err.endswith("   Firmware Update Successfully\n"), result.err)
        log = self.layout.read("update.log")
        self.assertNotIn(test_update_lan.PASSWORD, log + result.out + result.err)
        for _ in range(30):
            version = self.bmc_version_text(bmc)
            if version == "3.1":
                break
        self.assertEqual(version, "3.1")


if __name__ == "__main__":
    # Test names (CommandLine, ManualPage.test_...) pick some; none runs them all.
    sys.exit(run_suite.main(["__main__." + name for name in sys.argv[1:]] or ["__main__"]))
