// Generated junk for the option parser and the configuration reader: whatever
// comes in, each must end in one of its defined outcomes, print only its
// defined reports, never show the password and never touch memory it does not
// own (this file also runs in the sanitizer build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/program_driver.h"
#include "app_option_fixture.h"
#include "bmc/bmc_handle.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"

namespace {

/// Fixed, so that a failure can be replayed.
constexpr unsigned kuSeed = 20240611;
// Each test draws its cases in a loop of this many runs from its own seeded generator, so the run
// number in a failure trace names the same case on every replay.
constexpr int kiParserRuns = 4000;
constexpr int kiConfigRuns = 4000;
/// Put into every password value; must never appear in any output.
const std::string kstrPasswordMark = "PwMark";

// Wraps one Mersenne Twister engine and sends every draw through Below, so the whole stream of
// cases depends only on the seed and the order of calls; adding or removing one draw shifts every
// case after it.
class TJunk {
  public:
    explicit TJunk(unsigned uSeed) : m_Engine(uSeed) {}

    // Returns a uniform value from 0 to iLimit - 1; iLimit must be at least 1, since 0 would ask
    // the distribution for the range 0 to -1.
    int Below(int iLimit) { return std::uniform_int_distribution<int>(0, iLimit - 1)(m_Engine); }

    template <typename T>
    const T& Pick(const std::vector<T>& aItems) {
        // Needs a non-empty vector, because an empty one would call Below(0).
        return aItems[static_cast<size_t>(Below(static_cast<int>(aItems.size())))];
    }

    /// Any bytes but NUL, which cannot stand in an argument.
    std::string Bytes(int iMaxLength) {
        std::string strText;
        // The length runs from 0 to iMaxLength inclusive, hence the + 1; each byte is 1 plus a
        // draw of 0 to 254, so 1 to 255, and a draw of 254 gives byte 255.
        for (int iCount = Below(iMaxLength + 1); iCount > 0; --iCount) {
            strText += static_cast<char>(1 + Below(255));
        }
        return strText;
    }

    // One value in four is raw bytes up to 20 long, one in four is a run of 0 to 299 'v'
    // characters to test length limits, and the other half comes from the fixed list of boundary
    // numbers, hex and sign forms, padded numbers and separator characters.
    std::string Value() {
        static const std::vector<std::string> astrValues = {
            "",           "0",           "1",   "5",    "7",       "8",   "15",  "16",
            "255",        "256",         "0x",  "0x1F", "0XfF",    "+1",  "-1",  " 3",
            "3 ",         "10",          "lan", "x",    "my*file", "a=b", "[1]", "a;b",
            "http://h/f", "99999999999", "a?b", "c+d",  "e,f"};
        switch (Below(4)) {
            case 0:
                return Bytes(20);
            case 1:
                return std::string(static_cast<size_t>(Below(300)), 'v');
            default:
                return Pick(astrValues);
        }
    }

  private:
    std::mt19937 m_Engine;
};

// Adds a temporary directory per test, created in SetUp and removed in TearDown, so the log that
// -l and -log write never outlives the test.
class RandomInput : public TOptionFixture {
  protected:
    void SetUp() override {
        TOptionFixture::SetUp();
        // mkdtemp rewrites the six X characters in place, so the template must be a writable
        // array; if it fails, the assertion stops the test before any run.
        char achTemplate[] = "/tmp/zerivod-junk-XXXXXX";
        ASSERT_NE(mkdtemp(achTemplate), nullptr);
        m_pathDir = achTemplate;
        m_strLog = (m_pathDir / "junk.log").string();
    }
    void TearDown() override {
        TOptionFixture::TearDown();
        std::filesystem::remove_all(m_pathDir);
    }

    // Builds zero to six arguments. One in twenty is raw bytes up to 300 long. The rest are option
    // names: log options always point at m_strLog, password options always carry the mark followed
    // by a junk value, and any other name gets =value three times in four and stands bare
    // otherwise.
    std::vector<std::string> Arguments(TJunk* pJunk) {
        static const std::vector<std::string> astrNames = {
            "-debugmsg", "-f",   "-force", "-h",  "-help", "-i", "-version", "-uri", "-H", "-U",
            "-P",        "-C",   "-L",     "-R",  "-I",    "-D", "-e",       "-x",   "-X", "-o",
            "-l",        "-log", "-",      "--h", "-E",    "x",  "-p",       "",     "-P "};
        std::vector<std::string> astrArguments;
        for (int iCount = pJunk->Below(7); iCount > 0; --iCount) {
            if (pJunk->Below(20) == 0) {
                astrArguments.push_back(pJunk->Bytes(300));
                continue;
            }
            const std::string& strName = pJunk->Pick(astrNames);
            std::string strArgument = strName;
            if (strName == "-l" || strName == "-log") {
                // Logs go only where the test can clean up after them.
                strArgument += "=" + m_strLog;
            } else if (strName == "-P" || strName == "-p" || strName == "-P ") {
                strArgument += "=" + kstrPasswordMark + pJunk->Value();
            } else if (pJunk->Below(4) != 0) {
                strArgument.append("=").append(pJunk->Value());
            }
            astrArguments.push_back(strArgument);
        }
        return astrArguments;
    }

    // Closes the log before reading it, then removes the file, so each run sees only its own log
    // text; when the run wrote no log, the stream opens nothing and the result is empty.
    std::string TakeLog() {
        G_pOutputMessageHandle->CloseLogFile();
        std::ifstream sFile(m_strLog);
        std::stringstream strText;
        strText << sFile.rdbuf();
        std::filesystem::remove(m_strLog);
        return strText.str();
    }

    std::filesystem::path m_pathDir;
    std::string m_strLog;
};

// Parses each generated argument list from a clean state and sorts the result into option error,
// help shown or success. For each outcome it checks that the error text is a defined report, that
// the settings stay in range, and that no output or log holds the password mark.
TEST_F(RandomInput, OptionParserEndsInADefinedOutcome) {
    // reBare takes the reports that name nothing; reBracketed takes those that show an argument in
    // brackets, with the report name in group 1 and the shown text in group 2; in ECMAScript
    // syntax [^]* matches any character, newlines included.
    const std::regex reBare("\n   (NO OPTION|OPTION DUPLICATE|OPTION INSUFFICIENT)\n");
    const std::regex reBracketed(
        "\n   (OPTION INVALID|OPTION NEEDS DEPENDENCY|PROPERTY INVALID|PROPERTY INVALID "
        "CHARACTER|PROPERTY INVALID FORMAT|PROPERTY OUT OF RANGE|PROPERTY NOT ALLOWED|PROPERTY "
        "REQUIRED)   \\[([^]*)\\]\n");
    TJunk sJunk(kuSeed);
    // Counts of option errors, help shown and successes, in that order.
    int aiOutcomes[3] = {};
    for (int iRun = 0; iRun < kiParserRuns; ++iRun) {
        const std::vector<std::string> astrArguments = Arguments(&sJunk);
        // Settings, flags and update mode are reset before each parse so that no run inherits what
        // an earlier one set.
        SetDefaultSettings(Settings());
        ResetProgramFlags();
        G_pBMCHandle->SetFwUpdateMode(FWU_MODE_NORMAL);
        // Output builds up over the runs, so these sizes mark where this run's text starts.
        const size_t uOut = Out().size();
        const size_t uErr = Err().size();
        const int iResult = Parse(astrArguments);
        const std::string strErr = Err().substr(uErr);
        const std::string strOut = Out().substr(uOut);
        const std::string strLog = TakeLog();
        std::string strCase;
        for (const std::string& strArgument : astrArguments) {
            // Each argument is cut to 60 characters in the trace, so a 300-byte junk argument does
            // not flood the failure message.
            strCase.append("[").append(strArgument, 0, 60).append("] ");
        }
        SCOPED_TRACE("run " + std::to_string(iRun) + ": " + strCase);

        EXPECT_EQ(strOut.find(kstrPasswordMark), std::string::npos);
        EXPECT_EQ(strErr.find(kstrPasswordMark), std::string::npos);
        EXPECT_EQ(strLog.find(kstrPasswordMark), std::string::npos);
        const sProgramSettingsTag* psSettings = Settings();
        // These checks hold for every outcome, so a parse that fails part way must not leave an
        // out-of-range value behind.
        EXPECT_LE(psSettings->u8EntityID, 7);
        EXPECT_TRUE(psSettings->u8CipherValue <= 15 || psSettings->u8CipherValue == 255);
        EXPECT_LE(psSettings->u8ConnectionRetryInterval, 51);
        switch (iResult) {
            case RC_OPTION_ERROR: {
                ++aiOutcomes[0];
                std::smatch sMatch;
                if (std::regex_match(strErr, reBare)) {
                    break;
                }
                // Any other error text is a fatal failure, and the HasFatalFailure check below
                // then ends the loop at this run.
                ASSERT_TRUE(std::regex_match(strErr, sMatch, reBracketed)) << strErr;
                const std::string strShown = sMatch[2].str();
                // 255 is the longest shown text: the first 252 characters of an argument plus the
                // three dots the loop below allows.
                EXPECT_LE(strShown.size(), 255u);
                // The shown text counts as known when it is one of these option names, an argument
                // exactly as given, an argument's first 252 characters followed by ..., or any
                // text containing ****.
                bool bKnown = strShown == "-R" || strShown == "-I" || strShown == "-D" ||
                              strShown == "-H" || strShown == "-U" || strShown == "-P" ||
                              strShown == "-C" || strShown == "-L" || strShown == "-o";
                for (const std::string& strArgument : astrArguments) {
                    bKnown = bKnown || strShown == strArgument ||
                             strShown == strArgument.substr(0, 252) + "..." ||
                             strShown.find("****") != std::string::npos;
                }
                EXPECT_TRUE(bKnown) << strShown;
                break;
            }
            case RC_HELP_SHOWN:
                ++aiOutcomes[1];
                EXPECT_EQ(strErr, "");
                EXPECT_TRUE(IsOptionGiven(OPTION_ID_HELP) || IsOptionGiven(OPTION_ID_VERSION));
                break;
            case RC_SUCCESS:
                ++aiOutcomes[2];
                EXPECT_EQ(strErr, "");
                // Success needs an image, URI or version option; with IPMI over LAN enabled it
                // also needs host, user, password and URI.
                EXPECT_TRUE(IsOptionGiven(OPTION_ID_IMAGE) || IsOptionGiven(OPTION_ID_URI) ||
                            IsOptionGiven(OPTION_ID_VERSION));
                if (G_EnableIPMILan) {
                    EXPECT_TRUE(IsOptionGiven(OPTION_ID_HOST) && IsOptionGiven(OPTION_ID_USER) &&
                                IsOptionGiven(OPTION_ID_PASSWORD) && IsOptionGiven(OPTION_ID_URI));
                }
                break;
            default:
                ADD_FAILURE() << "result " << iResult;
        }
        // Stops at the first fatal failure so that one broken case does not repeat through all the
        // remaining runs.
        if (HasFatalFailure()) {
            return;
        }
    }
    // The junk must reach every outcome, or it tests less than it seems to.
    EXPECT_GT(aiOutcomes[0], 0);
    EXPECT_GT(aiOutcomes[1], 0);
    EXPECT_GT(aiOutcomes[2], 0);
}

// Feeds the configuration reader text built from key names, separators, line ends, comment signs
// and numbers. It checks that fields none of these keys name keep their values, that the fields
// these keys set stay in range, and that the reader prints nothing.
TEST_F(RandomInput, ConfigReaderTouchesOnlyItsKeysFields) {
    static const std::vector<std::string> astrPieces = {"USBDeviceSearchingRetry",
                                                        "ImageTransferDelayTime",
                                                        "CopyBackAndCompareUSBImage",
                                                        "FwUpdateWaitingTime",
                                                        "FwRebootWaitingTime",
                                                        "IPMICommandRetry",
                                                        "PhaseOneWaitingTime",
                                                        "PhaseTwoWaitingTime",
                                                        "R",
                                                        "I",
                                                        "D",
                                                        "=",
                                                        " ",
                                                        "\t",
                                                        "\r",
                                                        "\n",
                                                        "\r\n",
                                                        "#",
                                                        "0",
                                                        "00",
                                                        "0x14",
                                                        "-1",
                                                        "65536",
                                                        "300",
                                                        "yes",
                                                        "y",
                                                        "abc",
                                                        "12abc"};
    // The seed differs from the parser test's, so this test gets its own sequence.
    TJunk sJunk(kuSeed + 1);
    for (int iRun = 0; iRun < kiConfigRuns; ++iRun) {
        std::string strText;
        // Zero to 29 pieces, one in eight of them raw bytes up to 10 long, so keys, = and values
        // meet in every order and across line ends.
        for (int iCount = sJunk.Below(30); iCount > 0; --iCount) {
            strText += sJunk.Below(8) == 0 ? sJunk.Bytes(10) : sJunk.Pick(astrPieces);
        }
        SetDefaultSettings(Settings());
        // sBefore is a copy taken after the reset; sAfter refers to the live settings after
        // reading.
        const sProgramSettingsTag sBefore = *Settings();
        G_pConfigHandle->ReadConfigText(strText.data(), strText.size());
        const sProgramSettingsTag& sAfter = *Settings();
        SCOPED_TRACE("run " + std::to_string(iRun));
        EXPECT_EQ(sAfter.u16RemoteStatusEnableWaitingTime,
                  sBefore.u16RemoteStatusEnableWaitingTime);
        EXPECT_EQ(sAfter.u8ExtConfigRetryCount, sBefore.u8ExtConfigRetryCount);
        EXPECT_EQ(sAfter.u8ResetBMCRetryCount, sBefore.u8ResetBMCRetryCount);
        EXPECT_EQ(sAfter.u8EntityID, sBefore.u8EntityID);
        EXPECT_EQ(sAfter.u8InstallOptions, sBefore.u8InstallOptions);
        EXPECT_EQ(sAfter.u8CipherValue, sBefore.u8CipherValue);
        EXPECT_LE(sAfter.u16PhaseOneWaitingTime, 255);
        EXPECT_LE(sAfter.u16PhaseTwoWaitingTime, 255);
        EXPECT_LE(sAfter.bCopyBackAndCompareUSBImage, 1);
        EXPECT_LE(sAfter.u8ConnectionRetryInterval, 51);
    }
    // Out and Err are checked once after all runs, so a single message from any run fails the
    // test.
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "");
}

}  // namespace
