/*
 * Checks that ParseScenario turns scenario text into sScenarioTag fields. It covers identity and
 * version lines, per-stage status scripts with their defaults, fault and readback rules, and that
 * rejected lines name their line number in the error.
 */
#include "scenario_parser.h"

#include <gtest/gtest.h>

namespace simbmc {
namespace {

// EXPECT rather than ASSERT, so a failed parse is reported with its message and the test still
// receives whatever was filled in.
sScenarioTag Parse(const std::string& strText) {
    sScenarioTag sScenario;
    std::string strError;
    EXPECT_TRUE(ParseScenario(strText, sScenario, strError)) << strError;
    return sScenario;
}

TEST(ScenarioParser, ReadsIdentityAndVersions) {
    // Mixes hex and decimal numbers, a whole-line comment and a comment after a quoted string.
    sScenarioTag s = Parse(
        "# a comment line\n"
        "firmware-revision 1 0x41\n"
        "product-name \"Board \\\"M4420\\\" X\"   # trailing comment\n"
        "version-text \"1.23.4\"\n"
        "fcb-version 0x12 0x05\n"
        "flashed-fcb-version 0x01 0x30\n"
        "usb-image-version \"3.1\"\n"
        "download-max-bytes 4096\n"
        "download-max-seconds 9\n"
        "tls-ca-file \"/tmp/ca.pem\"\n"
        "cold-reset-silence 7\n"
        "reset-to-default-polls 0\n"
        "extconfig-cc set 0\n"
        "extconfig-cc get 0x00\n"
        "media partitioned 300\n");
    EXPECT_EQ(s.u8FwMajor, 1);
    EXPECT_EQ(s.u8FwMinor, 0x41);
    // The backslash-escaped quotes inside the string arrive unescaped.
    EXPECT_EQ(s.strProductName, "Board \"M4420\" X");
    EXPECT_EQ(s.strVersionText, "1.23.4");
    EXPECT_EQ(s.au8FcbVersion[0], 0x12);
    EXPECT_EQ(s.au8FcbVersion[1], 0x05);
    EXPECT_EQ(s.au8FlashedFcbVersion[1], 0x30);
    EXPECT_EQ(s.strUsbImageVersion, "3.1");
    EXPECT_EQ(s.u32DownloadMaxBytes, 4096u);
    EXPECT_EQ(s.u32DownloadMaxSec, 9u);
    EXPECT_EQ(s.strTlsCaFile, "/tmp/ca.pem");
    EXPECT_EQ(s.u32ColdResetSilenceSec, 7u);
    EXPECT_EQ(s.u32ResetToDefaultPolls, 0u);
    EXPECT_EQ(s.u8ExtSetCompletionCode, 0);
    EXPECT_EQ(s.u8ExtGetCompletionCode, 0);
    EXPECT_EQ(s.eMediaMode, MEDIA_PARTITIONED);
    EXPECT_EQ(s.u32MediaMiB, 300u);
}

TEST(ScenarioParser, ReadsStatusStepsAndKeepsDefaultsForOtherStages) {
    // Step syntax is status[:percent][*polls][@seconds]: 0x02:40*3 means status 2 at 40 percent
    // for three polls.
    sScenarioTag s = Parse("status usb-phase2 0x01 0x02:40*3 0x02:80@12 0xFF:100\n");
    const auto& a = s.aasStatus[STAGE_USB_PHASE2];
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].u8Status, 0x01);
    EXPECT_FALSE(a[0].ou8Percent.has_value());
    // A step without *n lasts one poll.
    EXPECT_EQ(a[0].u32Polls, 1u);
    EXPECT_EQ(a[1].ou8Percent, 40);
    EXPECT_EQ(a[1].u32Polls, 3u);
    EXPECT_EQ(a[2].u32Seconds, 12u);
    EXPECT_EQ(a[3].u8Status, 0xFF);
    // Unscripted stages get the healthy defaults: USB init, then ready.
    EXPECT_EQ(s.aasStatus[STAGE_USB_PHASE1].back().u8Status, 0x03);
    EXPECT_EQ(s.aasStatus[STAGE_REMOTE].back().u8Status, 0xFF);
}

TEST(ScenarioParser, ReadsFaultRules) {
    sScenarioTag s = Parse(
        "cc 0x08 0x04 0x83\n"
        "cc 0x30 0x03 0xC5 2 after 3\n"
        "no-answer 0x06 0x01 0\n"
        "no-answer 0x08 0x02 after 4\n"
        "short 0x06 0x01 2 0\n"
        "readback 1 2 0x00\n"
        "readback 3 0 \"http://x\"\n");
    // Five, not seven: readback lines go to asReadbackFaults.
    ASSERT_EQ(s.asFaults.size(), 5u);
    EXPECT_EQ(s.asFaults[0].eKind, FAULT_COMPLETION_CODE);
    EXPECT_EQ(s.asFaults[0].u8CompletionCode, 0x83);
    EXPECT_EQ(s.asFaults[0].u32Count, 1u);
    EXPECT_EQ(s.asFaults[1].u32Count, 2u);
    EXPECT_EQ(s.asFaults[1].u32Skip, 3u);
    EXPECT_EQ(s.asFaults[2].eKind, FAULT_NO_ANSWER);
    // An explicit 0 count is stored as given, while an omitted count defaults to 1.
    EXPECT_EQ(s.asFaults[2].u32Count, 0u);
    EXPECT_EQ(s.asFaults[3].u32Count, 1u);
    EXPECT_EQ(s.asFaults[3].u32Skip, 4u);
    EXPECT_EQ(s.asFaults[4].eKind, FAULT_SHORT_ANSWER);
    EXPECT_EQ(s.asFaults[4].u8DataLength, 2);
    EXPECT_EQ(s.asFaults[4].u32Count, 0u);
    ASSERT_EQ(s.asReadbackFaults.size(), 2u);
    EXPECT_EQ(s.asReadbackFaults[0].au8Value, std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(s.asReadbackFaults[1].au8Value,
              (std::vector<std::uint8_t>{8, 'h', 't', 't', 'p', ':', '/', '/', 'x'}));
}

TEST(ScenarioParser, RejectsBadLinesNamingTheLine) {
    const char* apszBad[] = {
        "firmware-revision 0x80 0x41",       // major has seven bits
        "firmware-revision 1",               // minor missing
        "version-text \"123456789012345\"",  // 15 characters do not fit
        "version-text unquoted",
        "product-name \"open",
        "status usb-phase3 0x01",
        "status remote",
        "status remote 0x01*0",
        "status remote 0x100",
        "cc 0x08 0x04",  // completion code missing
        "cc 0x08 0x04 0x83 1 before 2",
        "no-answer 0x08 0x02 1 after",
        "media sometimes",
        "media normal 1",    // smaller than a partition's start
        "media blank 4097",  // larger than a disk we make
        "extconfig-cc put 1",
        "bogus 1",
        "cold-reset-silence 5 6",
    };
    for (const char* pszLine : apszBad) {
        sScenarioTag sScenario;
        std::string strError;
        EXPECT_FALSE(ParseScenario(std::string("# ok\n") + pszLine + "\n", sScenario, strError))
            << pszLine;
        EXPECT_EQ(strError.rfind("line 2:", 0), 0u) << pszLine << " -> " << strError;
    }
}

}  // namespace
}  // namespace simbmc
