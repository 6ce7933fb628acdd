"""The guest's root file system: a staging tree packed as a newc cpio.

The layout follows a merged-/usr Debian system, so that /bin, /sbin and /lib
reach the same files as on a real server.
"""

import os
import re
import shutil
import stat
import subprocess
from pathlib import Path

# Top-level links of a merged-/usr system.
USRMERGE_LINKS = {
    "bin": "usr/bin",
    "sbin": "usr/sbin",
    "lib": "usr/lib",
    "lib64": "usr/lib64",
}

EMPTY_DIRS = (
    "proc",
    "sys",
    "dev",
    "run",
    "tmp",
    "root",
    "media",
    "mnt",
    "opt",
    "etc",
    "usr/local/bin",
)

_LDD_ARROW = re.compile(r"^\s*(\S+)\s+=>\s+(\S+)\s+\(0x[0-9a-f]+\)")
_LDD_PLAIN = re.compile(r"^\s*(/\S+)\s+\(0x[0-9a-f]+\)")


def guest_path(host_path: str) -> str:
    """Where a host file of a merged-/usr system lives in the guest tree."""
    parts = Path(host_path).parts
    if len(parts) > 1 and parts[1] in USRMERGE_LINKS:
        return "/" + "/".join((USRMERGE_LINKS[parts[1]],) + parts[2:])
    return host_path


def parse_ldd(text: str) -> list:
    """Library paths that ldd printed; raises naming a library not found."""
    paths = []
    for line in text.splitlines():
        if "not found" in line:
            raise RuntimeError(f"shared library missing: {line.strip()}")
        match = _LDD_ARROW.match(line) or _LDD_PLAIN.match(line)
        if match:
            paths.append(match.groups()[-1])
    return paths


def shared_libraries(binary: str) -> list:
    """Libraries that `binary` loads, as ldd resolves them on this host."""
    result = subprocess.run(["ldd", binary], text=True, capture_output=True)
    if result.returncode != 0:
        if "not a dynamic executable" in result.stdout + result.stderr:
            return []
        raise RuntimeError(f"ldd {binary}: {result.stderr.strip()}")
    return parse_ldd(result.stdout)


class Staging:
    """A directory tree that becomes the guest's initramfs."""

    def __init__(self, root: Path):
        self.root = Path(root)
        if self.root.exists():
            shutil.rmtree(self.root)
        self.root.mkdir(parents=True)
        for name, target in USRMERGE_LINKS.items():
            (self.root / target).mkdir(parents=True, exist_ok=True)
            os.symlink(target, self.root / name)
        for name in EMPTY_DIRS:
            (self.root / name).mkdir(parents=True, exist_ok=True)

    def _dest(self, path: str) -> Path:
        return self.root / path.lstrip("/")

    def exists(self, path: str) -> bool:
        """True when the tree holds `path` (links followed inside the tree)."""
        return os.path.lexists(self._dest(guest_path(path)))

    def add_file(self, src, dest: str, mode=None):
        """Copies the content of `src` (links followed) to `dest`."""
        target = self._dest(dest)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(src, target)
        os.chmod(target, mode if mode is not None else stat.S_IMODE(os.stat(src).st_mode))

    def add_text(self, dest: str, text: str, mode=0o644):
        """Writes a text file into the tree."""
        target = self._dest(dest)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
        os.chmod(target, mode)

    def add_symlink(self, dest: str, target: str):
        """Makes `dest` a symbolic link to `target`."""
        link = self._dest(dest)
        link.parent.mkdir(parents=True, exist_ok=True)
        if os.path.lexists(link):
            link.unlink()
        os.symlink(target, link)

    def add_program(self, host_path: str, dest: str = None):
        """Copies a dynamically linked program and every library it loads."""
        self.add_file(host_path, dest or guest_path(host_path))
        for lib in shared_libraries(host_path):
            lib_dest = guest_path(lib)
            if not self.exists(lib_dest):
                self.add_file(lib, lib_dest)

    def pack(self, output: Path):
        """Writes the tree as an uncompressed newc cpio, every file root's.

        Uncompressed because decompression under TCG costs more boot time
        than loading a few more megabytes.
        """
        names = sorted(
            str(p.relative_to(self.root)) for p in self.root.rglob("*")
        )
        tmp = Path(str(output) + ".part")
        with open(tmp, "wb") as out:
            subprocess.run(
                ["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"],
                input="\n".join(names).encode() + b"\n",
                stdout=out,
                cwd=self.root,
                check=True,
            )
        tmp.rename(output)
