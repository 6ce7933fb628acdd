#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/return_codes.h"

/// The virtual USB device that the BMC attaches: found, mounted, written, unmounted.
class TWriteFirmware {
  public:
    /// Lists the host's disks and partitions into G_astrDiskList / G_astrPartitionList; 0 or 1.
    eReturnCodeTag GetBlockDeviceList();
    /// The search for the mounted virtual device: keeps the smallest size (in megabytes) that
    /// counts as usable for the later searches, then searches as IsMountedOnDirectoryFound.
    eReturnCodeTag GetVirtualUSBDevInfo(unsigned int uMinSizeMB);
    /// 0 found and usable, 46 found but unusable, 52 not found, 1 when df cannot run.
    eReturnCodeTag IsMountedOnDirectoryFound();
    /// Opens achDevicePath and reads its size; 0 or 46.
    eReturnCodeTag TestVirtualUSBDevice();
    /// Clears the device's root and copies the source onto it as firmimg.d6.
    eReturnCodeTag WriteFileToUSBKey(const char* pchSource);
    /// Copies firmimg.d6 from the last found mount point to a local path.
    eReturnCodeTag ReadFileFromUSBKey(const char* pchDestination);
    /// Finds the device that appeared since GetBlockDeviceList and mounts it.
    eReturnCodeTag ManuallyMountUSBDevice();
    /// Unmounts the device if still mounted and removes what this program created; 0 or 1.
    eReturnCodeTag ManuallyUnmountUSBDevice(bool bCopySucceeded);

    char achDevicePath[256];  ///< as the Filesystem column of df -Th gives it
    char achMountedOn[32];    ///< as the Mounted on column gives it
    uint32_t u32SectorCount;  ///< 512-byte sectors
    uint32_t u32SectorSize;
    unsigned int uMinSizeMB = 0;  ///< a smaller device is found but unusable
};

/// Disks and partitions found by the last listing, in fdisk's order.
extern std::vector<std::string> G_astrDiskList;
extern std::vector<std::string> G_astrPartitionList;

/// The virtual USB device handler; null before WriteFirmwareConstructor and after its destructor.
extern TWriteFirmware* G_pWriteFirmware;

/// Creates G_pWriteFirmware, all zero; 0, or 1.
int WriteFirmwareConstructor();
/// Destroys G_pWriteFirmware and clears it.
void WriteFirmwareDestructor();
