"""The settings' three layers as the debug printout shows them: defaults,
revive.cfg in the working directory, then the command line. Runs that pass
option checking go on to open the KCS driver, which this machine cannot
(no /dev/ipmi0), so they end with status 12."""

import unittest

import harness

HEADER = ("\n   QRV Firmware Update Utility \n"
          "   Copyright (C) QRV. All rights reserved.\n")
WARNING = ("\n   WARNING: Do not press CTRL+ALT+DEL to reboot the system"
           "\n            while updating the BMC firmware! \n\n")


def printout(phase_one=30, phase_two=180, fw_update=1200, ipmi_retry=15, usb_retry=15,
             transfer=5, copy_back="N", retry_count=12, interval=5, delay=255):
    return (
        f"   Phase One Waiting Time            = {phase_one} \n"
        f"   Phase Two Waiting Time            = {phase_two} \n"
        f"   Firmware Update Waiting Time      = {fw_update} \n"
        f"   IPMI Command Retry Count          = {ipmi_retry} \n"
        f"   USB Device Searching Retry        = {usb_retry} \n"
        f"   Image Transfer Delay Time         = {transfer} \n"
        f"   Copy Back And Compare USB Image   = {copy_back} \n"
        f"   Remote Status Enable Waiting Time = 30 \n"
        f"   Connection Retry Count            = {retry_count} \n"
        f"   Connection Retry Interval         = {interval} \n"
        f"   Connection Delay Time             = {delay} \n"
        f"   Reset BMC Retry Count             = 4 \n")


LOAD_FAILED = "   Failed to Load Library\n"

CONFIG = ("# tuning for the lab\r\n"
          "R = 5\r\n"
          "I=20\r\n"
          "D 7\r\n"
          "\r\n"
          "PhaseOneWaitingTime=300\r\n"
          "FwUpdateWaitingTime=3000   # slow BMC\r\n"
          "CopyBackAndCompareUSBImage=yes\r\n"
          "IPMICommandRetry=abc\r\n"
          "r=99\r\n")


class SettingsLayers(harness.LayoutTestCase):

    def assert_debug_run(self, result, expected_printout):
        self.assertEqual(result.status, 12, result.err)
        self.assertTrue(result.out.startswith(HEADER + WARNING + expected_printout), result.out)
        self.assertTrue(result.err.endswith(LOAD_FAILED), result.err)

    def test_defaults_without_a_file(self):
        self.assert_debug_run(self.run_program("-e=0", "-i=img", "-debugmsg"), printout())

    def test_file_values_are_shown(self):
        self.layout.write("revive.cfg", CONFIG)
        self.assert_debug_run(
            self.run_program("-e=0", "-i=img", "-debugmsg"),
            printout(phase_one=44, fw_update=3000, copy_back="Y", retry_count=5, interval=20,
                     delay=7))

    def test_command_line_overrides_the_file(self):
        self.layout.write("revive.cfg", CONFIG)
        self.assert_debug_run(
            self.run_program("-e=0", "-uri=http://127.0.0.1/img", "-R=9", "-I=10", "-D=0",
                             "-debugmsg"),
            printout(phase_one=44, fw_update=3000, copy_back="Y", retry_count=9, interval=10,
                     delay=0))

    def test_refused_file_values_keep_the_defaults(self):
        self.layout.write("revive.cfg", "I=7\nD=256\nR=0x1G\nFwUpdateWaitingTime=00\n")
        self.assert_debug_run(self.run_program("-e=0", "-i=img", "-debugmsg"), printout())

    def test_printout_goes_only_to_the_log_without_debugmsg(self):
        result = self.run_program("-e=0", "-uri=http://127.0.0.1/img", "-I=10", "-l=run.log")
        self.assertEqual(result.status, 12, result.err)
        self.assertEqual(result.out, HEADER + WARNING)
        log = self.layout.read("run.log")
        self.assertIn(printout(interval=10), log)
        self.assertTrue(log.endswith(LOAD_FAILED), log)

    def test_version_with_an_image_runs_without_an_entity(self):
        result = self.run_program("-version", "-i=img")
        self.assertEqual(result.status, 12, result.err)
        self.assertTrue(result.out.startswith(
            "\n   QRV Firmware Update Utility Version:  1.1.3 \n"), result.out)

    def test_ignored_image_is_noted_after_the_run(self):
        result = self.run_program("-version", "-uri=http://127.0.0.1/img", "-i=img")
        self.assertEqual(result.status, 12, result.err)
        self.assertTrue(result.out.endswith(
            "\n   Incorrect option combination.  [-i/-input] is ignored.\n"), result.out)


class MissingLibrary(SettingsLayers):
    """The same layers when the driver library is not where the program looks."""

    library = None


if __name__ == "__main__":
    unittest.main()
