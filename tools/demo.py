#!/usr/bin/env python3
"""Shows zerivod32 at work with no real BMC present: the simulated BMC (ipmi_sim
with our module) runs on a loopback address, and the program performs a
complete remote firmware update of the BMC over the LAN through the real
ipmitool: remote update enabled, URI written and read back, the update
followed to completion, the BMC cold-reset. The image (version 3.1, made
here) is published on a loopback web server of the demo's own, and the BMC
really fetches it. The BMC's version before and after is read with ipmitool."""

import os
import secrets
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
sys.path.insert(0, os.path.join(ROOT, "simbmc"))
import simbmc  # noqa: E402

ADDRESSES = ["127.0.0.%d" % n for n in range(2, 20)]
USER = "admin"
SCENARIO = """
# A healthy BMC running firmware 2.10 that flashes what it fetches.
extconfig-cc set 0
extconfig-cc get 0
cold-reset-silence 3
"""
IMAGE_NAME = "bmc-3.1.qrv"
IMAGE_SIZE = 2 * 1024 * 1024
# Slow enough that the transfer's progress shows in the once-a-second polls.
SERVE_RATE = 512 * 1024


def bmc_version(addr, password):
    proc = subprocess.run(["ipmitool", "-I", "lan", "-H", addr, "-U", USER, "-E", "raw",
                           "0x08", "0x01", "0xAA", "0x02"],
                          env=dict(os.environ, IPMI_PASSWORD=password),
                          capture_output=True, text=True, timeout=60)
    data = bytes(int(word, 16) for word in proc.stdout.split())
    return data[1:1 + data[0]].decode() if data else None


def main():
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness  # noqa: E402  (free loopback address finder)
    import image_servers  # noqa: E402  (image builder and web server)
    addr = harness.free_rmcp_addr(ADDRESSES)
    if addr is None:
        sys.exit("demo: no loopback address with a free RMCP port 623 (needs root)")
    # A throwaway password for a simulator that only listens on loopback.
    password = secrets.token_hex(8)
    with tempfile.TemporaryDirectory(prefix="zerivod-demo-") as workdir:
        scenario = os.path.join(workdir, "scenario.txt")
        with open(scenario, "w") as out:
            out.write(SCENARIO)
        webroot = os.path.join(workdir, "www")
        os.mkdir(webroot)
        with open(os.path.join(webroot, IMAGE_NAME), "wb") as out:
            out.write(image_servers.bmc_image("3.1", size=IMAGE_SIZE))
        with image_servers.HttpServer(webroot, addr, rate=SERVE_RATE) as web, \
                simbmc.SimBmc(lan_addr=addr, user=USER, password=password, scenario=scenario,
                              module=os.path.join(BUILD, "simbmc", "simbmc.so")) as bmc:
            uri = web.url(IMAGE_NAME)
            print("demo: image with version 3.1 published at %s" % uri)
            print("demo: simulated BMC on %s, running firmware %s" % (addr, bmc_version(addr, password)))
            argv = [os.path.join(BUILD, "zerivod32"), "-e=0", "-uri=" + uri,
                    "-H=" + addr, "-U=" + USER, "-P=" + password, "-f"]
            print("demo: zerivod32 -e=0 -uri=%s -H=%s -U=%s -P=**** -f" % (uri, addr, USER),
                  flush=True)
            status = subprocess.run(argv, cwd=workdir).returncode
            print("\ndemo: zerivod32 exited with status %d" % status)
            version = None
            for _ in range(30):
                version = bmc_version(addr, password)
                if version:
                    break
                time.sleep(1)
            print("demo: the BMC came back running firmware %s" % version)
    sys.exit(0 if status == 0 and version == "3.1" else 1)


if __name__ == "__main__":
    main()
