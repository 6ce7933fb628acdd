/*
 * Exercises the steps after an update against the fake BMC and fake clock: the cold reset, the
 * restore to customer defaults, and the wait in which Get Device ID and then the firmware version
 * are polled. G_u8EntityID chooses the path each test takes. DeviceIdSeconds turns the fake's
 * recorded Get Device ID times into whole seconds after a start. SelectImageVersion builds a
 * one-header image list whose version the wait compares with the BMC's.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/fake_process_runner.h"
#include "fakes/update_fixture.h"
#include "image/image_file_handle.h"
#include "ipmi/transport/lan_target.h"
#include "update/update_flags.h"

namespace {

class ResetAndWait : public TUpdateFixture {
  protected:
    /// Seconds after the start of the wait at which each Get Device ID was sent.
    std::vector<uint64_t> DeviceIdSeconds(uint64_t u64StartMs) const {
        std::vector<uint64_t> au64Seconds;
        for (uint64_t u64Ms : m_Bmc.au64DeviceIdTimes) {
            // Integer division truncates, so a query at 10.9 s counts as 10.
            au64Seconds.push_back((u64Ms - u64StartMs) / 1000);
        }
        return au64Seconds;
    }
    void SelectImageVersion(const char* pchVersion) {
        ASSERT_EQ(G_pImageFileHandle->CreateImageHeaderList(1), RC_SUCCESS);
        G_pImageFileHandle->SetCurrImageHeader(0);
        // strncpy copies at most 15 characters; a short version such as "1.5" is padded with
        // terminating zeros.
        strncpy(G_pImageFileHandle->GetCurrImageHeader()->achFwVersionStr, pchVersion, 15);
        m_psImage = G_pImageFileHandle->GetCurrImageHeader();
    }
};

TEST_F(ResetAndWait, FirstQueryAfterTenSecondsThenEverySevenWithTheDefaultBound) {
    G_u8EntityID = 2;
    // One attempt per query, so that each silent query costs just its one retry pause.
    Settings()->u8IPMICommandRetry = 0;
    m_Bmc.u64SilentUntilMs = m_Clock.NowMs() + 30000;
    const uint64_t u64Start = m_Clock.NowMs();
    // The fake is silent until 30 s, so the queries at 10, 18 and 26 fail. Each failure adds its 1
    // s retry pause to the 7 s gap (10 + 1 + 7 = 18), and the query at 34 is answered.
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_SUCCESS);
    // The 7-second gap runs from the end of a failed query, which took its one retry pause.
    EXPECT_EQ(DeviceIdSeconds(u64Start), (std::vector<uint64_t>{10, 18, 26, 34}));
    EXPECT_FALSE(OutHas("Checking new firmware version"));
    EXPECT_TRUE(OutHas("   Get Device ID OK\n"));
    EXPECT_EQ(RequestsOf(0x20, 0x01).size(), 0u);
}

TEST_F(ResetAndWait, ShortBoundQueriesOnceOneSecondBeforeTheEnd) {
    G_u8EntityID = 4;
    Settings()->u16FwRebootWaitingTime = 5;
    Settings()->u8IPMICommandRetry = 0;
    m_Bmc.u64SilentUntilMs = ~0ull;
    const uint64_t u64Start = m_Clock.NowMs();
    // With a 5 s bound and a BMC that never answers, the wait ends in the Get Device ID failure
    // with the retry limit, not in a time-out.
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_GET_DEVICE_ID_FAILED + RC_RETRY_LIMIT);
    // The failed query's retry pause and the loop's own second use up the bound.
    EXPECT_EQ(DeviceIdSeconds(u64Start), (std::vector<uint64_t>{4}));
}

TEST_F(ResetAndWait, BmcVersionIsComparedWithTheImage) {
    G_u8EntityID = 0;
    SelectImageVersion("1.5");
    m_Bmc.strVersion = "1.5";
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_SUCCESS);
    // The version "1.5" is printed as 1.05 for both the image and the BMC.
    EXPECT_TRUE(OutHas("   Image Version: 1.05 \n"));
    EXPECT_TRUE(OutHas("   BMC Firmware Version: 1.05 \n"));

    m_Bmc.strVersion = "1.6";
    // Changing only the BMC's version makes the comparison fail, and the check ends in a time-out.
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_GET_FW_VERSION_FAILED + RC_TIMEOUT_LIMIT);
    EXPECT_TRUE(ErrHas("   Versions are different! \n"));
    EXPECT_TRUE(OutHas("   Checking new firmware version timeout\n"));
}

TEST_F(ResetAndWait, FcbVersionIsReadWithoutComparison) {
    G_u8EntityID = 3;
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_SUCCESS);
    EXPECT_TRUE(OutHas("   FCB Version: 1.25 \n"));
}

TEST_F(ResetAndWait, RemotePathHasNoImageToCompare) {
    G_u8EntityID = 0;
    m_Bmc.strVersion = "2.10";
    // Without SelectImageVersion there is no image, so only the BMC's version is printed.
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_SUCCESS);
    EXPECT_FALSE(OutHas("Image Version"));
    EXPECT_TRUE(OutHas("   BMC Firmware Version: 2.10 \n"));
}

TEST_F(ResetAndWait, AVersionTextWithControlBytesIsPrintedEscaped) {
    G_u8EntityID = 0;
    // A screen clear, then a terminal title ended by a bell.
    m_Bmc.strVersion = "\x1b[2J1.\x1b]0;x\a5";
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_SUCCESS);
    // Each control byte is printed as \x and two uppercase hex digits, so the bell becomes \x07,
    // and neither stream gets a raw escape or bell.
    EXPECT_TRUE(OutHas("   BMC Firmware Version: \\x1B[2J1.\\x1B]0;x\\x075 \n")) << Out();
    EXPECT_EQ(Out().find_first_of("\x1b\a"), std::string::npos);
    EXPECT_EQ(Err().find_first_of("\x1b\a"), std::string::npos);
}

TEST_F(ResetAndWait, SilentBmcTimesOutTheVersionCheck) {
    G_u8EntityID = 0;
    Settings()->u16FwRebootWaitingTime = 20;
    m_Bmc.u64SilentUntilMs = ~0ull;
    EXPECT_EQ(Reset().WaitForColdResetDone(), RC_GET_FW_VERSION_FAILED + RC_TIMEOUT_LIMIT);
}

TEST_F(ResetAndWait, BothColdResetsFailingStillWaits) {
    G_u8EntityID = 1;
    m_Bmc.iColdResetFailures = 2;
    // Both cold resets (netfn 0x18, command 0x02) fail, yet one Get Device ID (command 0x01) is
    // still sent and the wait succeeds.
    EXPECT_EQ(Reset().DoRebootBMCAndWaitForItComesUp(), RC_SUCCESS);
    EXPECT_EQ(RequestsOf(0x18, 0x02).size(), 2u);
    EXPECT_EQ(RequestsOf(0x18, 0x01).size(), 1u);
}

TEST_F(ResetAndWait, CustomerDefaultsAreRestoredBeforeTheReset) {
    G_u8EntityID = 5;
    m_Bmc.iResetToDefPolls = 3;
    m_Bmc.iResetSilenceS = 12;
    EXPECT_EQ(Reset().DoPostUpdateReset(), RC_SUCCESS);
    EXPECT_EQ(RequestsOf(0xC0, 0x04).size(), 1u);
    // The fake reports done on the third status poll, so three polls are sent, all before the
    // single cold reset.
    EXPECT_EQ(RequestsOf(0xC0, 0x05).size(), 3u);
    EXPECT_EQ(RequestsOf(0xC0, 0x05)[0].au8Data, std::vector<uint8_t>{0x07});
    EXPECT_TRUE(ErrHas("   Reset To Default : Done\n"));
    EXPECT_EQ(RequestsOf(0x18, 0x02).size(), 1u);
    // This is only a lower bound, since the number of Get Device ID queries depends on how long
    // the fake stays unanswering after the reset.
    EXPECT_GE(RequestsOf(0x18, 0x01).size(), 2u);
}

TEST_F(ResetAndWait, OverTheLanTheResetIsNotWaitedFor) {
    G_u8EntityID = 5;
    G_EnableIPMILan = 1;
    // The LAN tool's answers: the restore's handle, its status (done), the cold reset's none.
    TScopedFakeProcessRunner oTool;
    ASSERT_EQ(InitLanTransport(oTool, m_Clock), 0);
    oTool.Script("ipmitool", 0, " 07\n");
    oTool.Script("ipmitool", 0, " 01\n");
    oTool.Script("ipmitool", 0, "");
    EXPECT_EQ(Reset().DoPostUpdateReset(), RC_SUCCESS);
    EXPECT_TRUE(ErrHas("   Cold Reset : Done\n"));
    EXPECT_EQ(RequestsOf(0x18, 0x01).size(), 0u);
    EXPECT_EQ(oTool.Calls().size(), 3u);
}

TEST_F(ResetAndWait, RestoreToDefaultThatNeverEndsTimesOut) {
    G_u8EntityID = 5;
    m_Bmc.iResetToDefPolls = -1;
    // A restore that never reports done ends in a time-out, and no cold reset is sent after it.
    EXPECT_EQ(Reset().DoPostUpdateReset(), RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT);
    EXPECT_TRUE(ErrHas("   Timeout\n"));
    EXPECT_EQ(RequestsOf(0x18, 0x02).size(), 0u);
}

}  // namespace
