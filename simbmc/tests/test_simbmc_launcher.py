"""The launcher's life cycle: refusing a bad scenario, stopping on SIGTERM."""

import os
import signal
import subprocess
import sys
import time
import unittest

from simbmc_testlib import free_udp_port, write_scenario

import simbmc

LAUNCHER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "simbmc.py")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().split()[2] != "Z"


class Launcher(unittest.TestCase):
    def test_bad_scenario_is_reported_and_nothing_is_left(self):
        scenario = write_scenario("firmware-revision 1 0x41\nstatus remote 0x01*0\n")
        self.addCleanup(os.remove, scenario)
        bmc = simbmc.SimBmc(lan_addr="127.0.0.64", lan_port=free_udp_port("127.0.0.64"),
                            password="pw", scenario=scenario)
        with self.assertRaisesRegex(simbmc.SimBmcError, "line 2: bad status step"):
            bmc.start()
        self.assertIsNone(bmc.proc)
        self.assertFalse(os.path.exists(bmc.workdir))

    def test_cli_prints_ports_and_stops_everything_on_sigterm(self):
        port = free_udp_port("127.0.0.64")
        env = dict(os.environ, IPMI_PASSWORD="cli-secret-pw")
        cli = subprocess.Popen([sys.executable, LAUNCHER, "run", "--lan", "127.0.0.64",
                                "--lan-port", str(port), "--kcs-port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.addCleanup(lambda: cli.poll() is None and cli.kill())
        lines = []
        while not lines or lines[-1] != "ready":
            line = cli.stdout.readline()
            if not line:
                self.fail("launcher ended early: %s" % cli.stderr.read())
            lines.append(line.strip())
        self.assertEqual(lines[0], "lan 127.0.0.64 %d user admin" % port)
        self.assertRegex(lines[1], r"^kcs 127\.0\.0\.1 [1-9][0-9]*$")
        workdir = lines[2].split(" ", 1)[1]
        with open(os.path.join(workdir, "ready")) as ready:
            sim_pid = int(ready.read())
        self.assertTrue(alive(sim_pid))
        cli.send_signal(signal.SIGTERM)
        out, err = cli.communicate(timeout=20)
        self.assertEqual(cli.returncode, 128 + signal.SIGTERM)
        deadline = time.monotonic() + 5
        while alive(sim_pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(alive(sim_pid))
        self.assertFalse(os.path.exists(workdir))
        self.assertNotIn("cli-secret-pw", "\n".join(lines) + out + err)


if __name__ == "__main__":
    unittest.main()
