"""Debian's kernel for the guest: fetched, unpacked on the host, cached.

The package is never installed on the host: `apt-get download` fetches it
and `dpkg-deb -x` unpacks it into a scratch directory, from which only the
kernel image and the modules the guest needs are kept.
"""

import lzma
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

# The meta package follows Debian's current kernel ABI for this release.
KERNEL_META_PACKAGE = "linux-image-amd64"

# Modules the guest loads, in this order; modules.dep supplies what each
# needs ahead of it. The guest has no udev and no modprobe, so nothing
# is loaded on demand.
WANTED_MODULES = (
    # Test channel between host and guest.
    "virtio_pci",
    "virtio_console",
    # KCS system interface and /dev/ipmi0.
    "ipmi_msghandler",
    "ipmi_devintf",
    "ipmi_si",
    # USB 3 controller and mass storage (UHCI writes at about 1 MB/s).
    "xhci_pci",
    "usb_storage",
    # t10-pi asks the crypto API for these algorithms by name, which would
    # need modprobe; loaded first, sd_mod finds them registered.
    "crct10dif_generic",
    "crc64_rocksoft_generic",
    "sd_mod",
    "loop",
    # vfat refuses to mount without the iocharset it defaults to (ascii).
    "nls_cp437",
    "nls_ascii",
    "nls_iso8859_1",
    "nls_utf8",
    "fat",
    "vfat",
    "msdos",
)


@dataclass
class KernelTree:
    """A cached kernel: its image, release and the modules in load order."""

    release: str
    vmlinuz: Path
    modules_dir: Path
    load_order: list  # module paths relative to modules_dir


def module_name(path: str) -> str:
    """The kernel's name of a module file: no directory, no suffix, '_'."""
    base = os.path.basename(path)
    base = base.split(".ko", 1)[0]
    return base.replace("-", "_")


def parse_modules_dep(text: str) -> dict:
    """Maps module name to (path, [dependency paths]) from modules.dep."""
    result = {}
    for line in text.splitlines():
        if ":" not in line:
            continue
        path, deps = line.split(":", 1)
        result[module_name(path)] = (path.strip(), deps.split())
    return result


def load_order(dep_map: dict, wanted) -> list:
    """Paths of `wanted` and their dependencies, each after its own needs.

    Raises KeyError naming a wanted module that modules.dep lacks.
    """
    order = []
    done = set()
    visiting = set()

    def visit(name):
        if name in done:
            return
        if name not in dep_map:
            raise KeyError(f"module {name} not in modules.dep")
        if name in visiting:
            raise ValueError(f"dependency cycle through module {name}")
        visiting.add(name)
        path, deps = dep_map[name]
        for dep in deps:
            visit(module_name(dep))
        visiting.discard(name)
        done.add(name)
        order.append(path)

    for name in wanted:
        visit(module_name(name))
    return order


def _run(argv, **kwargs):
    return subprocess.run(argv, check=True, text=True, capture_output=True, **kwargs)


def candidate_package() -> tuple:
    """(package, version) that the meta package points to, from apt's lists."""
    out = _run(["apt-cache", "depends", KERNEL_META_PACKAGE]).stdout
    package = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Depends:") and "linux-image-" in line:
            package = line.split(":", 1)[1].strip()
            break
    if not package:
        raise RuntimeError(f"{KERNEL_META_PACKAGE} names no kernel package")
    show = _run(["apt-cache", "show", "--no-all-versions", package]).stdout
    for line in show.splitlines():
        if line.startswith("Version:"):
            return package, line.split(":", 1)[1].strip()
    raise RuntimeError(f"no version known for {package}")


def _copy_module(src: Path, dest: Path):
    """Copies a module, decompressed: busybox insmod takes plain .ko only."""
    dest.parent.mkdir(parents=True, exist_ok=True)
    if src.suffix == ".xz":
        dest.write_bytes(lzma.decompress(src.read_bytes()))
    elif src.suffix == ".ko":
        shutil.copyfile(src, dest)
    else:
        raise RuntimeError(f"cannot decompress module {src}")


def _plain_name(path: str) -> str:
    return path[: path.index(".ko") + 3]


def _unpack(package: str, target: Path, log):
    """Downloads and unpacks `package`; keeps the image and wanted modules."""
    with tempfile.TemporaryDirectory(dir=target.parent) as scratch:
        scratch = Path(scratch)
        log(f"fetching {package}")
        _run(["apt-get", "download", package], cwd=scratch)
        debs = list(scratch.glob("*.deb"))
        if len(debs) != 1:
            raise RuntimeError(f"apt-get download left {len(debs)} packages")
        tree = scratch / "tree"
        _run(["dpkg-deb", "-x", str(debs[0]), str(tree)])
        releases = [p.name for p in (tree / "lib/modules").iterdir()]
        if len(releases) != 1:
            raise RuntimeError(f"expected one module tree, found {releases}")
        release = releases[0]
        moddir = tree / "lib/modules" / release
        if not (moddir / "modules.dep").exists():
            # Debian generates modules.dep at install time, not in the package.
            _run(["depmod", "-b", str(tree), release])
        dep_map = parse_modules_dep((moddir / "modules.dep").read_text())
        order = load_order(dep_map, WANTED_MODULES)

        work = target.with_name(target.name + ".part")
        shutil.rmtree(work, ignore_errors=True)
        (work / "modules").mkdir(parents=True)
        shutil.copyfile(tree / "boot" / f"vmlinuz-{release}", work / "vmlinuz")
        for path in order:
            _copy_module(moddir / path, work / "modules" / _plain_name(path))
        (work / "load-order").write_text(
            "".join(_plain_name(p) + "\n" for p in order)
        )
        (work / "release").write_text(release + "\n")
        shutil.rmtree(target, ignore_errors=True)
        work.rename(target)


def _tree_from(directory: Path) -> KernelTree:
    return KernelTree(
        release=(directory / "release").read_text().strip(),
        vmlinuz=directory / "vmlinuz",
        modules_dir=directory / "modules",
        load_order=(directory / "load-order").read_text().split(),
    )


def prepare_kernel(cache_dir: Path, log=print) -> KernelTree:
    """The kernel for the guest, fetched only when apt names a new one.

    Without apt's lists (no network, no `apt-get update`), the newest kernel
    already in the cache is used.
    """
    root = Path(cache_dir) / "kernel"
    root.mkdir(parents=True, exist_ok=True)
    try:
        package, version = candidate_package()
    except (subprocess.CalledProcessError, RuntimeError, OSError) as error:
        cached = sorted(
            (p for p in root.iterdir() if (p / "release").exists()),
            key=lambda p: p.stat().st_mtime,
        )
        if not cached:
            raise RuntimeError(f"no kernel package known to apt: {error}")
        log(f"apt names no kernel ({error}); using cached {cached[-1].name}")
        return _tree_from(cached[-1])
    # A kernel tree's content depends on the wanted modules too.
    key = f"{package}_{version}_" + "-".join(WANTED_MODULES)
    target = root / f"{package}_{version}"
    stamp = target / "wanted"
    if not stamp.exists() or stamp.read_text() != key:
        _unpack(package, target, log)
        stamp.write_text(key)
    return _tree_from(target)
