#!/usr/bin/env python3
"""The whole remote update over the LAN against its floor: the pauses the
update makes by design (one second before each remote-update-enable attempt
and before each status poll, 15 s more after a status 0x02 without a
percentage; no wait after the cold reset over the LAN) plus, as a second
floor, the same number of bare "ipmitool raw" runs timed right after it.
Each run gets a fresh simulated BMC and the image from a local web server.

    bench/remote_update.py BUILD_DIR [RUNS]   (5 runs)
"""

import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
USER = "bencher"
PASSWORD = "zv-bench-upd-pw"
CANDIDATE_ADDRS = ["127.0.0.%d" % n for n in range(170, 190)]
SERVER_ADDR = "127.0.0.191"
IMAGE = "bmc-3.1.qrv"
# The e2e suite's healthy BMC: extended configuration answered with 0, a short cold reset; the
# default flash script (0x01:0 0x02:50 0xFF:100) carries percentages, so no long extra pause.
SCENARIO = "extconfig-cc set 0\nextconfig-cc get 0\ncold-reset-silence 2\n"
ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "IPMI_PASSWORD": PASSWORD}
TRACE = re.compile(r"ipmitool .*? raw (0x[0-9a-f]{2} 0x[0-9a-f]{2})((?: \S+)*)", re.I)


def free_addr():
    for addr in CANDIDATE_ADDRS:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            try:
                sock.bind((addr, 623))
                return addr
            except OSError:
                continue
    raise SystemExit("no loopback address with a free RMCP port 623")


def pauses_of(log):
    """Requests sent and seconds of designed pauses, read from the run's request traces."""
    requests = TRACE.findall(log)
    polls = [data for command, data in requests if command.lower() == "0x08 0x02"]
    # Set Ext. Config of item 1 (remote update enable): reservation, CID 0x10, AID 1.
    enables = [data for command, data in requests
               if command.lower() == "0x30 0x03" and re.match(r" \S+ 0x10 0x01 ", data + " ")]
    # A status 0x02 without a percentage would add 15 s; the scenario's script always sends one.
    return len(requests), len(enables) + len(polls), len(enables), len(polls)


def summary(values):
    ordered = sorted(values)
    return statistics.median(ordered), ordered[0], ordered[-1]


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "zerivod32")
    genraw = os.path.join(build, "UtilLib", "GenRaw", "libgenraw-linux32.so")
    sys.path.insert(0, os.path.join(SOURCE, "simbmc"))
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
    import image_servers
    import simbmc

    root = tempfile.mkdtemp(prefix="zv-bench-update-")
    # The layout the program's library search expects: ROOT/UtilLib/GenRaw and a cwd 3 below.
    cwd = os.path.join(root, "a", "b", "c")
    os.makedirs(cwd)
    os.makedirs(os.path.join(root, "UtilLib", "GenRaw"))
    shutil.copy(genraw, os.path.join(root, "UtilLib", "GenRaw", "libgenraw-linux32.so"))
    images = os.path.join(root, "images")
    os.makedirs(images)
    with open(os.path.join(images, IMAGE), "wb") as out:
        out.write(image_servers.bmc_image("3.1"))
    scenario = os.path.join(root, "scenario.txt")
    with open(scenario, "w") as out:
        out.write(SCENARIO)
    server = image_servers.HttpServer(images, SERVER_ADDR).start()
    walls, floors, tool_floors, overheads, tool_overheads = [], [], [], [], []
    try:
        for run in range(runs):
            addr = free_addr()
            bmc = simbmc.SimBmc(lan_addr=addr, lan_port=623, user=USER, password=PASSWORD,
                                scenario=scenario, module=os.path.join(build, "simbmc", "simbmc.so"))
            bmc.start()
            try:
                log_path = os.path.join(cwd, "update.log")
                argv = [program, "-e=0", "-uri=" + server.url(IMAGE), "-H=" + addr, "-U=" + USER,
                        "-f", "-debugmsg", "-l=update.log"]
                start = time.monotonic()
                proc = subprocess.run(argv, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=600)
                wall = time.monotonic() - start
                with open(log_path, errors="replace") as handle:
                    log = handle.read()
                os.remove(log_path)
                if proc.returncode != 0:
                    raise SystemExit("update failed (%d): %s" % (proc.returncode,
                                                                 proc.stderr.decode()[-2000:]))
                requests, pause_s, enables, polls = pauses_of(log)
                # The same number of bare requests to the same BMC, right after.
                tool = ["/usr/bin/ipmitool", "-I", "lan", "-U", USER, "-E", "-H", addr, "raw",
                        "0x06", "0x01"]
                time.sleep(3)  # the cold reset's silence
                tool_start = time.monotonic()
                for _ in range(requests):
                    subprocess.run(tool, env=ENV, capture_output=True, timeout=60, check=True)
                tool_s = time.monotonic() - tool_start
            finally:
                bmc.stop()
            walls.append(wall)
            floors.append(pause_s)
            tool_floors.append(pause_s + tool_s)
            overheads.append(wall - pause_s)
            tool_overheads.append(wall - pause_s - tool_s)
            print("  run %d: wall %.2f s, %d requests, %d enable attempts, %d status polls, "
                  "pauses %d s, bare ipmitool for as many requests %.2f s"
                  % (run + 1, wall, requests, enables, polls, pause_s, tool_s))
            sys.stdout.flush()
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    wall_med, wall_min, wall_max = summary(walls)
    print("whole remote update over lan (-e=0 -f, default settings, %d runs, one fresh BMC each)"
          % runs)
    print("  program wall time: median %.2f s  min %.2f  max %.2f" % (wall_med, wall_min, wall_max))
    print("  floor of the designed pauses: median %.2f s  min %.2f  max %.2f" % summary(floors))
    print("  floor of the pauses + bare ipmitool per request: median %.2f s  min %.2f  max %.2f"
          % summary(tool_floors))
    med, low, high = summary(overheads)
    print("  overhead over the pauses: median %.2f s (%.1f %%)  min %.2f  max %.2f"
          % (med, med / statistics.median(floors) * 100, low, high))
    med, low, high = summary(tool_overheads)
    print("  overhead over pauses + ipmitool: median %.2f s (%.1f %%)  min %.2f  max %.2f"
          "  (target: < 1 s and < 2 %%)"
          % (med, med / statistics.median(tool_floors) * 100, low, high))


if __name__ == "__main__":
    main()
