/*
 * Drives TSimBmc through Handle with hand-built IPMI requests on a clock the test moves by
 * changing m_dNow. Helpers wrap the host's sequences: reading the version text, polling update
 * status, and writing or reading extended-configuration items under a fresh reservation. The tests
 * cover the scripted USB and FCB updates, cold-reset silence and the version switch, FRU reads,
 * fault rules, the remote-update checks and download failures against loopback servers, and
 * reset-to-default polling. Start must run before any Send, and calling it again replaces the BMC.
 */
#include "sim_bmc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "scenario_parser.h"

namespace simbmc {
namespace {

using TBytes = std::vector<std::uint8_t>;

/// Largest answer ipmi_sim lets a handler write.
constexpr std::size_t MAX_REPLY = 255;

/// A BMC built from scenario text, on a clock the test moves.
class TSimBmcTest : public ::testing::Test {
  protected:
    void Start(const std::string& strScenario = "") {
        sScenarioTag sScenario;
        std::string strError;
        // An empty scenario parses to the defaults.
        ASSERT_TRUE(ParseScenario(strScenario, sScenario, strError)) << strError;
        // The clock lambda reads m_dNow, so adding to m_dNow moves the BMC's time.
        m_pBmc = std::make_unique<TSimBmc>(
            sScenario, [this] { return m_dNow; }, nullptr);
    }

    TBytes Send(std::uint8_t u8NetFn, std::uint8_t u8Cmd, const TBytes& au8Req = {}) {
        sReplyTag sReply = m_pBmc->Handle(u8NetFn, u8Cmd, au8Req, MAX_REPLY);
        // bAnswer false means no reply at all, shown as an empty vector, which no real reply can
        // equal since a reply carries at least its completion code.
        return sReply.bAnswer ? sReply.au8Data : TBytes{};  // empty: no answer
    }

    /// The version text as the host reads it: R[0] length, then characters.
    std::string VersionText() {
        // The reply is completion code, length byte, then the characters.
        TBytes au8 = Send(NETFN_FIRMWARE, 0x01, {0xAA, 0x02});
        EXPECT_GE(au8.size(), 2u);
        EXPECT_EQ(au8[1], au8.size() - 2);
        return std::string(au8.begin() + 2, au8.end());
    }

    /// Status byte and percentage (-1 when absent) of one Get Update Status.
    std::pair<int, int> Status(std::uint8_t u8Handle) {
        TBytes au8 = Send(NETFN_FIRMWARE, 0x02, {u8Handle});
        // Completion code and status byte, plus a percentage byte only when the step has one.
        EXPECT_TRUE(au8.size() == 2 || au8.size() == 3);
        EXPECT_EQ(au8[0], CC_OK);
        return {au8[1], au8.size() == 3 ? au8[2] : -1};
    }

    /// Writes an extended-configuration item in ten-byte pieces as the host does.
    void SetItem(std::uint8_t u8Aid, const TBytes& au8Value) {
        // Each write takes a fresh reservation; byte 1 of the reply is its id.
        std::uint8_t u8Res = Send(NETFN_OEM, 0x01)[1];
        std::size_t uOffset = 0;
        // do-while, so an empty value still sends one piece of zero bytes flagged last.
        do {
            // A 31-byte value (length byte plus 30 characters) goes as 10, 10, 10 and 1 bytes.
            std::size_t uPiece = std::min<std::size_t>(10, au8Value.size() - uOffset);
            bool bLast = uOffset + uPiece >= au8Value.size();
            // Sized up front: GCC 12 at -O2 misreads an insert after a braced list
            // as writing past it (-Warray-bounds).
            TBytes au8Req(7 + uPiece);
            au8Req[0] = u8Res;
            au8Req[1] = 0x10;
            au8Req[2] = u8Aid;
            au8Req[3] = 0;
            au8Req[4] = static_cast<std::uint8_t>(uOffset);
            au8Req[5] = static_cast<std::uint8_t>(uOffset >> 8);
            au8Req[6] = bLast ? std::uint8_t{1} : std::uint8_t{0};
            std::copy_n(au8Value.begin() + static_cast<std::ptrdiff_t>(uOffset), uPiece,
                        au8Req.begin() + 7);
            TBytes au8Reply = Send(NETFN_OEM, 0x03, au8Req);
            ASSERT_EQ(au8Reply.size(), 2u);
            // Byte 1 of the reply echoes how many bytes were taken.
            EXPECT_EQ(au8Reply[1], uPiece);
            uOffset += uPiece;
        } while (uOffset < au8Value.size());
    }

    /// Reads uLength bytes of an item from an offset; the answer's data.
    TBytes GetItem(std::uint8_t u8Aid, std::size_t uOffset, std::uint8_t u8Length) {
        std::uint8_t u8Res = Send(NETFN_OEM, 0x01)[1];
        TBytes au8 = Send(NETFN_OEM, 0x02,
                          {u8Res, 0x10, u8Aid, 0, static_cast<std::uint8_t>(uOffset), 0, u8Length});
        EXPECT_GE(au8.size(), 5u);
        // The reply echoes 0x10, the AID and index 0, then a count byte that must match the data
        // that follows.
        EXPECT_EQ((TBytes{au8[1], au8[2], au8[3]}), (TBytes{0x10, u8Aid, 0}));
        EXPECT_EQ(au8[4], au8.size() - 5);
        return TBytes(au8.begin() + 5, au8.end());
    }

    // Start of the test clock; tests only ever add to it.
    double m_dNow = 1000;
    std::unique_ptr<TSimBmc> m_pBmc;
};

TEST_F(TSimBmcTest, DeviceIdCarriesTheScriptedRevisionWithBit7Set) {
    Start("firmware-revision 1 0x41\n");
    TBytes au8 = Send(NETFN_APP, 0x01);
    ASSERT_GE(au8.size(), 12u);
    EXPECT_EQ(au8[0], CC_OK);
    // Major revision 1 with bit 7 set gives 0x81.
    EXPECT_EQ(au8[3], 0x81);
    EXPECT_EQ(au8[4], 0x41);
}

TEST_F(TSimBmcTest, FruProductNameReadsBackTheWayTheHostReadsIt) {
    Start("product-name \"Chassis M4420 rev B\"\n");
    // FRU read request: device 0, offset low and high, count 8. The reply is code, count and the
    // 8-byte common header.
    TBytes au8Header = Send(NETFN_STORAGE, 0x11, {0, 0, 0, 8});
    ASSERT_EQ(au8Header.size(), 10u);
    std::uint8_t u8Sum = 0;
    // The common header's bytes must sum to zero modulo 256.
    for (int i = 2; i < 10; ++i) {
        u8Sum = static_cast<std::uint8_t>(u8Sum + au8Header[i]);
    }
    EXPECT_EQ(u8Sum, 0);
    // Header field 4 gives the product area's offset in 8-byte units. The uint8 cast requires the
    // area to start below byte 256.
    std::uint8_t u8Area = static_cast<std::uint8_t>(au8Header[2 + 4] * 8);
    TBytes au8Len = Send(NETFN_STORAGE, 0x11, {0, u8Area, 0, 2});
    // Area byte 1 is its length in 8-byte units; it sits at reply index 3, after code, count and
    // area byte 0.
    std::size_t uAreaLen = au8Len[3] * 8u;
    TBytes au8Area;
    // Reads 16 bytes at a time: a 40-byte area takes 16, 16 and 8.
    for (std::size_t uDone = 0; uDone < uAreaLen; uDone += 16) {
        auto u8Count = static_cast<std::uint8_t>(std::min<std::size_t>(16, uAreaLen - uDone));
        TBytes au8 =
            Send(NETFN_STORAGE, 0x11, {0, static_cast<std::uint8_t>(u8Area + uDone), 0, u8Count});
        ASSERT_EQ(au8[1], u8Count);
        au8Area.insert(au8Area.end(), au8.begin() + 2, au8.end());
    }
    std::uint8_t u8Sum2 = 0;
    for (std::uint8_t u8 : au8Area) {
        u8Sum2 = static_cast<std::uint8_t>(u8Sum2 + u8);
    }
    EXPECT_EQ(u8Sum2, 0);  // area checksum
    // The manufacturer field's type/length byte is at area index 3, and its low six bits give its
    // length. The name's type/length byte follows at that length + 4.
    std::size_t uNameAt = (au8Area[3] & 0x3F) + 4;
    std::size_t uNameLen = au8Area[uNameAt] & 0x3F;
    EXPECT_EQ(std::string(au8Area.begin() + uNameAt + 1, au8Area.begin() + uNameAt + 1 + uNameLen),
              "Chassis M4420 rev B");
    // FRU device 1 has nothing to read.
    EXPECT_EQ(Send(NETFN_STORAGE, 0x11, {1, 0, 0, 8}), TBytes{CC_DATA_NOT_PRESENT});
}

TEST_F(TSimBmcTest, UsbUpdateFollowsTheScriptAndFlashesAtColdReset) {
    Start(
        "version-text \"1.10\"\nusb-image-version \"1.20\"\ncold-reset-silence 30\n"
        "status usb-phase1 0x04*2 0x03\n"
        "status usb-phase2 0x01 0x02:50@10 0xFF:100\n");
    TBytes au8Init = Send(NETFN_FIRMWARE, 0x01, {0x03, 0x80});
    ASSERT_EQ(au8Init.size(), 2u);
    std::uint8_t u8Handle = au8Init[1];
    // Query 0x03 answers with the handle of the update in progress, and with 0 once none is.
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x01, {0xAA, 0x03}), (TBytes{CC_OK, u8Handle}));
    // Second-phase request 0x01 before phase one (0x00) is refused.
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x01}), TBytes{CC_NOT_IN_PRESENT_STATE});
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x00}), TBytes{CC_OK});
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x04, -1));
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x04, -1));
    // Phase one's script: two polls of 0x04, then 0x03.
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x03, -1));
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x03, -1));  // the last step stays
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x01}), TBytes{CC_OK});
    // Phase two starts its own script: 0x01 for one poll, then 0x02 at 50 percent.
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x01, -1));
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x02, 50));
    m_dNow += 9;
    // @10 holds the step for ten seconds from the poll that first showed it: still there at +9,
    // gone at +10.
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x02, 50));  // held for ten seconds
    m_dNow += 1;
    EXPECT_EQ(Status(u8Handle), std::make_pair(0xFF, 100));
    EXPECT_EQ(VersionText(), "1.10");  // flashed, not yet running

    EXPECT_EQ(Send(NETFN_APP, 0x02), TBytes{CC_OK});
    // Cold reset is answered, then the BMC stays silent for the scripted 30 seconds.
    EXPECT_TRUE(m_pBmc->Silent());
    EXPECT_EQ(Send(NETFN_APP, 0x01), TBytes{});
    m_dNow += 29.5;
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x01, {0xAA, 0x02}), TBytes{});
    m_dNow += 0.5;
    EXPECT_FALSE(m_pBmc->Silent());
    // After the reset the running version becomes the usb-image-version.
    EXPECT_EQ(VersionText(), "1.20");
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x01, {0xAA, 0x03}), (TBytes{CC_OK, 0}));
}

TEST_F(TSimBmcTest, ColdResetWithoutCompletedFlashKeepsTheVersion) {
    // Zero silence lets the reset answer at once; the script ends in failure status 0x85 instead
    // of 0xFF.
    Start("version-text \"1.10\"\ncold-reset-silence 0\nstatus usb-phase2 0x02:10 0x85\n");
    std::uint8_t u8Handle = Send(NETFN_FIRMWARE, 0x01, {0x03, 0x00})[1];
    Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x00});
    Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x01});
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x02, 10));
    EXPECT_EQ(Status(u8Handle), std::make_pair(0x85, -1));
    Send(NETFN_APP, 0x02);
    EXPECT_EQ(VersionText(), "1.10");
}

TEST_F(TSimBmcTest, FcbUpdateChangesTheFcbVersionOnly) {
    Start(
        "fcb-version 0x01 0x25\nflashed-fcb-version 0x12 0x05\ncold-reset-silence 0\n"
        "version-text \"1.10\"\n");
    std::uint8_t u8Handle = Send(NETFN_FIRMWARE, 0x01, {0x03, 0x03})[1];  // entity 3
    Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x00});
    Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x01});
    // Polls until status 0xFF, so it depends on the default script ending there.
    while (Status(u8Handle).first != 0xFF) {
    }
    // Bytes 4 and 5 hold the running FCB version. It changes to the flashed one only at cold
    // reset, and the version text stays the same.
    EXPECT_EQ(Send(NETFN_OEM, 0x12), (TBytes{CC_OK, 0, 0, 0, 0x01, 0x25}));
    Send(NETFN_APP, 0x02);
    EXPECT_EQ(Send(NETFN_OEM, 0x12), (TBytes{CC_OK, 0, 0, 0, 0x12, 0x05}));
    EXPECT_EQ(VersionText(), "1.10");
}

TEST_F(TSimBmcTest, ExtendedConfigurationStoresPiecesAndAnswersWithCode1) {
    Start();
    // Length byte plus 30 characters is 31 bytes, written in pieces of 10, 10, 10 and 1.
    std::string strUri = "http://127.0.0.1/images/fw.bin";  // 30 characters: 4 pieces
    TBytes au8Uri = {static_cast<std::uint8_t>(strUri.size())};
    au8Uri.insert(au8Uri.end(), strUri.begin(), strUri.end());
    SetItem(3, au8Uri);
    std::uint8_t u8Res = Send(NETFN_OEM, 0x01)[1];
    EXPECT_EQ(Send(NETFN_OEM, 0x03, {u8Res, 0x10, 1, 0, 0, 0, 1, 0x01}),
              (TBytes{0x01, 0x01}));  // accepted, completion code 1 as the real BMC
    // Byte 0 of item 3 is the stored length, 30. The text is then read in ten-byte pieces starting
    // at offset 1.
    TBytes au8Read = GetItem(3, 0, 1);
    ASSERT_EQ(au8Read, TBytes{30});
    TBytes au8Text;
    for (std::size_t uRead = 0; uRead < 30; uRead += 10) {
        TBytes au8 = GetItem(3, uRead + 1, 10);
        au8Text.insert(au8Text.end(), au8.begin(), au8.end());
    }
    EXPECT_EQ(std::string(au8Text.begin(), au8Text.end()), strUri);
    EXPECT_EQ(GetItem(1, 0, 1), TBytes{1});
    // Offset 40 lies past the 31 stored bytes, so the reply carries no data.
    EXPECT_EQ(GetItem(3, 40, 10), TBytes{});  // past the end: no data
    // A stale reservation, a foreign CID and an unknown AID are refused.
    EXPECT_EQ(Send(NETFN_OEM, 0x02, {u8Res, 0x10, 1, 0, 0, 0, 1}),
              TBytes{CC_RESERVATION_CANCELLED});
    u8Res = Send(NETFN_OEM, 0x01)[1];
    EXPECT_EQ(Send(NETFN_OEM, 0x02, {u8Res, 0x11, 1, 0, 0, 0, 1}), TBytes{CC_INVALID_DATA_FIELD});
    EXPECT_EQ(Send(NETFN_OEM, 0x02, {u8Res, 0x10, 7, 0, 0, 0, 1}), TBytes{CC_INVALID_DATA_FIELD});
}

TEST_F(TSimBmcTest, ReadbackFaultSpoilsTheScriptedNumberOfWrites) {
    Start("readback 1 2 0x00\n");
    for (int iRound = 0; iRound < 3; ++iRound) {
        SetItem(1, {0x01});
        // readback 1 2 0x00 makes the first two reads after a write of item 1 show 0x00; the third
        // round reads the real 1.
        EXPECT_EQ(GetItem(1, 0, 1), TBytes{static_cast<std::uint8_t>(iRound < 2 ? 0 : 1)});
    }
}

TEST_F(TSimBmcTest, FaultRulesRefuseOrSilenceTheScriptedRequests) {
    // The cc rule lets one request through, then refuses the next; no-answer silences two Get
    // Device ID requests.
    Start("cc 0x08 0x04 0x83 1 after 1\nno-answer 0x06 0x01 2\n");
    EXPECT_EQ(Send(NETFN_APP, 0x01), TBytes{});
    EXPECT_EQ(Send(NETFN_APP, 0x01), TBytes{});
    EXPECT_EQ(Send(NETFN_APP, 0x01).at(0), CC_OK);
    std::uint8_t u8Handle = Send(NETFN_FIRMWARE, 0x01, {0x03, 0x00})[1];
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x01}), TBytes{CC_NOT_IN_PRESENT_STATE});
    // The second phase request is refused before it acts: phase one is still due.
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x00}), TBytes{0x83});
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x04, {u8Handle, 0x00}), TBytes{CC_OK});
    // An unknown firmware command gets CC_INVALID_COMMAND.
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x77), TBytes{CC_INVALID_COMMAND});
}

TEST_F(TSimBmcTest, AShortAnswerIsCutAfterTheBMCActed) {
    Start("short 0x06 0x01 2 1\nshort 0x30 0x01 0 1\n");
    // Cut to two data bytes after the completion code, for one request.
    EXPECT_EQ(Send(NETFN_APP, 0x01), (TBytes{CC_OK, 0x20, 0x01}));
    EXPECT_EQ(Send(NETFN_APP, 0x01).size(), 12u);  // the rule's one request is used up
    // Cut to nothing but the code; the rule used up, the next reservation comes whole.
    EXPECT_EQ(Send(NETFN_OEM, 0x01), TBytes{CC_OK});
    const TBytes au8Next = Send(NETFN_OEM, 0x01);
    ASSERT_EQ(au8Next.size(), 2u);
}

TEST_F(TSimBmcTest, RemoteUpdateNeedsEnableAndAFetchableUri) {
    Start("cold-reset-silence 0\n");
    // Refused while item 1 has not enabled remote update. Even once enabled, an empty URI, one
    // without a scheme, and file or gopher schemes are refused too.
    const TBytes au8Request = {0x01, 0x80, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 14-byte form
    EXPECT_EQ(Send(NETFN_FIRMWARE, 0x01, au8Request), TBytes{CC_NOT_IN_PRESENT_STATE});
    SetItem(1, {0x01});
    for (std::string strUri : {"", "ftp", "file:///etc/passwd", "gopher://127.0.0.1/x"}) {
        TBytes au8Uri{static_cast<std::uint8_t>(strUri.size())};
        au8Uri.insert(au8Uri.end(), strUri.begin(), strUri.end());
        SetItem(3, au8Uri);
        EXPECT_EQ(Send(NETFN_FIRMWARE, 0x01, au8Request), TBytes{CC_NOT_IN_PRESENT_STATE})
            << strUri;
    }
}

/// A loopback TCP port that takes connections but never answers a request.
class TSilentServer {
  public:
    // The port is left at 0, so the kernel picks a free one, which getsockname then reads back.
    TSilentServer() : m_iFd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in sAddr{};
        sAddr.sin_family = AF_INET;
        sAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t uLen = sizeof sAddr;
        bind(m_iFd, reinterpret_cast<sockaddr*>(&sAddr), uLen);
        listen(m_iFd, 4);  // the kernel completes the handshake; nobody reads
        getsockname(m_iFd, reinterpret_cast<sockaddr*>(&sAddr), &uLen);
        m_u16Port = ntohs(sAddr.sin_port);
    }
    ~TSilentServer() { close(m_iFd); }
    std::uint16_t Port() const { return m_u16Port; }

  private:
    int m_iFd;
    std::uint16_t m_u16Port = 0;
};

TEST_F(TSimBmcTest, RemoteUpdateFromAServerNotThereCannotConnect) {
    TSilentServer oSilent;
    struct sCaseTag {
        const char* pszWhat;
        std::string strUri;
    } asCases[] = {
        // Port 1 on loopback: nobody listens, the connection is refused at once.
        {"refused", "http://127.0.0.1:1/firmimg.bin"},
        {"silent", "http://127.0.0.1:" + std::to_string(oSilent.Port()) + "/firmimg.bin"},
    };
    for (const auto& sCase : asCases) {
        // Each round makes a new BMC, destroying the previous one. download-max-seconds 1 ends the
        // silent server's attempt within a second.
        Start("cold-reset-silence 0\ndownload-max-seconds 1\n");
        SetItem(1, {0x01});
        TBytes au8Uri{static_cast<std::uint8_t>(sCase.strUri.size())};
        au8Uri.insert(au8Uri.end(), sCase.strUri.begin(), sCase.strUri.end());
        SetItem(3, au8Uri);
        // The two-byte request form starts the remote update from the URI in item 3.
        TBytes au8 = Send(NETFN_FIRMWARE, 0x01, {0x01, 0x00});
        ASSERT_EQ(au8.size(), 2u);
        std::pair<int, int> status = Status(au8[1]);
        // Polls every 50 ms while the status stays 0x05, so at most 100 polls.
        for (int i = 0; i < 100 && status.first == 0x05; ++i) {  // five seconds at most
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = Status(au8[1]);
        }
        EXPECT_EQ(status, std::make_pair(0x81, -1))
            << sCase.pszWhat;  // Cannot Establish Connection
        // The failure status stays on later polls.
        EXPECT_EQ(Status(au8[1]), std::make_pair(0x81, -1)) << sCase.pszWhat;
        Send(NETFN_APP, 0x02);
        // Nothing was flashed, so the default version text survives the reset.
        EXPECT_EQ(VersionText(), "2.10") << sCase.pszWhat;
    }
}

TEST_F(TSimBmcTest, ResetToDefaultIsDoneAfterTheScriptedPolls) {
    Start("reset-to-default-polls 2\n");
    // Request {0xFF} answers with a handle; byte 1 is that handle for the polls.
    TBytes au8 = Send(NETFN_OEM, 0x04, {0xFF});
    ASSERT_EQ(au8.size(), 2u);
    EXPECT_EQ(Send(NETFN_OEM, 0x05, {au8[1]}), (TBytes{CC_OK, 0}));
    EXPECT_EQ(Send(NETFN_OEM, 0x05, {au8[1]}), (TBytes{CC_OK, 0}));
    // reset-to-default-polls 2 means two polls report 0 and the third reports 1.
    EXPECT_EQ(Send(NETFN_OEM, 0x05, {au8[1]}), (TBytes{CC_OK, 1}));
    // A handle other than the one issued is refused.
    EXPECT_EQ(Send(NETFN_OEM, 0x05, {static_cast<std::uint8_t>(au8[1] + 1)}),
              TBytes{CC_INVALID_DATA_FIELD});
}

}  // namespace
}  // namespace simbmc
