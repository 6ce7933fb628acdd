#!/usr/bin/env python3
"""The program's own cost per LAN request: one request through ExecuteCommand
(the zv_lan_request test program, which runs the real ipmitool) against the
same "ipmitool raw" run directly, alternated, against one simulated BMC on
loopback. The program's process start alone (zv_lan_request refusing its
arguments) is timed as well, since the real program pays it once per run and
not per request.

    bench/lan_requests.py BUILD_DIR [ROUNDS [REQUESTS_PER_ROUND]]   (7 rounds of 20)
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "bencher"
PASSWORD = "zv-bench-lan-pw"
CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(150, 170)]
# Get Device ID: the smallest request every BMC answers.
NETFN, COMMAND = 0x06, 0x01
INTERFACES = (("lan", 255), ("lanplus", 3))
ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "IPMI_PASSWORD": PASSWORD}


def summary(seconds):
    ordered = sorted(seconds)
    return statistics.median(ordered), ordered[0], ordered[-1]


def timed(argv, count, want_status=0):
    """Seconds per run of argv, over count runs; every run must end with want_status."""
    start = time.monotonic()
    for _ in range(count):
        proc = subprocess.run(argv, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        if proc.returncode != want_status or (want_status == 0 and b"result=0" not in proc.stdout
                                              and argv[0].endswith("zv_lan_request")):
            raise SystemExit("%s failed (%d): %s %s" % (argv[0], proc.returncode,
                                                          proc.stdout, proc.stderr))
    return (time.monotonic() - start) / count


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    per_round = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    probe = os.path.join(build, "tests", "testlibs", "zv_lan_request")
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "simbmc"))
    import simbmc
    import socket
    addr = None
    for candidate in CANDIDATE_ADDRS:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            try:
                sock.bind((candidate, 623))
                addr = candidate
                break
            except OSError:
                continue
    if addr is None:
        raise SystemExit("no loopback address with a free RMCP port 623")
    bmc = simbmc.SimBmc(lan_addr=addr, lan_port=623, user=USER, password=PASSWORD,
                        module=os.path.join(build, "simbmc", "simbmc.so"))
    bmc.start()
    try:
        for lanif, cipher in INTERFACES:
            program = [probe, addr, USER, lanif, str(cipher), "0x%02x" % (NETFN << 2),
                       "0x%02x" % COMMAND]
            tool = ["/usr/bin/ipmitool"] + (["-C", str(cipher)] if cipher != 255 else []) + [
                "-I", lanif, "-U", USER, "-E", "-H", addr, "raw", "0x%02x" % NETFN,
                "0x%02x" % COMMAND]
            start_only = [probe, "-d"]  # refuses its arguments before any work
            samples = {"tool": [], "program": [], "start": []}
            for round_no in range(rounds):
                order = ["tool", "program"] if round_no % 2 == 0 else ["program", "tool"]
                for side in order:
                    argv = tool if side == "tool" else program
                    samples[side].append(timed(argv, per_round))
                samples["start"].append(timed(start_only, per_round, want_status=2))
            tool_med, tool_min, tool_max = summary(samples["tool"])
            prog_med, prog_min, prog_max = summary(samples["program"])
            start_med, start_min, start_max = summary(samples["start"])
            print("LAN request (Get Device ID) over %s, %d rounds of %d requests per side"
                  % (lanif, rounds, per_round))
            print("  reference (ipmitool raw): median %.2f ms  min %.2f  max %.2f"
                  % (tool_med * 1e3, tool_min * 1e3, tool_max * 1e3))
            print("  program (zv_lan_request): median %.2f ms  min %.2f  max %.2f"
                  % (prog_med * 1e3, prog_min * 1e3, prog_max * 1e3))
            print("  of which its process start: median %.2f ms  min %.2f  max %.2f"
                  % (start_med * 1e3, start_min * 1e3, start_max * 1e3))
            own = prog_med - tool_med
            print("  program/reference %.3f: own cost %.2f ms per request (%.1f %%), "
                  "%.2f ms (%.1f %%) without the one-off process start  (target: < 5 %%)"
                  % (prog_med / tool_med, own * 1e3, own / tool_med * 100,
                     (own - start_med) * 1e3, (own - start_med) / tool_med * 100))
            sys.stdout.flush()
    finally:
        bmc.stop()


if __name__ == "__main__":
    main()
