#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fakes/fake_process_runner.h"
#include "fakes/temp_dir.h"
#include "fakes/update_fixture.h"
#include "update/update_flags.h"

namespace {

class UsbUpdate : public TUpdateFixture {};

TEST_F(UsbUpdate, ReadyBmcIsStillPolledSixteenTimes) {
    m_Bmc.asStatuses = {{0x03, -1}};
    const size_t uSleepsBefore = m_Clock.Sleeps().size();
    EXPECT_EQ(Update().WaitForReadyToAcceptImage(5), RC_SUCCESS);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 16u);
    EXPECT_EQ(m_Clock.Sleeps().size() - uSleepsBefore, 16u);
}

TEST_F(UsbUpdate, ReadyWaitEndsAtAFailedPollOrAFailureStatus) {
    m_Bmc.iStatusFailures = 1;
    EXPECT_EQ(Update().WaitForReadyToAcceptImage(5), RC_GET_UPDATE_STATUS_FAILED + RC_RETRY_LIMIT);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 1u);

    m_Bmc.asStatuses = {{0x04, -1}, {0x80, -1}};
    EXPECT_EQ(Update().WaitForReadyToAcceptImage(5), RC_FW_UPDATE_FAILED);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 3u);
    EXPECT_TRUE(OutHas("\r   Firmware Update Status: General Error\n"));
}

TEST_F(UsbUpdate, ReadyWaitIsBoundedWhenTheBmcNeverGetsReady) {
    m_Bmc.asStatuses = {{0x04, -1}};
    EXPECT_EQ(Update().WaitForReadyToAcceptImage(5), RC_SUCCESS);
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
    EXPECT_EQ(Update().RequestUSBFwUpdateInit(&u8Handle, 0, 1), RC_SUCCESS);
    G_UseInstallOptions = 0;
    EXPECT_EQ(Update().RequestUSBFwUpdateInit(&u8Handle, 4, 1), RC_SUCCESS);
    const auto asRequests = RequestsOf(0x20, 0x01);
    ASSERT_EQ(asRequests.size(), 2u);
    EXPECT_EQ(asRequests[0].au8Data,
              (std::vector<uint8_t>{3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(asRequests[1].au8Data, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(u8Handle, 0x05);
}

class FileComparison : public TUpdateFixture {
  protected:
    std::string Write(const std::string& strName, const std::string& strBytes) {
        const std::string strPath = m_Dir.Path() + "/" + strName;
        std::ofstream(strPath, std::ios::binary) << strBytes;
        return strPath;
    }
    TTempDir m_Dir;
};

TEST_F(FileComparison, EqualFilesMatchAndACopyCutShortDoesNot) {
    const std::string strImage = Write("image", "0123456789");
    EXPECT_EQ(Update().compareFiles(strImage.c_str(), Write("same", "0123456789").c_str()), 0);
    EXPECT_EQ(Update().compareFiles(strImage.c_str(), Write("short", "01234").c_str()), 1);
    EXPECT_TRUE(OutHas("\nResult: 10 bytes compared. 5 bytes different.\n\n"));
    EXPECT_EQ(Update().compareFiles(strImage.c_str(), Write("empty", "").c_str()), 1);
    EXPECT_EQ(Update().compareFiles(strImage.c_str(), Write("other", "0123456780").c_str()), 1);
    EXPECT_EQ(Update().compareFiles(strImage.c_str(), (m_Dir.Path() + "/missing").c_str()), 1);
    EXPECT_TRUE(OutHas("\n   Error: can't open file - " + m_Dir.Path() + "/missing\n"));
}

TEST_F(UsbUpdate, CopyIsTriedSixTimesThenFails) {
    TScopedFakeProcessRunner sRunner;  // df cannot start: every write fails
    EXPECT_EQ(Update().CopyFwImageFile("/no/such/image"), RC_COPY_IMAGE_FAILED);
    EXPECT_EQ(sRunner.Calls().size(), 6u);
    EXPECT_TRUE(OutHas("\n   Uploading Firmware Image ... retry 5"));
    EXPECT_FALSE(OutHas("retry 6"));
    EXPECT_TRUE(ErrHas("\n   Uploading Firmware Image Failed!\n"));
}

}  // namespace
