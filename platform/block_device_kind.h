#pragma once

#include <sys/types.h>

/// What sysfs says the block device with this number is, when it is one that no hardware
/// stands behind: "loop device", "device-mapper device", "md device", "zram device",
/// "nbd device", "RAM disk", any other "virtual block device", or "device unknown to sysfs".
/// Null for a device with hardware behind it (a disk, a USB stick) or a partition of one.
/// A partition is judged by its whole disk.
const char* VirtualBlockDeviceKind(dev_t uDevice);
