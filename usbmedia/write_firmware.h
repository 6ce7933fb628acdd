#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_header.h"
#include "output/return_codes.h"

struct sDfEntryTag;

/// The virtual USB device that the BMC attaches: found, mounted, written, unmounted.
class TWriteFirmware {
  public:
    /// Lists the host's disks and partitions into G_astrDiskList / G_astrPartitionList; 0 or 1.
    eReturnCodeTag GetBlockDeviceList();
    /// The search for the mounted virtual device: keeps the smallest size (in megabytes) that
    /// counts as usable for the later searches, then searches as IsMountedOnDirectoryFound.
    eReturnCodeTag GetVirtualUSBDevInfo(unsigned int uMinSizeMB);
    /// 0 found and usable, 46 found but unusable, 52 not found, 1 when df cannot run. Found
    /// means a FAT entry of df on a "scrtch" mount point that ConfirmMount confirms.
    eReturnCodeTag IsMountedOnDirectoryFound();
    /// Opens achDevicePath and reads its size; 0 or 46.
    eReturnCodeTag TestVirtualUSBDevice();
    /// Clears the device's root and copies the image, from the file its validation opened, onto
    /// it as firmimg.d6.
    eReturnCodeTag WriteFileToUSBKey(const sImageHeaderTag* psImage);
    /// Copies firmimg.d6 from the last found mount point to a local path, which the copy creates.
    eReturnCodeTag ReadFileFromUSBKey(const char* pchDestination);
    /// Finds the device that appeared since GetBlockDeviceList and mounts it.
    eReturnCodeTag ManuallyMountUSBDevice();
    /// Lists the block devices again and picks the one device that appeared since the last
    /// listing, which becomes the stick. 0 with the name, or 1 after saying why none was chosen.
    int ChooseNewDevice(std::string* pstrDevice);
    /// Unmounts the device if still mounted and removes what this program created; 0 or 1.
    eReturnCodeTag ManuallyUnmountUSBDevice(bool bCopySucceeded);

    char achDevicePath[256];  ///< as the Filesystem column of df -Th gives it
    char achMountedOn[32];    ///< as the Mounted on column gives it
    uint32_t u32SectorCount;  ///< 512-byte sectors
    uint32_t u32SectorSize;
    unsigned int uMinSizeMB = 0;  ///< a smaller device is found but unusable

    /// Whether the df entry is a mount this run may act on, as the kernel's mount table
    /// confirms: the uppermost mount on its directory is of the device df names, and that is
    /// the stick this run chose or confirmed before, or a device that may become it (which then
    /// does). Says why not in debug output.
    bool ConfirmMount(const sDfEntryTag& sEntry);
    /// Makes the device the BMC's stick for the rest of the run.
    void TakeStick(dev_t uDevice);
    /// Why the device may not be taken as the BMC's stick, or null when it may: the last listing
    /// held it already, or no hardware stands behind it.
    const char* RefuseAsStick(dev_t uDevice) const;
    /// Device numbers of the names the last listing found.
    const std::vector<dev_t>& ListedDevices() const { return m_auListedDevices; }

  private:
    /// Creates or finds the mount point and mounts the device on it; 0 or 1. A mount point made
    /// for it is remembered, so that only that one is ever removed.
    int CreateAndMountUSBDevice(const char* pchDevice);
    /// Removes the mount point when this run made it, then the parents this program made; 0
    /// when the mount point went and so did the last parent tried. What went is forgotten, so it
    /// is never removed twice.
    int RemoveCreatedDirectories(const char* pchMountPoint);
    /// Whether the df entry is the stick's mount: a FAT file system, large enough, on a
    /// "scrtch" mount point, that fits the record and that ConfirmMount confirms.
    bool IsTheStickMount(const sDfEntryTag& sEntry);
    /// Takes the device numbers of the names just listed.
    void RememberListedDevices();

    std::vector<dev_t> m_auListedDevices;
    bool m_bListed = false;  ///< false until a listing succeeded
    dev_t m_uStick = 0;
    bool m_bHasStick = false;
    std::string m_strMadeMountPoint;  ///< the mount point this object made, until removed
};

/// Why a device may not be the BMC's stick, or null: present before phase one (in auBefore),
/// or one that no hardware stands behind (a loop, device-mapper, md, zram, nbd or RAM disk).
const char* ReasonNotTheStick(dev_t uDevice, const std::vector<dev_t>& auBefore);

/// Disks and partitions found by the last listing, in fdisk's order.
extern std::vector<std::string> G_astrDiskList;
extern std::vector<std::string> G_astrPartitionList;

/// The virtual USB device handler; null before WriteFirmwareConstructor and after its destructor.
extern TWriteFirmware* G_pWriteFirmware;

/// Creates G_pWriteFirmware, all zero; 0, or 1.
int WriteFirmwareConstructor();
/// Destroys G_pWriteFirmware and clears it.
void WriteFirmwareDestructor();
