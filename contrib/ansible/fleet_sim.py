#!/usr/bin/env python3
"""Fleet quick-start: a fleet of simulated BMCs to try the rollout on.

    sudo contrib/ansible/fleet_sim.py start [--bmcs 4]
    sudo contrib/ansible/fleet_sim.py stop

start runs N simulated BMCs (ipmi_sim with the simbmc module of the build,
running firmware 2.10) on 127.0.14.1 to 127.0.14.N and a web server on
127.0.14.200 that publishes a BMC image of version 3.1, in a process of their
own that keeps running; writes sim/inventory.yml (the BMCs, the release and
the zerivod32 to run) and sim/group_vars/bmcs/vault.yml (the BMCs' password,
encrypted with the Vault password in sim/vault-pass); and returns once every
BMC answers. stop ends that process, which stops the BMCs and the web server,
and removes sim/, the rollout's logs in it included. Binding the RMCP port
623 needs root. README.md shows the rollout against it.
"""

import argparse
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "simbmc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402  (the simulator's scenario for a healthy LAN BMC)
import image_servers  # noqa: E402  (the image builder and web server of the tests)
import simbmc  # noqa: E402

DEFAULT_DIR = os.path.join(HERE, "sim")
DEFAULT_NET = "127.0.14"
SERVER_HOST = 200  # the web server's last address byte; the BMCs take 1 to N
MAX_BMCS = 50
USER = "admin"
TARGET = "3.1"
IMAGE = "bmc-%s.qrv" % TARGET
# A BMC that updates over the LAN, the one the end-to-end suites use.
HEALTHY = harness.LAN_HEALTHY
# The programs are looked up here, as the role looks up zerivod32.
SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
PID_FILE = "fleet_sim.pid"
READY_FILE = "ready"
LOG_FILE = "fleet_sim.log"
# Seconds to come up (per BMC, plus the web server) and to stop.
START_SECONDS_PER_BMC = 20
STOP_SECONDS = 60


class SimFleet:
    """Simulated BMCs, each an ipmi_sim of its own on one loopback address, all
    with the same login."""

    def __init__(self, addrs, user, password, module=None):
        """module: the simulator's simbmc.so (None: $SIMBMC_MODULE or the build's)."""
        self.addrs = list(addrs)
        self.user = user
        self.password = password
        self.module = module
        self.bmcs = [None] * len(self.addrs)

    def start(self, scenarios=None):
        """Starts every BMC, with the scenario of its index (HEALTHY by default)."""
        try:
            for index in range(len(self.addrs)):
                self.start_bmc(index, (scenarios or {}).get(index, HEALTHY))
        except BaseException:
            self.stop()
            raise
        return self

    def start_bmc(self, index, scenario):
        """Starts BMC index afresh with the scenario, in place of the one running."""
        if self.bmcs[index] is not None:
            self.bmcs[index].stop()
            self.bmcs[index] = None
        fd, path = tempfile.mkstemp(prefix="zv-scenario-", suffix=".txt")
        with os.fdopen(fd, "w") as out:
            out.write(scenario)
        try:
            bmc = simbmc.SimBmc(lan_addr=self.addrs[index], user=self.user,
                                password=self.password, scenario=path, module=self.module)
            bmc.start()
        finally:
            os.remove(path)  # read by the module at start-up
        self.bmcs[index] = bmc

    def version(self, index):
        """The BMC's running version text, read as the role reads it."""
        proc = subprocess.run(["ipmitool", "-I", "lan", "-H", self.addrs[index], "-U", self.user,
                               "-E", "raw", "0x08", "0x01", "0xAA", "0x02"],
                              env={"PATH": SEARCH_PATH, "IPMI_PASSWORD": self.password},
                              capture_output=True, text=True, timeout=60)
        data = bytes(int(word, 16) for word in proc.stdout.split())
        return data[1:1 + data[0]].decode() if data else proc.stderr

    def stop(self):
        for index, bmc in enumerate(self.bmcs):
            if bmc is not None:
                bmc.stop()
                self.bmcs[index] = None


def write_private(path, text):
    """A file only its owner may read, made afresh."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w") as out:
        out.write(text)


def write_ansible_files(directory, addrs, uri, program, password):
    """The inventory of the fleet, and its password in a Vault-encrypted group_vars file."""
    inventory = {"bmcs": {
        "vars": {"ansible_connection": "local", "zerivod_bmc_user": USER,
                 "zerivod_image_uri": uri, "zerivod_target_version": TARGET,
                 "zerivod_program": program,
                 "zerivod_run_dir": os.path.join(directory, "zerivod-run")},
        "hosts": {"sim-bmc%02d" % (index + 1): {"zerivod_bmc_address": addr}
                  for index, addr in enumerate(addrs)}}}
    write_private(os.path.join(directory, "inventory.yml"),
                  "# Written by fleet_sim.py start; removed by fleet_sim.py stop.\n"
                  + json.dumps(inventory, indent=2) + "\n")
    write_private(os.path.join(directory, "vault-pass"), secrets.token_hex(16) + "\n")
    vault_dir = os.path.join(directory, "group_vars", "bmcs")
    os.makedirs(vault_dir, mode=0o700)
    vault = os.path.join(vault_dir, "vault.yml")
    write_private(vault, json.dumps({"zerivod_bmc_password": password}) + "\n")
    subprocess.run(["ansible-vault", "encrypt", "--vault-password-file",
                    os.path.join(directory, "vault-pass"), vault],
                   check=True, capture_output=True, timeout=120)


def serve(args):
    """The process that holds the fleet until it is asked to stop."""
    stop = []

    def on_signal(signum, _frame):
        stop.append(signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    addrs = ["%s.%d" % (args.net, host) for host in range(1, args.bmcs + 1)]
    # A throwaway password for BMCs that listen on loopback only.
    password = secrets.token_hex(8)
    fleet = SimFleet(addrs, USER, password)
    image = None
    try:
        image = image_servers.PublishedImage("%s.%d" % (args.net, SERVER_HOST), IMAGE, TARGET)
        fleet.start()
        write_ansible_files(args.dir, addrs, image.url(), args.program, password)
        write_private(os.path.join(args.dir, READY_FILE), "")
        print("fleet_sim: %d BMCs on %s to %s, image at %s" % (len(addrs), addrs[0], addrs[-1],
                                                              image.url()), flush=True)
        while not stop:
            time.sleep(0.5)
    finally:
        fleet.stop()
        if image is not None:
            image.stop()
    return 0


def default_program():
    """The installed command, else the program of the build next to the sources."""
    installed = shutil.which("zerivod32", path=SEARCH_PATH)
    if installed:
        return installed
    built = os.path.join(ROOT, "build", "zerivod32")
    return built if os.access(built, os.X_OK) else None


def start(args):
    if not 1 <= args.bmcs <= MAX_BMCS:
        return "fleet_sim: --bmcs takes 1 to %d" % MAX_BMCS
    program = os.path.abspath(args.program) if args.program else default_program()
    if not program or not os.access(program, os.X_OK):
        return ("fleet_sim: no zerivod32 to run: install the package, build the tree (build/), "
                "or give --program")
    missing = [tool for tool in ("ipmi_sim", "ipmitool", "ansible-vault") if not shutil.which(tool)]
    if missing:
        return "fleet_sim: missing %s (tools/install-deps)" % ", ".join(missing)
    try:
        os.mkdir(args.dir, 0o700)
    except FileExistsError:
        return "fleet_sim: %s exists: a fleet runs already (fleet_sim.py stop)" % args.dir
    log = os.open(os.path.join(args.dir, LOG_FILE), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--dir", args.dir,
                             "--bmcs", str(args.bmcs), "--net", args.net, "--program", program],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True)
    os.close(log)
    write_private(os.path.join(args.dir, PID_FILE), "%d\n" % proc.pid)
    deadline = time.monotonic() + START_SECONDS_PER_BMC * (args.bmcs + 1)
    while not os.path.exists(os.path.join(args.dir, READY_FILE)):
        if proc.poll() is not None or time.monotonic() > deadline:
            proc.terminate()  # it stops whatever it started before it ends
            try:
                proc.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            why = log_text(args.dir)
            shutil.rmtree(args.dir, ignore_errors=True)
            return "fleet_sim: the fleet did not come up:\n" + why
        time.sleep(0.2)
    print(log_text(args.dir), end="")
    relative = os.path.relpath(args.dir, HERE)
    print("fleet_sim: from %s run\n"
          "  ansible-playbook -i %s/inventory.yml rollout.yml --vault-password-file %s/vault-pass"
          " --check\n"
          "and without --check to roll the image out; then fleet_sim.py stop" %
          (HERE, relative, relative))
    return 0


def log_text(directory):
    try:
        with open(os.path.join(directory, LOG_FILE), errors="replace") as log:
            return log.read()
    except OSError:
        return ""


def is_our_server(pid, directory):
    """Whether pid is still the serving process of this fleet (a pid may be reused)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            argv = handle.read().split(b"\0")
    except OSError:
        return False
    return b"serve" in argv and os.fsencode(directory) in argv and any(
        arg.endswith(b"fleet_sim.py") for arg in argv)


def running(pid):
    """Whether the process runs; an ended one that nobody reaped yet counts as ended."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def stop_server(pid):
    """Asks the serving process to stop, and waits until it has (it is not our child)."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return True
    deadline = time.monotonic() + STOP_SECONDS
    while running(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def stop(args):
    try:
        with open(os.path.join(args.dir, PID_FILE)) as handle:
            pid = int(handle.read())
    except (OSError, ValueError):
        return "fleet_sim: no fleet in %s" % args.dir
    if is_our_server(pid, args.dir) and not stop_server(pid):
        return "fleet_sim: the fleet (process %d) did not stop within %d s" % (pid, STOP_SECONDS)
    shutil.rmtree(args.dir)
    print("fleet_sim: stopped; %s removed" % args.dir)
    return 0


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("start", "stop", "serve"):
        command = sub.add_parser(name)
        command.add_argument("--dir", default=DEFAULT_DIR,
                             help="where the inventory, the vault and the logs go (%(default)s)")
        if name != "stop":
            command.add_argument("--bmcs", type=int, default=4, help="how many (%(default)s)")
            command.add_argument("--net", default=DEFAULT_NET,
                                 help="first three bytes of the loopback addresses (%(default)s)")
            command.add_argument("--program", help="zerivod32 for the rollout to run (default: "
                                 "the installed command, else build/zerivod32)")
    args = parser.parse_args(argv)
    args.dir = os.path.abspath(args.dir)
    return args


def main(argv=None):
    args = parse_args(argv)
    return {"start": start, "stop": stop, "serve": serve}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
