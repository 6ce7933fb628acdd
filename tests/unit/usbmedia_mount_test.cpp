/*
 * Tests how df -h sizes and df -Th records are read, and how WriteFirmware finds, tests and
 * unmounts the stick from df output. The fixture makes /dev/sdb (8:16) a USB disk mounted on
 * /media/scrtch and /mnt/scrtch, and gives two odd paths the same device numbers but no openable
 * device, so matches end as unusable. A "before" listing naming only /dev/sda makes sdb new. After
 * that, m_Runner is installed as the process runner, and each ScriptDf queues one df output,
 * consumed in the order the searches run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "fakes/fake_device_access.h"
#include "fakes/fake_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/program_fixture.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/mount_point.h"
#include "usbmedia/mounted_device.h"
#include "usbmedia/write_firmware.h"

namespace {

/// Sizes as df -h prints them (powers of 1024, one decimal below 10), in whole megabytes.
struct sDfSizeCaseTag {
    const char* pchSize;
    unsigned int uMegabytes;
};

// Sizes are truncated, not rounded: "1.9G" is 1945.6 MB and gives 1945, "9.5M" gives 9, anything
// under 1024K gives 0, and a bare number is bytes, so "1048576" gives 1. "3.9P" is 4187593113.6 MB
// and still fits; "4.0P" is 2^32 MB, one more than UINT_MAX, so it and every larger size give
// UINT_MAX.
const sDfSizeCaseTag kasDfSizes[] = {
    {"0", 0},
    {"512", 0},  // bytes
    {"1048576", 1},
    {"4.0K", 0},
    {"960K", 0},
    {"1023K", 0},
    {"1.0M", 1},
    {"9.5M", 9},
    {"16M", 16},
    {"1.9G", 1945},  // 1.9 * 1024 = 1945.6
    {"255G", 261120},
    {"1.2T", 1258291},
    {"2T", 2097152},
    {"1.5P", 1610612736},
    {"3.9P", 4187593113u},
    {"4.0P", UINT_MAX},  // 2^32 MB: held at the largest count
    {"1.0E", UINT_MAX},
    {"99999999999999999999999Y", UINT_MAX},
    {"0.25G", 256},  // more than one decimal: still a size
};

// Any text that is not a number with at most one unit letter gives 0, including a sign, a comma, a
// leading or trailing dot, a blank, "GB" and a stray letter.
TEST(DfColumns, SizesInEveryUnitOfDfDashH) {
    for (const sDfSizeCaseTag& sCase : kasDfSizes) {
        EXPECT_EQ(DfSizeInMegabytes(sCase.pchSize), sCase.uMegabytes) << sCase.pchSize;
    }
    // Not sizes at all: the device counts as having none.
    for (const char* pchBad : {"", "M", ".5G", "5.G", "1.2.3G", "12X", "1GB", "-1M", "1,5G",
                               "1.0000001G", "G1", "1 G"}) {
        EXPECT_EQ(DfSizeInMegabytes(pchBad), 0u) << '"' << pchBad << '"';
    }
}

// The leaf is what follows the first slash after the first character, or everything after the
// first character when there is no such slash: "/run/media/scrtch" keeps "media/scrtch", and
// "scrtch" loses its "s".
TEST(DfColumns, MountPointRules) {
    EXPECT_EQ(MountPointLeaf("/media/scrtch"), "scrtch");
    EXPECT_EQ(MountPointLeaf("/scrtch"), "scrtch");
    EXPECT_EQ(MountPointLeaf("/run/media/scrtch"), "media/scrtch");
    EXPECT_EQ(MountPointLeaf("scrtch"), "crtch");
    sDfEntryTag sEntry;
    // A file-system name alone on its line is no record by itself; the search joins it with the
    // next line.
    EXPECT_FALSE(ParseDfRecord("/dev/mapper/a-very-long-name\n", &sEntry));
    ASSERT_TRUE(ParseDfRecord("/dev/sdb1 vfat 16M 4.0K 16M 1% /media/scrtch\n", &sEntry));
    EXPECT_EQ(sEntry.strFileSystem, "/dev/sdb1");
    EXPECT_EQ(sEntry.strType, "vfat");
    EXPECT_EQ(sEntry.strMountedOn, "/media/scrtch");
}

const char* const kpchDfHeading = "Filesystem     Type  Size  Used Avail Use% Mounted on\n";

class MountedDeviceSearch : public TProgramFixture {
  protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
        ASSERT_EQ(WriteFirmwareConstructor(), 0);
        // Mount-point flags are reset on both sides of each test so one test's mounts and made
        // directories cannot count in another.
        ResetMountPointFlags();
        // The stick of these tests, under the names df gives it: a USB disk (8:16) that appeared
        // after the listing before phase one, mounted on /media/scrtch and on /mnt/scrtch. It
        // cannot be opened until a test adds it.
        m_Host.AddDisk("pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0/host2/target2:0:0/block/sdb", 8,
                       16);
        // Both paths have the stick's numbers, so the search recognises them as the stick, but
        // neither can be opened, so every match here ends as unusable.
        for (const char* pchName :
             {"/tmp/zv-no-such-dev", "/dev/disk/by-id/usb-a-really-long-virtual-disk-name-part1"}) {
            m_Devices.AddNode(pchName, 8, 16);
        }
        m_Host.Mount("/media/scrtch", "vfat", "/dev/sdb", 8, 16);
        m_Host.Mount("/mnt/scrtch", "msdos", "/dev/sdb", 8, 16);
        {
            // The listing uses its own scoped runner; its scripted output and calls end with this
            // block, so m_Runner starts empty.
            TScopedFakeProcessRunner sListing;
            sListing.Script("/sbin/fdisk", 0, "Disk /dev/sda: 8 GiB, 8589934592 bytes\n");
            ASSERT_EQ(G_pWriteFirmware->GetBlockDeviceList(), RC_SUCCESS);
        }
        SetProcessRunner(&m_Runner);  // the tests see only the programs they run
    }
    void TearDown() override {
        G_astrDiskList.clear();
        WriteFirmwareDestructor();
        ResetMountPointFlags();
        TProgramFixture::TearDown();
    }
    // Each call queues exactly one df output, with the heading line that df prints first.
    void ScriptDf(const std::string& strRows) { m_Runner.Script("df", 0, kpchDfHeading + strRows); }

    TFakeHost m_Host;
    TScopedFakeDeviceAccess m_Devices;  ///< opens no device until a test adds one
    TScopedFakeProcessRunner m_Runner;
};

// The search tries msdos before vfat, so the ext4 row is refused for msdos and the vfat row is
// taken, with 1.9G shown as 1945 MB; opening the device then fails, which gives size 0 and
// RC_USB_DEVICE_UNUSABLE.
TEST_F(MountedDeviceSearch, FindsTheFatFileSystemOnScrtch) {
    // No device is at that path, so the match ends as "unusable" (46), which still records
    // where it is mounted.
    ScriptDf(
        "/dev/vda1 ext4 20G 3G 17G 15% /\n/tmp/zv-no-such-dev vfat 1.9G 0 1.9G 0% /media/scrtch\n");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_USB_DEVICE_UNUSABLE);
    EXPECT_STREQ(G_pWriteFirmware->achDevicePath, "/tmp/zv-no-such-dev");
    EXPECT_STREQ(G_pWriteFirmware->achMountedOn, "/media/scrtch");
    const std::string strOut = Out();
    EXPECT_NE(strOut.find(
                  "search msdos: Type != msdos\n         search vfat: Find the Usb device: "
                  "Fileystem=/tmp/zv-no-such-dev Type=vfat Size=1945 MB Mounted on=/media/scrtch"),
              std::string::npos)
        << strOut;
    EXPECT_NE(
        strOut.find(
            "\n         Open device \"/tmp/zv-no-such-dev\" failed\n         USB device size <= 0"),
        std::string::npos);
}

// The size in megabytes must be at least the minimum: 9.5M gives 9 < 10 and 0.2G gives 204 < 255,
// both refused, while "0" with a minimum of 0 is taken. Exactly one of the refusal line and the
// "taken" line must appear for each size.
TEST_F(MountedDeviceSearch, StickSizeRuleTakesEverySizeInItsUnit) {
    struct sCaseTag {
        const char* pchSize;
        unsigned int uMinSizeMB;
        bool bLargeEnough;
    };
    const sCaseTag kasCases[] = {
        {"960K", 1, false},   {"16M", 16, true},   {"9.5M", 10, false}, {"1.9G", 255, true},
        {"0.2G", 255, false}, {"1.2T", 255, true}, {"1.5P", 255, true}, {"4.0P", 255, true},
        {"512", 1, false},    {"0", 0, true},
    };
    for (const sCaseTag& sCase : kasCases) {
        ScriptDf(std::string("/tmp/zv-no-such-dev vfat ") + sCase.pchSize + " 0 " + sCase.pchSize +
                 " 0% /media/scrtch\n");
        const size_t uBefore = Out().size();
        const eReturnCodeTag eResult = G_pWriteFirmware->GetVirtualUSBDevInfo(sCase.uMinSizeMB);
        const std::string strOut = Out().substr(uBefore);
        const unsigned int uMegabytes = DfSizeInMegabytes(sCase.pchSize);
        // Large enough, the stick is taken (and then found unusable: no device is at that path).
        EXPECT_EQ(eResult, sCase.bLargeEnough ? RC_USB_DEVICE_UNUSABLE : RC_USB_DEVICE_NOT_FOUND)
            << sCase.pchSize;
        const std::string strRefusal =
            "Device size = " + std::to_string(uMegabytes) +
            " MB, expected minimum size = " + std::to_string(sCase.uMinSizeMB) + " MB";
        const std::string strTaken = "Size=" + std::to_string(uMegabytes) + " MB Mounted on";
        EXPECT_EQ(strOut.find(strRefusal) != std::string::npos, !sCase.bLargeEnough)
            << sCase.pchSize << strOut;
        EXPECT_EQ(strOut.find(strTaken) != std::string::npos, sCase.bLargeEnough)
            << sCase.pchSize << strOut;
    }
}

// Size in bytes is sectors times 512, so 32768 sectors is 16777216 bytes; an absent device, a
// failed size query, zero sectors and a count above the signed range all end as "size <= 0". Every
// case must close what it opened.
TEST_F(MountedDeviceSearch, DeviceIsUsableOnlyWhenItReportsAPositiveSize) {
    struct sCaseTag {
        const char* pchPath;
        bool bPresent;
        unsigned long ulSectors;
        bool bAnswersSize;
        eReturnCodeTag eExpected;
        const char* pchOut;  ///< everything the test of the device prints
    };
    const sCaseTag kasCases[] = {
        {"/dev/zv-16m", true, 32768, true, RC_SUCCESS,
         "\n       Open USB device\n       Get USB device size"
         "\n         USB device size = 16777216 bytes"},
        {"/dev/zv-absent", false, 0, true, RC_USB_DEVICE_UNUSABLE,
         "\n       Open USB device\n         Open device \"/dev/zv-absent\" failed"
         "\n         USB device size <= 0"},
        {"/dev/zv-mute", true, 32768, false, RC_USB_DEVICE_UNUSABLE,
         "\n       Open USB device\n       Get USB device size"
         "\n         Get USB device size failed\n         USB device size <= 0"},
        {"/dev/zv-empty", true, 0, true, RC_USB_DEVICE_UNUSABLE,
         "\n       Open USB device\n       Get USB device size\n         USB device size <= 0"},
        // Not greater than 0 as a signed number.
        {"/dev/zv-huge", true, ULONG_MAX, true, RC_USB_DEVICE_UNUSABLE,
         "\n       Open USB device\n       Get USB device size\n         USB device size <= 0"},
    };
    for (const sCaseTag& sCase : kasCases) {
        if (sCase.bPresent) {
            m_Devices.Add(sCase.pchPath, sCase.ulSectors, sCase.bAnswersSize);
        }
        // The path is set directly and the sector count zeroed, so a count left from an earlier
        // case cannot pass as this case's result.
        strcpy(G_pWriteFirmware->achDevicePath, sCase.pchPath);
        G_pWriteFirmware->u32SectorCount = 0;
        const size_t uBefore = Out().size();
        EXPECT_EQ(G_pWriteFirmware->TestVirtualUSBDevice(), sCase.eExpected) << sCase.pchPath;
        EXPECT_EQ(Out().substr(uBefore), sCase.pchOut) << sCase.pchPath;
        EXPECT_EQ(m_Devices.Opened().back(), sCase.pchPath);
        EXPECT_EQ(m_Devices.OpenNow(), 0u) << sCase.pchPath << ": descriptor left open";
        if (sCase.eExpected == RC_SUCCESS) {
            EXPECT_EQ(G_pWriteFirmware->u32SectorCount, 32768u);
            EXPECT_EQ(G_pWriteFirmware->u32SectorSize, 512u);
        } else {
            EXPECT_EQ(G_pWriteFirmware->u32SectorCount, 0u) << sCase.pchPath;
        }
    }
}

// df wraps a long file-system name onto its own line; the name and the columns on the next line
// must be read as one record.
TEST_F(MountedDeviceSearch, JoinsAWrappedFileSystemName) {
    ScriptDf(
        "/dev/disk/by-id/usb-a-really-long-virtual-disk-name-part1\n"
        "                msdos  16M  0  16M  0% /mnt/scrtch\n");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_USB_DEVICE_UNUSABLE);
    EXPECT_STREQ(G_pWriteFirmware->achDevicePath,
                 "/dev/disk/by-id/usb-a-really-long-virtual-disk-name-part1");
    EXPECT_STREQ(G_pWriteFirmware->achMountedOn, "/mnt/scrtch");
}

// Four rows, each refused: an ext4 type, a leaf "media/scrtch" instead of "scrtch", a mount point
// longer than its field, and a name of control bytes. achMountedOn is preset to show that a failed
// search leaves it as it was.
TEST_F(MountedDeviceSearch, RejectsOtherTypesAndPlaces) {
    ScriptDf(
        "/dev/sdb1 ext4 16M 0 16M 0% /media/scrtch\n"
        "/dev/sdc1 vfat 16M 0 16M 0% /run/media/scrtch\n"
        "/dev/sdd1 vfat 16M 0 16M 0% /media/"
        "a-mount-point-name-longer-than-the-field/scrtch\n"
        "/dev/sde1 vfat 16M 0 16M 0% /media/\x1b[2J\r\n");
    strcpy(G_pWriteFirmware->achMountedOn, "/earlier");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_USB_DEVICE_NOT_FOUND);
    EXPECT_STREQ(G_pWriteFirmware->achMountedOn, "/earlier");
    EXPECT_NE(Out().find("Device name = \"media/scrtch\", expected device name = \"scrtch\""),
              std::string::npos);
    EXPECT_NE(Out().find("\n       Virtual USB device not found"), std::string::npos);
    // A mount point's name is anyone's to choose: shown escaped.
    EXPECT_NE(Out().find("Check \"/dev/sde1 vfat 16M 0 16M 0% /media/\\x1B[2J\\x0D\n\""),
              std::string::npos)
        << Out();
    EXPECT_NE(Out().find("Device name = \"\\x1B[2J\", expected"), std::string::npos);
    EXPECT_EQ(Out().find_first_of("\x1b\r"), std::string::npos);
}

// No df output is scripted, so df cannot start and the search fails rather than reporting no
// device.
TEST_F(MountedDeviceSearch, DfThatCannotStartIsAFailure) {
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_FAILED);
    EXPECT_NE(Out().find("\n       df -Th failed"), std::string::npos);
}

// A df run stopped at its time limit fails even though its output has a matching row, and no mount
// point is recorded.
TEST_F(MountedDeviceSearch, DfStoppedAtItsTimeLimitIsAFailureWhateverItPrinted) {
    m_Runner.Script(
        "df", PROCESS_TIMED_OUT,
        std::string(kpchDfHeading) + "/tmp/zv-no-such-dev vfat 16M 0 16M 0% /media/scrtch\n");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_FAILED);
    EXPECT_STREQ(G_pWriteFirmware->achMountedOn, "");
    EXPECT_NE(Out().find("\n       df -Th failed"), std::string::npos);
}

// The unmount runs df to find the mount, umount on that mount point, then df again to confirm it
// is gone; nothing else is run.
TEST_F(MountedDeviceSearch, UnmountsADeviceMountedBySomeoneElseAndRemovesNothing) {
    ScriptDf("/tmp/zv-no-such-dev vfat 16M 0 16M 0% /media/scrtch\n");
    m_Runner.Script("umount", 0);
    ScriptDf("");
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(true), RC_SUCCESS);
    std::vector<std::string> astrPrograms;
    for (const auto& sCall : m_Runner.Calls()) {
        astrPrograms.push_back(sCall.astrArgv[0]);
    }
    EXPECT_EQ(astrPrograms, (std::vector<std::string>{"df", "umount", "df"}));
    EXPECT_EQ(m_Runner.Calls()[1].astrArgv, (std::vector<std::string>{"umount", "/media/scrtch"}));
    EXPECT_NE(Out().find("\n     USB device has been unmounted manually\n"), std::string::npos);
}

// With no matching row only the first df runs and the result is still RC_SUCCESS.
TEST_F(MountedDeviceSearch, NothingMountedMeansNothingToDo) {
    ScriptDf("");
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(false), RC_SUCCESS);
    EXPECT_EQ(m_Runner.Calls().size(), 1u);
    EXPECT_NE(Out().find("\n   Check if USB device does not exist\n     Get virtual media info"),
              std::string::npos);
    EXPECT_NE(Out().find("\n     USB device does not exist"), std::string::npos);
}

// A non-zero umount status fails at once; a zero status fails too when the second df still lists
// the mount point.
TEST_F(MountedDeviceSearch, UnmountFailuresAreReported) {
    // umount fails: nothing is removed.
    ScriptDf("/tmp/zv-no-such-dev vfat 16M 0 16M 0% /media/scrtch\n");
    m_Runner.Script("umount", 32);
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(true), RC_FAILED);
    EXPECT_NE(Out().find("\n   Unmount /media/scrtch Failed\n"), std::string::npos);
    // umount "succeeds" but the device is still listed.
    ScriptDf("/tmp/zv-no-such-dev vfat 16M 0 16M 0% /media/scrtch\n");
    m_Runner.Script("umount", 0);
    ScriptDf("/tmp/zv-no-such-dev vfat 16M 0 16M 0% /media/scrtch\n");
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(true), RC_FAILED);
    EXPECT_NE(Out().find("\n     \"/media/scrtch\" still exists, manually unmounted failed"),
              std::string::npos);
}

}  // namespace
