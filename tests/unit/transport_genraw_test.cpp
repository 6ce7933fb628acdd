// The driver library's own parts: the kernel request it builds, how it picks
// its answer out of what the kernel delivers, and the device search, over a
// stand-in for the kernel (and, where no device is needed, the real one).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "drivers/genraw/genraw_device.h"
#include "drivers/genraw/genraw_message.h"
#include "ipmi/transport/ipmi_request.h"
#include "ipmi/transport/talk_to_bmc.h"

namespace {

/// One thing the fake kernel delivers on receive.
struct sDeliveryTag {
    // Copied into recv_type and msgid of the ipmi_recv the library passes, so a test can queue
    // events, stray answers and the real answer in any order.
    int iRecvType;
    long lMsgId;
    std::vector<uint8_t> au8Message;  ///< completion code first
    int iErrno = 0;                   ///< receive fails with this instead
};

/// Stands in for the kernel's IPMI device behind sGenRawOpsTag.
struct sFakeKernelTag {
    std::map<std::string, bool> mFiles;      ///< path -> answers the IPMI ioctl
    std::map<std::string, int> mOpenErrnos;  ///< path -> exists, but open fails with this
    // Every descriptor handed to FakeClose, in call order.
    std::vector<int> aiClosed;
    // When nonzero, the send ioctl fails with this errno and records nothing.
    int iSendErrno = 0;
    // A copy of the last request sent. Its addr still points into the caller's request, which is
    // why the address bytes are copied separately.
    ipmi_req sSent{};
    std::vector<uint8_t> au8SentAddress;
    std::deque<sDeliveryTag> dqDeliveries;
    std::deque<int> dqPollErrnos;  ///< polls that fail first
    // The revents reported while a delivery is queued; setting POLLHUP makes a pending answer
    // arrive on a hung-up device.
    short sPollEvents = POLLIN;
    // Fake clock in milliseconds. A poll with nothing queued advances it by the poll's timeout,
    // and each receive advances it by i64MsPerDelivery.
    int64_t i64NowMs = 5000;
    int64_t i64MsPerDelivery = 0;  ///< time that passes with every message
    // The timeout passed to each poll, in order, so a test can see how the library shrinks its
    // wait.
    std::vector<int> aiPollTimeouts;
};

// The ops table holds plain function pointers that cannot capture, so the fake functions reach the
// test's kernel through this pointer. The fixture sets it in SetUp and clears it in TearDown.
sFakeKernelTag* G_psKernel = nullptr;
// A descriptor is this number plus the file's position in the sorted map. With "/a/plain",
// "/b/ipmi" and "/c/ipmi" they are 40, 41 and 42, and opening a path again gives the same number,
// which the tests use to compute expected descriptors.
constexpr int FAKE_FIRST_FD = 40;

// Paths in mOpenErrnos fail first, even if they also appear in mFiles; paths in neither map fail
// with ENOENT.
int FakeOpen(const char* pchPath, int) {
    if (auto itFailing = G_psKernel->mOpenErrnos.find(pchPath);
        itFailing != G_psKernel->mOpenErrnos.end()) {
        errno = itFailing->second;
        return -1;
    }
    auto it = G_psKernel->mFiles.find(pchPath);
    if (it == G_psKernel->mFiles.end()) {
        errno = ENOENT;
        return -1;
    }
    return FAKE_FIRST_FD + static_cast<int>(std::distance(G_psKernel->mFiles.begin(), it));
}

int FakeClose(int iFd) {
    G_psKernel->aiClosed.push_back(iFd);
    return 0;
}

// Reverses FakeOpen's numbering by walking the map to position iFd - 40, so it is only meaningful
// for numbers FakeOpen returned.
bool IsIPMIFd(int iFd) {
    auto it = G_psKernel->mFiles.begin();
    std::advance(it, iFd - FAKE_FIRST_FD);
    return it->second;
}

int FakeIoctl(int iFd, unsigned long ulRequest, void* pArgument) {
    // A node that opens but rejects the IPMI ioctls, as a plain file or character device would.
    if (!IsIPMIFd(iFd)) {
        errno = ENOTTY;
        return -1;
    }
    if (ulRequest == IPMICTL_GET_MY_ADDRESS_CMD) {
        *static_cast<unsigned int*>(pArgument) = 0x20;
        return 0;
    }
    if (ulRequest == IPMICTL_SEND_COMMAND) {
        if (G_psKernel->iSendErrno) {
            errno = G_psKernel->iSendErrno;
            return -1;
        }
        // The library may reuse or drop its request after the call, so the address bytes it points
        // to are copied while they are still valid.
        G_psKernel->sSent = *static_cast<ipmi_req*>(pArgument);
        const uint8_t* pu8Address = G_psKernel->sSent.addr;
        G_psKernel->au8SentAddress.assign(pu8Address, pu8Address + G_psKernel->sSent.addr_len);
        return 0;
    }
    // Each receive takes one queued delivery, and time passes even when that delivery is a
    // failure.
    if (ulRequest == IPMICTL_RECEIVE_MSG_TRUNC) {
        if (G_psKernel->dqDeliveries.empty()) {
            errno = EAGAIN;
            return -1;
        }
        const sDeliveryTag sNext = G_psKernel->dqDeliveries.front();
        G_psKernel->dqDeliveries.pop_front();
        G_psKernel->i64NowMs += G_psKernel->i64MsPerDelivery;
        if (sNext.iErrno) {
            errno = sNext.iErrno;
            return -1;
        }
        ipmi_recv* psRecv = static_cast<ipmi_recv*>(pArgument);
        psRecv->recv_type = sNext.iRecvType;
        psRecv->msgid = sNext.lMsgId;
        // A message longer than the library's buffer is copied only as far as it fits, with type,
        // id and the cut length filled in, and the call still fails with EMSGSIZE. The library has
        // to accept that case as a usable answer.
        const bool bCut = sNext.au8Message.size() > psRecv->msg.data_len;
        const size_t uLength = bCut ? psRecv->msg.data_len : sNext.au8Message.size();
        if (uLength) {
            memcpy(psRecv->msg.data, sNext.au8Message.data(), uLength);
        }
        psRecv->msg.data_len = static_cast<unsigned short>(uLength);
        if (bCut) {
            errno = EMSGSIZE;  // as the kernel's truncating receive reports it
            return -1;
        }
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// Queued poll errors come first, one per call. With nothing queued, the whole timeout passes on
// the fake clock and 0 means timed out; otherwise the first descriptor reports sPollEvents.
int FakePoll(pollfd* psFds, nfds_t, int iTimeoutMs) {
    G_psKernel->aiPollTimeouts.push_back(iTimeoutMs);
    if (!G_psKernel->dqPollErrnos.empty()) {
        errno = G_psKernel->dqPollErrnos.front();
        G_psKernel->dqPollErrnos.pop_front();
        return -1;
    }
    if (G_psKernel->dqDeliveries.empty()) {
        G_psKernel->i64NowMs += iTimeoutMs;
        return 0;
    }
    psFds[0].revents = G_psKernel->sPollEvents;
    return 1;
}

int64_t FakeNowMs() {
    return G_psKernel->i64NowMs;
}

// Aggregate initialisation, so the order must follow the members of sGenRawOpsTag.
const sGenRawOpsTag kFakeOps = {FakeOpen, FakeClose, FakeIoctl, FakePoll, FakeNowMs};

class GenRawDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        G_psKernel = &m_sKernel;
        // Every test starts with a single IPMI device, which FakeOpen numbers 40.
        m_sKernel.mFiles = {{"/dev/ipmi0", true}};
    }
    void TearDown() override { G_psKernel = nullptr; }

    /// Sends a Get Device ID with msgid 7 and waits as the library does.
    int Exchange(int iTimeoutMs = 1000) {
        uint8_t au8Req[1] = {0};
        GenRawPackRequest(&m_sRequest, false, 0, 0x18, 0x01, au8Req, 0, 7);
        m_u16RespLen = sizeof m_au8Resp;
        return GenRawExchange(&kFakeOps, FakeOpen("/dev/ipmi0", 0), &m_sRequest, iTimeoutMs,
                              &m_u8CompletionCode, m_au8Resp, &m_u16RespLen);
    }
    std::vector<uint8_t> Response() const { return {m_au8Resp, m_au8Resp + m_u16RespLen}; }

    sFakeKernelTag m_sKernel;
    sGenRawRequestTag m_sRequest{};
    // 0xEE marks a completion code that the exchange never wrote.
    uint8_t m_u8CompletionCode = 0xEE;
    uint8_t m_au8Resp[IPMI_DATA_CAPACITY] = {};
    uint16_t m_u16RespLen = 0;
};

TEST(GenRawMessage, RequestsAreAddressedToTheBMCOrToTheIPMBSlave) {
    uint8_t au8Data[2] = {0xAA, 0xBB};
    sGenRawRequestTag sRequest;

    // The system-interface address lives inside sRequest's own union, so sRequest must stay in
    // place while sReq is in use. 0xC1 splits into netfn 0xC1 >> 2 = 0x30 and LUN 0xC1 & 3 = 1,
    // and the data pointer is the caller's buffer itself.
    GenRawPackRequest(&sRequest, false, 0, 0xC1, 0x02, au8Data, 2, 41);
    EXPECT_EQ(sRequest.sReq.addr, reinterpret_cast<unsigned char*>(&sRequest.uAddr));
    EXPECT_EQ(sRequest.sReq.addr_len, sizeof(ipmi_system_interface_addr));
    EXPECT_EQ(sRequest.uAddr.sSystem.addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(sRequest.uAddr.sSystem.channel, IPMI_BMC_CHANNEL);
    EXPECT_EQ(sRequest.uAddr.sSystem.lun, 1);
    EXPECT_EQ(sRequest.sReq.msgid, 41);
    EXPECT_EQ(sRequest.sReq.msg.netfn, 0x30);
    EXPECT_EQ(sRequest.sReq.msg.cmd, 0x02);
    EXPECT_EQ(sRequest.sReq.msg.data, au8Data);
    EXPECT_EQ(sRequest.sReq.msg.data_len, 2);

    // Bridged form: 0x1B gives netfn 0x06 and LUN 3, the slave address goes into the IPMB address
    // on channel 0, and addr_len switches to the IPMB structure's size.
    GenRawPackRequest(&sRequest, true, 0x2C, 0x1B, 0x01, au8Data, 1, 42);
    EXPECT_EQ(sRequest.sReq.addr_len, sizeof(ipmi_ipmb_addr));
    EXPECT_EQ(sRequest.uAddr.sIPMB.addr_type, IPMI_IPMB_ADDR_TYPE);
    EXPECT_EQ(sRequest.uAddr.sIPMB.channel, 0);
    EXPECT_EQ(sRequest.uAddr.sIPMB.slave_addr, 0x2C);
    EXPECT_EQ(sRequest.uAddr.sIPMB.lun, 3);
    EXPECT_EQ(sRequest.sReq.msg.netfn, 0x06);
    EXPECT_EQ(sRequest.sReq.msgid, 42);
}

TEST(GenRawMessage, OnlyTheResponseWithTheRequestsIdIsItsAnswer) {
    struct sCaseTag {
        int iRecvType;
        long lMsgId;
        bool bAnswer;
    };
    // Only a response whose msgid matches counts. Events, incoming commands and OEM messages with
    // the same id, and responses with another id, are rejected.
    const sCaseTag asCases[] = {
        {IPMI_RESPONSE_RECV_TYPE, 7, true},     {IPMI_RESPONSE_RECV_TYPE, 6, false},
        {IPMI_ASYNC_EVENT_RECV_TYPE, 7, false}, {IPMI_CMD_RECV_TYPE, 7, false},
        {IPMI_OEM_RECV_TYPE, 7, false},
    };
    for (const sCaseTag& sCase : asCases) {
        ipmi_recv sReceived{};
        sReceived.recv_type = sCase.iRecvType;
        sReceived.msgid = sCase.lMsgId;
        EXPECT_EQ(GenRawIsResponseTo(&sReceived, 7), sCase.bAnswer)
            << "type " << sCase.iRecvType << " id " << sCase.lMsgId;
    }
}

TEST(GenRawMessage, TheCompletionCodeIsSplitOffAndTheDataCutToCapacity) {
    struct sCaseTag {
        std::vector<uint8_t> au8Message;
        uint16_t u16Capacity;
        int iResult;
        uint8_t u8CompletionCode;
        std::vector<uint8_t> au8Data;
    };
    // The first byte is always the completion code and the rest is cut to the capacity passed in
    // u16Len, so capacity 0 still yields the code. An empty message has no code: EPROTO, the code
    // is left at 0xEE and the length is set to 0.
    const sCaseTag asCases[] = {
        {{0x00, 1, 2, 3}, 128, 0, 0x00, {1, 2, 3}},
        {{0xC1}, 128, 0, 0xC1, {}},
        {{0x00, 1, 2, 3, 4}, 2, 0, 0x00, {1, 2}},
        {{0xD5, 9}, 0, 0, 0xD5, {}},
        {{}, 128, EPROTO, 0xEE, {}},
    };
    for (const sCaseTag& sCase : asCases) {
        uint8_t u8CompletionCode = 0xEE;
        uint8_t au8Resp[8] = {};
        uint16_t u16Len = sCase.u16Capacity;
        EXPECT_EQ(GenRawUnpackResponse(sCase.au8Message.data(),
                                       static_cast<uint16_t>(sCase.au8Message.size()),
                                       &u8CompletionCode, au8Resp, &u16Len),
                  sCase.iResult);
        EXPECT_EQ(u8CompletionCode, sCase.u8CompletionCode);
        EXPECT_EQ(std::vector<uint8_t>(au8Resp, au8Resp + u16Len), sCase.au8Data);
    }
}

TEST_F(GenRawDevice, TheFirstPathThatIsAnIPMIDeviceIsUsedAndTheOthersClosed) {
    // Numbered 40, 41 and 42. The search skips the missing path, opens /a/plain (40), finds it
    // rejects the ioctl and closes it, then opens /b/ipmi (41) and returns it open.
    m_sKernel.mFiles = {{"/a/plain", false}, {"/b/ipmi", true}, {"/c/ipmi", true}};
    const char* const apchPaths[] = {"/missing", "/a/plain", "/b/ipmi", "/c/ipmi"};
    const int iFd = GenRawOpenDevice(&kFakeOps, apchPaths, 4);
    EXPECT_EQ(iFd, FakeOpen("/b/ipmi", 0));
    EXPECT_EQ(m_sKernel.aiClosed, std::vector<int>{FakeOpen("/a/plain", 0)});

    m_sKernel.aiClosed.clear();
    const char* const apchNone[] = {"/missing", "/a/plain"};
    // When nothing qualifies the result is -1, and the node that did open is still closed.
    EXPECT_EQ(GenRawOpenDevice(&kFakeOps, apchNone, 2), -1);
    EXPECT_EQ(m_sKernel.aiClosed, std::vector<int>{FakeOpen("/a/plain", 0)});
}

TEST_F(GenRawDevice, WithoutADeviceErrnoSaysWhyTheFirstExistingNodeFailed) {
    m_sKernel.mFiles = {{"/a/plain", false}};
    m_sKernel.mOpenErrnos = {{"/locked", EACCES}, {"/busy", EBUSY}};
    struct sCaseTag {
        std::vector<const char*> apchPaths;
        int iErrno;
    };
    // The first failure on a node that exists is reported, and ENOENT only when none exists. In
    // the third case /a/plain opens but gives ENOTTY, and the later EBUSY does not replace it; in
    // the fourth, /busy is the first existing node.
    const sCaseTag asCases[] = {
        {{"/missing", "/missing2"}, ENOENT},
        {{"/missing", "/locked", "/a/plain"}, EACCES},
        {{"/a/plain", "/busy"}, ENOTTY},
        {{"/missing", "/busy", "/locked"}, EBUSY},
    };
    for (const sCaseTag& sCase : asCases) {
        errno = 0;
        EXPECT_EQ(GenRawOpenDevice(&kFakeOps, sCase.apchPaths.data(), sCase.apchPaths.size()), -1);
        EXPECT_EQ(errno, sCase.iErrno) << sCase.apchPaths[1];
    }
}

TEST(GenRawSystem, FilesThatAreNoIPMIDeviceAreNotOpened) {
    // With the real system calls: a plain temporary file and /dev/null both exist, yet neither is
    // accepted as an IPMI device.
    char achPlain[] = "/tmp/zv-genraw-XXXXXX";
    const int iPlain = mkstemp(achPlain);
    ASSERT_GE(iPlain, 0);
    close(iPlain);
    const char* const apchPaths[] = {"/nonexistent/ipmi0", achPlain, "/dev/null"};
    EXPECT_EQ(GenRawOpenDevice(&G_sGenRawSystemOps, apchPaths, 3), -1);
    unlink(achPlain);
    EXPECT_STREQ(G_apchGenRawDevicePaths[0], "/dev/ipmi0");
    EXPECT_EQ(G_uGenRawDevicePathCount, 3u);
}

TEST(GenRawSystem, TheEntryPointsRefuseMissingArguments) {
    // The built library is loaded privately with RTLD_LOCAL so its symbols stay apart from the
    // test's. Each entry point must answer a null handle with EINVAL.
    void* pLibrary = dlopen(ZV_GENRAW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLibrary, nullptr) << dlerror();
    auto pfnClose = reinterpret_cast<PfnRawClose>(dlsym(pLibrary, "RawClose"));
    auto pfnRequest = reinterpret_cast<PfnRawRequest>(dlsym(pLibrary, "RawRequest"));
    auto pfnIPMB = reinterpret_cast<PfnRawIPMBRequest>(dlsym(pLibrary, "RawIPMBRequest"));
    auto pfnSMS = reinterpret_cast<PfnRawSMS_ATN>(dlsym(pLibrary, "RawSMS_ATN"));
    ASSERT_TRUE(pfnClose && pfnRequest && pfnIPMB && pfnSMS);

    uint8_t u8CompletionCode = 0, au8Resp[4] = {}, u8Flag = 0;
    uint16_t u16Len = sizeof au8Resp;
    EXPECT_EQ(pfnClose(nullptr), EINVAL);
    EXPECT_EQ(pfnRequest(nullptr, 0x18, 0x01, nullptr, 0, &u8CompletionCode, au8Resp, &u16Len),
              EINVAL);
    EXPECT_EQ(pfnIPMB(nullptr, 0x2C, 0x18, 0x01, nullptr, 0, &u8CompletionCode, au8Resp, &u16Len),
              EINVAL);
    EXPECT_EQ(pfnSMS(nullptr, &u8Flag), EINVAL);
    dlclose(pLibrary);
}

TEST_F(GenRawDevice, EventsAndLateAnswersAreDiscardedUntilTheOwnAnswerComes) {
    // The event and the late answer to id 6 are dropped, id 7 is taken, and id 8 must stay queued
    // because reading stops at the own answer.
    m_sKernel.dqDeliveries = {
        {IPMI_ASYNC_EVENT_RECV_TYPE, 0, {0x01, 0x02}},
        {IPMI_RESPONSE_RECV_TYPE, 6, {0xC3}},  // the answer to an earlier, timed-out request
        {IPMI_RESPONSE_RECV_TYPE, 7, {0x00, 0x20, 0x81}},
        {IPMI_RESPONSE_RECV_TYPE, 8, {0x00}},
    };
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(m_u8CompletionCode, 0x00);
    EXPECT_EQ(Response(), (std::vector<uint8_t>{0x20, 0x81}));
    EXPECT_EQ(m_sKernel.sSent.msgid, 7);
    EXPECT_EQ(m_sKernel.sSent.msg.netfn, 0x06);
    EXPECT_EQ(m_sKernel.au8SentAddress.size(), sizeof(ipmi_system_interface_addr));
    EXPECT_EQ(m_sKernel.dqDeliveries.size(), 1u) << "nothing read past the answer";
}

TEST_F(GenRawDevice, ALongAnswerIsTakenTruncatedAndCutToCapacity) {
    // Longer than IPMI_MAX_MSG_LENGTH, so the fake receive truncates it and fails with EMSGSIZE.
    // The library still takes it and fills the full IPMI_DATA_CAPACITY after the completion code.
    std::vector<uint8_t> au8Long(IPMI_MAX_MSG_LENGTH + 20, 0x5A);
    au8Long[0] = 0x00;
    m_sKernel.dqDeliveries = {{IPMI_RESPONSE_RECV_TYPE, 7, au8Long}};
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(m_u16RespLen, IPMI_DATA_CAPACITY);
    EXPECT_EQ(m_au8Resp[IPMI_DATA_CAPACITY - 1], 0x5A);
}

TEST_F(GenRawDevice, InterruptionsAndEmptyReceivesAreWaitedThrough) {
    // One interrupted poll, an empty receive and an interrupted receive are each retried, and only
    // then does the answer come.
    m_sKernel.dqPollErrnos = {EINTR};
    m_sKernel.dqDeliveries = {
        {0, 0, {}, EAGAIN},
        {0, 0, {}, EINTR},
        {IPMI_RESPONSE_RECV_TYPE, 7, {0xC1}},
    };
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(m_u8CompletionCode, 0xC1);
    // An answer made only of a completion code leaves no data.
    EXPECT_EQ(m_u16RespLen, 0);
}

TEST_F(GenRawDevice, FailuresComeBackAsErrorNumbers) {
    struct sCaseTag {
        const char* pchWhat;
        int iSendErrno;
        std::deque<int> dqPollErrnos;
        short sPollEvents;
        std::deque<sDeliveryTag> dqDeliveries;
        int iResult;
    };
    // Each case overwrites all of the fake kernel's settings it uses, so nothing from the previous
    // case leaks in; iSendErrno is set back to 0 by the next case.
    const sCaseTag asCases[] = {
        {"send refused", EMSGSIZE, {}, POLLIN, {}, EMSGSIZE},
        {"poll fails", 0, {EBADF}, POLLIN, {}, EBADF},
        {"device hung up", 0, {}, POLLHUP, {{IPMI_RESPONSE_RECV_TYPE, 7, {0}}}, EIO},
        {"receive fails", 0, {}, POLLIN, {{0, 0, {}, EFAULT}}, EFAULT},
        {"answer without completion code",
         0,
         {},
         POLLIN,
         {{IPMI_RESPONSE_RECV_TYPE, 7, {}}},
         EPROTO},
        {"no answer at all", 0, {}, POLLIN, {}, ETIMEDOUT},
    };
    for (const sCaseTag& sCase : asCases) {
        m_sKernel.iSendErrno = sCase.iSendErrno;
        m_sKernel.dqPollErrnos = sCase.dqPollErrnos;
        m_sKernel.sPollEvents = sCase.sPollEvents;
        m_sKernel.dqDeliveries = sCase.dqDeliveries;
        EXPECT_EQ(Exchange(), sCase.iResult) << sCase.pchWhat;
    }
}

TEST_F(GenRawDevice, StrayMessagesDoNotStretchTheWaitBeyondItsTimeout) {
    // Each event costs 300 ms, so the remaining wait shrinks: 5000 to 6000 ms is the window, and
    // polls get 1000, 700, 400 and 100. After the fourth event the clock reads 6200, and the
    // exchange gives up with six events still queued.
    m_sKernel.i64MsPerDelivery = 300;
    for (int i = 0; i < 10; ++i) {
        m_sKernel.dqDeliveries.push_back({IPMI_ASYNC_EVENT_RECV_TYPE, 0, {0x01}});
    }
    EXPECT_EQ(Exchange(1000), ETIMEDOUT);
    EXPECT_EQ(m_sKernel.aiPollTimeouts, (std::vector<int>{1000, 700, 400, 100}));
}

}  // namespace
