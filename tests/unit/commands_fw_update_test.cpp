/*
 * Checks how the firmware-update commands turn the last completion code into a result, and when
 * they write their outputs, using the scripted transport of TTransportFixture. A failure queued
 * with Fail carries a completion code and whether the retry limit was reached; every at-limit
 * result expected here is 256 or above. Answers queued with Answer or Script feed the output
 * checks, and the debug text gathered by Out shows the reset messages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/fw_update_commands.h"

namespace {

class FwUpdateCommands : public TTransportFixture {};

struct sMappingCaseTag {
    const char* pchName;
    // Wrapping the call lets one table mix commands with different signatures.
    std::function<int()> fnCall;
    uint8_t u8CompletionCode;
    bool bAtLimit;
    int iExpected;
};

TEST_F(FwUpdateCommands, FailuresMapTheLastCompletionCode) {
    // Static so that the captureless lambdas can pass its address.
    static uint8_t u8Status;
    const sMappingCaseTag asCases[] = {
        {"phase 1, in progress, at limit", [] { return USBFwUpdatePhase1(1); }, 0x81, true, 269},
        {"phase 1, unknown code, at limit", [] { return USBFwUpdatePhase1(1); }, 0x90, true, 280},
        {"phase 1, no memory", [] { return USBFwUpdatePhase1(1); }, 0x82, false, 14},
        {"phase 1, vMedia", [] { return USBFwUpdatePhase1(1); }, 0x83, false, 15},
        {"phase 2, in progress", [] { return USBFwUpdatePhase2(1); }, 0x81, false, 13},
        {"phase 2, unknown code", [] { return USBFwUpdatePhase2(1); }, 0x90, false, 25},
        {"old phase 3, no memory, at limit", [] { return FwUpdatePhase3(); }, 0x82, true, 270},
        // The update status reads 0x81 as no reason at all.
        {"status, 0x81", [] { return GetFwUpdateStatus(&u8Status); }, 0x81, false, 20},
        {"status, no memory", [] { return GetFwUpdateStatus(&u8Status); }, 0x82, false, 14},
        {"status, vMedia", [] { return GetFwUpdateStatus(&u8Status); }, 0x83, false, 15},
        {"status, signature", [] { return GetFwUpdateStatus(&u8Status); }, 0x84, true, 273},
        {"status, standby", [] { return GetFwUpdateStatus(&u8Status); }, 0x85, false, 27},
        {"status, not initiated", [] { return GetFwUpdateStatus(&u8Status); }, 0x86, false, 18},
        {"status, internal", [] { return GetFwUpdateStatus(&u8Status); }, 0xFF, false, 19},
        {"status, unknown code", [] { return GetFwUpdateStatus(&u8Status); }, 0x90, true, 276},
        // Codes that only the phase and status commands interpret.
        {"update firmware, 0x81", [] { return UpdateFirmware(1, 0, &u8Status); }, 0x81, true, 289},
        {"reserve, 0x81", [] { return ReserveExtendedConfiguration(&u8Status); }, 0x81, false, 1},
    };
    for (const sMappingCaseTag& sCase : asCases) {
        // Each case queues one failure, which the command takes as its last completion code.
        m_Transport.Fail(sCase.u8CompletionCode, sCase.bAtLimit);
        EXPECT_EQ(sCase.fnCall(), sCase.iExpected) << sCase.pchName;
    }
}

TEST_F(FwUpdateCommands, GetUpdateStatusTakesTheSecondByteOnlyFromATwoByteAnswer) {
    struct sCaseTag {
        std::vector<uint8_t> au8Answer;
        bool bHasSecond;
        uint8_t u8Second;
    };
    // Only an answer of exactly two bytes sets the second byte and bHasSecond; one byte or three
    // leave u8Second at 0xEE and bHasSecond false, while the status byte is taken in every case.
    const sCaseTag asCases[] = {
        {{0x05}, false, 0xEE},
        {{0x05, 0x40}, true, 0x40},
        {{0x05, 0x40, 0x41}, false, 0xEE},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.au8Answer.size());
        m_Transport.Answer(sCase.au8Answer);
        uint8_t u8Status = 0, u8Second = 0xEE;
        bool bHasSecond = false;
        EXPECT_EQ(GetUpdateStatus(0x07, &u8Status, &u8Second, &bHasSecond), 0);
        EXPECT_EQ(u8Status, 0x05);
        EXPECT_EQ(bHasSecond, sCase.bHasSecond);
        EXPECT_EQ(u8Second, sCase.u8Second);
    }
}

TEST_F(FwUpdateCommands, GetDeviceIDMasksTheDeviceAvailableBit) {
    // device id, device revision, firmware revision 1 (bit 7: device busy), revision 2 (BCD)
    m_Transport.Answer({0x20, 0x01, 0x81, 0x41, 0x02});
    uint8_t au8Revision[2] = {};
    EXPECT_EQ(GetDeviceID(au8Revision), 0);
    // 0x81 with bit 7 cleared is 1.
    EXPECT_EQ(au8Revision[0], 1);
    EXPECT_EQ(au8Revision[1], 0x41);
}

TEST_F(FwUpdateCommands, ResponseBytesAreReadFromTheTransportsOffset) {
    // The four data bytes and a last field of 1 still yield the revision from the third and fourth
    // data bytes, with 0x02 needing no mask.
    sFakeAnswerTag sAnswer{FAKE_OK, 0, {0x20, 0x01, 0x02, 0x29}, 1};
    m_Transport.Script(sAnswer);
    uint8_t au8Revision[2] = {};
    EXPECT_EQ(GetDeviceID(au8Revision), 0);
    EXPECT_EQ(au8Revision[0], 2);
    EXPECT_EQ(au8Revision[1], 0x29);
}

TEST_F(FwUpdateCommands, OutputsAreWrittenOnlyOnSuccess) {
    uint8_t u8Handle = 0xEE;
    m_Transport.Answer({0x3C});
    EXPECT_EQ(UpdateFirmware(UPDATE_OP_USB, 0x80, &u8Handle), 0);
    // On success the handle comes from the first answer byte.
    EXPECT_EQ(u8Handle, 0x3C);

    u8Handle = 0xEE;
    uint8_t au8Revision[2] = {0xEE, 0xEE};
    uint8_t u8Status = 0xEE;
    bool bHasSecond = false;
    // Four failures are queued ahead, one for each call below, and are taken in order.
    m_Transport.Fail(0xC0);
    m_Transport.Fail(0xC0);
    m_Transport.Fail(0xC0);
    m_Transport.Fail(0xC0);
    // Fail with one argument gives the at-limit results here: 289, 287, 290 and 314.
    EXPECT_EQ(UpdateFirmware(UPDATE_OP_NETWORK, 0, 0, &u8Handle), 289);
    EXPECT_EQ(GetDeviceID(au8Revision), 287);
    // The same variable serves as both the status and the second byte; a failure leaves it at 0xEE
    // either way.
    EXPECT_EQ(GetUpdateStatus(1, &u8Status, &u8Status, &bHasSecond), 290);
    EXPECT_EQ(SetResetToDef(&u8Handle), 314);
    EXPECT_EQ(u8Handle, 0xEE);
    EXPECT_EQ(au8Revision[0], 0xEE);
    EXPECT_EQ(u8Status, 0xEE);
    EXPECT_FALSE(bHasSecond);
}

TEST_F(FwUpdateCommands, ResetsReportTheirOutcome) {
    ShowDebug();
    // An empty answer is enough for a cold reset to succeed.
    m_Transport.Answer({});
    EXPECT_EQ(ColdReset(), 0);
    EXPECT_NE(Out().find("   Cold Reset OK\n"), std::string::npos);

    // Back in normal output mode, the failure line is still printed.
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_NORMAL);
    m_Transport.Fail(0xC1, false);
    EXPECT_EQ(VAZEGracefulReset(1), 29);
    // The failure line ends the output: 30 characters including its newline.
    EXPECT_EQ(Out().substr(Out().size() - 30), "   vAZE Graceful Reset Failed\n");
}

}  // namespace
