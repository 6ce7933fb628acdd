/*
 * Tests for the command-line parser. Each runs ParseCommandArguments through TOptionFixture::Parse
 * and checks the return code, the settings, flags and LAN values stored, and the exact text on
 * both streams. They cover refusals and their reports, length limits, names joined to the caller's
 * directory, the password from the environment or a terminal, and secrets wiped from argv. They
 * also cover update modes, the header, ignored-option notes and the log file. A report is a
 * newline, three blanks and the return-code text, mostly with the argument in brackets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/caller_directory.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "app_option_fixture.h"
#include "bmc/bmc_handle.h"
#include "fakes/temp_dir.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"

namespace {

class OptionParser : public TOptionFixture {};

struct sRefusalCaseTag {
    std::vector<std::string> astrArguments;
    std::string strReport;  ///< what standard error must hold, whole
};

/// Each command line is refused with exactly one report and status 8, before any header.
TEST_F(OptionParser, RefusedCommandLinesGetTheirReport) {
    // Forty characters, more than -P accepts; reports show it only as ****.
    const std::string strLongPassword(40, 'p');
    const std::string strLongFile = "-i=" + std::string(253, 'f');  // 256 characters
    // Arguments are checked left to right and the first refusal ends the parse, so "-q -e=9"
    // reports -q while "-e=9 -q" reports the range. An argument too long to report whole is cut to
    // 252 characters plus "...", 255 in all. Options such as -R, -I, -D, -H, -C and -L are refused
    // for dependency when -i, not -uri, names the image; with -uri, -H, -U and -P must come
    // together.
    const sRefusalCaseTag asCases[] = {
        {{}, "\n   NO OPTION\n"},
        {{"-e=8"}, "\n   PROPERTY OUT OF RANGE   [-e=8]\n"},
        {{"-e=+1"}, "\n   PROPERTY INVALID FORMAT   [-e=+1]\n"},
        {{"-e=0x"}, "\n   PROPERTY INVALID FORMAT   [-e=0x]\n"},
        {{"-I=7"}, "\n   PROPERTY OUT OF RANGE   [-I=7]\n"},
        {{"-C=16"}, "\n   PROPERTY OUT OF RANGE   [-C=16]\n"},
        {{"-o=256"}, "\n   PROPERTY OUT OF RANGE   [-o=256]\n"},
        {{"-e"}, "\n   PROPERTY REQUIRED   [-e]\n"},
        {{"-e="}, "\n   PROPERTY REQUIRED   [-e=]\n"},
        {{"-f=1"}, "\n   PROPERTY NOT ALLOWED   [-f=1]\n"},
        {{"-debugmsg=on"}, "\n   PROPERTY NOT ALLOWED   [-debugmsg=on]\n"},
        {{"-h", "-help"}, "\n   OPTION DUPLICATE\n"},
        {{"-i=a", "-i=b"}, "\n   OPTION DUPLICATE\n"},
        {{"-f", "-force"}, "\n   OPTION DUPLICATE\n"},
        // A log is opened even after a refusal; /dev/null, no regular file, is refused as one.
        {{"-l=/dev/null", "-log=b"}, " Cannot create /dev/null \n\n   OPTION DUPLICATE\n"},
        {{"-x", "-X"}, "\n   OPTION DUPLICATE\n"},
        {{"-i=my*file"}, "\n   PROPERTY INVALID CHARACTER   [-i=my*file]\n"},
        {{"-i=a=b"}, "\n   PROPERTY INVALID CHARACTER   [-i=a=b]\n"},
        {{"-l=a;b"}, "\n   PROPERTY INVALID CHARACTER   [-l=a;b]\n"},
        {{"-e=0", "-i=x", "-R=3"}, "\n   OPTION NEEDS DEPENDENCY   [-R]\n"},
        {{"-e=0", "-i=x", "-D=3", "-I=5"}, "\n   OPTION NEEDS DEPENDENCY   [-I]\n"},
        {{"-e=0", "-i=x", "-H=h"}, "\n   OPTION NEEDS DEPENDENCY   [-H]\n"},
        {{"-e=0", "-uri=u", "-H=h", "-U=u"}, "\n   OPTION NEEDS DEPENDENCY   [-P]\n"},
        {{"-e=0", "-uri=u", "-P=p"}, "\n   OPTION NEEDS DEPENDENCY   [-H]\n"},
        {{"-e=0", "-i=x", "-C=3"}, "\n   OPTION NEEDS DEPENDENCY   [-C]\n"},
        {{"-e=0", "-uri=u", "-L=lan"}, "\n   OPTION NEEDS DEPENDENCY   [-L]\n"},
        {{"-e=0", "-i=x", "-uri=u"}, "\n   OPTION DUPLICATE\n"},
        {{"-i=x"}, "\n   OPTION INSUFFICIENT\n"},
        {{"-e=0"}, "\n   OPTION INSUFFICIENT\n"},
        {{"-e=1", "-o=2", "-i=x"}, "\n   PROPERTY INVALID   [-o]\n"},
        {{"-e=0", "-o=2", "-i=x"}, "\n   PROPERTY INVALID   [-o]\n"},
        {{"x"}, "\n   OPTION INVALID   [x]\n"},
        {{"-"}, "\n   OPTION INVALID   [-]\n"},
        {{"-E=1"}, "\n   OPTION INVALID   [-E=1]\n"},
        {{"--help"}, "\n   OPTION INVALID   [--help]\n"},
        {{"-q", "-e=9"}, "\n   OPTION INVALID   [-q]\n"},
        {{"-e=9", "-q"}, "\n   PROPERTY OUT OF RANGE   [-e=9]\n"},
        // Values that do not fit their field are refused, never kept empty.
        {{"-H=1234567890123456"}, "\n   PROPERTY OUT OF RANGE   [-H=1234567890123456]\n"},
        {{"-U=" + std::string(40, 'u')},
         "\n   PROPERTY OUT OF RANGE   [-U=" + std::string(40, 'u') + "]\n"},
        {{"-L=" + std::string(40, 'l')},
         "\n   PROPERTY OUT OF RANGE   [-L=" + std::string(40, 'l') + "]\n"},
        {{"-P=" + strLongPassword}, "\n   PROPERTY OUT OF RANGE   [-P=****]\n"},
        {{"-e=0", strLongFile},
         "\n   PROPERTY OUT OF RANGE   [" + strLongFile.substr(0, 252) + "...]\n"},
        {{"-P=" + std::string(300, 's')}, "\n   PROPERTY OUT OF RANGE   [-P=****]\n"},
        // Masked before it is cut: cut first, the secret's end would be lost.
        {{"-uri=https://u:" + std::string(300, 's') + "@h/f?" + std::string(300, 't')},
         "\n   PROPERTY OUT OF RANGE   [-uri=https://****@h/f?****]\n"},
    };
    for (const sRefusalCaseTag& sCase : asCases) {
        // Out and Err keep growing over the cases, so each check looks only past the sizes taken
        // here.
        const size_t uOutBefore = Out().size();
        const size_t uErrBefore = Err().size();
        SetDefaultSettings(Settings());
        ResetProgramFlags();
        std::string strArguments;
        for (const std::string& strArgument : sCase.astrArguments) {
            // Arguments are cut to 40 characters only for the failure message, so the
            // 300-character cases do not flood it.
            strArguments += strArgument.substr(0, 40) + " ";
        }
        EXPECT_EQ(Parse(sCase.astrArguments), RC_OPTION_ERROR) << strArguments;
        EXPECT_EQ(Err().substr(uErrBefore), sCase.strReport) << strArguments;
        EXPECT_EQ(Out().size(), uOutBefore) << strArguments;
    }
}

TEST_F(OptionParser, LongestArgumentThatFitsIsAccepted) {
    const std::string strFile(252, 'f');  // with "-i=" exactly 255 characters
    // 255 characters is the longest accepted; the 256-character case above is refused.
    EXPECT_EQ(Parse({"-e=0", "-i=" + strFile}), RC_SUCCESS) << Err();
    EXPECT_EQ(m_iImageFileCount, 1);
    EXPECT_EQ(std::string(m_ppchImageFileNames[0]), strFile);
}

/// The installed command runs the program elsewhere and names the caller's directory.
TEST_F(OptionParser, FileNamesAreJudgedAsTypedAndKeptAsTheCallerMeantThem) {
    struct sCaseTag {
        const char* pchCallerDir;  ///< null: not in the environment
        std::string strArgument;
        int iResult;
        const char* pchKept;  ///< the image file name kept; null when refused
        const char* pchReport;
    };
    // Joined, the name would be 241 + 1 + 20 = 262 characters, so the argument is refused though
    // it is short as typed.
    const std::string strDeep = "/" + std::string(240, 'd');
    // The caller's directory may hold "+" but the typed name may not: characters are checked on
    // the argument as typed, before joining. An absolute name is kept without the directory.
    const sCaseTag asCases[] = {
        {"/srv/fw+v2", "-i=img.qrv", RC_SUCCESS, "/srv/fw+v2/img.qrv", ""},
        {"/srv/fw+v2", "-i=sub/img.qrv", RC_SUCCESS, "/srv/fw+v2/sub/img.qrv", ""},
        {"/srv/fw+v2", "-i=/opt/img.qrv", RC_SUCCESS, "/opt/img.qrv", ""},
        {"/", "-i=img.qrv", RC_SUCCESS, "/img.qrv", ""},
        {nullptr, "-i=img.qrv", RC_SUCCESS, "img.qrv", ""},
        // Not an absolute directory: no answer to where the caller stood.
        {"fw", "-i=img.qrv", RC_SUCCESS, "img.qrv", ""},
        {"/srv/fw", "-i=img+v2.qrv", RC_OPTION_ERROR, nullptr,
         "\n   PROPERTY INVALID CHARACTER   [-i=img+v2.qrv]\n"},
        {"/srv/fw", "-i=/srv/fw+v2/img.qrv", RC_OPTION_ERROR, nullptr,
         "\n   PROPERTY INVALID CHARACTER   [-i=/srv/fw+v2/img.qrv]\n"},
        // Joined, it would not fit: refused rather than cut.
        {strDeep.c_str(), "-i=" + std::string(20, 'f'), RC_OPTION_ERROR, nullptr,
         "\n   PROPERTY OUT OF RANGE   [-i=ffffffffffffffffffff]\n"},
    };
    for (const sCaseTag& sCase : asCases) {
        if (sCase.pchCallerDir) {
            setenv(CALLER_DIR_VARIABLE, sCase.pchCallerDir, 1);
        } else {
            unsetenv(CALLER_DIR_VARIABLE);
        }
        const size_t uErrBefore = Err().size();
        EXPECT_EQ(Parse({"-e=0", sCase.strArgument}), sCase.iResult) << sCase.strArgument;
        EXPECT_EQ(Err().substr(uErrBefore), sCase.pchReport) << sCase.strArgument;
        if (sCase.pchKept) {
            ASSERT_EQ(m_iImageFileCount, 1) << sCase.strArgument;
            EXPECT_STREQ(m_ppchImageFileNames[0], sCase.pchKept);
        } else {
            EXPECT_EQ(m_iImageFileCount, 0) << sCase.strArgument;
        }
        // Cleared between cases, or the next -i would be refused as a duplicate.
        ResetOptionProperties();
    }
}

TEST_F(OptionParser, AcceptedValuesReachSettingsFlagsAndTheOrchestrator) {
    EXPECT_EQ(
        Parse({"-e=0x5", "-uri=http://10.0.0.1/f.bin", "-H=127.0.0.1", "-U=admin", "-P=secret",
               "-L=lanplus", "-C=3", "-R=0x10", "-I=10", "-D=0", "-o=200", "-x"}),
        RC_SUCCESS)
        << Err();
    // -R=0x10 is read as hex, 16, and -I=10 is stored as a fifth, 2. -x sets
    // G_ForceExecuteFWUFlag, -o sets G_UseInstallOptions, and the retry and delay options raise
    // their flags.
    const sProgramSettingsTag* psSettings = Settings();
    EXPECT_EQ(psSettings->u8EntityID, 5);
    EXPECT_EQ(psSettings->u8CipherValue, 3);
    EXPECT_EQ(psSettings->u8ConnectionRetryCount, 16);
    EXPECT_EQ(psSettings->u8ConnectionRetryInterval, 2);
    EXPECT_EQ(psSettings->u8DelayTime, 0);
    EXPECT_EQ(psSettings->u8InstallOptions, 200);
    EXPECT_EQ(G_UseInstallOptions, 1);
    EXPECT_EQ(G_RetryCountFlag, 1);
    EXPECT_EQ(G_RetryIntervalFlag, 1);
    EXPECT_EQ(G_DelayTimeFlag, 1);
    EXPECT_EQ(G_EnableIPMILan, 1);
    EXPECT_EQ(G_ForceExecuteFWUFlag, 1);
    EXPECT_EQ(G_ForceUpdateFlag, 0);
    EXPECT_STREQ(GetLanHostIP(), "127.0.0.1");
    EXPECT_STREQ(GetLanUserName(), "admin");
    EXPECT_STREQ(GetLanPassWord(), "secret");
    EXPECT_STREQ(GetLanInterface(), "lanplus");
    const uint8_t* pu8URI = G_pFirmwareUpdate->GetURI();
    ASSERT_NE(pu8URI, nullptr);
    // GetURI returns a length byte followed by that many characters, so the text is read from
    // pu8URI + 1 with pu8URI[0] as its size, not up to a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pu8URI + 1), pu8URI[0]),
              "http://10.0.0.1/f.bin");
    // -uri switches the update to remote mode.
    EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), FWU_MODE_REMOTE);
    EXPECT_EQ(m_iImageFileCount, 0);
}

TEST_F(OptionParser, ThePasswordComesFromTheEnvironmentWhenDashPIsMissing) {
    const std::string strLong(40, 'p');
    // IPMI_PASSWORD is read only when -uri brings LAN options and -P is absent. An empty value
    // counts as no password, and a value too long is refused with the mask.
    const struct {
        const char* pchEnvironment;  ///< null: not set
        std::vector<std::string> astrArguments;
        int iResult;
        const char* pchPassword;
        std::string strErr;
    } asCases[] = {
        {"Sesame4711", {"-e=0", "-uri=u", "-H=h", "-U=u"}, RC_SUCCESS, "Sesame4711", ""},
        {"Sesame4711",
         {"-e=0", "-uri=u", "-U=u"},
         RC_OPTION_ERROR,
         "Sesame4711",
         "\n   OPTION NEEDS DEPENDENCY   [-H]\n"},
        // The command line wins over the environment.
        {"Sesame4711", {"-e=0", "-uri=u", "-H=h", "-U=u", "-P=given"}, RC_SUCCESS, "given", ""},
        // Without a LAN option the environment is not looked at.
        {"Sesame4711", {"-e=0", "-i=x"}, RC_SUCCESS, "", ""},
        {"",
         {"-e=0", "-uri=u", "-H=h", "-U=u"},
         RC_OPTION_ERROR,
         "",
         "\n   OPTION NEEDS DEPENDENCY   [-P]\n"},
        {strLong.c_str(),
         {"-e=0", "-uri=u", "-H=h", "-U=u"},
         RC_OPTION_ERROR,
         "",
         "\n   PROPERTY OUT OF RANGE   [-P=****]\n"},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.astrArguments.back());
        ResetProgramFlags();
        // Set in every case, even to an empty string, so no value carries over from the previous
        // case.
        setenv("IPMI_PASSWORD", sCase.pchEnvironment, 1);
        const size_t uBefore = Err().size();
        EXPECT_EQ(Parse(sCase.astrArguments), sCase.iResult);
        EXPECT_STREQ(GetLanPassWord(), sCase.pchPassword);
        EXPECT_EQ(Err().substr(uBefore), sCase.strErr);
        // Across every case so far, the 40-character secret from the environment has never reached
        // standard error.
        EXPECT_EQ(Err().find(strLong), std::string::npos);
    }
}

/// The input a terminal: the password is asked only when it is the one thing the LAN lacks, and
/// then counts as -P; a command line refused for anything else asks nothing.
TEST_F(OptionParser, OnATerminalTheMissingPasswordIsAskedWhenItIsAllThatIsMissing) {
    int iPerson = -1;
    int iTerminal = -1;
    // iPerson is the master side, where the test reads what the program shows and types its
    // answer; iTerminal is the side the parser reads, so its input is a terminal.
    ASSERT_EQ(openpty(&iPerson, &iTerminal, nullptr, nullptr, nullptr), 0);
    FILE* pTerminal = fdopen(iTerminal, "r");
    ASSERT_NE(pTerminal, nullptr);
    G_pOutputMessageHandle->SetStreams(nullptr, nullptr, pTerminal);
    // Non-blocking, so the reader thread wakes every 5 ms to check bStop instead of hanging in
    // read.
    fcntl(iPerson, F_SETFL, fcntl(iPerson, F_GETFL) | O_NONBLOCK);
    // Whatever shows on the screen is answered with the password, once.
    std::string strScreen;
    std::atomic<bool> bStop = false;
    std::thread Person([&] {
        while (!bStop) {
            char achChunk[128];
            const ssize_t iRead = read(iPerson, achChunk, sizeof achChunk);
            if (iRead > 0) {
                strScreen.append(achChunk, static_cast<size_t>(iRead));
                // The answer is written whenever the screen so far ends with the prompt; since the
                // prompt shows once, it is typed once.
                if (strScreen.ends_with("BMC password: ")) {
                    (void)!write(iPerson, "Typed4711\n", 10);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const struct {
        std::vector<std::string> astrArguments;
        int iResult;
        const char* pchPassword;
        const char* pchErr;
    } asCases[] = {
        {{"-e=0", "-i=x", "-H=h"}, RC_OPTION_ERROR, "", "\n   OPTION NEEDS DEPENDENCY   [-H]\n"},
        {{"-e=0", "-uri=u", "-H=h"}, RC_OPTION_ERROR, "", "\n   OPTION NEEDS DEPENDENCY   [-U]\n"},
        {{"-e=0", "-uri=u", "-H=h", "-U=u"}, RC_SUCCESS, "Typed4711", ""},
    };
    // The first two cases are refused for something other than the password, so nothing may be
    // asked. Only the third lacks just -P, and it gets Typed4711 as if from -P.
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.astrArguments.back());
        ResetProgramFlags();
        const size_t uErrBefore = Err().size();
        EXPECT_EQ(Parse(sCase.astrArguments), sCase.iResult);
        EXPECT_STREQ(GetLanPassWord(), sCase.pchPassword);
        EXPECT_EQ(Err().substr(uErrBefore), sCase.pchErr);
    }
    // Gives the thread time to read what the terminal still sends after the answer before it is
    // stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bStop = true;
    Person.join();
    // The prompt appeared once, and the typed password never showed on the screen; only a line end
    // follows the prompt.
    EXPECT_EQ(strScreen, "   BMC password: \r\n");
    fclose(pTerminal);
    close(iPerson);
}

TEST_F(OptionParser, SecretsLeaveTheProcessArgumentsOnceTaken) {
    const std::string strUri = "ftp://u:pw99@h/f?token=T0k#frag";
    // argv positions follow Parse: [0] program name, [1] -e=0, [2] -uri, [3] -H, [4] -U, [5] -P.
    ASSERT_EQ(Parse({"-e=0", "-uri=" + strUri, "-H=h", "-U=u", "-P=Sesame4711"}), RC_SUCCESS)
        << Err();
    // The whole URI goes: host and path may be secret too (a presigned path).
    EXPECT_EQ(m_astrArgv[2], "-uri=" + std::string(strUri.size(), '\0'));
    // The -P value is overwritten with as many NUL bytes as it had characters, 10, while -H stays
    // readable.
    EXPECT_EQ(m_astrArgv[5], "-P=" + std::string(10, '\0'));
    EXPECT_EQ(m_astrArgv[3], "-H=h");
    // What the run needs was taken before.
    EXPECT_STREQ(GetLanPassWord(), "Sesame4711");
    const uint8_t* pu8URI = G_pFirmwareUpdate->GetURI();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pu8URI + 1), pu8URI[0]), strUri);
}

TEST_F(OptionParser, AUriMistypedIntoAnotherArgumentLosesItsSecretsToo) {
    EXPECT_EQ(Parse({"-e=0", "-url=https://T0ken@h/f?sig=S1g#F"}), RC_OPTION_ERROR);
    // For an unknown option holding a URI, three parts are wiped: the user part before "@"
    // ("T0ken", 5 bytes), the query after "?" ("sig=S1g", 7) and the fragment after "#" ("F", 1).
    // Scheme, host and path stay, and the report shows each wiped part as ****.
    EXPECT_EQ(m_astrArgv[2], std::string("-url=https://") + std::string(5, '\0') + "@h/f?" +
                                 std::string(7, '\0') + "#" + std::string(1, '\0'));
    EXPECT_EQ(Err(), "\n   OPTION INVALID   [-url=https://****@h/f?****#****]\n");
}

TEST_F(OptionParser, RetryFlagsAreRaisedEvenForARefusedValue) {
    // -I=7 is out of range, yet its flag is already raised and the interval keeps its value of 1;
    // a refused -o=256, however, leaves G_UseInstallOptions at 0.
    EXPECT_EQ(Parse({"-uri=u", "-I=7"}), RC_OPTION_ERROR);
    EXPECT_EQ(G_RetryIntervalFlag, 1);
    EXPECT_EQ(Settings()->u8ConnectionRetryInterval, 1);
    ResetProgramFlags();
    EXPECT_EQ(Parse({"-e=0", "-i=x", "-o=256"}), RC_OPTION_ERROR);
    EXPECT_EQ(G_UseInstallOptions, 0);
}

TEST_F(OptionParser, UpdateModeFollowsUriAndForce) {
    // -i gives normal mode and -f makes it force, while -uri gives remote mode even with -force,
    // though the force flag is still set.
    const struct {
        std::vector<std::string> astrArguments;
        eFwUpdateModeTag eMode;
        int32_t iForce;
    } asCases[] = {
        {{"-e=0", "-i=x"}, FWU_MODE_NORMAL, 0},
        {{"-e=0", "-i=x", "-f"}, FWU_MODE_FORCE, 1},
        {{"-e=0", "-uri=u", "-force"}, FWU_MODE_REMOTE, 1},
        {{"-e=0", "-uri=u"}, FWU_MODE_REMOTE, 0},
    };
    for (const auto& sCase : asCases) {
        // The mode lives in G_pBMCHandle and survives a parse, so each case starts it from normal.
        G_pBMCHandle->SetFwUpdateMode(FWU_MODE_NORMAL);
        ResetProgramFlags();
        EXPECT_EQ(Parse(sCase.astrArguments), RC_SUCCESS) << Err();
        EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), sCase.eMode);
        EXPECT_EQ(G_ForceUpdateFlag, sCase.iForce);
    }
}

TEST_F(OptionParser, HeaderComesOnceAndDebugModeStartsAfterIt) {
    // The header is printed once, before debug mode takes effect; with no caller directory set,
    // the name after -i= is kept as typed.
    EXPECT_EQ(Parse({"-e=0", "-i=x", "-debugmsg"}), RC_SUCCESS);
    EXPECT_EQ(Out(),
              "\n   QRV Firmware Update Utility \n   Copyright (C) QRV. All rights reserved.\n");
    EXPECT_EQ(G_pOutputMessageHandle->GetOutputMode(), OUTPUT_MODE_DEBUG);
    EXPECT_EQ(m_iImageFileCount, 1);
    EXPECT_STREQ(m_ppchImageFileNames[0], "x");
}

const char* const kpchVersionHeader =
    "\n   QRV Firmware Update Utility Version:  1.1.3 \n"
    "   Copyright (C) QRV. All rights reserved.\n";

TEST_F(OptionParser, VersionAloneEndsTheRun) {
    // -version alone prints the version header and ends the run with RC_HELP_SHOWN, without the
    // refusal a missing -e would bring.
    EXPECT_EQ(Parse({"-version"}), RC_HELP_SHOWN);
    EXPECT_EQ(Out(), kpchVersionHeader);
}

TEST_F(OptionParser, VersionWithAnImageUpdatesTheBMCWithoutEntity) {
    // With an image, -version does not end the run: the update goes on with entity 0 though -e is
    // absent.
    EXPECT_EQ(Parse({"-version", "-i=x"}), RC_SUCCESS) << Err();
    EXPECT_EQ(Out(), kpchVersionHeader);
    EXPECT_EQ(Settings()->u8EntityID, 0);
}

TEST_F(OptionParser, IgnoredOptionsAreNotedAtTheEnd) {
    // After help or version, CheckOptionCombination names the options that will go unused, in its
    // own order rather than as typed: "-D -I -R" is noted as [-R] [-I] [-D]. It writes "is" for
    // one and "are" for several. -debugmsg and -x are not noted, and an update run notes nothing.
    const struct {
        std::vector<std::string> astrArguments;
        int iResult;
        std::string strNote;
    } asCases[] = {
        {{"-h", "-f"},
         RC_HELP_SHOWN,
         "\n   Incorrect option combination.  [-f/-force] is ignored.\n"},
        {{"-h", "-f", "-i=x", "-uri=u"},
         RC_HELP_SHOWN,
         "\n   Incorrect option combination.  [-f/-force] [-i/-input] [-uri] are ignored.\n"},
        {{"-help", "-uri=u", "-D=1", "-I=5", "-R=1"},
         RC_HELP_SHOWN,
         "\n   Incorrect option combination.  [-uri] [-R] [-I] [-D] are ignored.\n"},
        {{"-version", "-uri=u", "-i=x"},
         RC_SUCCESS,
         "\n   Incorrect option combination.  [-i/-input] is ignored.\n"},
        {{"-h", "-debugmsg", "-x"}, RC_HELP_SHOWN, ""},
        {{"-e=0", "-uri=u", "-f"}, RC_SUCCESS, ""},
    };
    for (const auto& sCase : asCases) {
        EXPECT_EQ(Parse(sCase.astrArguments), sCase.iResult) << Err();
        const size_t uBefore = Out().size();
        CheckOptionCombination();
        EXPECT_EQ(Out().substr(uBefore), sCase.strNote) << sCase.astrArguments[1];
    }
}

TEST_F(OptionParser, ReturnCodeTexts) {
    const char* const apchTexts[] = {"OPTION VALID",
                                     "NO OPTION",
                                     "OPTION INVALID",
                                     "OPTION DUPLICATE",
                                     "OPTION NEEDS DEPENDENCY",
                                     "OPTION INSUFFICIENT",
                                     "PROPERTY INVALID",
                                     "PROPERTY INVALID CHARACTER",
                                     "PROPERTY INVALID FORMAT",
                                     "PROPERTY OUT OF RANGE",
                                     "PROPERTY NOT ALLOWED",
                                     "PROPERTY REQUIRED"};
    // Codes 0 to 11 each have a text, and 12 or -1 gets the unknown text. MapOptionReturnCode
    // turns StringToInteger's 9 and 10 into the format and range codes, and its 1 into
    // OPTION_VALID.
    for (int iCode = 0; iCode < 12; ++iCode) {
        EXPECT_STREQ(GetOptionReturnCodeString(iCode), apchTexts[iCode]);
    }
    EXPECT_STREQ(GetOptionReturnCodeString(12), "OPTION RETURN CODE UNKNOWN");
    EXPECT_STREQ(GetOptionReturnCodeString(-1), "OPTION RETURN CODE UNKNOWN");
    EXPECT_EQ(MapOptionReturnCode(9), OPTION_PROPERTY_INVALID_FORMAT);
    EXPECT_EQ(MapOptionReturnCode(10), OPTION_PROPERTY_OUT_OF_RANGE);
    EXPECT_EQ(MapOptionReturnCode(1), OPTION_VALID);
}

/// The log file named on the command line, in a scratch directory.
class OptionLogFile : public TOptionFixture {
  protected:
    std::string LogText() { return CloseAndReadLog(m_strLog); }

    // Removed after TearDown, which closes the log first.
    TTempDir m_Dir;
    // Members are built in declaration order, so m_Dir exists before its path and the log name are
    // taken from it.
    std::filesystem::path m_pathDir{m_Dir.Path()};
    std::string m_strLog{(m_pathDir / "run.log").string()};
};

TEST_F(OptionLogFile, LogNamedBeforeABadOptionHoldsCommandLineAndReport) {
    // The log opened from the first argument gets the command line, each argument followed by a
    // blank, then a line end and the same report standard error gets.
    EXPECT_EQ(Parse({"-l=" + m_strLog, "-e=9"}), RC_OPTION_ERROR);
    EXPECT_EQ(LogText(), "zerivod32 -l=" + m_strLog +
                             " -e=9 \n"
                             "\n   PROPERTY OUT OF RANGE   [-e=9]\n");
}

TEST_F(OptionLogFile, PasswordNeverReachesLogOrReport) {
    const std::string strSecret = "Sesame4711";
    // A second -P is a duplicate. The refusal still writes the command line to the log, with each
    // password shown as ****.
    EXPECT_EQ(Parse({"-log=" + m_strLog, "-e=0", "-uri=u", "-H=h", "-U=u", "-P=" + strSecret,
                     "-P=" + strSecret}),
              RC_OPTION_ERROR);
    const std::string strLog = LogText();
    EXPECT_EQ(strLog.substr(0, strLog.find('\n')),
              "zerivod32 -log=" + m_strLog + " -e=0 -uri=u -H=h -U=u -P=**** -P=**** ");
    EXPECT_EQ(strLog.find(strSecret), std::string::npos);
    EXPECT_EQ(Err().find(strSecret), std::string::npos);
}

TEST_F(OptionLogFile, RelativeLogGoesToTheCallersDirectoryWhateverItsName) {
    const std::filesystem::path pathCaller = m_pathDir / "fw+v2";
    std::filesystem::create_directory(pathCaller);
    setenv(CALLER_DIR_VARIABLE, pathCaller.c_str(), 1);
    // A relative log name goes into the caller's directory, even one with "+" in its name.
    EXPECT_EQ(Parse({"-l=run.log", "-e=9"}), RC_OPTION_ERROR);
    // The first line is the command line as typed.
    EXPECT_EQ(CloseAndReadLog((pathCaller / "run.log").string()),
              "zerivod32 -l=run.log -e=9 \n\n   PROPERTY OUT OF RANGE   [-e=9]\n");
    // A log name with such a character is refused, and no log is made anywhere.
    ResetOptionProperties();
    // Here "+" is in the typed log name itself, so it is refused and no file is made in either
    // directory.
    EXPECT_EQ(Parse({"-l=run+2.log", "-e=0", "-i=x"}), RC_OPTION_ERROR);
    EXPECT_FALSE(std::filesystem::exists(pathCaller / "run+2.log"));
    EXPECT_FALSE(std::filesystem::exists("run+2.log"));
}

TEST_F(OptionLogFile, LogThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
    const std::string strBad = (m_pathDir / "missing" / "run.log").string();
    // A log that cannot be created does not stop the run: the parse succeeds, standard error tells
    // of the failure, and no log is open.
    EXPECT_EQ(Parse({"-l=" + strBad, "-e=0", "-i=x"}), RC_SUCCESS);
    EXPECT_EQ(Err(), " Cannot create " + strBad + " \n");
    EXPECT_FALSE(G_pOutputMessageHandle->IsLogFileOpen());
}

}  // namespace
