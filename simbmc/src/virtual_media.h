// The BMC's virtual USB disk: a FAT image hot-plugged into the QEMU guest on
// phase one and unplugged on phase two, when the image file is read off it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_types.h"

namespace simbmc {

/// Where the virtual disk lives and how it misbehaves.
struct sMediaConfigTag {
    std::string strQmpSocket;  ///< QEMU's QMP Unix socket
    std::string strWorkDir;    ///< directory for the disk image files
    std::string strUsbBus;     ///< USB bus for device_add; empty lets QEMU choose
    eMediaModeTag eMode = MEDIA_NORMAL;
    std::uint32_t u32SizeMiB = 64;
};

/// Attaches and detaches the virtual disk(s). Blocking; run off the IPMI loop.
class TVirtualMedia {
  public:
    /// Remembers the configuration; nothing is created yet.
    explicit TVirtualMedia(sMediaConfigTag sConfig);

    /// Phase one: formats the disk image(s) and plugs them into the guest.
    bool Attach(std::string& strError);

    /// Phase two: unplugs every disk, then copies the firmware file that the
    /// host wrote ("firmimg.d6") off the first one; its first bytes go to
    /// au8Header (at most uHeaderBytes).
    bool Detach(std::size_t uHeaderBytes, std::vector<std::uint8_t>& au8Header,
                std::string& strError);

  private:
    /// Creates disk image number iDisk; returns its mtools address.
    bool MakeDisk(int iDisk, std::string& strMtoolsTarget, std::string& strError);
    std::string DiskPath(int iDisk) const;

    sMediaConfigTag m_sConfig;
    int m_iAttached = 0;               ///< disks currently plugged in
    std::string m_strFirstDiskTarget;  ///< mtools address of disk 0
};

}  // namespace simbmc
