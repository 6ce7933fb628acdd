"""Shared helpers of the simulator's end-to-end tests: the launcher and ipmitool."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import simbmc  # noqa: E402  (path set above)

# Test-only credentials; the password reaches ipmitool through IPMI_PASSWORD.
USER = "tester"
PASSWORD = "sim-test-pw"


def write_scenario(text):
    """A scenario file in a fresh temporary directory; returns its path."""
    fd, path = tempfile.mkstemp(prefix="simbmc-scenario-", suffix=".txt")
    with os.fdopen(fd, "w") as out:
        out.write(text)
    return path


def start_lan_bmc(scenario_text, addr, **kwargs):
    """A simulator on addr at a free UDP port; the caller stops it."""
    scenario = write_scenario(scenario_text)
    try:
        bmc = simbmc.SimBmc(lan_addr=addr, lan_port=free_udp_port(addr), user=USER,
                            password=PASSWORD, scenario=scenario, **kwargs)
        bmc.start()
    finally:
        os.remove(scenario)  # read by the module at start-up
    return bmc


def free_udp_port(addr):
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((addr, 0))
        return sock.getsockname()[1]


class IpmiResult:
    """Exit status, response bytes and error text of one ipmitool call."""

    def __init__(self, proc):
        self.rc = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    @property
    def data(self):
        """Response bytes of a successful raw command."""
        return [int(word, 16) for word in self.stdout.split()] if self.rc == 0 else None

    def completion_code(self):
        """The non-zero completion code ipmitool reported, or None."""
        match = re.search(r"rsp=0x([0-9a-fA-F]+)\)", self.stderr)
        return int(match.group(1), 16) if match else None


def ipmitool(bmc, *args, interface="lan", cipher=3, timeout_s=None, retries=None):
    """Runs ipmitool against the simulator's LAN port; cipher (lanplus only):
    the suite to ask for, None to let ipmitool pick one from the BMC's list."""
    argv = ["ipmitool", "-I", interface]
    if interface == "lanplus" and cipher is not None:
        argv += ["-C", str(cipher)]
    argv += ["-H", bmc.lan_addr, "-p", str(bmc.lan_port), "-U", USER, "-E"]
    if timeout_s is not None:
        argv += ["-N", str(timeout_s)]
    if retries is not None:
        argv += ["-R", str(retries)]
    env = dict(os.environ, IPMI_PASSWORD=PASSWORD)
    proc = subprocess.run(argv + [str(a) for a in args], env=env, capture_output=True,
                          text=True, timeout=120)
    return IpmiResult(proc)


def raw(bmc, netfn, cmd, *data, **kwargs):
    """ipmitool raw with the bytes given as numbers."""
    return ipmitool(bmc, "raw", *["0x%02x" % b for b in (netfn, cmd) + data], **kwargs)
