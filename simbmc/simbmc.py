#!/usr/bin/env python3
"""Starts and stops the simulated BMC: ipmi_sim with the simbmc module loaded.

As a module:

    with SimBmc(lan_addr="127.0.0.2", scenario="faults.txt") as bmc:
        ...  # talk to bmc.lan_addr:bmc.lan_port, or QEMU to bmc.kcs_port

From the shell (runs until interrupted, prints the chosen ports when ready):

    python3 simbmc/simbmc.py run --lan 127.0.0.2 --kcs-port 0 --scenario s.txt

The LAN password is taken from the environment (IPMI_PASSWORD unless
--password-env names another variable), never from the command line, and is
never printed; it only lands in the ipmi_sim configuration file, which is
readable by its owner alone and removed with the work directory.
"""

import argparse
import atexit
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Name of the simulated BMC in ipmi_sim's configuration (also its state subdir).
SIM_NAME = "simbmc"
# IPMB address of the BMC, the one the host's system interface talks to.
BMC_IPMB = "0x20"
# Standard RMCP port.
DEFAULT_LAN_PORT = 623
# IPMI 2.0 limits user names to 16 and passwords to 20 bytes.
MAX_USER_LEN = 16
MAX_PASSWORD_LEN = 20
# Used when the environment gives no password; documented in README.md.
DEFAULT_PASSWORD = "simbmc-pass"
# Seconds ipmi_sim may take to come up, and to leave after SIGTERM.
READY_TIMEOUT = 15.0
STOP_TIMEOUT = 5.0

_HERE = os.path.dirname(os.path.abspath(__file__))


class SimBmcError(Exception):
    """The simulator could not be started."""


def find_module():
    """Path of the built simbmc.so: $SIMBMC_MODULE or a usual build directory."""
    env = os.environ.get("SIMBMC_MODULE")
    if env:
        return env
    repo = os.path.dirname(_HERE)
    for candidate in (os.path.join(repo, "build-simbmc", "simbmc.so"),
                      os.path.join(repo, "build", "simbmc", "simbmc.so")):
        if os.path.exists(candidate):
            return candidate
    raise SimBmcError("simbmc.so not found: build it or set SIMBMC_MODULE")


def free_tcp_port(addr="127.0.0.1"):
    """A TCP port on addr that nobody listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind((addr, 0))
        return sock.getsockname()[1]


def _check_config_word(what, value, max_len):
    # ipmi_sim reads these inside double quotes and module options split at
    # blanks, so neither may carry quotes or blanks.
    if len(value.encode()) > max_len or any(c in value for c in ' \t\n"\\'):
        raise SimBmcError("%s may not contain blanks, quotes or backslashes, "
                          "and has at most %d bytes" % (what, max_len))


class SimBmc:
    """One ipmi_sim process serving the simulated BMC."""

    def __init__(self, lan_addr=None, lan_port=DEFAULT_LAN_PORT, user="admin",
                 password=None, kcs_port=None, kcs_addr="127.0.0.1",
                 scenario=None, qmp_socket=None, usb_bus=None, module=None,
                 workdir=None, keep_workdir=False):
        """lan_addr: loopback address for RMCP/RMCP+ (None: no LAN).
        kcs_port: TCP port for QEMU's ipmi-bmc-extern (0: pick one, None: no
        serial interface). password: LAN password (None: from $IPMI_PASSWORD).
        scenario: scenario file. qmp_socket: QEMU QMP socket for the virtual
        USB disk. workdir: where files go (None: a fresh temporary directory)."""
        if lan_addr is None and kcs_port is None:
            raise SimBmcError("neither a LAN address nor a KCS port was asked for")
        if lan_addr is not None and not lan_addr.startswith("127."):
            raise SimBmcError("the simulator only listens on loopback addresses")
        self.lan_addr = lan_addr
        self.lan_port = lan_port
        self.user = user
        self._password = password if password is not None else os.environ.get(
            "IPMI_PASSWORD", DEFAULT_PASSWORD)
        self.kcs_addr = kcs_addr
        self.kcs_port = kcs_port
        self.scenario = os.path.abspath(scenario) if scenario else None
        self.qmp_socket = os.path.abspath(qmp_socket) if qmp_socket else None
        self.usb_bus = usb_bus
        self.module = module
        self.workdir = workdir
        self.keep_workdir = keep_workdir
        self._own_workdir = False
        self.proc = None
        self.log_path = None

    # -- files -------------------------------------------------------------

    def _write_config(self, conf_path, ready_path):
        _check_config_word("user name", self.user, MAX_USER_LEN)
        _check_config_word("password", self._password, MAX_PASSWORD_LEN)
        options = ["ready=" + ready_path, "workdir=" + self.workdir]
        if self.scenario:
            options.append("scenario=" + self.scenario)
        if self.qmp_socket:
            options.append("qmp=" + self.qmp_socket)
        if self.usb_bus:
            options.append("usbbus=" + self.usb_bus)
        for option in options + [self.module]:
            _check_config_word("path", option, 4096)
        auths = "none md2 md5 straight"
        lines = ['name "%s"' % SIM_NAME, "set_working_mc " + BMC_IPMB]
        if self.lan_addr is not None:
            lines += ["  startlan 1",
                      # ipmi_sim takes one address per LAN block.
                      "    addr %s %d" % (self.lan_addr, self.lan_port),
                      "    priv_limit admin",
                      "    allowed_auths_callback " + auths,
                      "    allowed_auths_user " + auths,
                      "    allowed_auths_operator " + auths,
                      "    allowed_auths_admin " + auths,
                      "    guid a123456789abcdefa123456789abcdef",
                      "  endlan"]
        if self.kcs_port is not None:
            lines.append("  serial kcs %s %d codec VM ipmb %s"
                         % (self.kcs_addr, self.kcs_port, BMC_IPMB))
        lines.append('  user 2 true "%s" "%s" admin 10 %s'
                     % (self.user, self._password, auths))
        lines.append('loadlib "%s" "%s"' % (self.module, " ".join(options)))
        fd = os.open(conf_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as conf:
            conf.write("\n".join(lines) + "\n")

    @staticmethod
    def _write_emu(emu_path):
        with open(emu_path, "w") as emu:
            emu.write("mc_setbmc %s\n"
                      # address, device id, no device SDRs, device revision,
                      # firmware major and minor, device support, maker, product
                      "mc_add %s 0 no-device-sdrs 0x01 2 0x10 0xbf 0x000000 0x0001\n"
                      "mc_enable %s\n" % (BMC_IPMB, BMC_IPMB, BMC_IPMB))

    # -- life cycle --------------------------------------------------------

    def start(self):
        """Starts ipmi_sim and returns once it serves requests."""
        if self.module is None:
            self.module = find_module()
        self.module = os.path.abspath(self.module)
        if self.workdir is None:
            self.workdir = tempfile.mkdtemp(prefix="simbmc-")
            self._own_workdir = True
        else:
            os.makedirs(self.workdir, exist_ok=True)
        if self.kcs_port == 0:
            self.kcs_port = free_tcp_port(self.kcs_addr)
        conf = os.path.join(self.workdir, "lan.conf")
        emu = os.path.join(self.workdir, "simbmc.emu")
        state = os.path.join(self.workdir, "state")
        ready = os.path.join(self.workdir, "ready")
        shutil.rmtree(state, ignore_errors=True)
        os.makedirs(state)
        if os.path.exists(ready):
            os.remove(ready)
        self._write_config(conf, ready)
        self._write_emu(emu)
        self.log_path = os.path.join(self.workdir, "ipmi_sim.log")
        log = open(self.log_path, "wb")
        atexit.register(self.stop)
        try:
            # -n: no console on stdin, which is not a terminal here.
            # Preloaded, the module also sees the LAN packets ipmi_sim would drop
            # (the session-less cipher-suite query of an IPMI 2.0 client).
            self.proc = subprocess.Popen(
                ["ipmi_sim", "-c", conf, "-f", emu, "-s", state, "-n"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                cwd=self.workdir, start_new_session=True,
                env=dict(os.environ, LD_PRELOAD=self.module))
        finally:
            log.close()
        deadline = time.monotonic() + READY_TIMEOUT
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                why = self.log_tail()
                self.stop()
                raise SimBmcError("ipmi_sim did not come up:\n" + why)
            time.sleep(0.05)
        return self

    def log_tail(self, lines=30):
        """The last lines ipmi_sim printed."""
        try:
            with open(self.log_path, errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except (OSError, TypeError):
            return ""

    def stop(self):
        """Stops ipmi_sim and whatever it started; removes our work directory."""
        proc, self.proc = self.proc, None
        if proc is not None and proc.poll() is None:
            # The session holds ipmi_sim and the helper programs it runs
            # (mkfs.vfat, mcopy); its id is ours while ipmi_sim is unreaped.
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        if self._own_workdir and not self.keep_workdir and self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)
            self._own_workdir = False
        atexit.unregister(self.stop)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def _parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run", help="run the simulator until interrupted")
    run.add_argument("--lan", metavar="ADDR", help="loopback address for RMCP, e.g. 127.0.0.2")
    run.add_argument("--lan-port", type=int, default=DEFAULT_LAN_PORT)
    run.add_argument("--user", default="admin")
    run.add_argument("--password-env", default="IPMI_PASSWORD", metavar="VAR",
                     help="environment variable holding the LAN password")
    run.add_argument("--kcs-port", type=int, metavar="PORT",
                     help="TCP port on 127.0.0.1 for QEMU's ipmi-bmc-extern (0: any free)")
    run.add_argument("--scenario", metavar="FILE")
    run.add_argument("--qmp", metavar="SOCKET", help="QEMU QMP socket for the virtual USB disk")
    run.add_argument("--usb-bus", metavar="NAME", help="USB bus for the virtual disk")
    run.add_argument("--module", metavar="SO", help="simbmc.so (default: $SIMBMC_MODULE or build dir)")
    run.add_argument("--workdir", metavar="DIR", help="keep files here instead of a temp dir")
    return parser.parse_args(argv)


def main(argv=None):
    args = _parse_args(argv)
    bmc = SimBmc(lan_addr=args.lan, lan_port=args.lan_port, user=args.user,
                 password=os.environ.get(args.password_env, DEFAULT_PASSWORD),
                 kcs_port=args.kcs_port, scenario=args.scenario, qmp_socket=args.qmp,
                 usb_bus=args.usb_bus, module=args.module, workdir=args.workdir)

    def on_signal(signum, _frame):
        bmc.stop()
        sys.exit(128 + signum)

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    try:
        bmc.start()
    except SimBmcError as err:
        print("simbmc: %s" % err, file=sys.stderr)
        return 1
    if bmc.lan_addr is not None:
        print("lan %s %d user %s" % (bmc.lan_addr, bmc.lan_port, bmc.user))
    if bmc.kcs_port is not None:
        print("kcs %s %d" % (bmc.kcs_addr, bmc.kcs_port))
    print("workdir %s" % bmc.workdir)
    print("ready", flush=True)
    try:
        while bmc.proc is not None and bmc.proc.poll() is None:
            time.sleep(0.5)
        print("simbmc: ipmi_sim ended:\n" + bmc.log_tail(), file=sys.stderr)
        return 1
    finally:
        bmc.stop()


if __name__ == "__main__":
    sys.exit(main())
