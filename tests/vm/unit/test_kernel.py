"""Module load order worked out from modules.dep."""

import unittest

from vmkit.kernel import load_order, module_name, parse_modules_dep

# A cut of Debian 6.1's modules.dep: transitive dependencies, '-' and '_'
# mixed in file names.
MODULES_DEP = """\
kernel/drivers/usb/common/usb-common.ko:
kernel/drivers/usb/core/usbcore.ko: kernel/drivers/usb/common/usb-common.ko
kernel/drivers/usb/host/xhci-hcd.ko: kernel/drivers/usb/core/usbcore.ko kernel/drivers/usb/common/usb-common.ko
kernel/drivers/usb/host/xhci-pci.ko: kernel/drivers/usb/host/xhci-hcd.ko kernel/drivers/usb/core/usbcore.ko kernel/drivers/usb/common/usb-common.ko
kernel/drivers/scsi/scsi_common.ko:
kernel/drivers/scsi/scsi_mod.ko: kernel/drivers/scsi/scsi_common.ko
kernel/lib/crc64.ko:
kernel/lib/crc64-rocksoft.ko: kernel/lib/crc64.ko
kernel/crypto/crc64_rocksoft_generic.ko: kernel/lib/crc64.ko
kernel/block/t10-pi.ko: kernel/lib/crc64-rocksoft.ko kernel/lib/crc64.ko
kernel/drivers/scsi/sd_mod.ko: kernel/block/t10-pi.ko kernel/lib/crc64-rocksoft.ko kernel/drivers/scsi/scsi_mod.ko kernel/drivers/scsi/scsi_common.ko kernel/lib/crc64.ko
kernel/fs/nls/nls_iso8859-1.ko.xz:
"""


class LoadOrderTest(unittest.TestCase):
    def setUp(self):
        self.deps = parse_modules_dep(MODULES_DEP)

    def names(self, wanted):
        return [module_name(p) for p in load_order(self.deps, wanted)]

    def test_every_module_comes_after_all_it_depends_on(self):
        order = load_order(self.deps, ["xhci_pci", "sd_mod"])
        for position, path in enumerate(order):
            for dep in self.deps[module_name(path)][1]:
                self.assertIn(dep, order[:position], f"{dep} not before {path}")

    def test_each_module_is_loaded_once(self):
        order = self.names(["xhci_pci", "usbcore", "sd_mod", "xhci_hcd"])
        self.assertEqual(len(order), len(set(order)))

    def test_modules_asked_for_early_stay_ahead_of_later_ones(self):
        # The crypto provider must be in before t10-pi asks for it by name.
        order = self.names(["crc64_rocksoft_generic", "sd_mod"])
        self.assertLess(order.index("crc64_rocksoft_generic"), order.index("t10_pi"))

    def test_names_match_across_dashes_underscores_and_compression(self):
        self.assertEqual(self.names(["xhci-pci"])[-1], "xhci_pci")
        self.assertEqual(load_order(self.deps, ["nls_iso8859_1"]),
                         ["kernel/fs/nls/nls_iso8859-1.ko.xz"])

    def test_unknown_module_is_an_error(self):
        with self.assertRaisesRegex(KeyError, "usb_storage"):
            load_order(self.deps, ["usb-storage"])


if __name__ == "__main__":
    unittest.main()
