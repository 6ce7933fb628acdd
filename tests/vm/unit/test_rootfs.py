"""Libraries taken from ldd's output, and where host files go in the guest."""

import unittest

from vmkit.rootfs import guest_path, parse_ldd

LDD_MOUNT = """\
\tlinux-vdso.so.1 (0x00007ffd4b5e8000)
\tlibmount.so.1 => /lib/x86_64-linux-gnu/libmount.so.1 (0x00007f2e0b2f1000)
\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f2e0b110000)
\t/lib64/ld-linux-x86-64.so.2 (0x00007f2e0b37d000)
"""


class ParseLddTest(unittest.TestCase):
    def test_resolved_libraries_and_the_loader_are_kept_vdso_is_not(self):
        self.assertEqual(
            parse_ldd(LDD_MOUNT),
            [
                "/lib/x86_64-linux-gnu/libmount.so.1",
                "/lib/x86_64-linux-gnu/libc.so.6",
                "/lib64/ld-linux-x86-64.so.2",
            ],
        )

    def test_a_missing_library_is_an_error(self):
        with self.assertRaisesRegex(RuntimeError, "libstdc"):
            parse_ldd("\tlibstdc++.so.6 => not found\n" + LDD_MOUNT)


class GuestPathTest(unittest.TestCase):
    def test_paths_land_where_a_merged_usr_system_keeps_them(self):
        cases = [
            ("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"),
            ("/lib64/ld-linux-x86-64.so.2", "/usr/lib64/ld-linux-x86-64.so.2"),
            ("/sbin/fdisk", "/usr/sbin/fdisk"),
            ("/bin/mount", "/usr/bin/mount"),
            ("/usr/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"),
            ("/opt/zerivod/UtilLib/GenRaw/x.so", "/opt/zerivod/UtilLib/GenRaw/x.so"),
            ("/library/x.so", "/library/x.so"),
        ]
        for host, guest in cases:
            with self.subTest(host=host):
                self.assertEqual(guest_path(host), guest)


if __name__ == "__main__":
    unittest.main()
