/*
 * Tests that the interrupt handlers keep the first signal without the process dying, cut sleeps
 * and deadlines short, stop a program already running together with its process group while
 * letting later programs run, and refuse further IPMI requests once a signal is recorded. The
 * fixture installs the handlers in SetUp and removes them in TearDown, joining any sender thread
 * first. The last fixture instead records the signal directly and only needs the uninstall on
 * teardown.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/command_sequence.h"
#include "platform/clock.h"
#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "update/interruption_report.h"

namespace {

using TSteady = std::chrono::steady_clock;

/// The handlers in place for one test, and gone (with any recorded signal) afterwards.
class Interrupt : public ::testing::Test {
  protected:
    void SetUp() override { InstallInterruptHandlers(); }
    void TearDown() override {
        // Joined before the uninstall, so a delayed signal can never arrive once the handlers are
        // gone.
        if (m_Sender.joinable()) {
            m_Sender.join();
        }
        UninstallInterruptHandlers();
    }
    /// Sends the signal to this process after the delay, from another thread.
    void SendLater(int iSignal, int iDelayMs) {
        m_Sender = std::thread([iSignal, iDelayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(iDelayMs));
            // The signal goes to the whole process, so the handler records it whichever thread the
            // kernel delivers it to.
            kill(getpid(), iSignal);
        });
    }
    static double SecondsSince(TSteady::time_point tStart) {
        return std::chrono::duration<double>(TSteady::now() - tStart).count();
    }

    /// True when the process is no more, or a zombie waiting for whoever adopted it.
    static bool IsGoneOrDead(const std::string& strPid) {
        std::ifstream sStat("/proc/" + strPid + "/stat");
        std::string strLine;
        if (!std::getline(sStat, strLine)) {
            return true;
        }
        // A stat line reads "pid (name) state ...", and the name may itself hold blanks or ')', so
        // the state is read two characters after the last ')'; for "123 (sleep) Z 1" that is 'Z'.
        const size_t uAfterName = strLine.rfind(')');
        return uAfterName != std::string::npos && strLine.compare(uAfterName + 2, 1, "Z") == 0;
    }

    std::thread m_Sender;
};

TEST_F(Interrupt, TheFirstSignalIsKeptAndTheProcessLivesOn) {
    kill(getpid(), SIGTERM);
    kill(getpid(), SIGINT);  // during the clean-up: changes nothing
    EXPECT_EQ(InterruptSignal(), SIGTERM);
    // A closed pipe is an error to write to, not a death.
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    close(aiPipe[0]);
    EXPECT_EQ(write(aiPipe[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(aiPipe[1]);
    // 143 is 128 plus SIGTERM's number 15, the usual shell status for a death by that signal.
    EXPECT_EQ(InterruptedExitStatus(SIGTERM), 143);
}

TEST_F(Interrupt, ASleepEndsAtTheSignalAndLaterWaitsDoNotWait) {
    SendLater(SIGINT, 100);
    const TSteady::time_point tStart = TSteady::now();
    DelayMS(10000);
    // The 10 s sleep should end near the 100 ms signal; 5 s leaves room for a loaded machine.
    EXPECT_LT(SecondsSince(tStart), 5.0);
    EXPECT_EQ(InterruptSignal(), SIGINT);
    const TSteady::time_point tAfter = TSteady::now();
    // With a signal already recorded, a new 2 s delay returns at once, and even an hour-long
    // deadline counts as expired.
    DelayMS(2000);
    EXPECT_LT(SecondsSince(tAfter), 0.5);
    TDeadline sWait;
    EXPECT_TRUE(sWait.Expired(3600));
}

TEST_F(Interrupt, AProgramRunningAtTheSignalIsStoppedButTheCleanUpStillRuns) {
    SendLater(SIGHUP, 200);
    std::string strOutput;
    const TSteady::time_point tStart = TSteady::now();
    EXPECT_EQ(GetProcessRunner().RunCaptured({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, {},
                                             STDERR_DISCARD, &strOutput),
              PROCESS_INTERRUPTED);
    EXPECT_LT(SecondsSince(tStart), 10.0);
    // The child's own child went with its process group.
    const std::string strSleepPid = strOutput.substr(0, strOutput.find('\n'));
    ASSERT_FALSE(strSleepPid.empty());
    const TSteady::time_point tKilled = TSteady::now();
    while (!IsGoneOrDead(strSleepPid) && SecondsSince(tKilled) < 5.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(IsGoneOrDead(strSleepPid));
    // A program started after the signal (umount, rmdir) runs to its end.
    EXPECT_EQ(GetProcessRunner().RunCaptured({"echo", "done"}, {}, STDERR_DISCARD, &strOutput), 0);
    EXPECT_EQ(strOutput, "done\n");
}

class InterruptedRequests : public TTransportFixture {
  protected:
    void TearDown() override {
        // Clears the signal that RecordInterrupt leaves recorded, before the transport fixture
        // tears down.
        UninstallInterruptHandlers();
        TTransportFixture::TearDown();
    }
};

TEST_F(InterruptedRequests, NothingMoreIsAskedAndTheLineSaysWhatWasAskedLast) {
    const uint8_t au8Phase1[] = {0x07, 0x01};
    sIPMIReqRespTag sRecord;
    m_Transport.Answer({0x07});
    ASSERT_EQ(RunIPMICommand(CMD_USB_FW_UPDATE_PHASE1, au8Phase1, sizeof au8Phase1, &sRecord), 0);
    m_Transport.Answer({0x03});
    const uint8_t au8Status[] = {0x07};
    ASSERT_EQ(RunIPMICommand(CMD_GET_UPDATE_STATUS, au8Status, sizeof au8Status, &sRecord), 0);

    RecordInterrupt(SIGINT);
    // The refused phase-two request is never sent: the transport still saw only the two answered
    // ones.
    EXPECT_NE(RunIPMICommand(CMD_USB_FW_UPDATE_PHASE2, au8Phase1, sizeof au8Phase1, &sRecord), 0);
    EXPECT_EQ(Requests().size(), 2u);

    // The report names the last request actually sent, Get Update Status, not the refused one.
    ReportInterruption(SIGINT);
    EXPECT_EQ(Err(),
              "\n   Interrupted by SIGINT after Get Update Status Command: phase one was "
              "requested; the BMC may keep its virtual USB stick attached until it times out.\n");
}

}  // namespace
