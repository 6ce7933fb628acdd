#!/usr/bin/env python3
"""Benchmarks in the virtual test server (tests/vm): one boot of the guest runs the scripts in
bench/vm/ and this prints their figures.

    bench/vm_bench.py BUILD_DIR [RUNS [PART...]] [--strace]

RUNS (default 3) is the number of runs of each side; PART is any of copy, read-back, kcs, update,
memory (default all of them):

- copy: the program's image copy (bench_image_copy) against dd bs=1M conv=fsync, 64 and 256 MiB
  onto a hot-plugged FAT stick, the image in the guest's memory;
- read-back: the read-back comparison (bench_read_back) against cmp, both files on the stick and
  dropped from the page cache before every run, 64 and 256 MiB;
- kcs: Get Device ID through the product's transport and driver library against a bare ioctl
  loop on /dev/ipmi0 (bench_kcs_requests), 2 * RUNS + 1 rounds of 300 requests;
- update: the whole USB update by the product (-e=0 -i=IMAGE -f, 1 MiB image) against the pauses
  it makes by design for the settings and the simulated BMC's scenario used, and against the
  sleeps it really asked for (counted by bench_time_tally.so);
- memory: peak resident size (ru_maxrss from wait4) of the whole USB update with a 256 MiB and a
  1 MiB image (the BMC's stick 300 MiB).

--strace adds one copy of 64 MiB by each side under strace -c, to see where the time goes.
Builds what it needs in BUILD_DIR first (cmake --build -j2). Needs qemu-system-x86_64 and what
tests/vm/README.md lists; the guest is cached in BUILD_DIR/vm-cache.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
RUN_GUEST = os.path.join(SOURCE, "tests", "vm", "run-guest")
SCRIPTS = os.path.join(HERE, "vm")
PARTS = ("copy", "read-back", "kcs", "update", "memory")
TARGETS = ("zerivod32", "genraw", "simbmc", "bench_image_copy", "bench_read_back",
           "bench_kcs_requests", "bench_run_measured", "bench_time_tally")
# Host programs the guest gets besides the product: (build-relative or absolute path, guest path).
GUEST_FILES = (
    ("bench/bench_image_copy", "/usr/local/bin/bench_image_copy"),
    ("bench/bench_read_back", "/usr/local/bin/bench_read_back"),
    ("bench/bench_kcs_requests", "/usr/local/bin/bench_kcs_requests"),
    ("bench/bench_run_measured", "/usr/local/bin/bench_run_measured"),
    ("bench/bench_time_tally.so", "/usr/local/lib/bench_time_tally.so"),
    # The references as on the host: GNU dd and cmp, not busybox's.
    ("/usr/bin/dd", "/usr/bin/dd"),
    ("/usr/bin/cmp", "/usr/bin/cmp"),
)
STRACE = ("/usr/bin/strace", "/usr/bin/strace")
# Room for a 256 MiB image and its read-back copy in the guest's /tmp (half the memory).
GUEST_MEMORY_MB = 2048
KCS_PER_ROUND = 300

# The pauses the whole USB update makes by design, in seconds, for update.scenario and the
# settings of usb-update.sh (USBDeviceSearchingRetry=0, ImageTransferDelayTime=0,
# FwRebootWaitingTime=60), from update/usb_update.cpp, update/status_poll.cpp and
# update/reset_and_wait.cpp.
DESIGNED_PAUSES = (
    ("after Update Firmware (USB)", 1),
    ("after phase one", 1),
    ("ready polls: 16 at least, 1 s after each (the BMC is ready at the 4th)", 16),
    ("device search: 1 s before the one look (USBDeviceSearchingRetry=0)", 1),
    ("transfer waits after the write and the read-back: 2 x ImageTransferDelayTime=0", 0),
    ("before phase two", 2),
    ("phase-two polls: 5 script steps (all with a percentage), 1 s before each", 5),
    ("after the cold reset: first Get Device ID after 10 s (FwRebootWaitingTime=60 > 10)", 10),
)
UPDATE_LINE = re.compile(r"^update (\d+) MiB run (\d+): wall ([\d.]+) status (\d+) "
                         r"maxrss_kib (\d+)(?: asked_ms ([\d.]+) slept_ms ([\d.]+) calls (\d+))?")
ALONE_LINE = re.compile(r"^alone (.+) run \d+: wall ([\d.]+) status 0 ")
# How often the update runs each program (usbmedia/): df -Th 4, fdisk -l 2, mount 1, umount 1.
RUNS_PER_UPDATE = {"/usr/bin/df -Th": 4, "/sbin/fdisk -l": 2}


def summary(values):
    ordered = sorted(values)
    return statistics.median(ordered), ordered[0], ordered[-1]


def parse_args(argv):
    strace = "--strace" in argv
    argv = [a for a in argv if a != "--strace"]
    if not argv or argv[0].startswith("-"):
        raise SystemExit(__doc__)
    build = os.path.abspath(argv[0])
    runs = int(argv[1]) if len(argv) > 1 else 3
    parts = argv[2:] or list(PARTS)
    unknown = [p for p in parts if p not in PARTS]
    if runs <= 0 or unknown:
        raise SystemExit("RUNS must be positive and PART one of " + ", ".join(PARTS))
    return build, runs, parts, strace


def write_case(directory, name, template, settings):
    """The script from bench/vm/ with its settings in front, as run-guest sends it."""
    with open(os.path.join(SCRIPTS, template)) as source:
        body = source.read()
    header = "".join(f"{key}='{value}'\n" for key, value in settings.items())
    path = os.path.join(directory, name)
    with open(path, "w") as out:
        out.write(header + body)
    return path


def cases(directory, runs, parts, strace):
    scripts = []
    if "copy" in parts or "read-back" in parts or strace:
        scripts.append(write_case(directory, "stick.sh", "stick.sh", {
            "RUNS": runs,
            "COPY_MIB": "64 256" if "copy" in parts else "",
            "READ_BACK_MIB": "64 256" if "read-back" in parts else "",
            "STRACE": 1 if strace else 0,
        }))
    if "kcs" in parts:
        scripts.append(write_case(directory, "kcs.sh", "kcs.sh", {
            "KCS_ROUNDS": 2 * runs + 1, "KCS_PER_ROUND": KCS_PER_ROUND}))
    if "update" in parts:
        scripts.append(write_case(directory, "update.sh", "usb-update.sh", {
            "RUNS": runs, "UPDATE_MIB": "1", "UPDATE_SCENARIO": "update.scenario", "TALLY": 1}))
    if "memory" in parts:
        scripts.append(write_case(directory, "memory.sh", "usb-update.sh", {
            "RUNS": runs, "UPDATE_MIB": "256 1", "UPDATE_SCENARIO": "memory.scenario",
            "TALLY": 0}))
    for scenario in ("update.scenario", "memory.scenario"):
        shutil.copy(os.path.join(SCRIPTS, scenario), directory)
    return scripts


def run_guest(build, scripts, strace):
    files = [(p if os.path.isabs(p) else os.path.join(build, p), g) for p, g in GUEST_FILES]
    if strace:
        files.append(STRACE)
    argv = [sys.executable, RUN_GUEST, "--cache", os.path.join(build, "vm-cache"),
            "--bmc", "simbmc", "--simbmc-module", os.path.join(build, "simbmc", "simbmc.so"),
            "--scenario", os.path.join(os.path.dirname(scripts[0]), "update.scenario"),
            "--product", os.path.join(build, "zerivod32"),
            "--genraw", os.path.join(build, "UtilLib", "GenRaw", "libgenraw-linux32.so"),
            "--memory", str(GUEST_MEMORY_MB), "--case-timeout", "1200"]
    for host, guest in files:
        argv += ["--add", f"{host}:{guest}"]
    for script in scripts:
        argv += ["--script", script]
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    lines = []
    with subprocess.Popen(argv, stdout=subprocess.PIPE, text=True, env=env) as proc:
        for line in proc.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            lines.append(line.rstrip("\n"))
    return proc.returncode, lines


def update_runs(lines, case):
    """The per-run lines of one usb-update.sh case: {MiB: [(wall, maxrss, asked_s, slept_s,
    calls)]}, and the times of the programs run alone: {program: [wall]}."""
    runs = {}
    alone = {}
    inside = False
    for line in lines:
        if line.startswith("=== "):
            inside = line.startswith(f"=== {case}:")
            continue
        match = UPDATE_LINE.match(line) if inside else None
        if match:
            mib, _, wall, _, maxrss, asked_ms, slept_ms, calls = match.groups()
            runs.setdefault(int(mib), []).append(
                (float(wall), int(maxrss), float(asked_ms) / 1000 if asked_ms else None,
                 float(slept_ms) / 1000 if slept_ms else None, int(calls) if calls else None))
        match = ALONE_LINE.match(line) if inside else None
        if match:
            alone.setdefault(match.group(1), []).append(float(match.group(2)))
    return runs, alone


def report_update(runs, alone):
    floor = sum(seconds for _, seconds in DESIGNED_PAUSES)
    print("\nwhole USB update in the guest (-e=0 -i=IMAGE -f, 1 MiB image, one fresh BMC a run)")
    print("  designed pauses for these settings and this scenario:")
    for what, seconds in DESIGNED_PAUSES:
        print(f"    {seconds:3d} s  {what}")
    print(f"    {floor:3d} s  in all")
    for mib, samples in sorted(runs.items()):
        walls = [s[0] for s in samples]
        asked = [s[2] for s in samples]
        slept = [s[3] for s in samples]
        print(f"  {mib} MiB image, {len(samples)} runs")
        print("    program wall time: median %.2f s  min %.2f  max %.2f" % summary(walls))
        print("    sleeps it asked for: median %.2f s  min %.2f  max %.2f  (calls: %s)"
              % (summary(asked) + (", ".join(str(s[4]) for s in samples),)))
        print("    time those sleeps took: median %.3f s  min %.3f  max %.3f" % summary(slept))
        med, low, high = summary([w - floor for w in walls])
        print("    overhead over the designed pauses: median %.2f s (%.1f %%)  min %.2f  max %.2f"
              "  (target: < 1 s and < 2 %%)" % (med, med / floor * 100, low, high))
        med, low, high = summary([w - a for w, a in zip(walls, asked)])
        print("    wall time outside the sleeps asked for: median %.2f s (%.1f %%)  min %.2f"
              "  max %.2f" % (med, med / statistics.median(asked) * 100, low, high))
        print("      of which the sleeps' own lateness (timer, wake-up): median %.3f s"
              % statistics.median([s - a for s, a in zip(slept, asked)]))
        print("      and the work between the sleeps: median %.3f s"
              % statistics.median([w - s for w, s in zip(walls, slept)]))
    programs = 0.0
    for program, count in RUNS_PER_UPDATE.items():
        if program in alone:
            each = statistics.median(alone[program])
            programs += count * each
            print(f"  {program} alone: median {each:.3f} s, {count} runs in an update")
    if programs:
        print(f"  so about {programs:.2f} s of the work is those program runs (mount and umount "
              "once each come on top)")


def report_memory(runs):
    print("\npeak resident size of the whole USB update in the guest (ru_maxrss from wait4: the "
          "product and the programs it waited for)")
    for mib, samples in sorted(runs.items(), reverse=True):
        print("  %d MiB image (%d runs): median %.0f KiB  min %.0f  max %.0f"
              "  (target: < 16384 KiB, the same for every size)"
              % ((mib, len(samples)) + summary([s[1] for s in samples])))


def main(argv):
    build, runs, parts, strace = parse_args(argv)
    subprocess.run(["cmake", "--build", build, "-j2", "--target", *TARGETS], check=True,
                   stdout=subprocess.DEVNULL)
    directory = tempfile.mkdtemp(prefix="zv-vm-bench-")
    try:
        status, lines = run_guest(build, cases(directory, runs, parts, strace), strace)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if "update" in parts:
        report_update(*update_runs(lines, "update"))
    if "memory" in parts:
        report_memory(update_runs(lines, "memory")[0])
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
