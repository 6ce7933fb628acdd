/*
 * Builds FAT disk image files in the work directory, hot-plugs them into a QEMU guest as USB
 * storage over QMP, and later unplugs them and copies firmimg.d6 off the first one with mcopy.
 * Attach creates each disk through MakeDisk, adds a raw block node over the file, then a
 * usb-storage device on that node. m_iAttached counts fully plugged disks so Detach can unplug
 * them in reverse. MakeDisk hands back an mtools address, which carries a byte offset for a
 * partitioned disk. Attach keeps disk 0's address in m_strFirstDiskTarget for Detach.
 */
#include "virtual_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "child_process.h"
#include "qmp_client.h"

namespace simbmc {
namespace {

constexpr std::uint32_t SECTOR_SIZE = 512;
// 1 MiB / 512 = 2048 sectors, so the default 64 MiB gives 131072 sectors.
constexpr std::uint32_t SECTORS_PER_MIB = 1024 * 1024 / SECTOR_SIZE;
/// First partition of a partitioned disk starts at the customary 1 MiB.
constexpr std::uint32_t PARTITION_START = 2048;
/// MBR layout: first partition entry and the boot signature.
constexpr std::size_t MBR_ENTRY0 = 0x1BE;
// Bytes 510 and 511 hold the 0x55 0xAA boot signature.
constexpr std::size_t MBR_SIGNATURE = 510;
/// Partition type FAT16 (LBA).
constexpr std::uint8_t MBR_TYPE_FAT16_LBA = 0x0E;
/// How long the guest may take to release an unplugged device.
constexpr double UNPLUG_TIMEOUT_SEC = 15.0;
/// mtools refuses images whose geometry it finds odd without this.
const char* const MTOOLS_ENV = "MTOOLS_SKIP_CHECK=1";

// Attach and Detach must build the same id, because device_del and the DEVICE_DELETED wait find
// the device by it.
std::string DeviceId(int iDisk) {
    return "simbmc-usb" + std::to_string(iDisk);
}
// Names the raw block node; it serves as the device's drive and is the key for blockdev-del.
std::string NodeName(int iDisk) {
    return "simbmc-disk" + std::to_string(iDisk);
}

// Little-endian, lowest byte first: 2048 becomes 00 08 00 00.
void PutLe32(std::uint8_t* pu8, std::uint32_t u32Value) {
    for (int i = 0; i < 4; ++i) {
        pu8[i] = static_cast<std::uint8_t>(u32Value >> (8 * i));
    }
}

/// Writes a sparse disk file of u32Sectors, with an MBR holding one FAT partition when asked.
bool WriteRawDisk(const std::string& strPath, std::uint32_t u32Sectors, bool bPartitioned) {
    // Zeroed, so a blank disk's first sector is all zeros.
    std::uint8_t au8Mbr[SECTOR_SIZE] = {};
    if (bPartitioned) {
        // Within the 16-byte entry, offset 4 holds the type, 8 the start LBA and 12 the sector
        // count. For 64 MiB that is 2048 and 131072 - 2048 = 129024.
        std::uint8_t* pu8Entry = au8Mbr + MBR_ENTRY0;
        pu8Entry[4] = MBR_TYPE_FAT16_LBA;
        PutLe32(pu8Entry + 8, PARTITION_START);
        PutLe32(pu8Entry + 12, u32Sectors - PARTITION_START);
        au8Mbr[MBR_SIGNATURE] = 0x55;
        au8Mbr[MBR_SIGNATURE + 1] = 0xAA;
    }
    // O_TRUNC empties any existing file; mode 0600 limits access to the owner.
    int iFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (iFd < 0) {
        return false;
    }
    // Only the first sector is written; ftruncate extends the file to full size without writing
    // the rest. The && skips ftruncate when the write fails.
    bool bOk = write(iFd, au8Mbr, sizeof(au8Mbr)) == static_cast<ssize_t>(sizeof(au8Mbr)) &&
               ftruncate(iFd, static_cast<off_t>(u32Sectors) * SECTOR_SIZE) == 0;
    // close runs even after a failed write; the result is true only if every step succeeded.
    return close(iFd) == 0 && bOk;
}

}  // namespace

TVirtualMedia::TVirtualMedia(sMediaConfigTag sConfig) : m_sConfig(std::move(sConfig)) {}

// Disk 1 lands at <workdir>/vmedia1.img.
std::string TVirtualMedia::DiskPath(int iDisk) const {
    return m_sConfig.strWorkDir + "/vmedia" + std::to_string(iDisk) + ".img";
}

bool TVirtualMedia::MakeDisk(int iDisk, std::string& strMtoolsTarget, std::string& strError) {
    std::string strPath = DiskPath(iDisk);
    // A missing file is fine here, because the result of remove is ignored.
    std::remove(strPath.c_str());
    const std::uint32_t u32Sectors = m_sConfig.u32SizeMiB * SECTORS_PER_MIB;
    const bool bPartitioned = m_sConfig.eMode == MEDIA_PARTITIONED;
    const bool bBlank = m_sConfig.eMode == MEDIA_BLANK;
    // mkfs.vfat -C makes a whole-disk file system in a new file; the others start from a raw one.
    if ((bPartitioned || bBlank) && !WriteRawDisk(strPath, u32Sectors, bPartitioned)) {
        strError = "cannot write " + strPath;
        return false;
    }
    strMtoolsTarget = strPath;
    int iRc = 0;
    if (bPartitioned) {
        // --offset is in sectors and the size is in KiB: (131072 - 2048) / 2 = 64512 KiB for 64
        // MiB.
        iRc = RunProgram({"mkfs.vfat", "--offset", std::to_string(PARTITION_START), strPath,
                          std::to_string((u32Sectors - PARTITION_START) / 2)});  // KiB
        // mtools reads "path@@offset" as an image whose file system starts at that byte: 2048 *
        // 512 = 1048576.
        strMtoolsTarget += "@@" + std::to_string(PARTITION_START * SECTOR_SIZE);
    } else if (!bBlank) {
        // Whole-disk file system: 131072 / 2 = 65536 KiB for 64 MiB. A blank disk skips mkfs, so
        // iRc stays 0.
        iRc = RunProgram({"mkfs.vfat", "-C", strPath, std::to_string(u32Sectors / 2)});  // KiB
    }
    if (iRc != 0) {
        strError = "mkfs.vfat failed for " + strPath;
        return false;
    }
    return true;
}

bool TVirtualMedia::Attach(std::string& strError) {
    // Nothing gets plugged in, so a later Detach fails with "no virtual disk is attached".
    if (m_sConfig.eMode == MEDIA_NEVER) {
        return true;
    }
    int iDisks = m_sConfig.eMode == MEDIA_DOUBLE ? 2 : 1;
    TQmpClient oQmp;
    if (!oQmp.Connect(m_sConfig.strQmpSocket, strError)) {
        return false;
    }
    for (int i = 0; i < iDisks; ++i) {
        std::string strTarget;
        if (!MakeDisk(i, strTarget, strError)) {
            return false;
        }
        // Only disk 0 is read back by Detach, so only its address is kept.
        if (i == 0) {
            m_strFirstDiskTarget = strTarget;
        }
        // The JSON is built by hand; JsonQuote quotes each string value.
        std::string strNode =
            "{\"driver\": \"raw\", \"node-name\": " + JsonQuote(NodeName(i)) +
            ", \"file\": {\"driver\": \"file\", \"filename\": " + JsonQuote(DiskPath(i)) + "}}";
        std::string strDevice = "{\"driver\": \"usb-storage\", \"id\": " + JsonQuote(DeviceId(i)) +
                                ", \"drive\": " + JsonQuote(NodeName(i));
        if (!m_sConfig.strUsbBus.empty()) {
            strDevice += ", \"bus\": " + JsonQuote(m_sConfig.strUsbBus);
        }
        strDevice += "}";
        if (!oQmp.Execute("blockdev-add", strNode, strError)) {
            return false;
        }
        if (!oQmp.Execute("device_add", strDevice, strError)) {
            // Removes the node just added so a later Attach can add it again under the same name.
            // Its error goes to strIgnored so strError keeps device_add's message.
            std::string strIgnored;
            oQmp.Execute("blockdev-del", "{\"node-name\": " + JsonQuote(NodeName(i)) + "}",
                         strIgnored);
            return false;
        }
        // Counts up only after both steps succeed. If a later disk fails, Detach can still unplug
        // the earlier ones.
        m_iAttached = i + 1;
    }
    return true;
}

bool TVirtualMedia::Detach(std::size_t uHeaderBytes, std::vector<std::uint8_t>& au8Header,
                           std::string& strError) {
    if (m_iAttached == 0) {
        strError = "no virtual disk is attached";
        return false;
    }
    TQmpClient oQmp;
    if (!oQmp.Connect(m_sConfig.strQmpSocket, strError)) {
        return false;
    }
    // Disks come out in reverse order. The count drops only after all three steps succeed, so a
    // retried Detach resumes at the disk that failed.
    while (m_iAttached > 0) {
        int i = m_iAttached - 1;
        // The node may only be deleted once the guest let go of the device.
        if (!oQmp.Execute("device_del", "{\"id\": " + JsonQuote(DeviceId(i)) + "}", strError) ||
            !oQmp.WaitDeviceEvent("DEVICE_DELETED", DeviceId(i), UNPLUG_TIMEOUT_SEC, strError) ||
            !oQmp.Execute("blockdev-del", "{\"node-name\": " + JsonQuote(NodeName(i)) + "}",
                          strError)) {
            return false;
        }
        m_iAttached = i;
    }
    std::string strCopy = m_sConfig.strWorkDir + "/firmimg.d6";
    std::remove(strCopy.c_str());
    // "::firmimg.d6" names the file in the image's root. MTOOLS_ENV goes into mcopy's environment.
    if (RunProgram({"mcopy", "-n", "-i", m_strFirstDiskTarget, "::firmimg.d6", strCopy},
                   {MTOOLS_ENV}) != 0) {
        strError = "firmimg.d6 not found on the virtual disk";
        return false;
    }
    std::ifstream oFile(strCopy, std::ios::binary);
    // If the file holds fewer bytes than asked, gcount trims the header: a 100-byte file with
    // uHeaderBytes 156 yields 100 bytes. A file that cannot be opened yields an empty header and
    // still returns true.
    au8Header.assign(uHeaderBytes, 0);
    oFile.read(reinterpret_cast<char*>(au8Header.data()),
               static_cast<std::streamsize>(uHeaderBytes));
    au8Header.resize(static_cast<std::size_t>(oFile.gcount()));
    return true;
}

}  // namespace simbmc
