#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// The virtual USB device that the BMC attaches: found, mounted, written, unmounted.
class TWriteFirmware {
  public:
    char achDevicePath[256];  ///< as the Filesystem column of df -Th gives it
    char achMountedOn[32];    ///< as the Mounted on column gives it
    uint32_t u32SectorCount;  ///< 512-byte sectors
    uint32_t u32SectorSize;
};

/// Creates G_pWriteFirmware, all zero; 0, or 1.
int WriteFirmwareConstructor();
/// Destroys G_pWriteFirmware and clears it.
void WriteFirmwareDestructor();
