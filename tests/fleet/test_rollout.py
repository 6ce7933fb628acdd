"""The Ansible rollout (contrib/ansible) run with ansible-playbook against a
fleet of simulated BMCs (the quick-start's, contrib/ansible/fleet_sim.py),
each an ipmi_sim of its own on a loopback address, which really fetch the
image from a web server on loopback, through the installed command: a canary
first, then batches; a faulted BMC stops the rollout; a re-run changes only
what is not done yet; check mode changes nothing; versions are compared as
numbers; a run past its time limit leaves no helper behind; and the
quick-start command itself."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import types
import unittest
from dataclasses import dataclass

import harness
import image_servers

PLAYBOOK_DIR = os.path.join(harness.SOURCE_DIR, "contrib", "ansible")
FLEET_SIM = os.path.join(PLAYBOOK_DIR, "fleet_sim.py")
sys.path.insert(0, PLAYBOOK_DIR)
import fleet_sim  # noqa: E402
# Loopback addresses of this suite alone, so that it may run beside the others.
BMC_ADDRS = ["127.0.13.%d" % n for n in range(1, 9)]
SERVER_ADDR = "127.0.13.100"
USER = "fleetop"
PASSWORD = "zv-fleet-e2e-pw"
VAULT_PASSWORD = "zv-fleet-vault"
# The image's URI carries a login, a signed query and a fragment, which the web server ignores
# and nothing may show.
URI_SECRETS = ("fleetFetch", "UriPass4f", "SIGtok77", "Frag5q")
URI_TAIL = "?sig=%s#%s" % URI_SECRETS[2:]
IMAGE = "bmc-3.1.qrv"
TARGET = "3.1"
RUNNING = "2.10"  # what a simulated BMC starts on
# The setting the installed command's own revive.cfg gives, and the rollout's.
INSTALLED_WAIT, ROLLOUT_WAIT = 77, 120


@dataclass
class Fault:
    """A fault of one BMC: what its scenario adds, what the summary then tells
    (zerivod32's exit status, its final message, the BMC's last update status)
    and the (downloads, cold resets) the BMC saw."""
    scenario: str
    status: int
    message: str
    bmc_status: str
    events: tuple


FAULTS = {
    # The flash fails after the image was fetched and checked.
    "flash": Fault("status remote 0x01:0 0x80\n", 20, "Firmware Update Failed", "General Error",
                   (1, 0)),
    # The URI never reads back as written: no download; the code carries a qualifier.
    "uri": Fault('readback 3 0 "http://elsewhere/"\n', 37,
                 "Assign Remote Update URI Failed, Retry Limit Reached", "", (0, 0)),
}
# serial [1, "25%"] over eight BMCs: the canary, then batches of two.
BATCHES = [[0], [1, 2], [3, 4], [5, 6], [7]]
PLAYBOOK_TIMEOUT = 600


def host(index):
    return "bmc%02d" % (index + 1)


def require_simulator(addrs):
    """Skips the test when the simulated BMCs cannot run here."""
    missing = [what for what, ok in (("simbmc.so", os.path.exists(harness.SIM_MODULE)),
                                     ("ipmitool", shutil.which("ipmitool")),
                                     ("ipmi_sim", shutil.which("ipmi_sim"))) if not ok]
    if missing:
        raise unittest.SkipTest("missing: " + ", ".join(missing))
    if harness.free_rmcp_addr(addrs[:1]) is None:
        raise unittest.SkipTest("no free RMCP port 623 on %s (binding it needs root)" % addrs[0])


class Fleet(fleet_sim.SimFleet):
    """The first count of the suite's BMCs, each healthy plus what the scenario of its index
    adds (a fault, another running version)."""

    def __init__(self, test, scenarios=None, count=len(BMC_ADDRS)):
        require_simulator(BMC_ADDRS)
        super().__init__(BMC_ADDRS[:count], USER, PASSWORD, module=harness.SIM_MODULE)
        test.addCleanup(self.stop)
        self.start({index: fleet_sim.HEALTHY + extra
                    for index, extra in (scenarios or {}).items()})

    def events(self, index):
        """(downloads, cold resets) the BMC has seen since it started."""
        with open(self.bmcs[index].log_path, errors="replace") as log:
            text = log.read()
        return (text.count("simbmc: fetched") + text.count("simbmc: download failed"),
                text.count("simbmc: cold reset"))


def load_module():
    """The role's Ansible module as a Python module, for its helpers: the Python running the
    tests need not be the one Ansible is installed for, so AnsibleModule is a stand-in."""
    basic = types.ModuleType("ansible.module_utils.basic")
    basic.AnsibleModule = None
    stand_ins = {name: types.ModuleType(name) for name in ("ansible", "ansible.module_utils")}
    stand_ins["ansible.module_utils.basic"] = basic
    saved = {name: sys.modules.get(name) for name in stand_ins}
    sys.modules.update(stand_ins)
    try:
        path = os.path.join(PLAYBOOK_DIR, "roles", "zerivod_fleet", "library", "zerivod_bmc.py")
        module = types.ModuleType("zerivod_bmc")
        module.__file__ = path
        with open(path) as handle:
            exec(compile(handle.read(), path, "exec"), module.__dict__)
        return module
    finally:
        for name, before in saved.items():
            if before is None:
                del sys.modules[name]
            else:
                sys.modules[name] = before


class VersionNumbers(unittest.TestCase):
    def test_version_texts_read_as_zerivod32_prints_them_and_ordered_as_numbers(self):
        number = load_module().version_number
        cases = {"3.1": (3, 1), "3.01": (3, 1), "3.10": (3, 10), "2.10": (2, 10), "2.9": (2, 9),
                 "12.0": (12, 0), "3": (3, 0), "3.1.7": (3, 1), "3 1": (3, 1)}
        for text, expected in cases.items():
            self.assertEqual(number(text), expected, text)
        for text in ("", "3.1a", "v3.1", "3.-1", "\uff13.1", "."):
            self.assertIsNone(number(text), text)
        ordered = ["2.9", "2.10", "3.1", "3.10", "12.0"]
        self.assertEqual(sorted(ordered, key=number), ordered)


class Rollout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("ansible-playbook", "ansible-vault") if not shutil.which(tool)]
        if missing or not harness.BIN:
            raise unittest.SkipTest("missing: " + ", ".join(missing or ["ZERIVOD_BIN (run "
                                                                       "through ctest)"]))
        cls.root = tempfile.mkdtemp(prefix="zv-fleet-")
        images = os.path.join(cls.root, "images")
        os.mkdir(images)
        with open(os.path.join(images, IMAGE), "wb") as out:
            out.write(image_servers.bmc_image(TARGET))
        cls.server = image_servers.HttpServer(images, SERVER_ADDR)
        try:
            cls.server.start()
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=self.root)
        self.run_dir = os.path.join(self.dir, "zerivod-run")
        # zerivod32 as an installation has it: the command, and the program in its own
        # directory beside the installation's revive.cfg.
        layout = harness.Layout(library=None)
        self.addCleanup(layout.cleanup)
        self.command = harness.installed_command(layout)
        layout.write("revive.cfg", "FwUpdateWaitingTime=%d\n" % INSTALLED_WAIT)
        self.write("vars.yml", json.dumps({
            "zerivod_image_uri": self.image_uri(),
            "zerivod_target_version": TARGET,
            "zerivod_program": self.command,
            "zerivod_run_dir": self.run_dir,
            # Bounds a stuck update; the BMC's reset silence is short.
            "zerivod_settings": {"FwUpdateWaitingTime": ROLLOUT_WAIT},
            "zerivod_verify_timeout": 60,
            "zerivod_verify_delay": 1,
        }))
        # The password the way an administrator keeps it: in a Vault-encrypted file.
        self.write("vault-pass", VAULT_PASSWORD)
        self.write("secrets.yml", json.dumps({"zerivod_bmc_password": PASSWORD}))
        subprocess.run(["ansible-vault", "encrypt", "--vault-password-file", "vault-pass",
                        "secrets.yml"], cwd=self.dir, env=self.ansible_env(), check=True,
                       capture_output=True, timeout=60)

    def image_uri(self, login="%s:%s@" % URI_SECRETS[:2], tail=URI_TAIL):
        return self.server.url(IMAGE).replace("://", "://" + login, 1) + tail

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as out:
            out.write(text)

    def ansible_env(self):
        # Everything Ansible keeps stays in the test's directory.
        return dict(os.environ, ANSIBLE_CONFIG=os.path.join(PLAYBOOK_DIR, "ansible.cfg"),
                    ANSIBLE_HOME=os.path.join(self.dir, "ansible-home"),
                    ANSIBLE_LOCAL_TEMP=os.path.join(self.dir, "ansible-tmp"),
                    ANSIBLE_REMOTE_TEMP=os.path.join(self.dir, "ansible-tmp"),
                    ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0")

    def playbook(self, order, *extra, watch=None):
        """Runs the rollout over the BMCs in the given inventory order; returns
        (exit status, output, recap per host, summary per host)."""
        hosts = {host(i): {"zerivod_bmc_address": BMC_ADDRS[i]} for i in order}
        self.write("inventory.yml", json.dumps({"bmcs": {
            "vars": {"ansible_connection": "local", "zerivod_bmc_user": USER},
            "hosts": hosts}}))
        return self.run_playbook("inventory.yml", "-e", "@vars.yml", "-e", "@secrets.yml",
                                 "--vault-password-file", "vault-pass", *extra, watch=watch)

    def run_playbook(self, inventory, *extra, watch=None):
        """ansible-playbook with the rollout; watch, when given, is called every
        0.2 s while it runs."""
        proc = subprocess.Popen(["ansible-playbook", "-i", inventory,
                                 os.path.join(PLAYBOOK_DIR, "rollout.yml"), *extra],
                                cwd=self.dir, env=self.ansible_env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            if watch:
                deadline = time.monotonic() + PLAYBOOK_TIMEOUT
                while proc.poll() is None and time.monotonic() < deadline:
                    watch()
                    time.sleep(0.2)
            output = proc.communicate(timeout=PLAYBOOK_TIMEOUT)[0]
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        recap = {name: {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", counts)}
                 for name, counts in re.findall(r"^([\w-]+)\s+: (ok=.*)$", output, re.M)}
        stats = output.split("CUSTOM STATS:", 1)[-1] if "CUSTOM STATS:" in output else ""
        summary = {name: json.loads(record)["zerivod"]
                   for name, record in re.findall(r"^\s+([\w-]+): (\{.*\})\s*$", stats, re.M)}
        return proc.returncode, output, recap, summary

    def log_path(self, index):
        return os.path.join(self.run_dir, "logs", host(index) + ".log")

    def read_log(self, index):
        """zerivod32's log of the BMC, kept on the control node."""
        with open(self.log_path(index)) as log:
            return log.read()

    def update_window(self, index):
        """When zerivod32 began enabling the remote update and when it saw the
        flash end, from its log (whole seconds)."""
        text = self.read_log(index)
        return tuple(time.mktime(time.strptime(" ".join(re.search(pattern + r" at (.*)", text)
                                                        .group(1).split()), "%a %b %d %H:%M:%S %Y"))
                     for pattern in ("Start checking whether remote update is enabled",
                                     "Stop getting firmware update status"))

    def assert_untouched(self, fleet, indexes):
        for index in indexes:
            with self.subTest(untouched=host(index)):
                self.assertEqual(fleet.version(index), RUNNING)
                self.assertEqual(fleet.events(index), (0, 0))
                self.assertFalse(os.path.exists(self.log_path(index)), "zerivod32 ran")

    def assert_updated(self, fleet, indexes, result, wait=ROLLOUT_WAIT):
        recap, summary = result[2], result[3]
        for index in indexes:
            with self.subTest(updated=host(index)):
                self.assertEqual(fleet.version(index), TARGET)
                self.assertEqual(fleet.events(index), (1, 1))
                self.assertEqual(recap[host(index)]["changed"], 1)
                self.assertEqual(summary[host(index)]["result"], "updated")
                self.assertEqual(summary[host(index)]["exit_status"], 0)
                self.assertEqual(summary[host(index)]["message"], "Firmware Update Successfully")
                self.assertEqual(summary[host(index)]["uri"],
                                 self.image_uri(login="****@", tail="?****#****"))
                text = self.read_log(index)
                # The rollout's settings reached zerivod32 through the installed command
                # (or, without any, the installation's did).
                self.assertRegex(text, r"Wait Time Setting %d\b" % wait)
                self.assertTrue(text.endswith("Done\n   Firmware Update Successfully\n"), text)

    def assert_failure_named(self, fleet, result, index, fault):
        status, output, recap, summary = result
        self.assertEqual(status, 2, output)
        self.assertEqual(recap[host(index)]["failed"], 1)
        record = summary[host(index)]
        self.assertEqual((record["result"], record["exit_status"], record["message"],
                          record["bmc_status"], record["address"]),
                         ("failed", fault.status, fault.message, fault.bmc_status,
                          BMC_ADDRS[index]))
        self.assertIn("%s: exit status %d: %s" % (host(index), fault.status, fault.message),
                      output)
        self.assertTrue(self.read_log(index).endswith(
            "\n   %s\n" % fault.message.replace(", ", "\n   ")))
        self.assertEqual(fleet.events(index), fault.events)
        self.assertEqual(fleet.version(index), RUNNING)

    def test_check_mode_reports_and_touches_nothing(self):
        fleet = Fleet(self)
        result = self.playbook(range(8), "--check")
        status, output, recap, summary = result
        self.assertEqual(status, 0, output)
        for index in range(8):
            with self.subTest(host=host(index)):
                self.assertEqual(recap[host(index)]["changed"], 1)
                self.assertEqual(summary[host(index)]["result"], "would update")
                self.assertEqual(summary[host(index)]["version"], RUNNING)
                self.assertIn("would update %s (%s) from %s to %s"
                              % (host(index), BMC_ADDRS[index], RUNNING, TARGET), output)
        self.assert_untouched(fleet, range(8))

    def test_canary_not_back_at_the_target_stops_the_rollout(self):
        # The release named does not match the image: the canary is updated, but
        # comes back running another version than the rollout waits for.
        fleet = Fleet(self)
        status, output, recap, summary = self.playbook(
            range(8), "-e", "zerivod_target_version=3.2", "-e", "zerivod_verify_timeout=3")
        self.assertEqual(status, 2, output)
        self.assertEqual(recap[host(0)]["failed"], 1)
        why = "updated, but the BMC does not run 3.2 within 3 s (it runs %s)" % TARGET
        self.assertEqual(summary, {host(0): {
            "result": "failed", "address": BMC_ADDRS[0], "target": "3.2", "version": TARGET,
            "exit_status": 0, "message": why, "bmc_status": "Completed",
            "log": self.log_path(0), "uri": self.image_uri(login="****@", tail="?****#****")}})
        self.assertIn("%s: %s" % (host(0), why), output)
        self.assertEqual(fleet.version(0), TARGET)
        self.assert_untouched(fleet, range(1, 8))

    def test_faulted_canary_stops_the_rollout(self):
        fleet = Fleet(self, {0: FAULTS["uri"].scenario})
        result = self.playbook(range(8))
        self.assert_failure_named(fleet, result, 0, FAULTS["uri"])
        self.assertEqual(sorted(result[3]), [host(0)])
        self.assert_untouched(fleet, range(1, 8))

    def test_faulted_batch_stops_the_rollout_and_a_rerun_finishes_it(self):
        faulted = BATCHES[2][0]
        fleet = Fleet(self, {faulted: FAULTS["flash"].scenario})
        done = [i for batch in BATCHES[:3] for i in batch if i != faulted]
        never = [i for batch in BATCHES[3:] for i in batch]
        # -vvv shows everything Ansible runs: the password must not be in it.
        first = self.playbook(range(8), "-vvv")
        self.assert_failure_named(fleet, first, faulted, FAULTS["flash"])
        self.assert_updated(fleet, done, first)
        self.assert_untouched(fleet, never)
        logs = "".join(self.read_log(i) for i in done + [faulted])
        for secret in (PASSWORD,) + URI_SECRETS:
            self.assertNotIn(secret, first[1] + logs)
        # The default throttle lets both BMCs of a batch update at once.
        pair = [self.update_window(i) for i in BATCHES[1]]
        self.assertLess(max(start for start, _ in pair), min(stop for _, stop in pair), pair)

        # The BMC is repaired; the re-run updates only what is not done yet, one
        # BMC at a time.
        fleet.start_bmc(faulted, fleet_sim.HEALTHY)
        second = self.playbook(range(8), "-e", "zerivod_throttle=1")
        self.assertEqual(second[0], 0, second[1])
        self.assert_updated(fleet, [faulted] + never, second)
        pair = sorted(self.update_window(i) for i in BATCHES[3])
        self.assertLessEqual(pair[0][1], pair[1][0], pair)
        for index in done:
            with self.subTest(left_alone=host(index)):
                self.assertEqual(second[2][host(index)]["changed"], 0)
                self.assertEqual(second[3][host(index)]["result"], "at target")
                self.assertEqual(fleet.events(index), (1, 1))

        # Done: neither a run nor a run in check mode changes anything.
        for extra in ((), ("--check",)):
            with self.subTest(run=extra):
                status, output, recap, summary = self.playbook(range(8), *extra)
                self.assertEqual(status, 0, output)
                self.assertEqual({name: counts["changed"] for name, counts in recap.items()},
                                 {host(i): 0 for i in range(8)})
                self.assertEqual({name: record["result"] for name, record in summary.items()},
                                 {host(i): "at target" for i in range(8)})
        for index in range(8):
            with self.subTest(finally_at_target=host(index)):
                self.assertEqual(fleet.version(index), TARGET)
                self.assertEqual(fleet.events(index), (1, 1))


    def test_versions_are_compared_as_numbers_and_newer_bmcs_kept_unless_told(self):
        # (version text a BMC runs, outcome of a run, and with zerivod_allow_downgrade true);
        # 3.01 is the target 3.1 as zerivod32 prints it, 3.10 and 12.0 are newer.
        cases = [(RUNNING, "behind target", "behind target"), ("3.01", "at target", "at target"),
                 ("3.10", "newer than target", "behind target"),
                 ("12.0", "newer than target", "behind target")]
        fleet = Fleet(self, {index: 'version-text "%s"\n' % version
                             for index, (version, _, _) in enumerate(cases) if index},
                      count=len(cases))
        # Without settings of the rollout's own, zerivod32 keeps the installation's.
        no_settings = ("-e", json.dumps({"zerivod_settings": {}}))
        downgrade = ("-e", "zerivod_allow_downgrade=true")
        expected_check = {False: 1, True: 2}
        for allow, extra in ((False, ()), (True, downgrade)):
            with self.subTest(check_mode=True, allow_downgrade=allow):
                status, output, recap, summary = self.playbook(range(len(cases)), "--check",
                                                               *extra)
                self.assertEqual(status, 0, output)
                for index, case in enumerate(cases):
                    would = case[expected_check[allow]] == "behind target"
                    self.assertEqual(summary[host(index)]["result"],
                                     "would update" if would else case[1], output)
                    self.assertEqual(recap[host(index)]["changed"], int(would))
                    self.assertEqual("would update %s " % host(index) in output, would)
        self.assert_untouched(fleet, [0])

        status, output, recap, summary = self.playbook(range(len(cases)), *no_settings)
        self.assertEqual(status, 0, output)
        self.assert_updated(fleet, [0], (status, output, recap, summary), wait=INSTALLED_WAIT)
        for index, (version, outcome, _) in enumerate(cases[1:], start=1):
            with self.subTest(kept=version):
                self.assertEqual(summary[host(index)]["result"], outcome)
                self.assertEqual(summary[host(index)]["version"], version)
                self.assertEqual(fleet.version(index), version)
                self.assertEqual(fleet.events(index), (0, 0))

        result = self.playbook(range(len(cases)), *no_settings, *downgrade)
        self.assertEqual(result[0], 0, result[1])
        self.assert_updated(fleet, [2, 3], result, wait=INSTALLED_WAIT)
        for index in (0, 1):
            self.assertEqual(result[3][host(index)]["result"], "at target")
        self.assertEqual(fleet.version(1), "3.01")

    def test_a_run_past_its_time_limit_is_stopped_and_leaves_no_helper(self):
        # The BMC never answers Get Update Status: zerivod32 waits on ipmitool after ipmitool.
        fleet = Fleet(self, {0: "no-answer 0x08 0x02 0\n"}, count=1)
        limit = 20
        # Every process of this run names the BMC: zerivod32 as -H=ADDRESS, ipmitool as -H ADDRESS
        # (the watch sees the arguments joined by blanks).
        needles = {"zerivod32": "-H=%s " % BMC_ADDRS[0], "ipmitool": "-H %s " % BMC_ADDRS[0]}
        seen = set()

        def watch():
            for name, needle in needles.items():
                if harness.command_lines_holding([needle]):
                    seen.add(name)

        started = time.monotonic()
        status, output, recap, summary = self.playbook([0], "-e", "zerivod_timeout=%d" % limit,
                                                       watch=watch)
        took = time.monotonic() - started
        self.assertEqual(status, 2, output)
        self.assertEqual(seen, set(needles), "the run's processes were never seen")
        self.assertEqual(harness.command_lines_holding(list(needles.values())), [])
        # Signalled first: zerivod32 reported it and ended with 128 + SIGTERM, not SIGKILL's 137.
        self.assertEqual((summary[host(0)]["result"], summary[host(0)]["exit_status"],
                          summary[host(0)]["message"]),
                         ("failed", 143, "zerivod32 did not end within %d s: stopped" % limit))
        self.assertIn("Interrupted by SIGTERM", self.read_log(0))
        self.assertLess(took, limit + 60)
        self.assertEqual(fleet.events(0)[1], 0, "the BMC was reset")

    def test_quick_start_serves_a_check_and_a_rollout_then_stops_clean(self):
        require_simulator(BMC_ADDRS)
        sim_dir = os.path.join(self.dir, "sim")
        net = BMC_ADDRS[0].rsplit(".", 1)[0]
        addrs = ["%s.%d" % (net, n) for n in (1, 2)]
        server = "%s.%d" % (net, fleet_sim.SERVER_HOST)
        env = dict(self.ansible_env(), SIMBMC_MODULE=harness.SIM_MODULE)

        def command(*args):
            return subprocess.run([sys.executable, FLEET_SIM, *args, "--dir", sim_dir],
                                  env=env, capture_output=True, text=True, timeout=300)

        started = command("start", "--bmcs", "2", "--net", net, "--program", self.command)
        self.addCleanup(lambda: os.path.exists(sim_dir) and command("stop"))
        self.assertEqual(started.returncode, 0, started.stdout + started.stderr)
        with open(os.path.join(sim_dir, fleet_sim.PID_FILE)) as handle:
            server_pid = int(handle.read())
        self.assertIn("--vault-password-file %s/vault-pass --check" % os.path.relpath(
            sim_dir, PLAYBOOK_DIR), started.stdout)
        for extra, outcome in ((("--check",), "would update"), ((), "updated")):
            with self.subTest(run=extra):
                status, output, recap, summary = self.run_playbook(
                    os.path.join(sim_dir, "inventory.yml"), "--vault-password-file",
                    os.path.join(sim_dir, "vault-pass"), *extra)
                self.assertEqual(status, 0, output)
                self.assertEqual({name: record["result"] for name, record in summary.items()},
                                 {"sim-bmc01": outcome, "sim-bmc02": outcome})
                self.assertEqual({name: counts["changed"] for name, counts in recap.items()},
                                 {"sim-bmc01": 1, "sim-bmc02": 1})

        stopped = command("stop")
        self.assertEqual(stopped.returncode, 0, stopped.stdout + stopped.stderr)
        self.assertFalse(os.path.exists(sim_dir))
        self.assertFalse(fleet_sim.running(server_pid))
        # The BMCs' RMCP ports and the web server are free again.
        for addr in addrs:
            self.assertEqual(harness.free_rmcp_addr([addr]), addr)
        self.assertEqual(harness.command_lines_holding([server + "\0"]), [])


if __name__ == "__main__":
    unittest.main()
