#!/usr/bin/env python3
"""The whole remote update over the LAN against its floor: the pauses the
update makes by design (one second before each remote-update-enable attempt
and before each status poll, 15 s more after a status 0x02 without a
percentage; no wait after the cold reset over the LAN) plus, as a second
floor, the same number of bare "ipmitool raw" runs timed right after it.
Each run gets a fresh simulated BMC and the image from a local web server.

Each run then updates a second fresh BMC the way an administrator runs it (no
-debugmsg, no log) with bench_time_tally.so preloaded, which times every
ipmitool the program runs and the program's own time between one ipmitool
reaped and the next forked, less the sleeps there: the program's own share of
the update's time outside its pauses. (The first, traced run is tallied too,
to show what debug output costs.)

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
TALLY_FIELDS = ("asked_ms", "slept_ms", "calls", "children", "startup_ms", "startup_sleep_ms",
                "spawn_ms", "fork_ms", "child_ms", "gap_ms", "gap_sleep_ms", "end_ms", "end_sleep_ms", "cpu_ms",
                "children_cpu_ms")
# A request's trace: the ipmitool command line, then the request it reads on its standard input,
# quoted ('ipmitool -I lan ... exec /proc/self/fd/0 < "raw 0x08 0x02 0x**"').
TRACE = re.compile(r'ipmitool .*?[ "]raw (0x[0-9a-f]{2} 0x[0-9a-f]{2})((?: [^\s"]+)*)', re.I)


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


def read_tally(path):
    """The figures bench_time_tally.so wrote at the program's exit, by name."""
    with open(path) as handle:
        words = handle.read().split()
    os.remove(path)
    tally = {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}
    missing = [field for field in TALLY_FIELDS if field not in tally]
    if missing:
        raise SystemExit("time tally without " + ", ".join(missing))
    return tally


def own_share(tally):
    """The program's own milliseconds between ipmitool runs (the start of each included), the
    update's time outside its sleeps, from start to exit, the first's share of it, and the share
    of the program's whole CPU time (start-up and exit included) of it."""
    own = tally["gap_ms"] - tally["gap_sleep_ms"] + tally["spawn_ms"]
    outside = (tally["startup_ms"] + tally["spawn_ms"] + tally["child_ms"] + tally["gap_ms"]
               + tally["end_ms"] - tally["slept_ms"])
    return own, outside, own / outside * 100, tally["cpu_ms"] / outside * 100


def update(argv, cwd, tally_path, preload):
    """Runs one update with the time tally preloaded; its wall time and its tally."""
    env = dict(ENV, LD_PRELOAD=preload, ZV_TIME_TALLY=tally_path)
    start = time.monotonic()
    proc = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        raise SystemExit("update failed (%d): %s" % (proc.returncode,
                                                     proc.stderr.decode()[-2000:]))
    return wall, read_tally(tally_path)


def summary(values):
    ordered = sorted(values)
    return statistics.median(ordered), ordered[0], ordered[-1]


def traced_run(program, cwd, url, addr, tally_path, preload):
    """The update with its request traces in a log (for the designed pauses), then as many bare
    ipmitool requests to the same BMC; the figures of both."""
    log_path = os.path.join(cwd, "update.log")
    argv = [program, "-e=0", "-uri=" + url, "-H=" + addr, "-U=" + USER, "-f", "-debugmsg",
            "-l=update.log"]
    wall, tally = update(argv, cwd, tally_path, preload)
    with open(log_path, errors="replace") as handle:
        log = handle.read()
    os.remove(log_path)
    requests, pause_s, enables, polls = pauses_of(log)
    tool = ["/usr/bin/ipmitool", "-I", "lan", "-U", USER, "-E", "-H", addr, "raw", "0x06", "0x01"]
    time.sleep(3)  # the cold reset's silence
    tool_start = time.monotonic()
    for _ in range(requests):
        subprocess.run(tool, env=ENV, capture_output=True, timeout=60, check=True)
    tool_s = time.monotonic() - tool_start
    print("  run: wall %.2f s, %d requests, %d enable attempts, %d status polls, pauses %d s, "
          "bare ipmitool for as many requests %.2f s" % (wall, requests, enables, polls, pause_s,
                                                         tool_s))
    return wall, pause_s, tool_s, tally


def print_tally(what, wall, tally):
    own, outside, share, cpu_share = own_share(tally)
    print("  %s: wall %.2f s, %d ipmitool runs %.1f ms (%.2f ms each), slept %.1f ms; "
          "own time between runs %.2f ms (%.3f ms a run, fork to exec %.2f ms of it, the fork call "
          "%.2f ms) = %.3f %% "
          "of %.1f ms outside the sleeps; start-up %.1f ms, exit %.1f ms (less their sleeps); "
          "CPU time: the program %.1f ms (%.3f %%), the ipmitool runs %.1f ms"
          % (what, wall, tally["children"], tally["child_ms"],
             tally["child_ms"] / max(tally["children"], 1), tally["slept_ms"], own,
             own / max(tally["children"], 1), tally["spawn_ms"], tally["fork_ms"], share, outside,
             tally["startup_ms"] - tally["startup_sleep_ms"],
             tally["end_ms"] - tally["end_sleep_ms"], tally["cpu_ms"], cpu_share,
             tally["children_cpu_ms"]))


def print_summary(runs, walls, floors, tool_floors, tallies):
    print("whole remote update over lan (-e=0 -f, default settings, %d runs, one fresh BMC each)"
          % runs)
    print("  program wall time: median %.2f s  min %.2f  max %.2f" % summary(walls))
    print("  floor of the designed pauses: median %.2f s  min %.2f  max %.2f" % summary(floors))
    print("  floor of the pauses + bare ipmitool per request: median %.2f s  min %.2f  max %.2f"
          % summary(tool_floors))
    overheads = [wall - floor for wall, floor in zip(walls, floors)]
    med, low, high = summary(overheads)
    print("  overhead over the pauses: median %.2f s (%.1f %%)  min %.2f  max %.2f"
          % (med, med / statistics.median(floors) * 100, low, high))
    tool_overheads = [wall - floor for wall, floor in zip(walls, tool_floors)]
    med, low, high = summary(tool_overheads)
    print("  overhead over pauses + ipmitool: median %.2f s (%.1f %%)  min %.2f  max %.2f"
          "  (target: < 1 s and < 2 %%)"
          % (med, med / statistics.median(tool_floors) * 100, low, high))
    for mode in ("traced", "plain"):
        figures = [own_share(t) for m, t in tallies if m == mode]
        tools = [t["child_ms"] for m, t in tallies if m == mode]
        print("  %s runs: own time between ipmitool runs median %.2f ms (min %.2f, max %.2f), "
              "ipmitool %.1f ms; own share of the time outside the sleeps median %.3f %% "
              "(min %.3f, max %.3f)  (target: < 1 %%); the program's CPU time as a share of it "
              "median %.3f %% (min %.3f, max %.3f)"
              % ((mode,) + summary([f[0] for f in figures]) + (statistics.median(tools),)
                 + summary([f[2] for f in figures]) + summary([f[3] for f in figures])))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "zerivod32")
    preload = os.path.join(build, "bench", "bench_time_tally.so")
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
    tally_path = os.path.join(root, "tally")
    server = image_servers.HttpServer(images, SERVER_ADDR).start()
    walls, floors, tool_floors, tallies = [], [], [], []
    try:
        for run in range(runs):
            # Which mode goes first alternates, as in every benchmark here.
            for mode in ("traced", "plain") if run % 2 == 0 else ("plain", "traced"):
                addr = free_addr()
                bmc = simbmc.SimBmc(lan_addr=addr, lan_port=623, user=USER, password=PASSWORD,
                                    scenario=scenario,
                                    module=os.path.join(build, "simbmc", "simbmc.so"))
                bmc.start()
                try:
                    if mode == "traced":
                        wall, pause_s, tool_s, tally = traced_run(
                            program, cwd, server.url(IMAGE), addr, tally_path, preload)
                        walls.append(wall)
                        floors.append(pause_s)
                        tool_floors.append(pause_s + tool_s)
                    else:
                        argv = [program, "-e=0", "-uri=" + server.url(IMAGE), "-H=" + addr,
                                "-U=" + USER, "-f"]
                        wall, tally = update(argv, cwd, tally_path, preload)
                finally:
                    bmc.stop()
                tallies.append((mode, tally))
                print_tally("run %d %s" % (run + 1, mode), wall, tally)
                sys.stdout.flush()
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    print_summary(runs, walls, floors, tool_floors, tallies)


if __name__ == "__main__":
    main()
