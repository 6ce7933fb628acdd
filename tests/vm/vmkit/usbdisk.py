"""Disk images made on the host and hot-plugged as USB sticks over QMP."""

import os
import subprocess
from pathlib import Path

from .qmp import QmpClient

# Image layouts a case may ask for.
LAYOUTS = ("fat", "part", "blank")
# The first partition starts at 1 MiB, as fdisk and sfdisk place it.
PARTITION_START_SECTOR = 2048
SECTOR_BYTES = 512
# Partition type 0x0c: FAT32 with LBA, what a stick formatted elsewhere has.
FAT_PARTITION_TYPE = "c"
# QEMU's USB storage detaches at once; the guest does not have to agree.
UNPLUG_TIMEOUT_S = 10.0


def _run(argv, **kwargs):
    subprocess.run(argv, check=True, capture_output=True, **kwargs)


def make_image(path: Path, size_mb: int, layout: str) -> Path:
    """Creates a sparse disk image.

    "fat": a FAT file system on the whole disk, no partition table;
    "part": an MBR with one FAT partition; "blank": zeros only.
    """
    if layout not in LAYOUTS:
        raise ValueError(f"unknown layout {layout}; one of {', '.join(LAYOUTS)}")
    size = size_mb * 1024 * 1024
    with open(path, "wb") as image:
        image.truncate(size)
    if layout == "fat":
        _run(["mkfs.vfat", str(path)])
    elif layout == "part":
        table = f"start={PARTITION_START_SECTOR}, type={FAT_PARTITION_TYPE}\n"
        _run(["sfdisk", "--quiet", str(path)], input=table.encode())
        fs_kib = (size - PARTITION_START_SECTOR * SECTOR_BYTES) // 1024
        _run(["mkfs.vfat", f"--offset={PARTITION_START_SECTOR}", str(path), str(fs_kib)])
    return path


def spoil(path: Path, text: bytes) -> int:
    """Overwrites every copy of text in a disk image with as many "#" bytes,
    behind the guest's back: the stick then holds other bytes than were
    written to it, as a device that dropped a write does. Returns the count."""
    data = Path(path).read_bytes()
    offsets = []
    at = data.find(text)
    while at >= 0:
        offsets.append(at)
        at = data.find(text, at + len(text))
    with open(path, "r+b") as image:
        for offset in offsets:
            os.pwrite(image.fileno(), b"#" * len(text), offset)
        os.fsync(image.fileno())
    return len(offsets)


def unplug_stick(qmp: QmpClient, node: str, device: str):
    """Pulls a USB stick out of the guest: the device, once QEMU reports it
    gone, then its block node."""
    qmp.forget_events("DEVICE_DELETED", {"device": device})
    qmp.execute("device_del", id=device)
    # The SCSI child inside the stick reports its own deletion first.
    qmp.wait_event("DEVICE_DELETED", {"device": device}, UNPLUG_TIMEOUT_S)
    qmp.execute("blockdev-del", **{"node-name": node})


class UsbDisks:
    """USB sticks attached to the guest's xHCI controller, by name."""

    def __init__(self, qmp: QmpClient, workdir: Path, bus: str = "xhci.0"):
        self._qmp = qmp
        self._workdir = Path(workdir)
        self._bus = bus
        self._plugged = {}  # name -> image path

    @staticmethod
    def _ids(name):
        return f"zv-node-{name}", f"zv-usb-{name}"

    def plug(self, name: str, size_mb: int = 64, layout: str = "fat") -> Path:
        """Makes a fresh image and attaches it as a USB stick."""
        if not name.isalnum():
            raise ValueError(f"disk name must be alphanumeric: {name}")
        if name in self._plugged:
            raise ValueError(f"disk {name} is already plugged")
        image = make_image(self._workdir / f"usb-{name}.img", size_mb, layout)
        node, device = self._ids(name)
        self._qmp.execute(
            "blockdev-add",
            driver="raw",
            **{"node-name": node},
            file={"driver": "file", "filename": str(image)},
        )
        try:
            self._qmp.execute(
                "device_add", driver="usb-storage", id=device, drive=node, bus=self._bus
            )
        except Exception:
            self._qmp.execute("blockdev-del", **{"node-name": node})
            raise
        self._plugged[name] = image
        return image

    def unplug(self, name: str) -> Path:
        """Detaches a stick; its image stays for inspection."""
        if name not in self._plugged:
            raise ValueError(f"disk {name} is not plugged")
        unplug_stick(self._qmp, *self._ids(name))
        return self._plugged.pop(name)

    def image(self, name: str) -> Path:
        """The image of a stick plugged now or earlier in this boot."""
        path = self._workdir / f"usb-{name}.img"
        if not os.path.exists(path):
            raise ValueError(f"no disk {name}")
        return path
