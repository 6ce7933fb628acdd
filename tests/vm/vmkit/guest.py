"""Assembles the guest (kernel and initramfs) and caches it by its inputs."""

import fcntl
import hashlib
import os
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from . import kernel, rootfs

VM_DIR = Path(__file__).resolve().parent.parent
GUEST_SOURCES = VM_DIR / "guest"

# Real Debian programs at the paths the product and the tests call them by;
# busybox's applets of the same names must never stand in for them.
REAL_PROGRAMS = (
    "/usr/sbin/fdisk",
    "/usr/bin/mount",
    "/usr/bin/umount",
    "/usr/bin/df",
    "/usr/bin/mkdir",
    "/usr/bin/rm",
    "/usr/bin/rmdir",
    # The case scripts run with /bin/sh; Debian's is dash. Debian's static
    # busybox shell would run its own df and mount whatever PATH says.
    "/usr/bin/dash",
)

BUSYBOX_HOST = "/bin/busybox"
BUSYBOX_GUEST = "/usr/bin/busybox"
# Applet links live in a directory of their own, last in the guest's PATH.
BUSYBOX_APPLETS = "/usr/libexec/busybox"

# The product looks for its driver library three directories up from its
# working directory ("../../../UtilLib/GenRaw/"), so it runs from here.
PRODUCT_DIR = "/opt/zerivod/tool/linux/x86_64"
PRODUCT_BINARY = PRODUCT_DIR + "/zerivod32"
GENRAW_LIBRARY = "/opt/zerivod/UtilLib/GenRaw/libgenraw-linux32.so"

# Small helper programs compiled for the guest: (source, guest path).
HELPER_SOURCES = (("zv-ipmi-raw.c", "/usr/local/bin/zv-ipmi-raw"),)

# Guest scripts: (source, guest path).
GUEST_SCRIPTS = (
    ("init", "/init"),
    ("functions", "/usr/lib/zv/functions"),
    ("case-lib.sh", "/usr/lib/zv/case-lib.sh"),
    ("agent", "/usr/lib/zv/agent"),
    ("zv-host", "/usr/local/bin/zv-host"),
)

# Old initramfs images kept besides the newest, for branches built in turn.
KEEP_INITRDS = 3


@dataclass
class GuestInputs:
    """What goes into the guest besides its fixed parts."""

    product: Path = None
    genraw: Path = None
    extra: list = field(default_factory=list)  # (host path, guest path)


@dataclass
class GuestImage:
    """A bootable guest: kernel image and initramfs."""

    kernel: Path
    initrd: Path
    release: str


def host_program(guest_path: str) -> str:
    """The host's copy of a program, merged /usr or not."""
    candidates = (guest_path, guest_path.replace("/usr/", "/", 1))
    for candidate in candidates:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError(f"{guest_path} is not installed on this host")


def _file_digest(digest, label: str, path):
    digest.update(f"{label}\0{path}\0".encode())
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)


def _product_files(inputs: GuestInputs) -> list:
    files = []
    if inputs.product:
        files.append((Path(inputs.product), PRODUCT_BINARY))
    if inputs.genraw:
        files.append((Path(inputs.genraw), GENRAW_LIBRARY))
    files.extend((Path(src), dest) for src, dest in inputs.extra)
    return files


def _is_program(src: Path, dest: str) -> bool:
    """True for files that bring shared libraries along."""
    return dest == GENRAW_LIBRARY or os.access(src, os.X_OK)


def input_digest(tree: kernel.KernelTree, inputs: GuestInputs) -> str:
    """Digest of everything the initramfs is made from."""
    digest = hashlib.sha256()
    builders = [VM_DIR / "vmkit" / name for name in ("guest.py", "rootfs.py", "kernel.py")]
    for path in builders + sorted(GUEST_SOURCES.iterdir()):
        _file_digest(digest, "source", path)
    digest.update(f"kernel\0{tree.release}\0{' '.join(tree.load_order)}\0".encode())
    for path in tree.load_order:
        _file_digest(digest, "module", tree.modules_dir / path)
    _file_digest(digest, "busybox", BUSYBOX_HOST)
    programs = [host_program(p) for p in REAL_PROGRAMS]
    programs += [str(src) for src, dest in _product_files(inputs) if _is_program(src, dest)]
    for program in programs:
        for lib in rootfs.shared_libraries(program):
            _file_digest(digest, "library", lib)
    for program in REAL_PROGRAMS:
        _file_digest(digest, program, host_program(program))
    for src, dest in _product_files(inputs):
        _file_digest(digest, dest, src)
    return digest.hexdigest()[:24]


def _add_busybox(staging: rootfs.Staging):
    if rootfs.shared_libraries(BUSYBOX_HOST):
        raise RuntimeError(f"{BUSYBOX_HOST} is not static: install busybox-static")
    staging.add_file(BUSYBOX_HOST, BUSYBOX_GUEST, 0o755)
    applets = subprocess.run(
        [BUSYBOX_HOST, "--list"], check=True, text=True, capture_output=True
    ).stdout.split()
    for applet in applets:
        if staging.exists(f"/usr/bin/{applet}") or staging.exists(f"/usr/sbin/{applet}"):
            continue
        staging.add_symlink(f"{BUSYBOX_APPLETS}/{applet}", BUSYBOX_GUEST)


def _add_helpers(staging: rootfs.Staging, scratch: Path):
    for source, dest in HELPER_SOURCES:
        binary = scratch / Path(dest).name
        subprocess.run(
            ["gcc", "-std=c11", "-O2", "-Wall", "-Wextra", "-Werror", "-o", str(binary),
             str(GUEST_SOURCES / source)],
            check=True,
        )
        staging.add_program(str(binary), dest)


def _add_modules(staging: rootfs.Staging, tree: kernel.KernelTree):
    base = f"/usr/lib/modules/{tree.release}"
    for path in tree.load_order:
        staging.add_file(tree.modules_dir / path, f"{base}/{path}", 0o644)
    staging.add_text("/etc/zv/modules", "".join(f"{base}/{p}\n" for p in tree.load_order))


def _add_etc(staging: rootfs.Staging, inputs: GuestInputs):
    staging.add_text("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n")
    staging.add_text("/etc/group", "root:x:0:\n")
    staging.add_text("/etc/fstab", "")
    staging.add_symlink("/etc/mtab", "../proc/self/mounts")
    env = {
        "ZV_PRODUCT_DIR": PRODUCT_DIR,
        "ZV_HAVE_PRODUCT": "1" if inputs.product else "0",
        "ZV_HAVE_GENRAW": "1" if inputs.genraw else "0",
    }
    staging.add_text("/etc/zv/env", "".join(f"export {k}={v}\n" for k, v in env.items()))


def _stage(staging: rootfs.Staging, tree: kernel.KernelTree, inputs: GuestInputs, scratch):
    for program in REAL_PROGRAMS:
        staging.add_program(host_program(program), program)
    staging.add_symlink("/usr/bin/sh", "dash")
    _add_busybox(staging)
    for source, dest in GUEST_SCRIPTS:
        staging.add_file(GUEST_SOURCES / source, dest, 0o755)
    _add_helpers(staging, scratch)
    _add_modules(staging, tree)
    _add_etc(staging, inputs)
    for src, dest in _product_files(inputs):
        if _is_program(src, dest):
            staging.add_program(str(src), dest)
        else:
            staging.add_file(src, dest)


def _prune(directory: Path, keep: Path):
    images = sorted(directory.glob("*.cpio"), key=lambda p: p.stat().st_mtime)
    for old in images[:-KEEP_INITRDS]:
        if old != keep:
            old.unlink()


def build_guest(cache_dir, inputs: GuestInputs = None, log=print) -> GuestImage:
    """The guest for these inputs, built only when something changed."""
    inputs = inputs or GuestInputs()
    cache_dir = Path(cache_dir)
    cache_dir.mkdir(parents=True, exist_ok=True)
    # Guests of several test runs may boot at once from one cache: one builds
    # while the others wait, then find it built.
    with open(cache_dir / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return _build_guest_locked(cache_dir, inputs, log)


def _build_guest_locked(cache_dir: Path, inputs: GuestInputs, log) -> GuestImage:
    tree = kernel.prepare_kernel(cache_dir, log)
    initrd_dir = cache_dir / "initrd"
    initrd_dir.mkdir(parents=True, exist_ok=True)
    initrd = initrd_dir / f"{input_digest(tree, inputs)}.cpio"
    if not initrd.exists():
        log(f"building {initrd.name}")
        with tempfile.TemporaryDirectory(dir=cache_dir) as scratch:
            scratch = Path(scratch)
            staging = rootfs.Staging(scratch / "root")
            _stage(staging, tree, inputs, scratch)
            staging.pack(initrd)
    os.utime(initrd)
    _prune(initrd_dir, initrd)
    return GuestImage(kernel=tree.vmlinuz, initrd=initrd, release=tree.release)
