/*
 * Finds the block device under which the BMC's virtual stick appeared by comparing two fdisk -l
 * listings. GetBlockDeviceList runs fdisk and parses each read piece into disk and partition
 * names, which it keeps in G_astrDiskList and G_astrPartitionList, then calls
 * RememberListedDevices. ChooseNewDevice saves those lists as the before state and lists again. It
 * keeps only the names that are in the after list alone and whose device numbers pass
 * ReasonNotTheStick, and accepts exactly one new device. The lists must therefore have been filled
 * before phase one for the comparison to find anything.
 */
#include "usbmedia/block_devices.h"

#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/device_access.h"
#include "platform/process.h"
#include "usbmedia/line_reader.h"
#include "usbmedia/write_firmware.h"

// Each GetBlockDeviceList call clears and refills these lists, so ChooseNewDevice copies them
// before it lists again.
std::vector<std::string> G_astrDiskList;
std::vector<std::string> G_astrPartitionList;

namespace {

/// fdisk's output is read in pieces of at most this many characters.
constexpr size_t FDISK_READ_CHARS = 234;
// Used only in messages; the command actually run is the argument list passed to RunCaptured, with
// stderr discarded.
const char* const kpchFdiskCommand = "/sbin/fdisk -l 2> /dev/null";

// Example: {"/dev/sdb", "/dev/sdc"} gives "/dev/sdb, /dev/sdc", each name escaped. An empty list
// gives an empty string.
std::string Join(const std::vector<std::string>& astrNames) {
    std::string strJoined;
    for (const std::string& strName : astrNames) {
        strJoined += (strJoined.empty() ? "" : ", ") + EscapeText(strName);
    }
    return strJoined;
}

/// The names whose devices may be the BMC's stick; the others are reported and dropped, so that
/// a loop device someone attaches meanwhile neither is taken nor hides the stick.
std::vector<std::string> KeepPossibleSticks(const std::vector<std::string>& astrNames,
                                            const std::vector<dev_t>& auBefore) {
    std::vector<std::string> astrKept;
    for (const std::string& strName : astrNames) {
        dev_t uDevice = 0;
        const char* pchRefusal = "name without a block device";
        // A name that does not resolve to a device number keeps the default refusal, so it is
        // dropped too.
        if (GetDeviceAccess().GetDeviceNumber(strName.c_str(), &uDevice)) {
            // ReasonNotTheStick compares against the device numbers listed before phase one; a
            // null reason means the name is kept.
            pchRefusal = ReasonNotTheStick(uDevice, auBefore);
        }
        if (pchRefusal) {
            Print(REDIRECT_DEBUG, "\n     %s is a %s, not the BMC's stick",
                  EscapeText(strName).c_str(), pchRefusal);
        } else {
            astrKept.push_back(strName);
        }
    }
    return astrKept;
}

}  // namespace

// Examples: "/dev/sdb1 * 2048 ..." is a partition named "/dev/sdb1". "Disk /dev/sdb: 1 GiB,
// 1073741824 bytes" is a disk named "/dev/sdb", taken from the first slash up to the next colon. A
// line with "Disk" and a slash but no "bytes" or colon after the slash counts as other.
eFdiskLineTag ParseFdiskLine(const std::string& strLine, std::string* pstrName) {
    if (!strLine.empty() && strLine[0] == '/') {
        // A partition line without a blank is named up to its line end.
        const size_t uEnd = strLine.find_first_of(" \t\r\n");
        *pstrName = strLine.substr(0, uEnd);
        return FDISK_LINE_PARTITION;
    }
    const size_t uSlash = strLine.find('/');
    if (strLine.find("Disk") == std::string::npos || uSlash == std::string::npos) {
        return FDISK_LINE_OTHER;
    }
    const std::string strRest = strLine.substr(uSlash);
    const size_t uColon = strRest.find(':');
    if (strRest.find("bytes") == std::string::npos || uColon == std::string::npos) {
        return FDISK_LINE_OTHER;
    }
    *pstrName = strRest.substr(0, uColon);
    return FDISK_LINE_DISK;
}

eReturnCodeTag TWriteFirmware::GetBlockDeviceList() {
    // The lists are cleared first, so a failed fdisk run leaves them empty rather than holding the
    // old listing.
    G_astrDiskList.clear();
    G_astrPartitionList.clear();
    Print(REDIRECT_DEBUG, "\n       Get Device List");
    std::string strOutput;
    // On a failed run the output is ignored, and RememberListedDevices is not called.
    if (!ProcessRanToEnd(GetProcessRunner().RunCaptured({"/sbin/fdisk", "-l"}, {}, STDERR_DISCARD,
                                                        &strOutput))) {
        Print(REDIRECT_DEBUG, "\n         %s failed", kpchFdiskCommand);
        return RC_FAILED;
    }
    Print(REDIRECT_DEBUG, "\n         %s ok", kpchFdiskCommand);
    // Pieces follow 234-character fgets-style reads, so a longer line is split and its tail is
    // parsed as a separate line.
    for (const std::string& strLine : SplitIntoReads(strOutput, FDISK_READ_CHARS)) {
        Print(REDIRECT_DEBUG, "\n         Read \"%s\"",
              EscapeText(strLine, ESCAPE_TOOL_TEXT).c_str());
        std::string strName;
        switch (ParseFdiskLine(strLine, &strName)) {
            case FDISK_LINE_PARTITION:
                G_astrPartitionList.push_back(strName);
                Print(REDIRECT_DEBUG, "\n         Save partition name \"%s\"",
                      EscapeText(strName).c_str());
                break;
            case FDISK_LINE_DISK:
                G_astrDiskList.push_back(strName);
                Print(REDIRECT_DEBUG, "\n         Save disk name \"%s\"",
                      EscapeText(strName).c_str());
                break;
            default:
                break;
        }
    }
    // Reached only after a successful run, once both lists are filled.
    RememberListedDevices();
    return RC_SUCCESS;
}

// Example: before {a, b} and after {b, c, c} give {c, c}. Duplicates in the after list are kept,
// and names that disappeared are ignored. bIsDisk only picks the word used in the message.
std::vector<std::string> ExtractDiffDiskPartition(bool bIsDisk, std::vector<std::string> astrBefore,
                                                  std::vector<std::string> astrAfter) {
    const char* pchWord = bIsDisk ? "disk" : "partition";
    std::vector<std::string> astrNew;
    for (const std::string& strName : astrAfter) {
        bool bKnown = false;
        for (const std::string& strOld : astrBefore) {
            bKnown = bKnown || strOld == strName;
        }
        if (!bKnown) {
            astrNew.push_back(strName);
            Print(REDIRECT_DEBUG, "\n     Find a new %s %s ", EscapeText(strName).c_str(), pchWord);
        }
    }
    return astrNew;
}

namespace {

/// Says why no single device could be told apart from the new disks and partitions.
void ReportNoChoice(const std::vector<std::string>& astrDisks,
                    const std::vector<std::string>& astrPartitions) {
    // The cases are checked independently, so one call may print several messages. If a lone
    // device was chosen but its number lookup failed, no case matches and nothing is printed.
    const size_t uDisks = astrDisks.size();
    const size_t uPartitions = astrPartitions.size();
    if (uDisks == 0 && uPartitions == 0) {
        Print(REDIRECT_DEBUG, "\n     Cannot find any new device after Phase One\n");
    }
    if (uDisks == 1 && uPartitions == 1) {
        Print(REDIRECT_DEBUG, "\n     Find more than one devices after Phase One: %s, %s",
              astrDisks[0].c_str(), astrPartitions[0].c_str());
        Print(REDIRECT_DEBUG, "\n     Cannot decide which new device is created by Phase One");
    }
    if (uDisks > 1) {
        Print(REDIRECT_DEBUG, "\n     Find more than one disks after Phase One: %s",
              Join(astrDisks).c_str());
        Print(REDIRECT_DEBUG, "\n     Cannot decide which new disk is created by Phase One");
    }
    if (uPartitions > 1) {
        Print(REDIRECT_DEBUG, "\n     Find more than one partitions after Phase One: %s",
              Join(astrPartitions).c_str());
        Print(REDIRECT_DEBUG, "\n     Cannot decide which new partition is created by Phase One");
    }
}

/// The one new device, or null: a lone disk or partition, or a new disk with its one partition.
const std::string* TheOneNewDevice(const std::vector<std::string>& astrDisks,
                                   const std::vector<std::string>& astrPartitions) {
    // The returned pointer refers into the caller's vector and is valid only while that vector
    // lives.
    const size_t uDisks = astrDisks.size();
    const size_t uPartitions = astrPartitions.size();
    if (uDisks == 0 && uPartitions == 1) {
        return &astrPartitions[0];
    }
    if (uDisks == 1 && uPartitions == 0) {
        return &astrDisks[0];
    }
    // A prefix match: disk /dev/sdb with partition /dev/sdb1 yields the partition, while /dev/sdb
    // with /dev/sdc1 yields null.
    if (uDisks == 1 && uPartitions == 1 && astrPartitions[0].rfind(astrDisks[0], 0) == 0) {
        return &astrPartitions[0];
    }
    return nullptr;
}

}  // namespace

// Returns an eReturnCodeTag value as an int, so callers compare it with 0.
int TWriteFirmware::ChooseNewDevice(std::string* pstrDevice) {
    // The before lists and device numbers must be read here, before GetBlockDeviceList replaces
    // the shared lists.
    const std::vector<std::string> astrDisksBefore = G_astrDiskList;
    const std::vector<std::string> astrPartitionsBefore = G_astrPartitionList;
    const std::vector<dev_t> auDevicesBefore = ListedDevices();
    Print(REDIRECT_DEBUG, "\n\n   Get Device Name List After Doing Phase 1 : ");
    const eReturnCodeTag eListed = GetBlockDeviceList();
    if (eListed != RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "\n   Get Device Name List After Doing Phase 1 Failed");
        return eListed;
    }
    Print(REDIRECT_DEBUG, "\n   Get Device Name List After Doing Phase 1 OK");

    const std::vector<std::string> astrDisks = KeepPossibleSticks(
        ExtractDiffDiskPartition(true, astrDisksBefore, G_astrDiskList), auDevicesBefore);
    const std::vector<std::string> astrPartitions = KeepPossibleSticks(
        ExtractDiffDiskPartition(false, astrPartitionsBefore, G_astrPartitionList),
        auDevicesBefore);
    const std::string* pstrChosen = TheOneNewDevice(astrDisks, astrPartitions);
    dev_t uChosen = 0;
    // The chosen name is resolved to a device number once more. Only when that succeeds is
    // TakeStick called and the name handed out; otherwise RC_FAILED is returned.
    if (pstrChosen && GetDeviceAccess().GetDeviceNumber(pstrChosen->c_str(), &uChosen)) {
        TakeStick(uChosen);
        *pstrDevice = *pstrChosen;
        return RC_SUCCESS;
    }
    ReportNoChoice(astrDisks, astrPartitions);
    return RC_FAILED;
}
