// The KCS path end to end inside the process: ExecuteCommand, the retry loop
// of TKCSDriverAPI with its pauses and traces, and InitKcsDriver against
// libraries laid out in a scratch directory, the real driver library included.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/genraw/genraw_device.h"
#include "fakes/fake_clock.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/kcs_driver_api.h"
#include "ipmi/transport/kcs_init_hint.h"
#include "testlibs/scratch_layout.h"
#include "testlibs/scripted_raw.h"

namespace {

/// A cleared request record as every command function builds it.
sIPMIReqRespTag MakeRequest(uint8_t u8RetryCount, const std::vector<uint8_t>& au8Data = {}) {
    // Value-initialisation zeroes the whole record, and the caller must keep au8Data within
    // IPMI_DATA_CAPACITY because the copy is unchecked.
    sIPMIReqRespTag sRequest{};
    sRequest.u8RetryCount = u8RetryCount;
    sRequest.u16RetryDelayMs = IPMI_RETRY_DELAY_MS;
    sRequest.u16RespDataLen = IPMI_DATA_CAPACITY;
    sRequest.u16ReqDataLen = static_cast<uint16_t>(au8Data.size());
    std::copy(au8Data.begin(), au8Data.end(), sRequest.au8ReqData);
    return sRequest;
}

/// The scripted library in place of the driver library, loaded by InitKcsDriver, in debug
/// output mode so that the traces can be read.
class KcsTransport : public TProgramFixture {
  protected:
    // RTLD_NOLOAD only finds a library that is already mapped, so getting a handle also proves
    // InitKcsDriver loaded it from LAYOUT_GENRAW_FIRST. The dlclose afterwards drops only this
    // extra reference.
    void SetUp() override {
        TProgramFixture::SetUp();
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
        m_Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(true));
        ASSERT_EQ(InitKcsDriver(), RC_SUCCESS);
        void* pLibrary = dlopen(LAYOUT_GENRAW_FIRST, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(pLibrary, nullptr);
        auto pfnAttach =
            reinterpret_cast<PfnScriptedRawAttach>(dlsym(pLibrary, SCRIPTED_RAW_ATTACH_SYMBOL));
        ASSERT_NE(pfnAttach, nullptr);
        // The library keeps only a pointer. The fixture owns the state, and TearDown unloads the
        // library before that state is destroyed with the fixture.
        pfnAttach(m_psState.get());
        dlclose(pLibrary);
    }
    void TearDown() override {
        // Unloading must drop the last reference, so the library is no longer mapped.
        UinitKcsDriver();
        EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST));
        // The BMC address is global, so it is put back to 0 for the next test.
        SetBMCSlaveAddress(0);
        TProgramFixture::TearDown();
    }

    /// Every request answers like this from now on.
    void AnswerAlways(const sScriptedAnswerTag& sAnswer) { Answer({sAnswer}); }
    // The answers are copied into the state's fixed array, so a script must not hold more answers
    // than that array.
    void Answer(const std::vector<sScriptedAnswerTag>& asAnswers) {
        m_psState->iAnswerCount = static_cast<int>(asAnswers.size());
        std::copy(asAnswers.begin(), asAnswers.end(), m_psState->asAnswers);
    }

    TScratchLayout m_Layout;
    TScopedFakeClock m_Clock;
    std::unique_ptr<sScriptedRawStateTag> m_psState = std::make_unique<sScriptedRawStateTag>();
};

constexpr int ENODEV_STATUS = 19;  // what a library returns without its device

// With a retry count of 0 there is one attempt and one 1000 ms pause after its failure, and no
// "Retry" line because there is no second attempt.
TEST_F(KcsTransport, RetryCountZeroIsOneAttemptOnePauseThenTheRetryLimit) {
    AnswerAlways({ENODEV_STATUS, 0, 0, {}});
    sIPMIReqRespTag sRequest = MakeRequest(0);
    EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0x18, 0x01, &sRequest), RC_RETRY_LIMIT);
    EXPECT_EQ(m_psState->iCallCount, 1);
    EXPECT_EQ(m_Clock.Sleeps(), std::vector<unsigned int>{1000});
    EXPECT_EQ(CountOf(Out(), "Retry"), 0u);
    // The library's stray length shows in the trace; the record gets its capacity back.
    EXPECT_NE(
        Out().find("   Response Error\n"
                   "   Cmd Status = 0x07  IPMI Completion Code = 0xff  Response Len = 0x03\n"),
        std::string::npos)
        << Out();
    EXPECT_EQ(sRequest.u16RespDataLen, IPMI_DATA_CAPACITY);
    EXPECT_EQ(sRequest.u8CompletionCode, 0xFF);
}

// 255 retries make 256 attempts, and each one gets the full capacity again, so a short answer
// cannot shrink the next attempt's buffer. Searching from the last hit proves "Retry 1" to "Retry
// 255" come in order.
TEST_F(KcsTransport, RetryCount255Makes256AttemptsEachWithFullCapacityAndAPause) {
    AnswerAlways({ENODEV_STATUS, 0, 0, {}});
    sIPMIReqRespTag sRequest = MakeRequest(255);
    EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0x18, 0x01, &sRequest), RC_RETRY_LIMIT);
    ASSERT_EQ(m_psState->iCallCount, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(m_psState->asCalls[i].u16Capacity, IPMI_DATA_CAPACITY) << "attempt " << i;
    }
    EXPECT_EQ(m_Clock.Sleeps(), std::vector<unsigned int>(256, 1000));
    const std::string strOut = Out();
    EXPECT_EQ(CountOf(strOut, "   Retry "), 255u);
    size_t uAt = 0;
    for (int i = 1; i <= 255; ++i) {
        uAt = strOut.find("   Retry " + std::to_string(i) + "\n", uAt);
        ASSERT_NE(uAt, std::string::npos) << "retry " << i << " missing or out of order";
    }
}

// A completion code is success if it is 0 or equals the expected code. With a retry count of 2, a
// failing case makes 3 calls with a pause after each, while success makes 1 call and no pause.
TEST_F(KcsTransport, ExpectedCompletionCodeCountsAsSuccessBesidesZero) {
    struct sCaseTag {
        uint8_t u8Expected;
        uint8_t u8CompletionCode;
        int iResult;
        int iCalls;
    };
    const sCaseTag asCases[] = {
        {0, 0x00, RC_SUCCESS, 1}, {0, 0x01, RC_RETRY_LIMIT, 3}, {1, 0x01, RC_SUCCESS, 1},
        {1, 0x00, RC_SUCCESS, 1}, {1, 0xC1, RC_RETRY_LIMIT, 3}, {0, 0xC1, RC_RETRY_LIMIT, 3},
    };
    for (const sCaseTag& sCase : asCases) {
        // The clock keeps every pause of the whole test, so each case counts only the pauses added
        // since it started.
        m_psState->iCallCount = 0;
        const size_t uSleepsBefore = m_Clock.Sleeps().size();
        AnswerAlways({0, sCase.u8CompletionCode, 1, {0x55}});
        SetExpectedCompletionCode(sCase.u8Expected);
        sIPMIReqRespTag sRequest = MakeRequest(2);
        const std::string strCase = "expected " + std::to_string(sCase.u8Expected) + ", code " +
                                    std::to_string(sCase.u8CompletionCode);
        EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0xC0, 0x02, &sRequest), sCase.iResult)
            << strCase;
        EXPECT_EQ(m_psState->iCallCount, sCase.iCalls) << strCase;
        EXPECT_EQ(m_Clock.Sleeps().size() - uSleepsBefore,
                  sCase.iResult == RC_SUCCESS ? 0u : static_cast<size_t>(sCase.iCalls))
            << strCase;
        EXPECT_EQ(sRequest.u8CompletionCode, sCase.u8CompletionCode) << strCase;
    }
}

TEST_F(KcsTransport, ALaterAttemptSucceedsAfterTheRetriesBeforeIt) {
    // The scripted answers are used in order: missing device, completion code 0xC0, then success
    // with 3 bytes. That gives two pauses and two Retry lines, and the successful answer resets
    // the offset from 7 to 0.
    Answer({{ENODEV_STATUS, 0, 0, {}}, {0, 0xC0, 0, {}}, {0, 0x00, 3, {0x20, 0x81, 0x01}}});
    sIPMIReqRespTag sRequest = MakeRequest(15);
    sRequest.u8RespDataOffset = 7;
    EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0x18, 0x01, &sRequest), RC_SUCCESS);
    EXPECT_EQ(m_psState->iCallCount, 3);
    EXPECT_EQ(m_Clock.Sleeps(), (std::vector<unsigned int>{1000, 1000}));
    EXPECT_EQ(CountOf(Out(), "   Retry "), 2u);
    EXPECT_EQ(sRequest.u8CompletionCode, 0);
    EXPECT_EQ(sRequest.u16RespDataLen, 3);
    EXPECT_EQ(sRequest.u8RespDataOffset, 0);
    EXPECT_EQ(sRequest.au8RespData[1], 0x81);
}

TEST_F(KcsTransport, TracesRequestAndResponseInTheirExactFormWhereverDebugTextGoes) {
    const std::string strTrace =
        "   Request Info:\n"
        "   slave addr = 0x20  netfcn+lun = 0xC0  command = 0x02\n"
        "   request data length = 2, data = 0x0A 0xFF\n"
        "   Response Info:\n"
        "   Completion Code = 0x00  Response Length = 0x02\n"
        "   Response Data: 0x01 0xab\n";
    struct sRouteTag {
        bool bDebugMode;
        bool bLogFile;
    };
    // Without the debug mode and a log file the traces are skipped; with either they appear.
    for (const sRouteTag& sRoute :
         {sRouteTag{true, false}, sRouteTag{false, true}, sRouteTag{false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "debug mode " << sRoute.bDebugMode << ", log file " << sRoute.bLogFile);
        G_pOutputMessageHandle->SetOutputMode(sRoute.bDebugMode ? OUTPUT_MODE_DEBUG
                                                                : OUTPUT_MODE_NORMAL);
        TTempDir sDir;
        const std::string strLog = (std::filesystem::path(sDir.Path()) / "trace.log").string();
        // The log file's first line names the program from argv, which is why the log expects
        // "zerivod32 \n" before the trace.
        char achProgram[] = "zerivod32";
        char* apchArgv[] = {achProgram};
        if (sRoute.bLogFile) {
            ASSERT_EQ(G_pOutputMessageHandle->OpenLogFile(strLog.c_str(), 1, apchArgv), 0);
        }
        const size_t uOutBefore = Out().size();
        AnswerAlways({0, 0x00, 2, {0x01, 0xAB}});
        sIPMIReqRespTag sRequest = MakeRequest(0, {0x0A, 0xFF});
        EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0xC0, 0x02, &sRequest), RC_SUCCESS);
        // Standard output carries the trace only in debug mode, and the log file receives it
        // whenever one is open.
        EXPECT_EQ(Out().substr(uOutBefore), sRoute.bDebugMode ? strTrace : "");
        if (sRoute.bLogFile) {
            EXPECT_EQ(CloseAndReadLog(strLog), "zerivod32 \n" + strTrace);
        }
    }
    EXPECT_EQ(Err(), "");
}

TEST_F(KcsTransport, SlaveAddressesOtherThanTheBMCsAreBridgedOverIPMB) {
    struct sCaseTag {
        uint8_t u8Slave;
        uint8_t u8NetFnLun;
        int iEntry;
    };
    // The address the BMC has after init goes through RawRequest; every other address, 0x00
    // included, goes through RawIPMBRequest with the slave passed on. The netfn+lun byte reaches
    // the library unchanged.
    const sCaseTag asCases[] = {
        {0x20, 0x18, SCRIPTED_ENTRY_REQUEST},
        {0x2C, 0x18, SCRIPTED_ENTRY_IPMB_REQUEST},
        {0x82, 0xC1, SCRIPTED_ENTRY_IPMB_REQUEST},  // LUN 1 travels in the low bits
        {0x00, 0x20, SCRIPTED_ENTRY_IPMB_REQUEST},
    };
    for (const sCaseTag& sCase : asCases) {
        m_psState->iCallCount = 0;
        sIPMIReqRespTag sRequest = MakeRequest(0, {0x11, 0x22});
        EXPECT_EQ(ExecuteCommand(sCase.u8Slave, sCase.u8NetFnLun, 0x34, &sRequest), RC_SUCCESS);
        ASSERT_EQ(m_psState->iCallCount, 1);
        const sScriptedCallTag& sCall = m_psState->asCalls[0];
        EXPECT_EQ(sCall.iEntry, sCase.iEntry) << "slave " << int(sCase.u8Slave);
        if (sCase.iEntry == SCRIPTED_ENTRY_IPMB_REQUEST) {
            EXPECT_EQ(sCall.u8SlaveAddress, sCase.u8Slave);
        }
        EXPECT_EQ(sCall.u8NetFnLun, sCase.u8NetFnLun);
        EXPECT_EQ(sCall.u8Command, 0x34);
        EXPECT_EQ(sCall.u8ReqLen, 2);
        EXPECT_EQ(sCall.au8Req[1], 0x22);
    }
}

TEST_F(KcsTransport, AFullRequestReachesTheLibraryWhole) {
    std::vector<uint8_t> au8Data(IPMI_DATA_CAPACITY);
    // The cast wraps i * 3 into a byte, giving a pattern in which a shifted or short copy fails
    // the comparison.
    for (size_t i = 0; i < au8Data.size(); ++i) {
        au8Data[i] = static_cast<uint8_t>(i * 3);
    }
    sIPMIReqRespTag sRequest = MakeRequest(0, au8Data);
    EXPECT_EQ(ExecuteCommand(GetBMCSlaveAddress(), 0xC0, 0x01, &sRequest), RC_SUCCESS);
    ASSERT_EQ(m_psState->iCallCount, 1);
    EXPECT_EQ(m_psState->asCalls[0].u8ReqLen, IPMI_DATA_CAPACITY);
    EXPECT_EQ(std::vector<uint8_t>(m_psState->asCalls[0].au8Req,
                                   m_psState->asCalls[0].au8Req + IPMI_DATA_CAPACITY),
              au8Data);
}

TEST_F(KcsTransport, WithoutAnyTransportTheResultIsFailedAndSilent) {
    // After unloading, ExecuteCommand has no instance to use: RC_FAILED, no output and no pause,
    // even with 3 retries asked for.
    UinitKcsDriver();
    EXPECT_EQ(G_pKCSDriverAPI, nullptr);
    EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST));
    SetExpectedCompletionCode(1);  // harmless without an instance
    sIPMIReqRespTag sRequest = MakeRequest(3);
    EXPECT_EQ(ExecuteCommand(0x20, 0x18, 0x01, &sRequest), RC_FAILED);
    EXPECT_EQ(Out(), "");
    EXPECT_TRUE(m_Clock.Sleeps().empty());
}

/// The first of the driver library's device nodes that exists here; empty when none does.
std::string FirstIPMIDeviceNode() {
    for (size_t i = 0; i < G_uGenRawDevicePathCount; ++i) {
        struct stat sInfo;
        // lstat also counts a node that is a symbolic link, even one whose target is missing.
        if (lstat(G_apchGenRawDevicePaths[i], &sInfo) == 0) {
            return G_apchGenRawDevicePaths[i];
        }
    }
    return "";
}

/// InitKcsDriver from a scratch working directory, as the program runs it.
class KcsInit : public TProgramFixture {
  protected:
    void TearDown() override {
        UinitKcsDriver();
        SetBMCSlaveAddress(0);
        TProgramFixture::TearDown();
    }
    TScratchLayout m_Layout;
};

TEST_F(KcsInit, EveryUnusableLibraryEndsWithLoadLibraryFailedNothingLoadedAndOneLineWhy) {
    struct sCaseTag {
        std::string strLibrary;  ///< empty: none placed; "text": a file that is no library
        std::string strLine;     ///< what standard error must say; "@" stands for the scratch root
    };
    // No library placed; a library whose open fails (the '#' becomes the device name); an empty
    // file; then one library for each of the five entry points it lacks.
    std::vector<sCaseTag> asCases = {
        {"", std::string("   Driver library not found: no ") + LAYOUT_GENRAW_FIRST + " or " +
                 LAYOUT_GENRAW_SECOND + " from @/" + LAYOUT_WORK_DIR +
                 "; start the program in its own folder (the installed zerivod32 command does)\n"},
        {"zv_raw_null_open",
         "   # cannot be opened: Device or resource busy; another program holds it, end that "
         "program and try again\n"},
        {"text", std::string("   Driver library ") + LAYOUT_GENRAW_SECOND +
                     " does not load: file too short\n"},
    };
    for (const char* pchEntry :
         {"RawOpen", "RawClose", "RawRequest", "RawIPMBRequest", "RawSMS_ATN"}) {
        asCases.push_back({std::string("zv_raw_without_") + pchEntry,
                           std::string("   Driver library ") + LAYOUT_GENRAW_FIRST +
                               " lacks the entry point " + pchEntry + "\n"});
    }
    for (const sCaseTag& sCase : asCases) {
        TScratchLayout Layout;
        if (sCase.strLibrary == "text") {
            // An empty file where the second-prefix library is looked for.
            std::filesystem::create_directories(Layout.Root() / LAYOUT_SECOND_PREFIX / "GenRaw");
            std::ofstream(Layout.Root() / LAYOUT_SECOND_PREFIX / "GenRaw/libgenraw-linux32.so");
        } else if (!sCase.strLibrary.empty()) {
            Layout.Place(TestLibrary(sCase.strLibrary), TScratchLayout::GenRawBelow(true));
        }
        const size_t uErrBefore = Err().size();
        EXPECT_EQ(InitKcsDriver(), RC_LOAD_LIBRARY_FAILED) << sCase.strLibrary;
        EXPECT_EQ(GetBMCSlaveAddress(), 0) << sCase.strLibrary;
        EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST)) << sCase.strLibrary;
        std::string strLine = sCase.strLine;
        // The message names the scratch root and, where it has '#', the IPMI device node that
        // exists on this machine, if any.
        if (const size_t uAt = strLine.find('@'); uAt != std::string::npos) {
            strLine.replace(uAt, 1, Layout.Root().string());
        }
        if (const size_t uAt = strLine.find('#'); uAt != std::string::npos) {
            const std::string strNode = FirstIPMIDeviceNode();
            strLine.replace(uAt, 1, strNode.empty() ? "The IPMI device" : "IPMI device " + strNode);
        }
        EXPECT_EQ(Err().substr(uErrBefore), strLine) << sCase.strLibrary;
        // Each case unloads, so the next starts with no instance and nothing mapped.
        UinitKcsDriver();
        EXPECT_EQ(G_pKCSDriverAPI, nullptr);
    }
    EXPECT_EQ(Out(), "");
}

namespace fs = std::filesystem;

/// Owner given to what a test pretends somebody else made.
constexpr uid_t OTHER_USER = 65534;

/// Puts the library somewhere anybody else could write, or replaces it by something that is
/// not a plain file; the search must refuse it before a byte of it runs.
TEST_F(KcsInit, ALibraryOthersCouldHaveWrittenIsRefusedBeforeItsCodeRuns) {
    // The one place the library is put in each case; the tampering functions change this path or
    // the folders above it.
    const std::string strFirst = TScratchLayout::GenRawBelow(true);
    /// What the refusal names.
    enum eBlameTag { LOADS, FOLDER, LIBRARY, NAME_SEARCHED };
    struct sCaseTag {
        const char* pchWhy;
        bool bRootOnly;  ///< the ownership and write checks apply when we run as root
        void (*pfnTamper)(const fs::path& Root, const std::string& strLibrary);
        eBlameTag eBlame;
        const char* pchText;  ///< FOLDER: the folder below the root, a space, then the reason
    };
    // A sticky world-writable folder is accepted over a root-owned entry but refused over another
    // user's entry. Links and non-regular files are refused whoever runs the test.
    const sCaseTag asCases[] = {
        {"as installed", false, [](const fs::path&, const std::string&) {}, LOADS, ""},
        {"world-writable folder three levels up", true,
         [](const fs::path& Root, const std::string&) { chmod((Root / "a/b").c_str(), 0777); },
         FOLDER, "a/b is writable by group or others"},
        {"sticky world-writable folder over a root-owned entry", true,
         [](const fs::path& Root, const std::string&) { chmod((Root / "a/b").c_str(), 01777); },
         LOADS, ""},
        {"sticky folder over an entry of another user", true,
         [](const fs::path& Root, const std::string&) {
             chmod((Root / "a/b").c_str(), 01777);
             EXPECT_EQ(chown((Root / "a/b/UtilLib").c_str(), OTHER_USER, OTHER_USER), 0);
         },
         FOLDER, "a/b is writable by group or others"},
        {"folder of another user", true,
         [](const fs::path& Root, const std::string&) {
             EXPECT_EQ(chown((Root / "a/b/UtilLib/GenRaw").c_str(), OTHER_USER, 0), 0);
         },
         FOLDER, "a/b/UtilLib/GenRaw is not owned by root"},
        {"group-writable library", true,
         [](const fs::path& Root, const std::string& strLibrary) {
             chmod((Root / strLibrary).c_str(), 0775);
         },
         LIBRARY, "is writable by group or others"},
        {"library of another user", true,
         [](const fs::path& Root, const std::string& strLibrary) {
             EXPECT_EQ(chown((Root / strLibrary).c_str(), OTHER_USER, 0), 0);
         },
         LIBRARY, "is not owned by root"},
        {"symbolic link to a sound library", false,
         [](const fs::path& Root, const std::string& strLibrary) {
             fs::rename(Root / strLibrary, Root / "sound.so");
             fs::create_symlink(Root / "sound.so", Root / strLibrary);
         },
         NAME_SEARCHED, "is a symbolic link"},
        {"FIFO", false,
         [](const fs::path& Root, const std::string& strLibrary) {
             fs::remove(Root / strLibrary);
             mkfifo((Root / strLibrary).c_str(), 0600);
         },
         NAME_SEARCHED, "is not a regular file"},
    };
    for (const sCaseTag& sCase : asCases) {
        // The ownership and write checks only take effect when the effective uid is 0, and chown
        // to another user needs root anyway.
        if (sCase.bRootOnly && geteuid() != 0) {
            continue;  // not root: nothing to guard, the library loads
        }
        TScratchLayout Layout;
        // The marker library leaves SCRIPTED_LOADED_MARKER behind when its code runs, so the file
        // shows whether a refused library ran anyway.
        Layout.Place(TestLibrary("zv_raw_marker"), strFirst);
        // A sound library under the second prefix must not stand in for a refused first one.
        Layout.Place(TestLibrary("zv_raw_marker"), TScratchLayout::GenRawBelow(false));
        sCase.pfnTamper(Layout.Root(), strFirst);
        // The loader's own probe would open a FIFO and wait for a writer.
        const bool bProbe = !fs::is_fifo(Layout.Root() / strFirst);
        const size_t uErrBefore = Err().size();

        const bool bLoads = sCase.eBlame == LOADS;
        EXPECT_EQ(InitKcsDriver(), bLoads ? RC_SUCCESS : RC_LOAD_LIBRARY_FAILED) << sCase.pchWhy;
        EXPECT_EQ(fs::exists(SCRIPTED_LOADED_MARKER), bLoads) << sCase.pchWhy;
        EXPECT_EQ(bProbe && IsLibraryLoaded(LAYOUT_GENRAW_FIRST), bLoads) << sCase.pchWhy;
        // In every case, the copy under the second prefix must never be loaded, whether the first
        // one is accepted or refused.
        EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_SECOND)) << sCase.pchWhy;
        UinitKcsDriver();
        EXPECT_FALSE(bProbe && IsLibraryLoaded(LAYOUT_GENRAW_FIRST)) << sCase.pchWhy;

        std::string strNamed;
        // A folder is named by its full path; the library by its path and reason; a link or
        // non-regular file by the name searched for.
        switch (sCase.eBlame) {
            case LOADS:
                break;
            case FOLDER:
                strNamed = (Layout.Root() / sCase.pchText).string();
                break;
            case LIBRARY:
                strNamed = (Layout.Root() / strFirst).string() + " " + sCase.pchText;
                break;
            case NAME_SEARCHED:
                strNamed = std::string(LAYOUT_GENRAW_FIRST) + " " + sCase.pchText;
                break;
        }
        const std::string strMessage = bLoads ? ""
                                              : std::string("   Driver library ") +
                                                    LAYOUT_GENRAW_FIRST + " refused: " + strNamed +
                                                    "\n";
        EXPECT_EQ(Err().substr(uErrBefore), strMessage) << sCase.pchWhy;
    }
}

TEST_F(KcsInit, TheDriverLibraryWithoutAnIPMIDeviceIsNotUsableAndSaysWhatToLoad) {
    // With a device node present the library could find a device, so the message checked here
    // would not appear.
    if (!FirstIPMIDeviceNode().empty()) {
        GTEST_SKIP() << FirstIPMIDeviceNode() << " exists on this machine";
    }
    m_Layout.Place(ZV_GENRAW_LIBRARY, TScratchLayout::GenRawBelow(true));
    EXPECT_EQ(InitKcsDriver(), RC_LOAD_LIBRARY_FAILED);
    EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST));
    // The three nodes listed are the driver library's search paths, the same ones
    // FirstIPMIDeviceNode checks.
    EXPECT_EQ(Err(),
              "   No IPMI device: none of /dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0 exists; load the "
              "kernel's IPMI driver with \"modprobe ipmi_si ipmi_devintf\" (as root) and try "
              "again\n");
}

TEST_F(KcsInit, ADeviceThatIsThereButWillNotOpenIsNamedWithTheReasonAndWhatToDo) {
    const std::string strNode = FirstIPMIDeviceNode();
    // The device named in the messages depends on whether this machine has an IPMI node.
    const std::string strWhich = strNode.empty() ? "The IPMI device" : "IPMI device " + strNode;
    struct sCaseTag {
        int iErrno;
        std::string strRest;  ///< after "<device> cannot be opened"
    };
    const sCaseTag asCases[] = {
        {EACCES, ": Permission denied; run zerivod32 as root\n"},
        {EBUSY,
         ": Device or resource busy; another program holds it, end that program and try "
         "again\n"},
        {ENOTTY, ": Inappropriate ioctl for device; it is no IPMI device, check what created it\n"},
        {EIO, ": Input/output error\n"},
        {0, " (the driver library lib/x.so gave no reason)\n"},
    };
    // Known errnos get advice on what to do; an errno of 0 names the library that gave no reason
    // instead.
    for (const sCaseTag& sCase : asCases) {
        sInitFailureTag sFailure;
        sFailure.eKind = INIT_FAILURE_DEVICE;
        sFailure.strLibrary = "lib/x.so";
        sFailure.iErrno = sCase.iErrno;
        const size_t uErrBefore = Err().size();
        ReportKcsInitFailure(sFailure);
        EXPECT_EQ(Err().substr(uErrBefore), "   " + strWhich + " cannot be opened" + sCase.strRest);
    }
    // A refusal was reported as it happened; an interface without a library cannot come from
    // the program. Neither adds a line.
    const size_t uErrBefore = Err().size();
    // These two kinds produce no line from ReportKcsInitFailure.
    for (eInitFailureTag eKind : {INIT_FAILURE_LIBRARY_REFUSED, INIT_FAILURE_INTERFACE}) {
        sInitFailureTag sFailure;
        sFailure.eKind = eKind;
        ReportKcsInitFailure(sFailure);
    }
    EXPECT_EQ(Err().size(), uErrBefore);
    EXPECT_EQ(Out(), "");
}

TEST_F(KcsInit, ALibraryUnderTheSecondPrefixIsUsedAndUnloadedAtTheEnd) {
    // With nothing under the first prefix, the library under the second is loaded. After init the
    // BMC address is set and the expected completion code starts at 0.
    m_Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(false));
    EXPECT_EQ(InitKcsDriver(), RC_SUCCESS);
    EXPECT_EQ(GetBMCSlaveAddress(), IPMI_BMC_SLAVE_ADDRESS);
    ASSERT_NE(G_pKCSDriverAPI, nullptr);
    EXPECT_EQ(G_pKCSDriverAPI->ExpectedCompletionCode(), 0);
    EXPECT_TRUE(IsLibraryLoaded(LAYOUT_GENRAW_SECOND));
    UinitKcsDriver();
    EXPECT_EQ(G_pKCSDriverAPI, nullptr);
    EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_SECOND));
}

}  // namespace
