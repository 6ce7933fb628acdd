// The LAN path: the ipmitool run (argument vector, request on standard input, password only in
// the environment), what its output means, and when it is retried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_process_runner.h"
#include "fakes/program_fixture.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/ipmi_lan_output.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"

namespace {

// Password full of characters a shell would act on; the tests check it reaches the tool only as
// the IPMI_PASSWORD environment entry and never shows up in any trace or error text.
constexpr const char* kPassword = "s3cr;et $(pw)";

// Builds a zeroed request with the given retry count and request bytes. The response length starts
// at full capacity, so a test can tell whether a call shrank it (to 0 on empty output) or left it
// alone (retry limit reached). au8Data must fit in au8ReqData, because std::copy checks no bounds.
sIPMIReqRespTag MakeRequest(uint8_t u8RetryCount, const std::vector<uint8_t>& au8Data = {}) {
    sIPMIReqRespTag sRequest{};
    sRequest.u8RetryCount = u8RetryCount;
    sRequest.u16RetryDelayMs = IPMI_RETRY_DELAY_MS;
    sRequest.u16RespDataLen = IPMI_DATA_CAPACITY;
    sRequest.u16ReqDataLen = static_cast<uint16_t>(au8Data.size());
    std::copy(au8Data.begin(), au8Data.end(), sRequest.au8ReqData);
    return sRequest;
}

// Takes only the first u16RespDataLen bytes, so comparisons ignore whatever stays in the rest of
// the buffer.
std::vector<uint8_t> ResponseBytes(const sIPMIReqRespTag& sRequest) {
    return {sRequest.au8RespData, sRequest.au8RespData + sRequest.u16RespDataLen};
}

/// LAN enabled as the command line leaves it (-H, -U, -P, -L given), debug output on.
class LanTransport : public TProgramFixture {
  protected:
    // Host, user, password and interface are set before InitLanTransport receives the fake runner
    // and clock, so every test here runs ipmitool through m_Runner and pauses through m_Clock.
    // Debug mode lets the "excute cmd", "fpBuff" and "ptr" trace lines reach Out().
    void SetUp() override {
        TProgramFixture::SetUp();
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
        SetLanHostIP("127.0.0.1");
        SetLanUserName("admin");
        SetLanPassWord(kPassword);
        SetLanInterface("lanplus");
        G_EnableIPMILan = 1;
        ASSERT_EQ(InitLanTransport(m_Runner, m_Clock), 0);
    }
    void TearDown() override { TProgramFixture::TearDown(); }

    // The default 0xC0 carries netfn 0x30 in its upper six bits (0xC0 >> 2 = 0x30) and LUN 0,
    // which is why the tool's input reads "raw 0x30 ...". Likewise 0x18 gives netfn 0x06.
    int Send(uint8_t u8Command, sIPMIReqRespTag* psRequest, uint8_t u8NetFnLun = 0xC0) {
        return ExecuteCommand(GetBMCSlaveAddress(), u8NetFnLun, u8Command, psRequest);
    }

    // m_Runner records each run (argv, standard input, extra environment) and plays back the
    // outcomes queued by Script in order; m_Clock records requested pauses in milliseconds.
    TScopedFakeProcessRunner m_Runner;
    TScopedFakeClock m_Clock;
};

TEST_F(LanTransport, TheRequestTravelsOnStandardInputAndNothingSecretOnTheCommandLine) {
    struct sCaseTag {
        int iCipher;
        std::vector<uint8_t> au8Data;
        std::vector<std::string> astrArgv;
        std::string strInput;
        std::string strTrace;
    };
    // These arguments follow the optional cipher option in every case. "-E" makes ipmitool take
    // the password from the environment, and "exec /proc/self/fd/0" makes it read its commands
    // from standard input.
    const std::vector<std::string> astrConnection = {
        "-I", "lanplus", "-U", "admin", "-E", "-H", "127.0.0.1", "exec", "/proc/self/fd/0"};
    const auto Argv = [&](std::vector<std::string> astrStart) {
        astrStart.insert(astrStart.end(), astrConnection.begin(), astrConnection.end());
        return astrStart;
    };
    // Cipher 255 adds no "-C" option, while 3 and 0 are passed as "-C n", so 0 counts as a real
    // cipher. Empty data gives just "raw netfn cmd". The trace quotes the input after "<" without
    // its line feed.
    const sCaseTag asCases[] = {
        {255,
         {0x05, 0xAB},
         Argv({"ipmitool"}),
         "raw 0x30 0x01 0x05 0xab\n",
         "ipmitool -I lanplus -U admin -E -H 127.0.0.1 exec /proc/self/fd/0 < \"raw 0x30 0x01 "
         "0x05 0xab\""},
        {3,
         {0x05, 0xAB},
         Argv({"ipmitool", "-C", "3"}),
         "raw 0x30 0x01 0x05 0xab\n",
         "ipmitool -C 3 -I lanplus -U admin -E -H 127.0.0.1 exec /proc/self/fd/0 < \"raw 0x30 "
         "0x01 0x05 0xab\""},
        {0,
         {},
         Argv({"ipmitool", "-C", "0"}),
         "raw 0x30 0x01\n",
         "ipmitool -C 0 -I lanplus -U admin -E -H 127.0.0.1 exec /proc/self/fd/0 < \"raw 0x30 "
         "0x01\""},
    };
    for (const sCaseTag& sCase : asCases) {
        // G_u8CipherValue is global and carries over between iterations, so each case sets it
        // before sending.
        G_u8CipherValue = sCase.iCipher;
        // One successful run with empty output per case, so Calls().back() is this case's run.
        m_Runner.Script("ipmitool", 0, "");
        sIPMIReqRespTag sRequest = MakeRequest(0, sCase.au8Data);
        EXPECT_EQ(Send(0x01, &sRequest), RC_SUCCESS);
        const TFakeProcessRunner::sCallTag& sCall = m_Runner.Calls().back();
        EXPECT_EQ(sCall.astrArgv, sCase.astrArgv) << "cipher " << sCase.iCipher;
        EXPECT_EQ(sCall.strInput, sCase.strInput) << "cipher " << sCase.iCipher;
        // The extra environment holds exactly one entry, the password.
        EXPECT_EQ(sCall.astrExtraEnv,
                  std::vector<std::string>{std::string("IPMI_PASSWORD=") + kPassword});
        // Both output streams are collected, which later tests rely on to read failure text from
        // the error stream.
        EXPECT_EQ(sCall.eStderr, STDERR_CAPTURED);
        EXPECT_TRUE(sCall.bCaptured);
        EXPECT_NE(Out().find("   excute cmd: " + sCase.strTrace + "\n"), std::string::npos)
            << Out();
    }
    // Checked once all cases have run: neither stream ever shows the password.
    EXPECT_EQ(Out().find(kPassword), std::string::npos);
    EXPECT_EQ(Err().find(kPassword), std::string::npos);
}

TEST_F(LanTransport, SecretRequestBytesReachTheToolButNotTheTrace) {
    m_Runner.Script("ipmitool", 0, "");
    // Data positions count from 0 and exclude netfn and command. Positions 1, 2 and 4 (0x55, 0x72,
    // 0x69) become secret below.
    sIPMIReqRespTag sRequest = MakeRequest(0, {0x01, 0x55, 0x72, 0x02, 0x69});
    MarkSecretByte(sRequest.sSecret.au8Request, 1);
    MarkSecretByte(sRequest.sSecret.au8Request, 2);
    MarkSecretByte(sRequest.sSecret.au8Request, 4);
    EXPECT_EQ(Send(0x03, &sRequest), RC_SUCCESS);
    // The tool still receives the real bytes; only the traces mask them.
    EXPECT_EQ(m_Runner.Calls().back().strInput, "raw 0x30 0x03 0x01 0x55 0x72 0x02 0x69\n");
    EXPECT_NE(Out().find("< \"raw 0x30 0x03 0x01 0x** 0x** 0x02 0x**\"\n"), std::string::npos)
        << Out();
    EXPECT_NE(Out().find("data = 0x01 0x** 0x** 0x02 0x**\n"), std::string::npos) << Out();
    // The secret bytes' text must be absent from the whole trace, not just from the two lines
    // checked above.
    for (const char* pchSecret : {"0x55", "0x72", "0x69"}) {
        EXPECT_EQ(Out().find(pchSecret), std::string::npos) << pchSecret;
    }
}

TEST_F(LanTransport, ARequestLongerThanTheToolsCommandLineIsRefusedUnsent) {
    // The tool takes at most 64 words from a line of its command file and drops the rest
    // silently; a cut request must not go out.
    m_Runner.Script("ipmitool", 0, "");
    // 61 data bytes plus "raw", netfn and command make 64 words, the most the tool reads. Retry
    // count 15 shows that the refusal below is not retried.
    sIPMIReqRespTag sRequest = MakeRequest(15, std::vector<uint8_t>(61, 0x11));
    EXPECT_EQ(Send(0x03, &sRequest), RC_SUCCESS);
    EXPECT_EQ(CountOf(m_Runner.Calls().back().strInput, " 0x11"), 61u);

    sRequest = MakeRequest(15, std::vector<uint8_t>(62, 0x11));
    // 62 bytes are refused before any run: the call count stays at 1 from the send above, and
    // there is no pause despite the 15 retries.
    EXPECT_EQ(Send(0x03, &sRequest), RC_FAILED);
    EXPECT_EQ(m_Runner.Calls().size(), 1u);
    EXPECT_TRUE(m_Clock.Sleeps().empty());
    EXPECT_NE(Out().find("   Request of 62 data bytes is longer than ipmitool takes (61)\n"),
              std::string::npos)
        << Out();
}

TEST_F(LanTransport, PrintedBytesOverSeveralLinesBecomeTheResponse) {
    // Two lines with 16 and 2 pieces give 18 bytes (0x00 to 0x10, then 0xFF), shown as length
    // 0x12.
    m_Runner.Script("ipmitool", 0, " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n 10 ff\n");
    sIPMIReqRespTag sRequest = MakeRequest(15);
    // Nonzero starting values show that a LAN success resets both the completion code and the data
    // offset to 0.
    sRequest.u8CompletionCode = 0x5A;
    sRequest.u8RespDataOffset = 4;
    // netfn/LUN 0x18 appears as given in the "Request Info" trace, alongside slave address 0x20.
    EXPECT_EQ(Send(0x01, &sRequest, 0x18), RC_SUCCESS);
    std::vector<uint8_t> au8Expected;
    for (int i = 0; i <= 0x10; ++i) {
        au8Expected.push_back(static_cast<uint8_t>(i));
    }
    au8Expected.push_back(0xFF);
    EXPECT_EQ(ResponseBytes(sRequest), au8Expected);
    EXPECT_EQ(sRequest.u8CompletionCode, 0);
    EXPECT_EQ(sRequest.u8RespDataOffset, 0);
    const std::string strOut = Out();
    EXPECT_NE(strOut.find("   Request Info:\n   slave addr = 0x20  netfcn+lun = 0x18  command = "
                          "0x01\n"),
              std::string::npos);
    EXPECT_NE(strOut.find("   fpBuff =  00 01 02"), std::string::npos);
    // One "ptr = " trace line for each piece taken, 18 in all.
    EXPECT_EQ(CountOf(strOut, "   ptr = "), 18u);
    EXPECT_NE(strOut.find("   ptr = 0f\n\n"), std::string::npos) << "the piece keeps its line feed";
    EXPECT_NE(strOut.find("   Completion Code = 0x00  Response Length = 0x12\n"),
              std::string::npos);
    // Success on the first attempt: one run and no pause.
    EXPECT_EQ(m_Runner.Calls().size(), 1u);
    EXPECT_TRUE(m_Clock.Sleeps().empty());
}

TEST_F(LanTransport, NoOutputIsSuccessWithoutData) {
    // Empty output is a success. The length drops to 0, the completion code becomes 0, and no
    // "fpBuff" dump is printed.
    m_Runner.Script("ipmitool", 0, "");
    sIPMIReqRespTag sRequest = MakeRequest(3);
    EXPECT_EQ(Send(0x03, &sRequest), RC_SUCCESS);
    EXPECT_EQ(sRequest.u16RespDataLen, 0);
    EXPECT_EQ(sRequest.u8CompletionCode, 0);
    EXPECT_EQ(Out().find("fpBuff"), std::string::npos);
}

TEST_F(LanTransport, AnErrorTextEndsTheCallAtOnceWithItsFirstLine) {
    struct sCaseTag {
        std::string strOutput;
        uint8_t u8Command;
        std::string strLine;  ///< as shown, on the error channel unless the command is 0x02
    };
    // Texts beginning "Unable to" or "Error", or ending in "failed", end the call. Only the first
    // line is shown, after a blank line and a three-space indent: "second line" is dropped, a
    // leading byte line is shown with its own space kept, and a missing line feed is added.
    const sCaseTag asCases[] = {
        {"Unable to send RAW command (channel=0x0 netfn=0x30 lun=0x0 cmd=0x1 rsp=0xc1): "
         "Invalid command\n",
         0x01,
         "\n   Unable to send RAW command (channel=0x0 netfn=0x30 lun=0x0 cmd=0x1 rsp=0xc1): "
         "Invalid command\n"},
        {"Error: Unable to establish IPMI v2 / RMCP+ session\nsecond line\n", 0x02,
         "\n   Error: Unable to establish IPMI v2 / RMCP+ session\n"},
        {"Set Session Privilege Level to ADMINISTRATOR failed\n", 0x04,
         "\n   Set Session Privilege Level to ADMINISTRATOR failed\n"},
        {" 00 01\nthen something failed\n", 0x01, "\n    00 01\n"},
        {"Error without a line feed", 0x01, "\n   Error without a line feed\n"},
    };
    for (const sCaseTag& sCase : asCases) {
        // Fresh streams per case, so Err.Text() can be compared whole.
        TCapturedStream Out, Err;
        G_pOutputMessageHandle->SetStreams(Out.Stream(), Err.Stream(), nullptr);
        const size_t uCallsBefore = m_Runner.Calls().size();
        // One failing run per case (status 1). A retry would find no scripted run.
        m_Runner.Script("ipmitool", 1, sCase.strOutput);
        sIPMIReqRespTag sRequest = MakeRequest(15);
        sRequest.u8CompletionCode = 0x5A;
        EXPECT_EQ(Send(sCase.u8Command, &sRequest), RC_FAILED) << sCase.strOutput;
        // A retry would find the tool unscripted, i.e. not startable, and pause: neither happens.
        EXPECT_EQ(m_Runner.Calls().size() - uCallsBefore, 1u) << sCase.strOutput;
        EXPECT_EQ(sRequest.u8CompletionCode, 0x5A) << "the BMC's code is not known over LAN";
        // For command 0x02 the failure line goes to standard output instead of the error channel.
        if (sCase.u8Command == 0x02) {
            EXPECT_EQ(Err.Text(), "");
            EXPECT_NE(Out.Text().find(sCase.strLine), std::string::npos) << Out.Text();
        } else {
            EXPECT_EQ(Err.Text(), sCase.strLine);
        }
        // A failure text produces neither a byte dump nor the "Response Error" block.
        EXPECT_EQ(Out.Text().find("fpBuff"), std::string::npos);
        EXPECT_EQ(Out.Text().find("Response Error"), std::string::npos);
    }
    // Checked across all cases: no pause was ever taken.
    EXPECT_TRUE(m_Clock.Sleeps().empty());
}

TEST_F(LanTransport, ErrorWordsAreMatchedAsWritten) {
    // Lower-case "error" and "unable to" are not the tool's failure texts; neither piece is a
    // number, so nothing is taken.
    m_Runner.Script("ipmitool", 0, "some error unable to");
    // Retry count 0, but the run succeeds, so retries are not involved.
    sIPMIReqRespTag sRequest = MakeRequest(0);
    EXPECT_EQ(Send(0x01, &sRequest), RC_SUCCESS);
    EXPECT_EQ(sRequest.u16RespDataLen, 0);
    EXPECT_EQ(Err(), "");
}

TEST_F(LanTransport, AToolThatCannotStartIsRetriedWithPausesUpToTheRetryLimit) {
    struct sCaseTag {
        uint8_t u8RetryCount;
        size_t uAttempts;
    };
    // Nothing is scripted, so every run fails to start. Retry count n gives n + 1 attempts (2
    // gives 3, 255 gives 256), and each is followed by a 1000 ms pause, the last one included.
    for (const sCaseTag& sCase : {sCaseTag{2, 3}, sCaseTag{255, 256}}) {
        TCapturedStream Out, Err;
        G_pOutputMessageHandle->SetStreams(Out.Stream(), Err.Stream(), nullptr);
        const size_t uCallsBefore = m_Runner.Calls().size();
        const size_t uSleepsBefore = m_Clock.Sleeps().size();
        sIPMIReqRespTag sRequest = MakeRequest(sCase.u8RetryCount);
        EXPECT_EQ(Send(0x01, &sRequest), RC_RETRY_LIMIT);
        EXPECT_EQ(m_Runner.Calls().size() - uCallsBefore, sCase.uAttempts);
        EXPECT_EQ(std::vector<unsigned int>(m_Clock.Sleeps().begin() + uSleepsBefore,
                                            m_Clock.Sleeps().end()),
                  std::vector<unsigned int>(sCase.uAttempts, 1000));
        const std::string strOut = Out.Text();
        // Every attempt prints its own error line and "Cmd Status = 0x01" block. The "Retry k"
        // lines appear only between attempts and end at k = n.
        EXPECT_EQ(CountOf(strOut, "   Error to execute command\n"), sCase.uAttempts);
        EXPECT_EQ(CountOf(strOut, "   Retry "), sCase.uAttempts - 1);
        EXPECT_NE(strOut.find("   Retry " + std::to_string(sCase.uAttempts - 1) + "\n"),
                  std::string::npos);
        EXPECT_EQ(CountOf(strOut, "   Response Error\n   Cmd Status = 0x01"), sCase.uAttempts);
        // When the retry limit is reached the response length stays at capacity; it is not
        // cleared.
        EXPECT_EQ(sRequest.u16RespDataLen, IPMI_DATA_CAPACITY);
        // Failed starts write nothing to the error channel.
        EXPECT_EQ(Err.Text(), "");
    }
}

TEST_F(LanTransport, ExitStatusAndStreamsDecideWhatCountsAsTheAnswer) {
    const struct {
        const char* pchName;
        int iStatus;
        std::string strOutput;
        std::string strError;
        int iResult;
        size_t uRuns;
        std::vector<uint8_t> au8Response;
    } asCases[] = {
        // A tool that failed without a word is retried, and what it printed is no answer.
        {"silent failure", 1, " 2a\n", "", RC_RETRY_LIMIT, 2, {}},
        // Bytes on the error stream are never taken for the answer.
        {"bytes on stderr", 0, " 2a\n", " 01 02\n", RC_SUCCESS, 1, {0x2A}},
        // A failure word on the error stream ends the request at once.
        {"word on stderr", 0, "", "Error: Unable to establish session\n", RC_FAILED, 1, {}},
    };
    // Each case sends with retry count 1, so at most two runs can happen. Any attempt beyond the
    // expected uRuns would find nothing scripted.
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const size_t uBefore = m_Runner.Calls().size();
        // Exactly as many runs are queued as the case expects.
        for (size_t i = 0; i < sCase.uRuns; ++i) {
            m_Runner.Script("ipmitool", sCase.iStatus, sCase.strOutput, sCase.strError);
        }
        sIPMIReqRespTag sRequest = MakeRequest(1);
        EXPECT_EQ(Send(0x01, &sRequest), sCase.iResult);
        EXPECT_EQ(m_Runner.Calls().size() - uBefore, sCase.uRuns);
        // The response is compared only on success, since on other results the length may still be
        // at capacity.
        if (sCase.iResult == RC_SUCCESS) {
            EXPECT_EQ(ResponseBytes(sRequest), sCase.au8Response);
        }
    }
}

TEST_F(LanTransport, AToolStoppedAtItsTimeLimitIsAFailedAttemptNotAnEmptyAnswer) {
    // Both runs time out; the second one's " 2a" output must not be taken as the answer.
    m_Runner.Script("ipmitool", PROCESS_TIMED_OUT, "");
    m_Runner.Script("ipmitool", PROCESS_TIMED_OUT, " 2a\n");
    sIPMIReqRespTag sRequest = MakeRequest(1);
    EXPECT_EQ(Send(0x01, &sRequest), RC_RETRY_LIMIT);
    // Retry count 1: two attempts, each printing its error line.
    EXPECT_EQ(m_Runner.Calls().size(), 2u);
    EXPECT_EQ(CountOf(Out(), "   Error to execute command\n"), 2u);
    EXPECT_EQ(sRequest.u16RespDataLen, IPMI_DATA_CAPACITY);
}

TEST_F(LanTransport, AToolThatStartsOnALaterAttemptAnswers) {
    // The first run fails to start and the second answers. One 1000 ms pause lies between them,
    // and the remaining retries go unused.
    m_Runner.Script("ipmitool", PROCESS_NOT_STARTED);
    m_Runner.Script("ipmitool", 0, " 2a\n");
    sIPMIReqRespTag sRequest = MakeRequest(15);
    EXPECT_EQ(Send(0x01, &sRequest), RC_SUCCESS);
    EXPECT_EQ(ResponseBytes(sRequest), std::vector<uint8_t>{0x2A});
    EXPECT_EQ(m_Clock.Sleeps(), std::vector<unsigned int>{1000});
}

TEST_F(LanTransport, OnlyTheFirst256BytesAreReadAndAtMost100Taken) {
    struct sCaseTag {
        std::string strOutput;
        size_t uBytes;
    };
    std::string strThreeWide;  // " 01" 120 times: 85 whole pieces and a blank in 256 bytes
    std::string strTwoWide;    // "7 " 150 times: 128 pieces in 256 bytes
    for (int i = 0; i < 120; ++i) {
        strThreeWide += " 01";
    }
    for (int i = 0; i < 150; ++i) {
        strTwoWide += "7 ";
    }
    // " 01" 120 times yields 85 bytes, limited by the 256-byte read. "7 " 150 times yields 128
    // pieces, but only 100 are taken. The 12-byte string stops at its NUL, leaving " 01 02".
    const sCaseTag asCases[] = {
        {strThreeWide, 85},
        {strTwoWide, 100},
        {std::string(" 01 02\0 03 04", 12), 2},  // text ends at a NUL
    };
    for (const sCaseTag& sCase : asCases) {
        m_Runner.Script("ipmitool", 0, sCase.strOutput);
        sIPMIReqRespTag sRequest = MakeRequest(0);
        EXPECT_EQ(Send(0x01, &sRequest), RC_SUCCESS);
        EXPECT_EQ(sRequest.u16RespDataLen, sCase.uBytes);
    }
}

TEST_F(LanTransport, DisabledLanSendsNothing) {
    // With G_EnableIPMILan at 0 the send fails before any run or trace.
    G_EnableIPMILan = 0;
    sIPMIReqRespTag sRequest = MakeRequest(3);
    EXPECT_EQ(Send(0x01, &sRequest), RC_FAILED);
    EXPECT_TRUE(m_Runner.Calls().empty());
    EXPECT_EQ(Out(), "");
}

// Calls the parser and masker directly on text, without running the tool.
class LanOutput : public TProgramFixture {};

TEST_F(LanOutput, OnlyHexadecimalPiecesBecomeBytes) {
    struct sCaseTag {
        std::string strText;
        std::vector<uint8_t> au8Bytes;
    };
    // Pieces split on blanks and line feeds, and a 0x or 0X prefix is optional. A longer number
    // keeps its low byte. Signed pieces, non-hex pieces and a bare "0x" are skipped, while single
    // digits count.
    const sCaseTag asCases[] = {
        {" 0a 1F\n", {0x0A, 0x1F}},
        {"0x1f 0XaB", {0x1F, 0xAB}},
        {" 1ff 12ab", {0xFF, 0xAB}},  // the low byte of a longer number
        {" 01 \n", {0x01}},           // a lone line feed is no number
        {" zz -1 +2 0x 0g 1 2", {0x01, 0x02}},
        {"  05   06  ", {0x05, 0x06}},
        {"", {}},
    };
    for (const sCaseTag& sCase : asCases) {
        sIPMIReqRespTag sRequest{};
        // Capacity is set as MakeRequest would set it; afterwards the length holds the number of
        // bytes taken.
        sRequest.u16RespDataLen = IPMI_DATA_CAPACITY;
        ParseLanResponse(sCase.strText, &sRequest);
        EXPECT_EQ(ResponseBytes(sRequest), sCase.au8Bytes) << "'" << sCase.strText << "'";
    }
}

TEST_F(LanOutput, TheTraceMasksTheBytesTheParserTakesAsSecret) {
    struct sCaseTag {
        std::string strText;
        std::string strMasked;
    };
    // Response bytes 1 and 2 are secret.
    sTraceSecretTag sSecret{};
    // Only response positions 1 and 2 are secret.
    MarkSecretByte(sSecret.au8Response, 1);
    MarkSecretByte(sSecret.au8Response, 2);
    // Positions count only pieces that parse as bytes, so "zz" or the piece with high bytes and a
    // tab does not shift them. Masked text keeps its spacing and line breaks, and each secret
    // piece becomes "**".
    const sCaseTag asCases[] = {
        {" 20 41 42 43\n", " 20 ** ** 43\n"},
        {" 20 41\n 42 43\n", " 20 ** ** 43\n"},
        // A piece that is no number is no byte: the secret bytes are the ones after it.
        {" 20 \xfd\xfd\t1\n 41 42 43", " 20 \xfd\xfd\t1\n ** ** 43"},
        {" 20 zz 41 42 43", " 20 zz ** ** 43"},
        {"  20   41  ", "  20   **  "},
    };
    for (const sCaseTag& sCase : asCases) {
        EXPECT_EQ(MaskLanResponseText(sCase.strText, sSecret), sCase.strMasked)
            << "'" << sCase.strText << "'";
        // Cross-check: in every case the parser finds 0x41 at position 1, the very piece the mask
        // hid.
        sIPMIReqRespTag sRequest{};
        ParseLanResponse(sCase.strText, &sRequest);
        ASSERT_GE(sRequest.u16RespDataLen, 2) << "'" << sCase.strText << "'";
        EXPECT_EQ(sRequest.au8RespData[1], 0x41) << "'" << sCase.strText << "'";
    }
}

TEST_F(LanTransport, TheToolsTextIsShownEscaped) {
    // The line shown for a failure: a terminal title with its bell, and a carriage return.
    m_Runner.Script("ipmitool", 1, "Error: \x1b]0;owned\a session\r\n");
    sIPMIReqRespTag sRequest = MakeRequest(0);
    EXPECT_EQ(Send(0x01, &sRequest), RC_FAILED);
    // ESC, BEL and CR are shown as \x1B, \x07 and \x0D. Only the added final line feed is a real
    // one.
    EXPECT_EQ(Err(), "\n   Error: \\x1B]0;owned\\x07 session\\x0D\n");

    // The debug lines of an answer keep their line feeds.
    m_Runner.Script("ipmitool", 0, " 01 \x1b[2J02\n");
    sRequest = MakeRequest(0);
    EXPECT_EQ(Send(0x01, &sRequest), RC_SUCCESS);
    EXPECT_EQ(sRequest.u16RespDataLen, 1);
    EXPECT_NE(Out().find("   fpBuff =  01 \\x1B[2J02\n\n"), std::string::npos) << Out();
    EXPECT_NE(Out().find("   ptr = \\x1B[2J02\n\n"), std::string::npos) << Out();
    // No raw ESC byte ever reaches the output.
    EXPECT_EQ(Out().find('\x1b'), std::string::npos);
}

}  // namespace
