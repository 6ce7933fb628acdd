"""The Ansible rollout (contrib/ansible) run with ansible-playbook against a
fleet of eight simulated BMCs, each an ipmi_sim of its own on a loopback
address, which really fetch the image from a web server on loopback: a canary
first, then batches; a faulted BMC stops the rollout; a re-run changes only
what is not done yet; check mode changes nothing."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

import harness
import image_servers

PLAYBOOK_DIR = os.path.join(harness.SOURCE_DIR, "contrib", "ansible")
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
# Any completion code but 0 fails a LAN command, so the BMCs answer the
# extended-configuration commands with 0; their cold reset is short.
HEALTHY = """
extconfig-cc set 0
extconfig-cc get 0
cold-reset-silence 2
"""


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


class Fleet:
    """Eight simulated BMCs, one of them (or none) with a fault."""

    def __init__(self, test, faulted=None, fault=None):
        self.bmcs = []
        for index in range(len(BMC_ADDRS)):
            self.start(test, index, HEALTHY + fault.scenario if index == faulted else HEALTHY)

    def start(self, test, index, scenario):
        """Starts BMC index afresh with the scenario, in place of the one running."""
        if index < len(self.bmcs):
            self.bmcs[index].stop()
        bmc = harness.start_simbmc(scenario, [BMC_ADDRS[index]], USER, PASSWORD)
        test.addCleanup(bmc.stop)
        if index < len(self.bmcs):
            self.bmcs[index] = bmc
        else:
            self.bmcs.append(bmc)

    def version(self, index):
        proc = subprocess.run(["ipmitool", "-I", "lan", "-H", BMC_ADDRS[index], "-U", USER, "-E",
                               "raw", "0x08", "0x01", "0xAA", "0x02"],
                              env=dict(os.environ, IPMI_PASSWORD=PASSWORD),
                              capture_output=True, text=True, timeout=60)
        data = bytes(int(word, 16) for word in proc.stdout.split())
        return data[1:1 + data[0]].decode() if data else proc.stderr

    def events(self, index):
        """(downloads, cold resets) the BMC has seen since it started."""
        with open(self.bmcs[index].log_path, errors="replace") as log:
            text = log.read()
        return (text.count("simbmc: fetched") + text.count("simbmc: download failed"),
                text.count("simbmc: cold reset"))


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
        self.write("vars.yml", json.dumps({
            "zerivod_image_uri": self.image_uri(),
            "zerivod_target_version": TARGET,
            "zerivod_program": harness.BIN,
            "zerivod_run_dir": self.run_dir,
            # Bounds a stuck update; the BMC's reset silence is short.
            "zerivod_settings": {"FwUpdateWaitingTime": 120},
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

    def playbook(self, order, *extra):
        """Runs the rollout over the BMCs in the given inventory order; returns
        (exit status, output, recap per host, summary per host)."""
        hosts = {host(i): {"zerivod_bmc_address": BMC_ADDRS[i]} for i in order}
        self.write("inventory.yml", json.dumps({"bmcs": {
            "vars": {"ansible_connection": "local", "zerivod_bmc_user": USER},
            "hosts": hosts}}))
        proc = subprocess.run(["ansible-playbook", "-i", "inventory.yml",
                               os.path.join(PLAYBOOK_DIR, "rollout.yml"), "-e", "@vars.yml",
                               "-e", "@secrets.yml", "--vault-password-file", "vault-pass",
                               *extra],
                              cwd=self.dir, env=self.ansible_env(), capture_output=True,
                              text=True, timeout=PLAYBOOK_TIMEOUT)
        output = proc.stdout + proc.stderr
        recap = {name: {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", counts)}
                 for name, counts in re.findall(r"^(bmc\d\d)\s+: (ok=.*)$", output, re.M)}
        stats = output.split("CUSTOM STATS:", 1)[-1] if "CUSTOM STATS:" in output else ""
        summary = {name: json.loads(record)["zerivod"]
                   for name, record in re.findall(r"^\s+(bmc\d\d): (\{.*\})\s*$", stats, re.M)}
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

    def assert_updated(self, fleet, indexes, result):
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
                # The settings reached zerivod32 (its revive.cfg in the run directory).
                self.assertIn("Wait Time Setting 120", text)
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
        fleet = Fleet(self, faulted=0, fault=FAULTS["uri"])
        result = self.playbook(range(8))
        self.assert_failure_named(fleet, result, 0, FAULTS["uri"])
        self.assertEqual(sorted(result[3]), [host(0)])
        self.assert_untouched(fleet, range(1, 8))

    def test_faulted_batch_stops_the_rollout_and_a_rerun_finishes_it(self):
        faulted = BATCHES[2][0]
        fleet = Fleet(self, faulted=faulted, fault=FAULTS["flash"])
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
        fleet.start(self, faulted, HEALTHY)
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


if __name__ == "__main__":
    unittest.main()
