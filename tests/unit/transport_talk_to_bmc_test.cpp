// The driver-library wrapper: where it looks for the library, what makes Init
// fail (and that nothing stays loaded then), and the raw status codes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ipmi/transport/talk_to_bmc.h"
#include "testlibs/scratch_layout.h"
#include "testlibs/scripted_raw.h"

namespace {

// The five exports a driver library needs. Each "zv_raw_without_" test library lacks exactly one
// of them.
const char* const kapchEntryPoints[] = {"RawOpen", "RawClose", "RawRequest", "RawIPMBRequest",
                                        "RawSMS_ATN"};

/// Our own reference to a placed library, with its scripted state attached before Init
/// runs, so that RawOpen and RawClose are counted and the loader's reference count shows
/// whether the wrapper unloaded exactly once.
class THeldLibrary {
  public:
    // Opens the library under the same path the wrapper loads, adding a loader reference, then
    // attaches the test's state so the library's scripted entries record calls into it.
    THeldLibrary(const std::string& strAsLoaded, sScriptedRawStateTag* psState)
        : m_strAsLoaded(strAsLoaded), m_pLibrary(dlopen(strAsLoaded.c_str(), RTLD_NOW)) {
        EXPECT_NE(m_pLibrary, nullptr) << dlerror();
        Attach(psState);
    }
    ~THeldLibrary() { Release(); }

    /// Drops our reference; afterwards the library must be gone unless someone leaked one.
    void Release() {
        // Safe to call twice. The state is detached before the reference is dropped, so the
        // library never writes into state that is about to be freed.
        if (m_pLibrary) {
            Attach(nullptr);
            dlclose(m_pLibrary);
            m_pLibrary = nullptr;
        }
    }

  private:
    // An ASSERT failing here returns only from Attach, not from the whole test; the failure is
    // still recorded.
    void Attach(sScriptedRawStateTag* psState) {
        auto pfnAttach = reinterpret_cast<PfnScriptedRawAttach>(
            m_pLibrary ? dlsym(m_pLibrary, SCRIPTED_RAW_ATTACH_SYMBOL) : nullptr);
        ASSERT_NE(pfnAttach, nullptr);
        pfnAttach(psState);
    }

    std::string m_strAsLoaded;
    void* m_pLibrary;
};

// Fixture members outlive each test's THeldLibrary, so the library is detached before m_psState is
// freed. m_Layout keeps the placed files for the whole test.
class TalkToBMC : public ::testing::Test {
  protected:
    TScratchLayout m_Layout;
    std::unique_ptr<sScriptedRawStateTag> m_psState = std::make_unique<sScriptedRawStateTag>();
};

TEST_F(TalkToBMC, WithoutALibraryInitFailsAndRequestsReportNoHandle) {
    // Nothing is placed, so Init fails. Requests then report RAW_STATUS_NOT_OPEN and the
    // completion code stays 0xFF.
    TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
    EXPECT_FALSE(Talk.Init(nullptr));
    EXPECT_FALSE(Talk.IsConnectToBMCOK());

    uint8_t au8Req[1] = {}, au8Resp[8] = {};
    uint16_t u16Len = sizeof au8Resp;
    EXPECT_EQ(Talk.RequestBMC(0x06, 0x01, 0, au8Req, 0, au8Resp, &u16Len), RAW_STATUS_NOT_OPEN);
    EXPECT_EQ(Talk.RequestIPMB(0x2C, 0x06, 0x01, 0, au8Req, 0, au8Resp, &u16Len),
              RAW_STATUS_NOT_OPEN);
    EXPECT_EQ(Talk.CompletionCode(), 0xFF);
}

TEST_F(TalkToBMC, SearchesTheFirstPrefixBeforeTheSecond) {
    struct sCaseTag {
        bool bFirst;
        bool bSecond;
        const char* pchExpectLoaded;
    };
    // With only the second location filled, the second is loaded; with both filled, the first wins
    // and the second is never loaded.
    const sCaseTag asCases[] = {
        {false, true, LAYOUT_GENRAW_SECOND},
        {true, true, LAYOUT_GENRAW_FIRST},
    };
    for (const sCaseTag& sCase : asCases) {
        // A local layout per case keeps one case's placements from carrying over to the next.
        TScratchLayout Layout;
        if (sCase.bFirst) {
            Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(true));
        }
        if (sCase.bSecond) {
            Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(false));
        }
        {
            TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
            ASSERT_TRUE(Talk.Init(nullptr)) << sCase.pchExpectLoaded;
            EXPECT_TRUE(Talk.IsConnectToBMCOK());
            EXPECT_TRUE(IsLibraryLoaded(sCase.pchExpectLoaded));
            if (sCase.bFirst) {
                EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_SECOND));
            }
        }
        // Checked after Talk has gone out of scope.
        EXPECT_FALSE(IsLibraryLoaded(sCase.pchExpectLoaded)) << "unloaded by the destructor";
    }
}

TEST_F(TalkToBMC, ALibraryWithoutAnyOneEntryPointIsRefusedAndUnloaded) {
    // Any one missing export makes Init fail, and the library must not be left loaded.
    for (const char* pchEntry : kapchEntryPoints) {
        TScratchLayout Layout;
        Layout.Place(TestLibrary(std::string("zv_raw_without_") + pchEntry),
                     TScratchLayout::GenRawBelow(true));
        TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
        EXPECT_FALSE(Talk.Init(nullptr)) << "without " << pchEntry;
        EXPECT_FALSE(Talk.IsConnectToBMCOK());
        EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST)) << "without " << pchEntry;
    }
}

TEST_F(TalkToBMC, RawOpenFindingNothingFailsInitUnloadsOnceAndNeverCloses) {
    m_Layout.Place(TestLibrary("zv_raw_null_open"), TScratchLayout::GenRawBelow(true));
    // Our own reference is taken before Init, so it shows how many references the wrapper itself
    // drops.
    THeldLibrary Held(LAYOUT_GENRAW_FIRST, m_psState.get());
    {
        TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
        EXPECT_FALSE(Talk.Init(nullptr));
        // RawOpen runs once and returns nothing, so Init fails.
        EXPECT_EQ(m_psState->iOpenCalls, 1);
    }
    // Only our reference is left: Init dropped its own, the destructor did not drop ours.
    ASSERT_TRUE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST));
    // RawClose is never called, since nothing was opened.
    EXPECT_EQ(m_psState->iCloseCalls, 0);
    Held.Release();
    EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST));
}

TEST_F(TalkToBMC, OpenOnceCloseOnceAndASecondInitChangesNothing) {
    m_Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(true));
    THeldLibrary Held(LAYOUT_GENRAW_FIRST, m_psState.get());
    void* pRequestHandle = nullptr;
    {
        TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
        ASSERT_TRUE(Talk.Init(nullptr));
        // A second Init returns false but opens nothing more: the open count stays at 1.
        EXPECT_FALSE(Talk.Init(nullptr));
        EXPECT_TRUE(Talk.IsConnectToBMCOK());
        EXPECT_EQ(m_psState->iOpenCalls, 1);

        uint8_t au8Req[1] = {}, au8Resp[8] = {};
        uint16_t u16Len = sizeof au8Resp;
        EXPECT_EQ(Talk.RequestBMC(0x06, 0x01, 0, au8Req, 0, au8Resp, &u16Len), RAW_STATUS_OK);
        ASSERT_EQ(m_psState->iCallCount, 1);
        // The handle the request passed to the library, compared below with the one given to
        // RawClose.
        pRequestHandle = m_psState->asCalls[0].pHandle;
        EXPECT_NE(pRequestHandle, nullptr);
        EXPECT_EQ(m_psState->iCloseCalls, 0);
    }
    EXPECT_EQ(m_psState->iCloseCalls, 1);
    // RawClose runs exactly once, at destruction, with the same handle the requests used.
    EXPECT_EQ(m_psState->pClosedHandle, pRequestHandle);
    ASSERT_TRUE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST)) << "the destructor dropped our reference";
    Held.Release();
    EXPECT_FALSE(IsLibraryLoaded(LAYOUT_GENRAW_FIRST)) << "the destructor kept its reference";
}

TEST_F(TalkToBMC, InterfaceIdentifierChoosesTheLibraryOrRefuses) {
    m_Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(true));
    m_Layout.Place(TestLibrary("zv_scripted_raw"),
                   std::string(LAYOUT_FIRST_PREFIX) + "QtorRaw/libqtorraw-linux32.so");
    // A library where the operating-system interface would look: it has no file name.
    m_Layout.Place(TestLibrary("zv_scripted_raw"), std::string(LAYOUT_FIRST_PREFIX) + "SysRaw/lib");
    // The relative path the wrapper loads for identifier 5.
    const std::string strQtor = "../../../UtilLib/QtorRaw/libqtorraw-linux32.so";
    int iArgument = 0;

    struct sCaseTag {
        uint8_t u8Id;
        void* pArgument;
        bool bInit;
        uint8_t u8IdAfter;
        const char* pchLoaded;
    };
    // Identifiers 0 and 4 load the generic library. 5 switches to the second library under its
    // relative path. 6 switches to the system interface but fails on the nameless file. 1, 2, 3
    // and 7 fail and keep their identifier, and 2 fails with or without an argument.
    const sCaseTag asCases[] = {
        {0, nullptr, true, INTERFACE_GENERIC_RAW, LAYOUT_GENRAW_FIRST},
        {1, nullptr, false, 1, nullptr},
        {2, nullptr, false, 2, nullptr},
        {2, &iArgument, false, 2, nullptr},
        {3, nullptr, false, 3, nullptr},
        {4, nullptr, true, INTERFACE_GENERIC_RAW, LAYOUT_GENRAW_FIRST},
        {5, nullptr, true, INTERFACE_SECOND_RAW, strQtor.c_str()},
        {6, nullptr, false, INTERFACE_SYSTEM_RAW, nullptr},
        {7, nullptr, false, 7, nullptr},
    };
    for (const sCaseTag& sCase : asCases) {
        TTalkToBMC Talk(sCase.u8Id);
        // Identifiers 0, 4, 5 and 6 count as KCS; all others do not.
        EXPECT_EQ(Talk.IsInterfaceKCS(), sCase.u8Id == 0 || (sCase.u8Id >= 4 && sCase.u8Id <= 6));
        EXPECT_EQ(Talk.Init(sCase.pArgument), sCase.bInit) << "id " << int(sCase.u8Id);
        EXPECT_EQ(Talk.InterfaceId(), sCase.u8IdAfter) << "id " << int(sCase.u8Id);
        const std::string strLoaded = sCase.pchLoaded ? sCase.pchLoaded : "";
        // Checked while this case's Talk is alive; the previous case's library was unloaded with
        // its Talk.
        EXPECT_EQ(IsLibraryLoaded(LAYOUT_GENRAW_FIRST), strLoaded == LAYOUT_GENRAW_FIRST)
            << "id " << int(sCase.u8Id);
        EXPECT_EQ(IsLibraryLoaded(strQtor), strLoaded == strQtor) << "id " << int(sCase.u8Id);
    }
}

TEST_F(TalkToBMC, RequestsPassTheirArgumentsAndReportRawStatus) {
    m_Layout.Place(TestLibrary("zv_scripted_raw"), TScratchLayout::GenRawBelow(true));
    THeldLibrary Held(LAYOUT_GENRAW_FIRST, m_psState.get());
    TTalkToBMC Talk(INTERFACE_GENERIC_RAW);
    ASSERT_TRUE(Talk.Init(nullptr));
    // Answers are consumed in order. The first (status 0, completion 0xC1, two bytes) serves
    // RequestBMC; the second (library status 19) serves RequestIPMB.
    m_psState->iAnswerCount = 2;
    m_psState->asAnswers[0] = {0, 0xC1, 2, {0xAA, 0xBB}};
    m_psState->asAnswers[1] = {19, 0, 0, {}};  // ENODEV from the library

    uint8_t au8Req[3] = {1, 2, 3}, au8Resp[8] = {};
    uint16_t u16Len = sizeof au8Resp;
    EXPECT_EQ(Talk.RequestBMC(0x30, 0x02, 2, au8Req, 3, au8Resp, &u16Len), RAW_STATUS_OK);
    EXPECT_EQ(Talk.CompletionCode(), 0xC1);
    EXPECT_EQ(Talk.LastStatus(), 0);
    EXPECT_EQ(u16Len, 2);
    EXPECT_EQ(au8Resp[1], 0xBB);
    const sScriptedCallTag& sBMC = m_psState->asCalls[0];
    EXPECT_EQ(sBMC.iEntry, SCRIPTED_ENTRY_REQUEST);
    EXPECT_EQ(sBMC.u8NetFnLun, 0xC2);  // netfn 0x30 in the upper six bits, LUN 2 below
    EXPECT_EQ(sBMC.u8Command, 0x02);
    EXPECT_EQ(sBMC.u8ReqLen, 3);
    EXPECT_EQ(sBMC.au8Req[2], 3);
    // The capacity the library receives is the length passed in, here the buffer's 8 bytes.
    EXPECT_EQ(sBMC.u16Capacity, sizeof au8Resp);

    // Reset, because the call above set it to 2.
    u16Len = sizeof au8Resp;
    EXPECT_EQ(Talk.RequestIPMB(0x2C, 0x06, 0x01, 0, au8Req, 1, au8Resp, &u16Len),
              RAW_STATUS_LIBRARY_ERROR);
    EXPECT_EQ(Talk.LastStatus(), 19);
    EXPECT_EQ(Talk.CompletionCode(), 0xFF) << "the failed call left the completion code unset";
    const sScriptedCallTag& sIPMB = m_psState->asCalls[1];
    EXPECT_EQ(sIPMB.iEntry, SCRIPTED_ENTRY_IPMB_REQUEST);
    EXPECT_EQ(sIPMB.u8SlaveAddress, 0x2C);
    // netfn 0x06 with LUN 0 packs to 0x18.
    EXPECT_EQ(sIPMB.u8NetFnLun, 0x18);

    // A null request buffer, null response buffer or null length pointer is each refused before
    // the library is reached.
    EXPECT_EQ(Talk.RequestBMC(0x06, 0x01, 0, nullptr, 0, au8Resp, &u16Len),
              RAW_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(Talk.RequestBMC(0x06, 0x01, 0, au8Req, 0, nullptr, &u16Len),
              RAW_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(Talk.RequestIPMB(0x2C, 0x06, 0x01, 0, au8Req, 0, au8Resp, nullptr),
              RAW_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(m_psState->iCallCount, 2) << "refused requests never reach the library";
}

TEST(DllFiles, NullArgumentsAreRefused) {
    EXPECT_EQ(OpenDllFile(nullptr), nullptr);
    EXPECT_EQ(GetDllFunction(nullptr, "RawOpen"), nullptr);
    // dlopen(nullptr) returns the running program's own handle, a real handle that CloseDllFile
    // should accept.
    void* pSelf = dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(GetDllFunction(pSelf, nullptr), nullptr);
    EXPECT_FALSE(CloseDllFile(nullptr));
    EXPECT_TRUE(CloseDllFile(pSelf));
}

}  // namespace
