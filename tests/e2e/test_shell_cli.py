"""The command line as a user meets it: help, version, every kind of refused
option, the ignored-option note and the log file, checked on the program's
standard output, standard error, log file and exit status."""

import os
import unittest

import harness

HEADER = ("\n   QRV Firmware Update Utility \n"
          "   Copyright (C) QRV. All rights reserved.\n")
VERSION_HEADER = ("\n   QRV Firmware Update Utility Version:  1.1.3 \n"
                  "   Copyright (C) QRV. All rights reserved.\n")

HELP = (
    "\n   Valid options are:"
    "\n"
    "   -x, -X             Force eXecute BMC FW update process.\n"
    "   -f, -force         Force reboot system or BMC without prompt user.\n"
    "   -e=value           Specify entity ID of image.\n"
    "   -o=value           Specify the Install Options. Optional.\n"
    "                      If the entity is BMC:\n"
    "                      0 - Do not preserve config (default).\n"
    "                      1 - Preserve config.\n"
    "                      If the entity is SYSTEM (BIOS):\n"
    "                      0 - RBU (default).\n"
    "                      1 - BMC direct update BIOS via SPI.\n"
    "   -i=filename        Use the image file specified by filename.\n"
    "   -uri=URI           Use remote image file specified by URI.\n"
    "   -H=value           Specify remote host IP.\n"
    "   -U=value           Specify remote host login name.\n"
    "   -P=value           Specify remote host login password.\n"
    "   -L=value           Specify lan(RMCP) or lanplus(RMCP+).  Default setting is lan.\n"
    "   -C=value           Specify cipher suite value(only for lanplus).\n"
    "   -R=value           Specify HTTP/TFTP/FTP connection retry count.\n"
    "   -D=value           Specify firmware update delay time in second.\n"
    "   -I=value           Specify HTTP/TFTP/FTP connection retry interval in second.\n"
    "                      (must be a multiple of 5. ex. 5, 10, 15...)\n"
    "   -debugmsg          Display debugging message.\n"
    "   -version           Display version of this utility.\n"
    "   -l, -log=filename  Log all messages to file specified by filename.\n"
    "   -h, -help          Show command line options with descriptions.\n"
    "\n   [Usage]\n"
    "     ./zerivod32 -e=0 -i=./firmimg.ast2050.qrv\n"
    "     ./zerivod32 -e=4 -uri=http://192.168.1.100/B12X-Lark.sdr.qrv"
    " -U=name -P=password -H=192.168.1.86\n"
    "     ./zerivod32 -e=0 -uri=tftp://192.168.1.100/firmimg.ast2050.qrv\n"
    "     ./zerivod32 -e=0 -uri=ftp://name:password@192.168.1.100/firmimg.ast2050.qrv\n"
    "     ./zerivod32 -e=0 -uri=http://192.168.1.100/firmimg.ast2050.qrv"
    "\n   Note: IP address with leading zero will be considered as octal."
    "\n   Example: 192.168.1.86 = 192.168.1.0126 = 192.168.1.0x56")

# The return-code line of 7 and 8: an empty text.
EMPTY_CODE_LINE = "   \n"


class HelpAndVersion(harness.LayoutTestCase):

    def test_help_prints_header_options_and_usage(self):
        for option in ("-h", "-help"):
            with self.subTest(option=option):
                result = self.run_program(option)
                self.assertEqual(result.status, 7)
                self.assertEqual(result.out, HEADER + HELP)
                self.assertEqual(result.err, EMPTY_CODE_LINE)

    def test_help_notes_the_options_it_ignored(self):
        result = self.run_program("-h", "-f")
        self.assertEqual(result.status, 7)
        self.assertEqual(result.out, HEADER + HELP + "\n"
                         "   Incorrect option combination.  [-f/-force] is ignored.\n")
        result = self.run_program("-h", "-i=a", "-uri=b", "-force")
        self.assertEqual(result.out, HEADER + HELP + "\n"
                         "   Incorrect option combination.  [-f/-force] [-i/-input] [-uri]"
                         " are ignored.\n")

    def test_version_alone_prints_the_version_header(self):
        result = self.run_program("-version")
        self.assertEqual(result.status, 7)
        self.assertEqual(result.out, VERSION_HEADER)
        self.assertEqual(result.err, EMPTY_CODE_LINE)

    def test_help_with_version_shows_the_version_header(self):
        result = self.run_program("-version", "-h")
        self.assertEqual(result.status, 7)
        self.assertEqual(result.out, VERSION_HEADER + HELP)


class RefusedOptions(harness.LayoutTestCase):

    CASES = [
        ([], "\n   NO OPTION\n"),
        (["-e=8"], "\n   PROPERTY OUT OF RANGE   [-e=8]\n"),
        (["-e=+1"], "\n   PROPERTY INVALID FORMAT   [-e=+1]\n"),
        (["-e=0x"], "\n   PROPERTY INVALID FORMAT   [-e=0x]\n"),
        (["-I=7"], "\n   PROPERTY OUT OF RANGE   [-I=7]\n"),
        (["-e"], "\n   PROPERTY REQUIRED   [-e]\n"),
        (["-e="], "\n   PROPERTY REQUIRED   [-e=]\n"),
        (["-f=1"], "\n   PROPERTY NOT ALLOWED   [-f=1]\n"),
        (["-h", "-help"], "\n   OPTION DUPLICATE\n"),
        (["-i=a", "-i=b"], "\n   OPTION DUPLICATE\n"),
        (["-i=my*file"], "\n   PROPERTY INVALID CHARACTER   [-i=my*file]\n"),
        (["-e=0", "-i=x", "-R=3"], "\n   OPTION NEEDS DEPENDENCY   [-R]\n"),
        (["-e=0", "-uri=u", "-H=h", "-U=u"], "\n   OPTION NEEDS DEPENDENCY   [-P]\n"),
        (["-e=0", "-i=x", "-C=3"], "\n   OPTION NEEDS DEPENDENCY   [-C]\n"),
        (["-e=0", "-i=x", "-uri=u"], "\n   OPTION DUPLICATE\n"),
        (["-i=x"], "\n   OPTION INSUFFICIENT\n"),
        (["-e=1", "-o=2", "-i=x"], "\n   PROPERTY INVALID   [-o]\n"),
        (["update"], "\n   OPTION INVALID   [update]\n"),
        (["-H=1234567890123456"], "\n   PROPERTY OUT OF RANGE   [-H=1234567890123456]\n"),
        (["-U=" + "u" * 40], "\n   PROPERTY OUT OF RANGE   [-U=" + "u" * 40 + "]\n"),
        (["-P=" + "p" * 40], "\n   PROPERTY OUT OF RANGE   [-P=****]\n"),
        (["-e=0", "-i=" + "f" * 300],
         "\n   PROPERTY OUT OF RANGE   [-i=" + "f" * 249 + "...]\n"),
    ]

    def test_each_refusal_has_its_report_and_status_8(self):
        for args, report in self.CASES:
            with self.subTest(args=[arg[:40] for arg in args]):
                result = self.run_program(*args)
                self.assertEqual(result.status, 8)
                self.assertEqual(result.out, "")
                self.assertEqual(result.err, report + EMPTY_CODE_LINE)
        self.assertEqual(os.listdir(self.layout.cwd), [])


class LogFile(harness.LayoutTestCase):

    def test_log_named_before_a_bad_option_holds_command_line_and_report(self):
        result = self.run_program("-l=run.log", "-e=9")
        self.assertEqual(result.status, 8)
        self.assertEqual(self.layout.read("run.log"),
                         harness.BIN + " -l=run.log -e=9 \n"
                         "\n   PROPERTY OUT OF RANGE   [-e=9]\n" + EMPTY_CODE_LINE)

    def test_password_is_masked_in_log_and_report(self):
        secret = "TopSecret9"
        result = self.run_program("-log=run.log", "-e=0", "-uri=http://127.0.0.1/f",
                                  "-H=127.0.0.1", "-U=admin", "-P=" + secret, "-D=256")
        self.assertEqual(result.status, 8)
        log = self.layout.read("run.log")
        self.assertEqual(log.splitlines()[0],
                         harness.BIN + " -log=run.log -e=0 -uri=http://127.0.0.1/f"
                         " -H=127.0.0.1 -U=admin -P=**** -D=256 ")
        self.assertNotIn(secret, log + result.out + result.err)

        long_secret = secret * 4
        result = self.run_program("-l=run.log", "-P=" + long_secret)
        self.assertEqual(result.err,
                         "\n   PROPERTY OUT OF RANGE   [-P=****]\n" + EMPTY_CODE_LINE)
        self.assertNotIn(secret, self.layout.read("run.log"))

    def test_log_that_cannot_be_created_is_reported_and_the_run_goes_on(self):
        result = self.run_program("-l=no/such/dir/run.log", "-version")
        self.assertEqual(result.status, 7)
        self.assertEqual(result.err, " Cannot create no/such/dir/run.log \n" + EMPTY_CODE_LINE)
        self.assertEqual(result.out, VERSION_HEADER)



class InstalledCommand(harness.LayoutTestCase):
    """The installed command, called from a directory whose name holds a character the option
    rules refuse in a typed name. No library: an accepted update ends at loading it."""

    library = None

    def setUp(self):
        super().setUp()
        self.command = harness.installed_command(self.layout)
        self.caller = os.path.join(self.layout.root, "fw+v2")
        os.mkdir(self.caller)
        with open(os.path.join(self.caller, "img.qrv"), "wb") as image:
            image.write(b"\0" * 512)
        self.program_dir_before = sorted(os.listdir(self.layout.cwd))

    def run_command(self, *args, env=None):
        return harness.run_program_at(self.command, list(args), self.caller, env=env)

    def caller_files(self):
        return sorted(os.listdir(self.caller))

    def test_typed_names_are_judged_and_relative_ones_read_where_the_caller_stands(self):
        cases = [
            # (arguments, status, standard error's end, log file made in the caller's directory)
            (["-e=1", "-i=img.qrv", "-l=run.log"], 12, "   Failed to Load Library\n", "run.log"),
            (["-l=typed.log", "-e=1", "-i=img+1.qrv"], 8,
             "\n   PROPERTY INVALID CHARACTER   [-i=img+1.qrv]\n" + EMPTY_CODE_LINE, "typed.log"),
            (["-e=1", "-i=img.qrv", "-l=run+1.log"], 8,
             "\n   PROPERTY INVALID CHARACTER   [-l=run+1.log]\n" + EMPTY_CODE_LINE, None),
        ]
        for args, status, err_end, log in cases:
            with self.subTest(args=args):
                before = self.caller_files()
                result = self.run_command(*args)
                self.assertEqual(result.status, status, result.out + result.err)
                self.assertTrue(result.err.endswith(err_end), result.err)
                self.assertEqual(self.caller_files(), sorted(before + ([log] if log else [])))
                if log:
                    with open(os.path.join(self.caller, log)) as handle:
                        self.assertEqual(handle.readline(), "%s/zerivod32 %s \n"
                                         % (self.layout.cwd, " ".join(args)))
        self.assertEqual(sorted(os.listdir(self.layout.cwd)), self.program_dir_before)

    def test_settings_come_from_the_program_directory_or_the_named_run_directory(self):
        self.layout.write("revive.cfg", "FwUpdateWaitingTime=77\n")
        run_dir = os.path.join(self.layout.root, "run")
        os.mkdir(run_dir)
        with open(os.path.join(run_dir, "revive.cfg"), "w") as settings:
            settings.write("FwUpdateWaitingTime=99\n")
        with open(os.path.join(self.caller, "revive.cfg"), "w") as settings:
            settings.write("FwUpdateWaitingTime=55\n")
        for env, shown in ((None, "77"), ({"ZERIVOD_WORKDIR": run_dir}, "99")):
            with self.subTest(env=env):
                result = self.run_command("-debugmsg", "-e=1", "-i=img.qrv", env=env)
                self.assertEqual(result.status, 12, result.out + result.err)
                self.assertIn("\n   Firmware Update Waiting Time      = %s \n" % shown, result.out)
        # A run directory that is not there ends the command before the program runs.
        result = self.run_command("-e=1", "-i=img.qrv",
                                  env={"ZERIVOD_WORKDIR": os.path.join(run_dir, "missing")})
        self.assertNotEqual(result.status, 0)
        self.assertEqual(result.out, "")


if __name__ == "__main__":
    unittest.main()
