#pragma once

#include <sys/types.h>

/// Opens block devices and asks them for their size. Abstract so that tests can stand in a
/// device without one being attached.
class TDeviceAccess {
  public:
    virtual ~TDeviceAccess() = default;
    /// Opens the device read-only and close-on-exec; a descriptor, or -1.
    virtual int Open(const char* pchPath) = 0;
    /// The device's size in 512-byte sectors (BLKGETSIZE); false when the device refuses.
    virtual bool GetSectorCount(int iFd, unsigned long* pulSectors) = 0;
    /// Closes a descriptor that Open gave.
    virtual void Close(int iFd) = 0;
    /// The device number of the block-device node at the path (stat, following links, as mount
    /// and df do); false when nothing is there or it is no block device.
    virtual bool GetDeviceNumber(const char* pchPath, dev_t* puDevice) = 0;
};

/// The device access of the running program: the real one unless a test installed another.
TDeviceAccess& GetDeviceAccess();

/// Installs a device access (tests); null restores the real one.
void SetDeviceAccess(TDeviceAccess* pAccess);
