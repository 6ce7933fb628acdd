"""The virtual USB disk, hot-plugged into a bare QEMU machine over QMP."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from simbmc_testlib import raw, start_lan_bmc

# MBR: first partition entry's type byte and the boot signature.
MBR_TYPE = 0x1BE + 4
MBR_SIGNATURE = 510


def bmc_image(version):
    """A BMC image: ten bytes, two counted fields, the counted version, a body."""
    head = bytes(10) + b"\x05BOARD" + b"\x03ROM" + bytes([len(version)]) + version.encode()
    return head + bytes(4096)


class BareQemu:
    """qemu-system-x86_64 with an xHCI controller, stopped CPUs and two QMP
    sockets: one for the simulator, one for the test to look with."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="simbmc-qemu-")
        self.bmc_socket = os.path.join(self.dir, "bmc.sock")
        self.test_socket = os.path.join(self.dir, "test.sock")
        self.proc = subprocess.Popen(
            ["qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-nographic",
             "-device", "qemu-xhci",
             "-qmp", "unix:%s,server,wait=off" % self.bmc_socket,
             "-qmp", "unix:%s,server,wait=off" % self.test_socket, "-S"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not (os.path.exists(self.bmc_socket) and os.path.exists(self.test_socket)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("QEMU did not start")
            time.sleep(0.05)

    def query(self, command, arguments=None):
        """One QMP command on the test's socket; its "return" value."""
        with socket.socket(socket.AF_UNIX) as sock:
            sock.connect(self.test_socket)
            stream = sock.makefile("rw")
            stream.readline()  # greeting
            for execute, args in (("qmp_capabilities", None), (command, arguments)):
                request = {"execute": execute}
                if args:
                    request["arguments"] = args
                stream.write(json.dumps(request) + "\n")
                stream.flush()
                while True:
                    answer = json.loads(stream.readline())
                    if "return" in answer or "error" in answer:
                        break
            return answer["return"]

    def block_nodes(self):
        """Named block nodes; QEMU's own names for inner nodes start with '#'."""
        return sorted(n["node-name"] for n in self.query("query-named-block-nodes")
                      if not n["node-name"].startswith("#"))

    def usb_devices(self):
        text = self.query("human-monitor-command", {"command-line": "info usb"})
        return sorted(line.split("ID: ")[1].strip() for line in text.splitlines() if "ID: " in line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class VirtualMediaOverQmp(unittest.TestCase):
    def start(self, scenario):
        qemu = BareQemu()
        self.addCleanup(qemu.stop)
        bmc = start_lan_bmc("cold-reset-silence 0\n" + scenario, "127.0.0.63",
                            qmp_socket=qemu.bmc_socket)
        self.addCleanup(bmc.stop)  # runs before qemu.stop
        return qemu, bmc

    def status_until(self, bmc, handle, wanted, polls=20):
        seen = []
        while len(seen) < polls:
            res = raw(bmc, 0x08, 0x02, handle)
            self.assertEqual(res.rc, 0, res.stderr)
            seen.append(res.data[0])
            if seen[-1] == wanted:
                return seen
        self.fail("status 0x%02X never came: %s" % (wanted, seen))

    def phase_one(self, bmc):
        handle = raw(bmc, 0x08, 0x01, 0x03, 0x00).data[0]
        self.assertEqual(raw(bmc, 0x08, 0x04, handle, 0x00).rc, 0)
        self.status_until(bmc, handle, 0x03)
        return handle

    def copy_image_and_flash(self, bmc, handle, disk_target, version):
        """Plays the host's part: write firmimg.d6, then phase two and the poll."""
        image = os.path.join(bmc.workdir, "host-image.bin")
        with open(image, "wb") as out:
            out.write(bmc_image(version))
        subprocess.run(["mcopy", "-i", disk_target, image, "::firmimg.d6"], check=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        self.assertEqual(raw(bmc, 0x08, 0x04, handle, 0x01).rc, 0)
        return self.status_until(bmc, handle, 0xFF)

    def version_text(self, bmc):
        data = raw(bmc, 0x08, 0x01, 0xAA, 0x02).data
        return bytes(data[1:]).decode()

    def test_disk_comes_and_goes_and_its_image_is_flashed(self):
        for mode, partitioned in (("normal", False), ("partitioned", True)):
            with self.subTest(mode=mode):
                qemu, bmc = self.start("media %s\nversion-text \"1.00\"\n" % mode)
                handle = self.phase_one(bmc)
                self.assertEqual(qemu.block_nodes(), ["simbmc-disk0"])
                self.assertEqual(qemu.usb_devices(), ["simbmc-usb0"])
                disk = os.path.join(bmc.workdir, "vmedia0.img")
                with open(disk, "rb") as img:
                    mbr = img.read(512)
                target = disk
                if partitioned:
                    self.assertEqual(mbr[MBR_SIGNATURE:], b"\x55\xaa")
                    self.assertNotEqual(mbr[MBR_TYPE], 0)
                    target = disk + "@@%d" % (2048 * 512)
                else:
                    self.assertEqual(mbr[54:59], b"FAT16")  # a bare file system
                self.copy_image_and_flash(bmc, handle, target, "7.77.%d" % partitioned)
                self.assertEqual(qemu.block_nodes(), [])
                self.assertEqual(qemu.usb_devices(), [])
                self.assertEqual(self.version_text(bmc), "1.00")
                self.assertEqual(raw(bmc, 0x06, 0x02).rc, 0)
                self.assertEqual(self.version_text(bmc), "7.77.%d" % partitioned)
                self.doCleanups()

    def test_double_disk_fault(self):
        qemu, bmc = self.start("media double\n")
        handle = self.phase_one(bmc)
        self.assertEqual(qemu.block_nodes(), ["simbmc-disk0", "simbmc-disk1"])
        self.assertEqual(qemu.usb_devices(), ["simbmc-usb0", "simbmc-usb1"])
        self.copy_image_and_flash(bmc, handle, os.path.join(bmc.workdir, "vmedia0.img"), "5.5")
        self.assertEqual(qemu.block_nodes(), [])

    def test_never_attach_fault(self):
        qemu, bmc = self.start("media never\n")
        handle = self.phase_one(bmc)
        self.assertEqual(qemu.block_nodes(), [])
        self.assertEqual(raw(bmc, 0x08, 0x04, handle, 0x01).rc, 0)
        self.assertEqual(self.status_until(bmc, handle, 0x80)[-1], 0x80)  # general error


if __name__ == "__main__":
    unittest.main()
