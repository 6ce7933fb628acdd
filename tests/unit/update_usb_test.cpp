#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fakes/fake_device_access.h"
#include "fakes/fake_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/temp_dir.h"
#include "fakes/update_fixture.h"
#include "update/update_flags.h"

namespace {

class UsbUpdate : public TUpdateFixture {};

TEST_F(UsbUpdate, ReadyBmcIsStillPolledSixteenTimes) {
    m_Bmc.asStatuses = {{0x03, -1}};
    const size_t uSleepsBefore = m_Clock.Sleeps().size();
    EXPECT_EQ(Usb().WaitForReadyToAcceptImage(5), RC_SUCCESS);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 16u);
    EXPECT_EQ(m_Clock.Sleeps().size() - uSleepsBefore, 16u);
}

TEST_F(UsbUpdate, ReadyWaitEndsAtAFailedPollOrAFailureStatus) {
    m_Bmc.iStatusFailures = 1;
    EXPECT_EQ(Usb().WaitForReadyToAcceptImage(5), RC_GET_UPDATE_STATUS_FAILED + RC_RETRY_LIMIT);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 1u);

    m_Bmc.asStatuses = {{0x04, -1}, {0x80, -1}};
    EXPECT_EQ(Usb().WaitForReadyToAcceptImage(5), RC_FW_UPDATE_FAILED);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 3u);
    EXPECT_TRUE(OutHas("\r   Firmware Update Status: General Error\n"));
}

TEST_F(UsbUpdate, ReadyWaitIsBoundedWhenTheBmcNeverGetsReady) {
    m_Bmc.asStatuses = {{0x04, -1}};
    EXPECT_EQ(Usb().WaitForReadyToAcceptImage(5), RC_SUCCESS);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 255u);
}

TEST_F(UsbUpdate, FlagsByteCarriesForceAndEntity) {
    G_ForceExecuteFWUFlag = 1;
    EXPECT_EQ(UpdateFirmwareFlags(1), 0x81);
    G_ForceExecuteFWUFlag = 0;
    EXPECT_EQ(UpdateFirmwareFlags(5), 0x05);
    EXPECT_EQ(UpdateFirmwareFlags(0x0F), 0x07);
}

TEST_F(UsbUpdate, FailedInitStillChecksForALeftOverDevice) {
    TScopedFakeProcessRunner sRunner;
    sRunner.Script("df", 0, "Filesystem Type Size Used Avail Use% Mounted on\n");
    m_Transport.Fail(0xC0);
    sImageHeaderTag sImage{};
    EXPECT_EQ(Update().DoUSBFwUpdate(nullptr, &sImage), RC_UPDATE_FIRMWARE_FAILED + RC_RETRY_LIMIT);
    EXPECT_TRUE(ErrHas("\n   Initiate Update Firmware Command :  FAILED\n"));
    ASSERT_EQ(sRunner.Calls().size(), 1u);
    EXPECT_EQ(sRunner.Calls()[0].astrArgv[0], "df");
    EXPECT_EQ(RequestsOf(0x20, 0x04).size(), 0u);
}

TEST_F(UsbUpdate, InstallOptionsSelectTheLongRequest) {
    uint8_t u8Handle = 0;
    G_UseInstallOptions = 1;
    EXPECT_EQ(Usb().RequestUSBFwUpdateInit(&u8Handle, 0, 1), RC_SUCCESS);
    G_UseInstallOptions = 0;
    EXPECT_EQ(Usb().RequestUSBFwUpdateInit(&u8Handle, 4, 1), RC_SUCCESS);
    const auto asRequests = RequestsOf(0x20, 0x01);
    ASSERT_EQ(asRequests.size(), 2u);
    EXPECT_EQ(asRequests[0].au8Data,
              (std::vector<uint8_t>{3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(asRequests[1].au8Data, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(u8Handle, 0x05);
}

/// An image read and validated by the image handler, as the program does, so that its record
/// holds the open file.
class ImageFixture : public TUpdateFixture {
  protected:
    std::string Write(const std::string& strName, const std::string& strBytes) {
        const std::string strPath = m_Dir.Path() + "/" + strName;
        std::ofstream(strPath, std::ios::binary) << strBytes;
        return strPath;
    }
    /// Validates the file as the BMC's image; its record, holding the file open.
    const sImageHeaderTag* Validate(const std::string& strPath) {
        std::string strName = strPath;
        char* apchNames[] = {strName.data()};
        EXPECT_EQ(G_pImageFileHandle->ReadValidateFwImageFileHeader(apchNames, 1, ENTITY_BMC),
                  RC_SUCCESS);
        G_pImageFileHandle->SetCurrImageHeader(0);
        return G_pImageFileHandle->GetCurrImageHeader();
    }
    static std::string ReadFile(const std::string& strPath) {
        std::ifstream sFile(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(sFile), std::istreambuf_iterator<char>());
    }
    /// A BMC image whose version string is "3.20", padded with bytes that change along the file
    /// over many copy chunks, so that a cut or shifted copy shows.
    static std::string BMCImage() {
        std::string strImage =
            std::string(10, 'Z') + '\x03' + "abc" + '\x02' + "de" + '\x04' + "3.20";
        for (size_t i = 0; strImage.size() < 70000; ++i) {
            strImage += static_cast<char>(i * 7 + i / 251);
        }
        return strImage;
    }

    TTempDir m_Dir;
};

class FileComparison : public ImageFixture {};

TEST_F(FileComparison, TheHeldImageAgainstTheReadBack) {
    const sImageHeaderTag* psImage = Validate(Write("image", BMCImage()));
    const std::string strImage = BMCImage();
    const auto Compare = [&](const std::string& strName, const std::string& strBytes) {
        return Transfer().compareFiles(psImage, Write(strName, strBytes).c_str());
    };
    EXPECT_EQ(Compare("same", strImage), 0);
    EXPECT_EQ(Compare("same-again", strImage), 0);  // the held file is read from its start
    EXPECT_EQ(Compare("short", strImage.substr(0, 69995)), 1);
    EXPECT_TRUE(OutHas("\nResult: 70000 bytes compared. 5 bytes different.\n\n"));
    EXPECT_EQ(Compare("empty", ""), 1);
    EXPECT_EQ(Compare("other", strImage.substr(0, 69999) + "x"), 1);
    EXPECT_EQ(Transfer().compareFiles(psImage, (m_Dir.Path() + "/missing").c_str()), 1);
    EXPECT_TRUE(OutHas("\n   Error: can't open file - " + m_Dir.Path() + "/missing\n"));
    // A read-back name that is a link to the image itself is not followed.
    std::filesystem::create_symlink(m_Dir.Path() + "/image", m_Dir.Path() + "/link");
    EXPECT_EQ(Transfer().compareFiles(psImage, (m_Dir.Path() + "/link").c_str()), 1);
}

TEST_F(FileComparison, ImagesLongerThanOneReadCountEveryByteThatDiffers) {
    // Past the comparison's 64 KiB block, so that a block boundary falls inside each case.
    const std::string strBytes = BMCImage();
    const sImageHeaderTag* psImage = Validate(Write("image", strBytes));
    std::string strOneByteOff = strBytes;
    strOneByteOff[66000] ^= 1;
    std::string strTwoOff = strBytes;
    strTwoOff[0] ^= 1;
    strTwoOff[65536] ^= 1;
    const struct {
        const char* pchName;
        std::string strCopy;
        const char* pchResult;
    } asCases[] = {
        {"one byte off in the second block", strOneByteOff, "70000 bytes compared. 1 bytes"},
        {"one off in each block", strTwoOff, "70000 bytes compared. 2 bytes"},
        {"cut inside the second block", strBytes.substr(0, 65546),
         "70000 bytes compared. 4454 bytes"},
        {"cut at the block boundary", strBytes.substr(0, 65536),
         "70000 bytes compared. 4464 bytes"},
        {"longer than the image", strBytes + "xyz", "70003 bytes compared. 3 bytes"},
    };
    EXPECT_EQ(Transfer().compareFiles(psImage, Write("same", strBytes).c_str()), 0);
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        EXPECT_EQ(Transfer().compareFiles(psImage, Write("copy", sCase.strCopy).c_str()), 1);
        EXPECT_TRUE(OutHas(std::string("\nResult: ") + sCase.pchResult + " different.\n\n"));
    }
}

TEST_F(FileComparison, CopyIsTriedSixTimesThenFails) {
    const sImageHeaderTag* psImage = Validate(Write("image", BMCImage()));
    TScopedFakeProcessRunner sRunner;  // df cannot start: every write fails
    EXPECT_EQ(Transfer().CopyFwImageFile(psImage), RC_COPY_IMAGE_FAILED);
    EXPECT_EQ(sRunner.Calls().size(), 6u);
    EXPECT_TRUE(OutHas("\n   Uploading Firmware Image ... retry 5"));
    EXPECT_FALSE(OutHas("retry 6"));
    EXPECT_TRUE(ErrHas("\n   Uploading Firmware Image Failed!\n"));
}

/// The whole virtual-USB update against a fake BMC, fake programs and a fake device, its mount
/// point a directory of a fake host; the working directory is a directory of the test.
class UsbUpdateEndToEnd : public ImageFixture {
  protected:
    /// One request as "netfn/LUN command: data", in hex.
    static std::string Describe(const sFakeRequestTag& sRequest) {
        char achByte[4];
        snprintf(achByte, sizeof achByte, "%02x", sRequest.u8NetFnLun);
        std::string strText = achByte;
        snprintf(achByte, sizeof achByte, " %02x", sRequest.u8Command);
        strText += achByte + std::string(":");
        for (uint8_t u8Byte : sRequest.au8Data) {
            snprintf(achByte, sizeof achByte, " %02x", u8Byte);
            strText += achByte;
        }
        return strText;
    }

    TScopedWorkingDir m_WorkingDir{m_Dir.Path()};
    TFakeHost m_Host;
    TScopedFakeProcessRunner m_Runner;
    TScopedFakeDeviceAccess m_Devices;
};

TEST_F(UsbUpdateEndToEnd, ImageReachesTheDeviceAndTheUpdateCompletes) {
    const std::string strImage = BMCImage();
    const sImageHeaderTag* psImage = Validate(Write("image.d6", strImage));
    // The name given with -i now leads to other bytes: what was validated is what is written.
    Write("other.d6", "not the image that was checked");
    std::filesystem::rename("other.d6", "image.d6");
    // An entry of the read-back's name in the working directory, leading outside: left alone.
    Write("outside", "a user's file");
    std::filesystem::create_symlink(m_Dir.Path() + "/outside", "(copy)firmimg.d6");

    // Someone else mounted the BMC's stick, a USB disk that appeared after phase one.
    const std::string strMountPoint = m_Host / "media/scrtch";
    std::filesystem::create_directories(strMountPoint);
    std::ofstream(strMountPoint + "/left-over") << "old";
    m_Host.AddDisk("pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0/host2/target2:0:0/2:0:0:0/block/sdb",
                   8, 16);
    m_Devices.AddNode("/dev/zv-usb", 8, 16);
    m_Devices.Add("/dev/zv-usb", 32768);
    m_Host.Mount(strMountPoint, "vfat", "/dev/zv-usb", 8, 16);

    const std::string strDfHeading = "Filesystem Type Size Used Avail Use% Mounted on\n";
    const std::string strRootRow = "/dev/sda1 ext4 20G 3G 17G 15% /\n";
    const std::string strDeviceRow = "/dev/zv-usb vfat 16M 0 16M 0% " + strMountPoint + "\n";
    m_Runner.Script("/sbin/fdisk", 0,
                    "Disk /dev/sda: 8 GiB, 8589934592 bytes, 16777216 sectors\n"
                    "/dev/sda1 * 2048 16777215 16775168 8G 83 Linux\n");
    m_Runner.Script("df", 0, strDfHeading + strRootRow + strDeviceRow);  // found after phase one
    m_Runner.Script("df", 0, strDfHeading + strRootRow + strDeviceRow);  // found to write on
    m_Runner.Script("df", 0, strDfHeading + strRootRow + strDeviceRow);  // still mounted
    m_Runner.Script("umount", 0);
    m_Runner.Script("df", 0, strDfHeading + strRootRow);  // gone
    m_Bmc.asStatuses.assign(16, {0x03, -1});              // ready, for the whole settling time
    m_Bmc.asStatuses.push_back({0x01, 30});
    m_Bmc.asStatuses.push_back({0xFF, 90});
    Settings()->bCopyBackAndCompareUSBImage = 1;

    EXPECT_EQ(Update().DoUSBFwUpdate(nullptr, psImage), RC_SUCCESS);

    std::vector<std::string> astrExpected = {
        "20 01: 03 00",  // Update Firmware: by virtual USB, of the BMC (entity 0)
        "20 04: 05 00",  // phase one, with the handle the BMC gave
    };
    astrExpected.insert(astrExpected.end(), 16, "20 02: 05");  // ready-status polls
    astrExpected.push_back("20 04: 05 01");                    // phase two
    astrExpected.insert(astrExpected.end(), 2, "20 02: 05");   // the status poll to completion
    std::vector<std::string> astrSent;
    for (const sFakeRequestTag& sRequest : Requests()) {
        astrSent.push_back(Describe(sRequest));
    }
    EXPECT_EQ(astrSent, astrExpected);

    EXPECT_EQ(ReadFile(strMountPoint + "/firmimg.d6"), strImage);
    EXPECT_FALSE(std::filesystem::exists(strMountPoint + "/left-over"));
    EXPECT_TRUE(OutHas("\n   Comparing Firmware Image ... OK\n"));
    EXPECT_TRUE(OutHas("\r   Firmware Update Status: Completed 100 %"));
    EXPECT_TRUE(ErrHas("   Firmware Update Successfully\n"));
    EXPECT_EQ(ReadFile("outside"), "a user's file");
    EXPECT_EQ(std::filesystem::read_symlink("(copy)firmimg.d6"), m_Dir.Path() + "/outside");
    // The read-back was made in a directory of the run's own, gone with it.
    const std::string strOut = Out();
    const size_t uCopy = strOut.find("/(copy)firmimg.d6 : ");
    ASSERT_NE(uCopy, std::string::npos) << strOut;
    const size_t uFrom = strOut.rfind(" to ", uCopy);
    const std::string strReadBackDir = strOut.substr(uFrom + 4, uCopy - uFrom - 4);
    EXPECT_EQ(strReadBackDir.rfind("/tmp/zerivod-run.", 0), 0u) << strReadBackDir;
    EXPECT_FALSE(std::filesystem::exists(strReadBackDir));

    std::vector<std::string> astrPrograms;
    for (const auto& sCall : m_Runner.Calls()) {
        astrPrograms.push_back(sCall.astrArgv[0]);
    }
    ASSERT_EQ(astrPrograms,
              (std::vector<std::string>{"/sbin/fdisk", "df", "df", "df", "umount", "df"}));
    EXPECT_EQ(m_Runner.Calls()[4].astrArgv, (std::vector<std::string>{"umount", strMountPoint}));
}

}  // namespace
