#!/usr/bin/python
"""Ansible module of the zerivod_fleet role: reads a BMC's running firmware
version over the LAN, or updates its firmware with zerivod32 by URI.

It runs on the control node. The BMC password reaches ipmitool and zerivod32
only through their environment (IPMI_PASSWORD): the task keyword
`environment:` would put it into the `/bin/sh -c` command line that Ansible
builds for a module, where the process list and -vvv output show it."""

DOCUMENTATION = r"""
module: zerivod_bmc
short_description: Read a BMC's firmware version, or update the BMC firmware with zerivod32
options:
  action: {description: "version: read the running version; update: run zerivod32 -uri and wait for the new version", required: true, choices: [version, update]}
  address: {description: BMC address, required: true}
  user: {description: BMC user, required: true}
  password: {description: BMC password, handed over as IPMI_PASSWORD only, required: true, no_log: true}
  interface: {description: ipmitool interface, choices: [lan, lanplus], default: lan}
  cipher: {description: lanplus cipher suite (ipmitool -C, zerivod32 -C), type: int}
  target: {description: "the firmware version the fleet is brought to, MAJOR.MINOR", required: true}
  allow_downgrade: {description: "version: a BMC running a newer version than the target is to be updated too", type: bool, default: false}
  uri: {description: "image URI the BMC fetches (update); shown only as scheme://host[:port]/path, its user information, query and fragment masked", no_log: true}
  program: {description: zerivod32 to run (update), default: zerivod32}
  workdir: {description: "directory zerivod32 runs from and reads its revive.cfg in, instead of its own (the installed command's ZERIVOD_WORKDIR) (update)"}
  log: {description: "zerivod32's log file, -l (update)"}
  connection_retry: {description: "-R", type: int}
  retry_interval: {description: "-I, seconds", type: int}
  delay: {description: "-D, seconds", type: int}
  timeout: {description: seconds zerivod32 may run, type: int, default: 1800}
  verify_timeout: {description: seconds to wait for the BMC to run the target after the update, type: int, default: 300}
  verify_delay: {description: seconds between two reads while waiting, type: int, default: 10}
"""

RETURN = r"""
version: {description: the running version's text, as the BMC answers it, returned: when read}
at_target: {description: the running version is the target, returned: when read}
update_needed: {description: "the BMC is behind the target, or newer and allow_downgrade is set", returned: when read}
exit_status: {description: zerivod32's exit status, returned: update}
summary: {description: "one record per BMC for the play's summary: result (at target, behind target, newer than target, updated, failed), version, target, exit_status, message (zerivod32's final line, with its Retry/Timeout Limit line), bmc_status, log, uri (masked)", returned: always}
"""

import os
import re
import shutil
import signal
import subprocess
import time

from ansible.module_utils.basic import AnsibleModule

# The programs run with this environment only, and the password added.
SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
PASSWORD_VARIABLE = "IPMI_PASSWORD"
IPMITOOL_TIMEOUT = 60
# Seconds zerivod32 has, once signalled at its time limit, to stop its own helpers and undo what
# it made, before its whole session is killed.
STOP_GRACE = 15
# Get QRV Firmware Version, the request zerivod32 reads the running version with.
VERSION_REQUEST = ["raw", "0x08", "0x01", "0xaa", "0x02"]
VERSION_TEXT_MAX = 14
# zerivod32 judges ipmitool's output by these words, in this order.
ERROR_WORDS = ("Unable to", "failed", "Error")
# zerivod32 adds a second line to its return-code line when the code carries one of these.
QUALIFIER_TEXTS = ("Retry Limit Reached", "Timeout Limit Reached")
STATUS_LINE = re.compile(r"Firmware update status: *(.*?)(?: +\d+ %)? *$", re.IGNORECASE)
HEX_PIECE = re.compile(r"^(?:0[xX])?[0-9a-fA-F]+$")


def uri_secrets(uri):
    """The secret parts of a URI as zerivod32 finds them, as (start, end) pairs: the user
    information (up to the last "@" before the path, so a token standing in for the user is
    one), the query and the fragment, each only when its mark is there."""
    spans = []
    scheme = uri.find("://")
    if scheme < 0:
        return spans
    authority = scheme + 3
    marks = [at for at in (uri.find(c, authority) for c in "/?#") if at >= 0]
    path = min(marks) if marks else len(uri)
    user_end = uri.rfind("@", authority, path)
    if user_end >= 0:
        spans.append((authority, user_end))
    fragment = uri.find("#", path)
    fragment = len(uri) if fragment < 0 else fragment
    query = uri.find("?", path, fragment)
    if query >= 0:
        spans.append((query + 1, fragment))
    if fragment < len(uri):
        spans.append((fragment + 1, len(uri)))
    return spans


def masked_uri(uri):
    """The URI as it may be shown: scheme://****@host:port/path?****#****."""
    shown, done = "", 0
    for start, end in uri_secrets(uri):
        shown += uri[done:start] + "****"
        done = end
    return shown + uri[done:]


def run_bounded(argv, env, timeout, cwd=None):
    """Runs argv without a shell in a session of its own. Past timeout the
    program is asked to stop (SIGTERM: zerivod32 then stops its own helpers
    and undoes what it made), and after at most STOP_GRACE seconds its whole
    session is killed, so that no helper outlives the run. Returns (exit
    status, stdout, stderr, whether the time limit was passed)."""
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    timed_out = False
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(STOP_GRACE)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # the program and all its helpers are gone already
        out, err = proc.communicate()
    # A signal's death reads as a shell reports it: 128 + the signal.
    status = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
    return (status, out.decode(errors="replace"), err.decode(errors="replace"), timed_out)


def format_version(text):
    """The printable form zerivod32 gives a version text: the first two pieces
    split at blanks and dots, a one-digit minor version read as its tens
    missing (1.5 is 1.05)."""
    pieces = [piece for piece in re.split(r"[ .]", text) if piece]
    if not pieces:
        return ""
    if len(pieces) == 1:
        return pieces[0]
    return "%s.%s%s" % (pieces[0], "0" if len(pieces[1]) == 1 else "", pieces[1])


def version_number(text):
    """A version text as numbers (major, minor), as zerivod32 prints it (see
    format_version: 3.1 is 3.01, so (3, 1), and 3.10 is (3, 10)), or None
    when it is no such number."""
    pieces = format_version(text).split(".")
    if len(pieces) > 2 or not all(piece.isdigit() and piece.isascii() for piece in pieces):
        return None
    return (int(pieces[0]), int(pieces[1]) if len(pieces) == 2 else 0)


def parse_version_answer(output):
    """The version text of a Get QRV Firmware Version answer as ipmitool
    prints it, read as zerivod32 reads it (a length byte, then at most 14
    characters), or None when the output is an ipmitool failure."""
    if any(word in output for word in ERROR_WORDS):
        return None
    data = [int(piece, 16) & 0xFF for piece in output.split() if HEX_PIECE.match(piece)]
    if not data:
        return None
    length = min(data[0], VERSION_TEXT_MAX)
    return bytes(data[1:1 + length]).decode("latin-1").rstrip("\0")


def final_message(stderr):
    """zerivod32's last words: the return-code line, with its qualifier line
    when it has one, or the success line. Each is printed as three blanks and
    the text, sometimes behind an unfinished line ("Searching For Devices "),
    and no text holds three blanks in a row."""
    lines = [re.split(r"\s{3,}", line)[-1].strip() for line in stderr.splitlines()]
    lines = [line for line in lines if line]
    if not lines:
        return ""
    if lines[-1] in QUALIFIER_TEXTS and len(lines) > 1:
        return "%s, %s" % (lines[-2], lines[-1])
    return lines[-1]


def last_bmc_status(stdout):
    """The last update status zerivod32 showed, without its percentage."""
    status = ""
    for line in re.split(r"[\r\n]", stdout):
        match = STATUS_LINE.search(line)
        if match:
            status = match.group(1)
    return status


class Bmc:
    """One BMC as the module's parameters describe it."""

    def __init__(self, module):
        self.module = module
        self.params = module.params
        self.target = self.params["target"]
        self.target_number = version_number(self.target)
        self.env = {"PATH": SEARCH_PATH, "LC_ALL": "C",
                    PASSWORD_VARIABLE: self.params["password"]}
        if self.target_number is None:
            self.fail_early("the target version %r is no version number (MAJOR.MINOR)"
                            % self.target)

    def fail_early(self, why):
        """Fails the task before anything ran."""
        self.module.fail_json(msg=why, summary=self.summary("failed", message=why))

    def summary(self, result, **fields):
        record = {"result": result, "address": self.params["address"], "target": self.target}
        record.update(fields)
        return record

    def at_target(self, version):
        """Whether a version text names the target release, read as zerivod32
        prints versions (3.1 and 3.01 are one release)."""
        return version is not None and version_number(version) == self.target_number

    def relation(self, version):
        """Where a running version stands to the target: "at target", "behind
        target" or "newer than target"; None when it is no version number."""
        number = version_number(version)
        if number is None:
            return None
        if number == self.target_number:
            return "at target"
        return "behind target" if number < self.target_number else "newer than target"

    def read_version(self):
        """(version text, None) or (None, why it could not be read)."""
        argv = ["ipmitool"]
        if self.params["cipher"] is not None:
            argv += ["-C", str(self.params["cipher"])]
        argv += ["-I", self.params["interface"], "-U", self.params["user"], "-E",
                 "-H", self.params["address"]] + VERSION_REQUEST
        try:
            status, out, err, timed_out = run_bounded(argv, self.env, IPMITOOL_TIMEOUT)
        except OSError as error:
            return None, "cannot run ipmitool: %s" % error.strerror
        if timed_out:
            return None, "ipmitool did not end within %d s" % IPMITOOL_TIMEOUT
        text = parse_version_answer(out + err) if status == 0 else None
        if text is None:
            first = (err or out).strip().splitlines()
            return None, "version not read: %s" % (first[0] if first else "ipmitool status %d"
                                                    % status)
        return text, None

    def version(self):
        version, why = self.read_version()
        relation = self.relation(version) if version is not None else None
        if version is not None and relation is None:
            why = "the running version %r is no version number" % version
        if relation is None:
            shown = {"version": version} if version is not None else {}
            self.module.fail_json(msg=why, summary=self.summary("failed", message=why, **shown))
        # A newer BMC is taken back only when the rollout says so in as many words.
        update_needed = relation == "behind target" or (
            relation == "newer than target" and self.params["allow_downgrade"])
        self.module.exit_json(changed=False, version=version, at_target=relation == "at target",
                              update_needed=update_needed,
                              summary=self.summary(relation, version=version))

    def update_argv(self):
        params = self.params
        argv = [self.program(), "-e=0", "-uri=" + params["uri"], "-H=" + params["address"],
                "-U=" + params["user"], "-f"]
        if params["interface"] != "lan":
            argv.append("-L=" + params["interface"])
        for option, name in (("-C", "cipher"), ("-R", "connection_retry"),
                             ("-I", "retry_interval"), ("-D", "delay")):
            if params[name] is not None:
                argv.append("%s=%d" % (option, params[name]))
        if params["log"]:
            argv.append("-l=" + params["log"])
        return argv

    def program(self):
        program = self.params["program"]
        found = program if os.sep in program else shutil.which(program, path=SEARCH_PATH)
        if not found or not os.access(found, os.X_OK):
            self.fail_early("zerivod32 not found: %s" % program)
        return os.path.abspath(found)

    def update(self):
        params = self.params
        if not params["uri"]:
            self.module.fail_json(msg="uri is required to update",
                                  summary=self.summary("failed", message="no uri"))
        # The URI itself is a no_log parameter; its secret parts are masked in whatever else
        # Ansible shows of this task, and the summary carries the masked form only.
        for start, end in uri_secrets(params["uri"]):
            if end > start:
                self.module.no_log_values.add(params["uri"][start:end])
        known = {"uri": masked_uri(params["uri"])}
        if params["log"]:
            known["log"] = params["log"]
        argv = self.update_argv()
        # The built program reads the revive.cfg of the directory it runs in; the installed
        # command runs it from its own directory unless ZERIVOD_WORKDIR names another.
        env = dict(self.env)
        if params["workdir"]:
            env["ZERIVOD_WORKDIR"] = params["workdir"]
        status, out, err, timed_out = run_bounded(
            argv, env, params["timeout"], cwd=params["workdir"] or os.path.dirname(argv[0]))
        fields = dict(known, exit_status=status, bmc_status=last_bmc_status(out))
        if timed_out:
            why = "zerivod32 did not end within %d s: stopped" % params["timeout"]
            self.fail(why, fields, err)
        fields["message"] = final_message(err)
        if status != 0:
            self.fail("exit status %d: %s" % (status, fields["message"]), fields, err)
        version, why = self.wait_for_target()
        fields["version"] = version
        if not self.at_target(version):
            fields["message"] = ("updated, but the BMC does not run %s within %d s (%s)"
                                 % (self.target, params["verify_timeout"],
                                    why or "it runs " + version))
            self.fail(fields["message"], fields, err)
        self.module.exit_json(changed=True, version=version, at_target=True, exit_status=status,
                              stderr=err, summary=self.summary("updated", **fields))

    def wait_for_target(self):
        """The BMC is silent for a while after its cold reset; reads its version
        until it is the target or verify_timeout has passed."""
        deadline = time.monotonic() + self.params["verify_timeout"]
        while True:
            version, why = self.read_version()
            if self.at_target(version) or time.monotonic() >= deadline:
                return version, why
            time.sleep(self.params["verify_delay"])

    def fail(self, why, fields, err):
        """Fails the task with why; the summary keeps zerivod32's own message
        when it printed one."""
        # The update ran whatever its end: the BMC's configuration may have changed.
        # Its progress lines are in the log file, not in what Ansible shows.
        self.module.fail_json(msg=why, changed=True, stderr=err,
                              summary=self.summary("failed", **dict({"message": why}, **fields)))


def main():
    parameters = dict(
        action=dict(type="str", required=True, choices=["version", "update"]),
        address=dict(type="str", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        interface=dict(type="str", default="lan", choices=["lan", "lanplus"]),
        cipher=dict(type="int"),
        target=dict(type="str", required=True),
        allow_downgrade=dict(type="bool", default=False),
        uri=dict(type="str", no_log=True),
        program=dict(type="str", default="zerivod32"),
        workdir=dict(type="path"),
        log=dict(type="path"),
        connection_retry=dict(type="int"),
        retry_interval=dict(type="int"),
        delay=dict(type="int"),
        timeout=dict(type="int", default=1800),
        verify_timeout=dict(type="int", default=300),
        verify_delay=dict(type="int", default=10),
    )
    # The update must never run in check mode; the version read is harmless
    # and the role runs it with check_mode: false.
    module = AnsibleModule(parameters, supports_check_mode=False)
    bmc = Bmc(module)
    if module.params["action"] == "version":
        bmc.version()
    else:
        bmc.update()


if __name__ == "__main__":
    main()
