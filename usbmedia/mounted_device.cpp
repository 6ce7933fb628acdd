/*
 * Finds the BMC's virtual USB stick in the output of df -Th and checks that it can be used.
 * IsMountedOnDirectoryFound runs df, joins wrapped lines into records and splits each one with
 * ParseDfRecord. IsTheStickMount then filters each entry by type, by size through
 * DfSizeInMegabytes and by mount-point leaf through MountPointLeaf, and ConfirmMount checks the
 * entry last. The first accepted entry fills achDevicePath and achMountedOn, which
 * TestVirtualUSBDevice opens to read the sector count. The uMinSizeMB set by GetVirtualUSBDevInfo
 * applies to every later search.
 */
#include "usbmedia/mounted_device.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/device_access.h"
#include "platform/process.h"
#include "usbmedia/line_reader.h"
#include "usbmedia/mount_point.h"
#include "usbmedia/write_firmware.h"

namespace {

/// df's output is read in pieces of at most this many characters into a record of this size.
constexpr size_t DF_READ_CHARS = 255;
constexpr size_t DF_RECORD_CHARS = 255;

// Types are matched exactly and case-sensitively against df's Type column.
const char* const kapchFileSystemType[] = {"msdos", "vfat"};

/// df -h's unit letters, each 1024 times the one before.
constexpr const char* kpchDfUnits = "KMGTPEZY";
/// df -h prints one decimal; a few more still fit the arithmetic below without overflow.
constexpr unsigned int kuMaxDfFractionDigits = 6;

}  // namespace

bool ParseDfRecord(const std::string& strRecord, sDfEntryTag* psEntry) {
    char achFileSystem[128], achType[32], achSize[8], achUsed[8], achAvail[8], achUse[8],
        achMountedOn[64];
    // df's own header line also yields seven tokens, so it parses; IsTheStickMount rejects it
    // because its type is "Type".
    if (sscanf(strRecord.c_str(), "%127s %31s %7s %7s %7s %7s %63s", achFileSystem, achType,
               achSize, achUsed, achAvail, achUse, achMountedOn) != 7) {
        return false;
    }
    // Used, Avail and Use% are only counted as columns and are not kept.
    psEntry->strFileSystem = achFileSystem;
    psEntry->strType = achType;
    psEntry->strSize = achSize;
    psEntry->strMountedOn = achMountedOn;
    return true;
}

unsigned int DfSizeInMegabytes(const std::string& strSize) {
    // Digits with an optional decimal fraction, read as a whole number of fraction units.
    const size_t uDigitsEnd = strSize.find_first_not_of("0123456789.");
    const std::string strNumber = strSize.substr(0, uDigitsEnd);
    const size_t uPoint = strNumber.find('.');
    const size_t uFractionDigits = uPoint == std::string::npos ? 0 : strNumber.size() - uPoint - 1;
    // Rejects "", ".5", "5.", "1.2.3" and more than six fraction digits; with no point, uPoint + 1
    // wraps to 0 and the search finds nothing.
    if (strNumber.empty() || strNumber.front() == '.' || strNumber.back() == '.' ||
        strNumber.find('.', uPoint + 1) < strNumber.size() ||
        uFractionDigits > kuMaxDfFractionDigits) {
        return 0;
    }
    unsigned int uPower = 0;  // of 1024: a size without a unit letter is in bytes
    if (uDigitsEnd != std::string::npos) {
        const char* pchUnit = strchr(kpchDfUnits, strSize[uDigitsEnd]);
        // The unit must be a letter of kpchDfUnits and the last character, so "1.5GB" or "1.5g"
        // gives 0; the '\0' test stops strchr from matching the terminator of kpchDfUnits.
        if (!pchUnit || *pchUnit == '\0' || uDigitsEnd + 1 != strSize.size()) {
            return 0;
        }
        // K gives power 1, M gives 2 and G gives 3, counted in powers of 1024 up from bytes.
        uPower = static_cast<unsigned int>(pchUnit - kpchDfUnits) + 1;
    }
    uint64_t u64Value = 0;
    // The point is skipped, so "1.5" accumulates as 15 tenths.
    for (const char chDigit : strNumber) {
        if (chDigit != '.' &&
            (__builtin_mul_overflow(u64Value, 10u, &u64Value) ||
             __builtin_add_overflow(u64Value, static_cast<unsigned>(chDigit - '0'), &u64Value))) {
            return UINT_MAX;
        }
    }
    // Dividing by ten for each fraction digit undoes the skipped point.
    uint64_t u64Divisor = 1;
    for (size_t uDigit = 0; uDigit < uFractionDigits; ++uDigit) {
        u64Divisor *= 10;
    }
    // A megabyte is 1024 to the power 2. Rounded down: df -h has already rounded up.
    for (; uPower < 2; ++uPower) {
        u64Divisor *= 1024;
    }
    for (; uPower > 2; --uPower) {
        if (__builtin_mul_overflow(u64Value, 1024u, &u64Value)) {
            return UINT_MAX;
        }
    }
    // For "1.5G", 15 times 1024 gives 15360, and 15360 / 10 gives 1536; for "512K", 512 / 1024
    // gives 0.
    return static_cast<unsigned int>(std::min<uint64_t>(u64Value / u64Divisor, UINT_MAX));
}

std::string MountPointLeaf(const std::string& strMountedOn) {
    // "/mnt/scrtch" gives "scrtch", "/scrtch" gives "scrtch", "/a/b/scrtch" gives "b/scrtch", and
    // "scrtch" gives "crtch".
    const size_t uSearchFrom = (!strMountedOn.empty() && strMountedOn[0] == '/') ? 1 : 0;
    size_t uSlash = strMountedOn.find('/', uSearchFrom);
    if (uSlash == std::string::npos) {
        uSlash = 0;  // no such slash: the text after the mount point's first character
    }
    return strMountedOn.empty() ? "" : strMountedOn.substr(uSlash + 1);
}

eReturnCodeTag TWriteFirmware::GetVirtualUSBDevInfo(unsigned int uMinSizeMB) {
    this->uMinSizeMB = uMinSizeMB;
    return IsMountedOnDirectoryFound();
}

eReturnCodeTag TWriteFirmware::IsMountedOnDirectoryFound() {
    Print(REDIRECT_DEBUG, "\n     Get virtual media info");
    std::string strOutput;
    if (!ProcessRanToEnd(
            GetProcessRunner().RunCaptured({"df", "-Th"}, {}, STDERR_DISCARD, &strOutput))) {
        Print(REDIRECT_DEBUG, "\n       df -Th failed");
        return RC_FAILED;
    }
    sDfEntryTag sEntry;
    std::string strRecord;
    // A line that does not complete seven columns is kept and prefixed to the next one, so a
    // record may span several lines.
    for (const std::string& strLine : SplitIntoReads(strOutput, DF_READ_CHARS)) {
        strRecord += strLine;
        // The cap keeps a record that never parses from growing without bound.
        if (strRecord.size() > DF_RECORD_CHARS) {
            strRecord.resize(DF_RECORD_CHARS);
        }
        if (!ParseDfRecord(strRecord, &sEntry)) {
            // df wraps a long file-system name onto a line of its own: join the next line.
            if (!strRecord.empty()) {
                strRecord.back() = ' ';
            }
            continue;
        }
        Print(REDIRECT_DEBUG, "\n       Check \"%s\"",
              EscapeText(strRecord, ESCAPE_TOOL_TEXT).c_str());
        // Clearing the record makes the next line start a new record.
        strRecord.clear();
        // The first accepted entry ends the search, and no later line is examined.
        if (IsTheStickMount(sEntry)) {
            snprintf(achDevicePath, sizeof achDevicePath, "%s", sEntry.strFileSystem.c_str());
            snprintf(achMountedOn, sizeof achMountedOn, "%s", sEntry.strMountedOn.c_str());
            return TestVirtualUSBDevice();
        }
    }
    Print(REDIRECT_DEBUG, "\n       Virtual USB device not found");
    return RC_USB_DEVICE_NOT_FOUND;
}

bool TWriteFirmware::IsTheStickMount(const sDfEntryTag& sEntry) {
    bool bTypeAccepted = false;
    for (const char* pchType : kapchFileSystemType) {
        Print(REDIRECT_DEBUG, "\n         search %s: ", pchType);
        if (sEntry.strType == pchType) {
            bTypeAccepted = true;
            break;
        }
        Print(REDIRECT_DEBUG, "Type != %s", pchType);
    }
    if (!bTypeAccepted) {
        return false;
    }
    // A size that cannot be parsed reads as 0, which fails any nonzero minimum.
    const unsigned int uSize = DfSizeInMegabytes(sEntry.strSize);
    if (uSize < uMinSizeMB) {
        Print(REDIRECT_DEBUG, "Device size = %u MB, expected minimum size = %u MB", uSize,
              uMinSizeMB);
        return false;
    }
    const std::string strLeaf = MountPointLeaf(BelowMountRoot(sEntry.strMountedOn));
    // A mount point or device that does not fit the record is never taken:
    // a shortened path would name some other directory.
    if (strLeaf != G_chMountedOnLayer2 || sEntry.strMountedOn.size() >= sizeof achMountedOn ||
        sEntry.strFileSystem.size() >= sizeof achDevicePath) {
        Print(REDIRECT_DEBUG, "Device name = \"%s\", expected device name = \"%s\"",
              EscapeText(strLeaf).c_str(), G_chMountedOnLayer2);
        return false;
    }
    // ConfirmMount comes after the cheaper filters because it may take the device as the stick.
    if (!ConfirmMount(sEntry)) {
        return false;
    }
    Print(REDIRECT_DEBUG, "Find the Usb device: Fileystem=%s ",
          EscapeText(sEntry.strFileSystem).c_str());
    Print(REDIRECT_DEBUG, "Type=%s ", EscapeText(sEntry.strType).c_str());
    Print(REDIRECT_DEBUG, "Size=%u MB ", uSize);
    Print(REDIRECT_DEBUG, "Mounted on=%s", EscapeText(sEntry.strMountedOn).c_str());
    return true;
}

eReturnCodeTag TWriteFirmware::TestVirtualUSBDevice() {
    bool bUsable = false;
    unsigned long ulSectors = 0;
    Print(REDIRECT_DEBUG, "\n       Open USB device");
    TDeviceAccess& rDevices = GetDeviceAccess();
    const int iFd = rDevices.Open(achDevicePath);
    if (iFd < 0) {
        Print(REDIRECT_DEBUG, "\n         Open device \"%s\" failed", achDevicePath);
    } else {
        Print(REDIRECT_DEBUG, "\n       Get USB device size");
        const bool bSized = rDevices.GetSectorCount(iFd, &ulSectors);
        // The descriptor is closed before the result is checked, on both paths.
        rDevices.Close(iFd);
        if (!bSized) {
            Print(REDIRECT_DEBUG, "\n         Get USB device size failed");
        } else {
            // A count of 0, or one that reads as negative as a long, is refused.
            bUsable = static_cast<long>(ulSectors) > 0;
        }
    }
    if (!bUsable) {
        Print(REDIRECT_DEBUG, "\n         USB device size <= 0");
        return RC_USB_DEVICE_UNUSABLE;
    }
    u32SectorCount = static_cast<uint32_t>(ulSectors);
    // The sector size is fixed at 512 bytes rather than read from the device.
    u32SectorSize = 512;
    Print(REDIRECT_DEBUG, "\n         USB device size = %llu bytes",
          static_cast<unsigned long long>(ulSectors) * 512ULL);
    return RC_SUCCESS;
}
