/*
 * Tests how fdisk output is read and how the one block device that appeared after phase one is
 * chosen. ParseFdiskLine and SplitIntoReads are checked alone. The fixture gives every listed name
 * a fake sysfs disk or partition and a device node with matching numbers, scripts a "before"
 * listing and runs GetBlockDeviceList to seed G_astrDiskList and G_astrPartitionList. Each test
 * then scripts an "after" listing and calls ChooseNewDevice, which lists again and compares.
 * TearDown clears both global lists because they outlive the handler.
 */
#include <gtest/gtest.h>

#include "fakes/fake_device_access.h"
#include "fakes/fake_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/program_fixture.h"
#include "output/message_output.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/line_reader.h"
#include "usbmedia/write_firmware.h"

namespace {

// A disk line needs "Disk ", a path and a colon, so "Disk /dev/sdb has no size" and the "Disk
// model" or "Disk identifier" lines count as other; any line beginning with a /dev/ path is a
// partition, even a bare "/dev/sdc9".
TEST(FdiskLine, ClassifiesAndNamesDevices) {
    struct {
        const char* pchLine;
        eFdiskLineTag eKind;
        const char* pchName;
    } asCases[] = {
        {"Disk /dev/sdb: 16 MiB, 16777216 bytes, 32768 sectors\n", FDISK_LINE_DISK, "/dev/sdb"},
        {"Disk /dev/sda: 8 GB, 8589934592 bytes\n", FDISK_LINE_DISK, "/dev/sda"},
        {"/dev/sdb1        2048 32767   30720  15M  c W95 FAT32 (LBA)\n", FDISK_LINE_PARTITION,
         "/dev/sdb1"},
        {"/dev/sdc9\n", FDISK_LINE_PARTITION, "/dev/sdc9"},
        {"Disk identifier: 0x0\n", FDISK_LINE_OTHER, ""},
        {"Disk model: QEMU HARDDISK\n", FDISK_LINE_OTHER, ""},
        {"Device     Boot Start   End Sectors Size Id Type\n", FDISK_LINE_OTHER, ""},
        {"Disk /dev/sdb has no size\n", FDISK_LINE_OTHER, ""},
        {"\n", FDISK_LINE_OTHER, ""},
    };
    for (const auto& sCase : asCases) {
        std::string strName;
        EXPECT_EQ(ParseFdiskLine(sCase.pchLine, &strName), sCase.eKind) << sCase.pchLine;
        // The name is only compared for disks and partitions; what an "other" line leaves in it is
        // not part of the rule.
        if (sCase.eKind != FDISK_LINE_OTHER) {
            EXPECT_EQ(strName, sCase.pchName) << sCase.pchLine;
        }
    }
}

// A read ends at a newline or after the read size, whichever comes first: "ab\ncdefg\nh" with size
// 3 gives "ab\n", then "cde" cut at three bytes, then "fg\n", then the unterminated "h"; empty
// input gives no reads at all.
TEST(LineReader, SplitsAtNewlinesAndAtTheReadSize) {
    EXPECT_EQ(SplitIntoReads("ab\ncdefg\nh", 3),
              (std::vector<std::string>{"ab\n", "cde", "fg\n", "h"}));
    EXPECT_TRUE(SplitIntoReads("", 3).empty());
}

// Parses to exactly one disk, /dev/sda, and one partition, /dev/sda1; the model and heading lines
// are ignored.
const char* const kpchFdiskBefore =
    "Disk /dev/sda: 8 GiB, 8589934592 bytes, 16777216 sectors\n"
    "Disk model: QEMU HARDDISK\n"
    "Device     Boot Start      End  Sectors Size Id Type\n"
    "/dev/sda1  *     2048 16777215 16775168   8G 83 Linux\n";

class NewDeviceChoice : public TProgramFixture {
  protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
        ASSERT_EQ(WriteFirmwareConstructor(), 0);
        // Every name the listings give is a disk with hardware behind it, or a partition of one.
        const struct {
            const char* pchDisk;
            unsigned int uMajor;
            unsigned int uPartitions;
        } asDisks[] = {{"sda", 8, 2}, {"sdc", 8, 2}, {"sdd", 8, 1}};
        for (const auto& sDisk : asDisks) {
            // Minors follow sd numbering at 16 per disk: sda is 0, sdc is 32 and sdd is 48, and
            // partition u of a disk takes its minor plus u, so sdc2 is 8:34.
            const unsigned int uMinor = static_cast<unsigned int>(sDisk.pchDisk[2] - 'a') * 16;
            const std::string strPath =
                std::string("pci0000:00/0000:00:05.0/block/") + sDisk.pchDisk;
            m_Host.AddDisk(strPath, sDisk.uMajor, uMinor);
            m_Devices.AddNode(std::string("/dev/") + sDisk.pchDisk, sDisk.uMajor, uMinor);
            for (unsigned int u = 1; u <= sDisk.uPartitions; ++u) {
                const std::string strName = sDisk.pchDisk + std::to_string(u);
                m_Host.AddPartition(strPath, strName, sDisk.uMajor, uMinor + u);
                m_Devices.AddNode("/dev/" + strName, sDisk.uMajor, uMinor + u);
            }
        }
        // Seeds the "before" lists; the later listings from ChooseAfter start with the same lines,
        // so only the added lines can be new.
        m_Runner.Script("/sbin/fdisk", 0, kpchFdiskBefore);
        ASSERT_EQ(G_pWriteFirmware->GetBlockDeviceList(), RC_SUCCESS);
    }
    void TearDown() override {
        WriteFirmwareDestructor();
        G_astrDiskList.clear();
        G_astrPartitionList.clear();
        TProgramFixture::TearDown();
    }

    // Returns ChooseNewDevice's result, 0 when exactly one new device is chosen and 1 otherwise,
    // as the tests below show.
    int ChooseAfter(const std::string& strAddedLines, std::string* pstrDevice) {
        m_Runner.Script("/sbin/fdisk", 0, std::string(kpchFdiskBefore) + strAddedLines);
        return G_pWriteFirmware->ChooseNewDevice(pstrDevice);
    }

    TScopedFakeProcessRunner m_Runner;
    TFakeHost m_Host;
    TScopedFakeDeviceAccess m_Devices;
};

TEST_F(NewDeviceChoice, BeforeListingHoldsTheExistingDevices) {
    EXPECT_EQ(G_astrDiskList, std::vector<std::string>{"/dev/sda"});
    EXPECT_EQ(G_astrPartitionList, std::vector<std::string>{"/dev/sda1"});
    EXPECT_EQ(m_Runner.Calls()[0].astrArgv, (std::vector<std::string>{"/sbin/fdisk", "-l"}));
    EXPECT_EQ(m_Runner.Calls()[0].eStderr, STDERR_DISCARD);
}

// A new disk with its own partition yields the partition, a new disk without one yields the disk,
// and a new partition of a disk that was already there yields that partition.
TEST_F(NewDeviceChoice, PicksTheOneNewDevice) {
    struct {
        const char* pchAdded;
        const char* pchChosen;
    } asCases[] = {
        {"Disk /dev/sdc: 16 MiB, 16777216 bytes\n/dev/sdc1 2048 32767 30720 15M c W95\n",
         "/dev/sdc1"},
        {"Disk /dev/sdc: 16 MiB, 16777216 bytes\n", "/dev/sdc"},
        {"/dev/sda2 2048 32767 30720 15M c W95\n", "/dev/sda2"},
    };
    for (const auto& sCase : asCases) {
        std::string strDevice;
        EXPECT_EQ(ChooseAfter(sCase.pchAdded, &strDevice), 0) << sCase.pchAdded;
        EXPECT_EQ(strDevice, sCase.pchChosen);
        // Each choice lists again; put the "before" state back for the next case.
        m_Runner.Script("/sbin/fdisk", 0, kpchFdiskBefore);
        G_pWriteFirmware->GetBlockDeviceList();
    }
}

// Control bytes in what fdisk printed are logged as uppercase \xHH escapes (ESC as \x1B, BEL as
// \x07, CR as \x0D); the last check proves that no raw control byte reaches the output at all.
TEST_F(NewDeviceChoice, TheSticksTextIsShownEscaped) {
    // The stick's model name is the BMC's to choose: a terminal title and a forged log line.
    std::string strDevice;
    EXPECT_EQ(ChooseAfter("Disk /dev/sdc: 16 MiB, 16777216 bytes\n"
                          "Disk model: \x1b]0;owned\a\rFirmware Update Successfully\n",
                          &strDevice),
              0);
    EXPECT_EQ(strDevice, "/dev/sdc");
    EXPECT_NE(Out().find("Read \"Disk model: \\x1B]0;owned\\x07\\x0DFirmware Update "
                         "Successfully\n\""),
              std::string::npos)
        << Out();
    EXPECT_EQ(Out().find_first_of("\x1b\a\r"), std::string::npos);
}

// Each case must fail with 1 and its own wording, and pchAbsent proves the wording of another
// category is not used; /dev/sdc with /dev/sdd1 counts as two devices because sdd1 is not a
// partition of sdc, while sdc with sdc1 and sdc2 counts as two partitions.
TEST_F(NewDeviceChoice, RefusesToGuessBetweenSeveralNewDevices) {
    struct {
        const char* pchAdded;
        const char* pchMessage;
        const char* pchAbsent;
    } asCases[] = {
        {"", "\n     Cannot find any new device after Phase One\n", "more than one"},
        {"Disk /dev/sdc: 1 MiB, 1048576 bytes\n/dev/sdd1 1 2 3 1M c W95\n",
         "\n     Find more than one devices after Phase One: /dev/sdc, /dev/sdd1"
         "\n     Cannot decide which new device is created by Phase One",
         "disks"},
        {"Disk /dev/sdc: 1 MiB, 1048576 bytes\nDisk /dev/sdd: 1 MiB, 1048576 bytes\n",
         "\n     Find more than one disks after Phase One: /dev/sdc, /dev/sdd"
         "\n     Cannot decide which new disk is created by Phase One",
         "partitions"},
        {"Disk /dev/sdc: 1 MiB, 1048576 bytes\n/dev/sdc1 1 2 3 1M c W95\n/dev/sdc2 1 2 3 1M c "
         "W95\n",
         "\n     Find more than one partitions after Phase One: /dev/sdc1, /dev/sdc2"
         "\n     Cannot decide which new partition is created by Phase One",
         "disks"},
    };
    for (const auto& sCase : asCases) {
        const size_t uOutBefore = Out().size();
        std::string strDevice;
        EXPECT_EQ(ChooseAfter(sCase.pchAdded, &strDevice), 1) << sCase.pchAdded;
        const std::string strOut = Out().substr(uOutBefore);
        EXPECT_NE(strOut.find(sCase.pchMessage), std::string::npos) << strOut;
        EXPECT_EQ(strOut.find(sCase.pchAbsent), std::string::npos) << strOut;
        m_Runner.Script("/sbin/fdisk", 0, kpchFdiskBefore);
        G_pWriteFirmware->GetBlockDeviceList();
    }
}

// With nothing scripted the runner cannot start fdisk, so both the command's failure and the
// phase-one listing failure are logged.
TEST_F(NewDeviceChoice, ListingThatCannotStartFails) {
    std::string strDevice;
    EXPECT_EQ(G_pWriteFirmware->ChooseNewDevice(&strDevice),
              1);  // nothing scripted: fdisk cannot start
    EXPECT_NE(Out().find("\n         /sbin/fdisk -l 2> /dev/null failed"), std::string::npos);
    EXPECT_NE(Out().find("\n   Get Device Name List After Doing Phase 1 Failed"),
              std::string::npos);
}

// A listing stopped at its time limit fails even though its output names one new disk, and the
// output string is left empty.
TEST_F(NewDeviceChoice, AListingStoppedAtItsTimeLimitFailsWhateverItPrinted) {
    m_Runner.Script("/sbin/fdisk", PROCESS_TIMED_OUT,
                    std::string(kpchFdiskBefore) + "Disk /dev/sdc: 16 MiB, 16777216 bytes\n");
    std::string strDevice;
    EXPECT_EQ(G_pWriteFirmware->ChooseNewDevice(&strDevice), 1);
    EXPECT_EQ(strDevice, "");
    EXPECT_NE(Out().find("\n         /sbin/fdisk -l 2> /dev/null failed"), std::string::npos);
}

// Entries of the second list that are absent from the first are kept in their order there;
// identical lists give nothing.
TEST(DiffLists, KeepsOrderOfTheAfterList) {
    EXPECT_EQ(ExtractDiffDiskPartition(true, {"/dev/sda"}, {"/dev/sdc", "/dev/sda", "/dev/sdb"}),
              (std::vector<std::string>{"/dev/sdc", "/dev/sdb"}));
    EXPECT_TRUE(ExtractDiffDiskPartition(false, {"/dev/sda1"}, {"/dev/sda1"}).empty());
}

}  // namespace
