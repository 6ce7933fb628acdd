/*
 * Exercises CheckStatusCode, which maps a status byte to a text and a verdict, and the USB and
 * remote status polls that the fixture's Poller runs against the fake BMC's scripted status and
 * percentage pairs. Poll gives both polls the same argument so that a test can loop over them.
 * Tests compare the printed progress, the count of Get Firmware Update Status requests (netfn
 * 0x20, command 0x02) and the fake clock's sleeps.
 */
#include <gtest/gtest.h>

#include "fakes/update_fixture.h"

namespace {

class StatusPoll : public TUpdateFixture {
  protected:
    eReturnCodeTag Poll(bool bRemote) {
        return bRemote ? Poller().DoGetRemoteFwUpdateStatus(5) : Poller().DoUSBGetFwUpdateStatus(5);
    }
};

TEST_F(StatusPoll, CheckStatusCodeGivesTextAndVerdict) {
    // 44 bytes fit the longest text: the 43 characters of "Connecting to Server and Transmitting
    // Image" plus its terminator.
    char achText[44];
    EXPECT_EQ(CheckStatusCode(0x00, achText), 0);
    EXPECT_STREQ(achText, "Connecting to Server and Transmitting Image");
    EXPECT_EQ(CheckStatusCode(0x8A, achText), 1);
    EXPECT_STREQ(achText, "Host Reboot failed");
    EXPECT_EQ(CheckStatusCode(0xFF, achText), 0);
    EXPECT_STREQ(achText, "Completed");
    // The verdict is 0 for the in-progress and completed codes and 1 for a failure code; an
    // unrecognized byte gives 42 with an empty text.
    EXPECT_EQ(CheckStatusCode(0x07, achText), 42);
    EXPECT_STREQ(achText, "");
}

TEST_F(StatusPoll, CompletionShowsOneHundredOnlyInTheUsbPoll) {
    for (bool bRemote : {false, true}) {
        m_Bmc.asStatuses = {{0x00, 10}, {0x01, 50}, {0x02, 90}, {0xFF, 7}};
        EXPECT_EQ(Poll(bRemote), RC_SUCCESS);
        const std::string strLast = bRemote ? "\r   Firmware Update Status: Completed 7 %"
                                            : "\r   Firmware Update Status: Completed 100 %";
        EXPECT_TRUE(OutHas(strLast)) << bRemote;
    }
    EXPECT_TRUE(OutHas("\n   Get Firmware Update Status\nGet Update Status Command"));
    // The two headings differ only by a trailing space, one printed by each poll.
    EXPECT_TRUE(OutHas("\n   Get Firmware Update Status \nGet Update Status Command"));
    EXPECT_TRUE(OutHas("   Wait Time Setting 1200"));
}

TEST_F(StatusPoll, FailingStatusEndsBothPolls) {
    for (bool bRemote : {false, true}) {
        m_Bmc.asStatuses = {{0x01, -1}, {0x85, -1}};
        EXPECT_EQ(Poll(bRemote), RC_FW_UPDATE_FAILED);
    }
    EXPECT_TRUE(OutHas("\r   Firmware Update Status: Incorrect Platform"));
}

TEST_F(StatusPoll, UnknownStatusEndsTheUsbPollButNotTheRemoteOne) {
    m_Bmc.asStatuses = {{0x07, -1}, {0xFF, -1}};
    // The USB poll stops at the unrecognized 0x07 after one request, while the remote poll goes on
    // to 0xFF and succeeds.
    EXPECT_EQ(Poll(false), RC_FW_UPDATE_FAILED);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 1u);
    EXPECT_TRUE(OutHas("\r   Unrecognized status code: 0x07\n"));

    m_Bmc.asStatuses = {{0x07, -1}, {0xFF, -1}};
    EXPECT_EQ(Poll(true), RC_SUCCESS);
    EXPECT_TRUE(OutHas("Retry limited, u8FirmwareRetry = 0\n"));
}

TEST_F(StatusPoll, ZeroWaitingTimeMakesOneRequestThenTimesOut) {
    Settings()->u16FwUpdateWaitingTime = 0;
    m_Bmc.asStatuses = {{0x01, -1}};
    EXPECT_EQ(Poll(false), RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT);
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 1u);
    // The one answer comes a second after the start, already past a bound of none: the poll
    // ends with the elapsed line, then the time-out in debug output and on the progress line.
    const std::string strClearLine = "\r" + std::string(79, ' ') + "\r";
    const std::string strTimeout =
        "   Elapsed time =  1 seconds\n   Firmware update status timeout\n" + strClearLine +
        "\r   Firmware update status: Timeout";
    const std::string strOut = Out();
    ASSERT_GE(strOut.size(), strTimeout.size());
    EXPECT_EQ(strOut.substr(strOut.size() - strTimeout.size()), strTimeout);
    // A time-out has no error message: the error stream gets only the poll's closing newline.
    EXPECT_EQ(Err(), "\n");
}

TEST_F(StatusPoll, FailedRequestEndsTheUsbPollAtOnce) {
    m_Bmc.iStatusFailures = 1;
    EXPECT_EQ(Poll(false), RC_GET_UPDATE_STATUS_FAILED + RC_RETRY_LIMIT);
    // The USB poll does not retry a failed request.
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 1u);
}

TEST_F(StatusPoll, RemotePollGivesUpAfterSixteenFailures) {
    m_Bmc.iStatusFailures = 100;
    EXPECT_EQ(Poll(true), RC_GET_UPDATE_STATUS_FAILED + RC_RETRY_LIMIT);
    // 100 failures are more than the 16 the remote poll allows.
    EXPECT_EQ(RequestsOf(0x20, 0x02).size(), 16u);
    EXPECT_TRUE(ErrHas("\n   Get Firmware Update Status Failed, Retry = 16\n"));
}

TEST_F(StatusPoll, RemotePollCountsFailuresAcrossGoodAnswersUntilTheBound) {
    Settings()->u16FwUpdateWaitingTime = 60;
    // One attempt per poll, so that fifteen failed polls fit in the bound.
    Settings()->u8IPMICommandRetry = 0;
    m_Bmc.iStatusFailures = 15;
    m_Bmc.asStatuses = {{0x00, -1}};
    // Good answers between failures do not reset the count, so it reaches 15, but the 60 s bound
    // ends the poll before a sixteenth failure.
    EXPECT_EQ(Poll(true), RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT);
    EXPECT_TRUE(ErrHas("\n   Get Firmware Update Status Failed, Retry = 15\n"));
}

TEST_F(StatusPoll, ProgrammingWithoutPercentageWaitsLonger) {
    for (bool bRemote : {false, true}) {
        m_Bmc.asStatuses = {{0x02, -1}, {0xFF, -1}};
        // Sleeps are counted from here so that the previous pass of the loop is left out.
        const size_t uBefore = m_Clock.Sleeps().size();
        EXPECT_EQ(Poll(bRemote), RC_SUCCESS);
        const std::vector<unsigned int> auSleeps(
            m_Clock.Sleeps().begin() + static_cast<long>(uBefore), m_Clock.Sleeps().end());
        // A programming status without a percentage waits 10 s in the USB poll and 15 s in the
        // remote one, between 1 s pauses.
        EXPECT_EQ(auSleeps, (std::vector<unsigned int>{1000, bRemote ? 15000u : 10000u, 1000}));
    }
}

}  // namespace
