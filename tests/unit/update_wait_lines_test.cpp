#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "fakes/update_fixture.h"
#include "update/update_flags.h"

namespace {

/// ctime() text of a time, as the debug lines print it.
std::string CtimeText(time_t tWhen) {
    char achText[64] = {};
    return ctime_r(&tWhen, achText) ? achText : "?\n";
}

class WaitTimeLines : public TUpdateFixture {};

// Every bounded wait ends with its start, its stop and the elapsed seconds in debug output. The
// stop is the last time taken and the elapsed seconds are those last computed, which differ on
// some ways out of a wait (a failed restore-to-default poll, an enable that succeeds). Requests
// fail without retries here, so that only the waits' own pauses move the clock.
TEST_F(WaitTimeLines, EachWaitReportsStartStopAndElapsedSeconds) {
    const char* const kpchPollStart = "   Start getting firmware update status at ";
    const char* const kpchPollStop = "   Stop getting firmware update status at ";
    const char* const kpchEnableStart = "   Start checking whether remote update is enabled at ";
    const char* const kpchEnableStop = "   Stop checking whether remote update is enabled at ";
    const char* const kpchResetStart = "   Cold Reset Command at ";
    const char* const kpchResetStop = "   BMC comes up from Cold Reset at ";
    struct sCaseTag {
        const char* pchName;
        std::function<void()> fnRun;
        const char* pchStartLine;
        const char* pchStopLine;
        int iStopS;     ///< seconds from the start to the stop time printed, or AT_RETURN
        int iElapsedS;  ///< the elapsed seconds printed, or AT_RETURN
    };
    constexpr int AT_RETURN = -1;
    const sCaseTag kasCases[] = {
        {"usb poll completes at the second poll",
         [&] {
             m_Bmc.asStatuses = {{0x01, -1}, {0xFF, -1}};
             Poller().DoUSBGetFwUpdateStatus(5);
         },
         kpchPollStart, kpchPollStop, 2, 2},
        {"usb poll request fails",
         [&] {
             m_Transport.Fail(0xC0, false);
             Poller().DoUSBGetFwUpdateStatus(5);
         },
         kpchPollStart, kpchPollStop, 1, 1},
        {"usb poll runs out of time",
         [&] {
             Settings()->u16FwUpdateWaitingTime = 3;
             m_Bmc.asStatuses = {{0x01, -1}};
             Poller().DoUSBGetFwUpdateStatus(5);
         },
         kpchPollStart, kpchPollStop, 4, 4},
        {"restore to default fails at the first poll",
         [&] {
             m_Transport.Fail(0xC0, false);
             Reset().WaitResetToDefDone(7);
         },
         kpchPollStart, kpchPollStop, 1, 0},
        {"restore to default done at the third poll",
         [&] {
             m_Bmc.iResetToDefPolls = 3;
             Reset().WaitResetToDefDone(7);
         },
         kpchPollStart, kpchPollStop, 2, 2},
        {"restore to default runs out of time",
         [&] {
             Settings()->u16PhaseOneWaitingTime = 3;
             m_Bmc.iResetToDefPolls = -1;
             Reset().WaitResetToDefDone(7);
         },
         kpchPollStart, kpchPollStop, 4, 4},
        {"remote enable at the first attempt",
         [&] {
             m_Bmc.iEnableReadBack = -1;
             Remote().EnableRemoteFirmwareUpdate(1);
         },
         kpchEnableStart, kpchEnableStop, 1, 0},
        {"remote enable at the third attempt",
         [&] {
             m_Bmc.iEnableReadBack = -1;
             m_Transport.Fail(0xC0, false);  // the first reservation
             m_Transport.Fail(0xC0, false);  // the second reservation
             Remote().EnableRemoteFirmwareUpdate(1);
         },
         kpchEnableStart, kpchEnableStop, 3, 2},
        {"remote enable runs out of time",
         [&] {
             Settings()->u16PhaseOneWaitingTime = 3;
             m_Bmc.iEnableReadBack = 0;
             Remote().EnableRemoteFirmwareUpdate(1);
         },
         kpchEnableStart, kpchEnableStop, 4, 4},
        {"bmc answers the first query after a cold reset",
         [&] {
             G_u8EntityID = 2;
             Reset().WaitForColdResetDone();
         },
         kpchResetStart, kpchResetStop, 10, 10},
        // How long the silent queries take is the transport's business: the stop is when the
        // wait returned, and the elapsed seconds are counted to it.
        {"bmc stays silent after a cold reset",
         [&] {
             G_u8EntityID = 2;
             Settings()->u16FwRebootWaitingTime = 5;
             m_Bmc.u64SilentUntilMs = ~0ull;
             Reset().WaitForColdResetDone();
         },
         kpchResetStart, kpchResetStop, AT_RETURN, AT_RETURN},
    };
    for (const sCaseTag& sCase : kasCases) {
        const size_t uOutBefore = Out().size();
        const time_t tStart = m_Clock.Now();
        sCase.fnRun();
        const int iReturnS = static_cast<int>(m_Clock.Now() - tStart);
        const int iStopS = sCase.iStopS == AT_RETURN ? iReturnS : sCase.iStopS;
        const int iElapsedS = sCase.iElapsedS == AT_RETURN ? iReturnS : sCase.iElapsedS;
        char achElapsed[64];
        snprintf(achElapsed, sizeof achElapsed, "   Elapsed time = %2.0f seconds\n",
                 static_cast<double>(iElapsedS));
        const std::string strExpected = sCase.pchStartLine + CtimeText(tStart) + sCase.pchStopLine +
                                        CtimeText(tStart + iStopS) + achElapsed;
        const std::string strOut = Out().substr(uOutBefore);
        EXPECT_NE(strOut.find(strExpected), std::string::npos) << sCase.pchName << "\nexpected:\n"
                                                               << strExpected << "in:\n"
                                                               << strOut;
    }
}

}  // namespace
