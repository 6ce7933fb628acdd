#include "lan_cipher_suites.h"

#include <gtest/gtest.h>

namespace simbmc {
namespace {

using TBytes = std::vector<std::uint8_t>;

/// Get Channel Cipher Suites for list index 0, as an IPMI 2.0 client sends
/// it before it has a session.
const TBytes AU8_QUERY = {
    0x06, 0x00, 0xFF, 0x07,  // RMCP: version 6, reserved, no ack, class IPMI
    0x06,                    // auth type: RMCP+
    0x00,                    // payload type IPMI, neither encrypted nor authenticated
    0x00, 0x00, 0x00, 0x00,  // session id: none
    0x00, 0x00, 0x00, 0x00,  // session sequence
    0x0A, 0x00,              // payload length 10
    0x20,                    // rsAddr: the BMC
    0x18,                    // netFn 0x06 (application), rsLUN 0
    0xC8,                    // checksum of the two bytes before
    0x81,                    // rqAddr: remote console
    0x14,                    // rqSeq 5, rqLUN 0
    0x54,                    // Get Channel Cipher Suites
    0x0E, 0x00, 0x80,        // this channel, payload IPMI, list by suite from index 0
    0x89,                    // checksum from rqAddr on
};

TEST(SessionlessRmcpPlus, ReadsTheCipherSuiteQuery) {
    auto osRequest = ParseSessionlessRmcpPlus(AU8_QUERY.data(), AU8_QUERY.size());
    ASSERT_TRUE(osRequest);
    EXPECT_EQ(osRequest->u8RsAddr, 0x20);
    EXPECT_EQ(osRequest->u8NetFn, NETFN_APP);
    EXPECT_EQ(osRequest->u8RqAddr, 0x81);
    EXPECT_EQ(osRequest->u8RqSeq, 5);
    EXPECT_EQ(osRequest->u8Cmd, CMD_GET_CHANNEL_CIPHER_SUITES);
    EXPECT_EQ(osRequest->au8Data, (TBytes{0x0E, 0x00, 0x80}));
}

TEST(SessionlessRmcpPlus, LeavesEverythingElseToIpmiSim) {
    struct sCaseTag {
        const char* pszWhy;
        std::size_t uAt;
        std::uint8_t u8Value;
    } asCases[] = {
        {"IPMI 1.5 auth type", 4, 0x00},      {"authenticated payload", 5, 0x40},
        {"open session request", 5, 0x10},    {"inside a session", 6, 0x02},
        {"bad header checksum", 18, 0xC9},    {"bad message checksum", 25, 0x8A},
        {"length past the packet", 14, 0x0B},
    };
    for (const auto& sCase : asCases) {
        TBytes au8 = AU8_QUERY;
        au8[sCase.uAt] = sCase.u8Value;
        EXPECT_FALSE(ParseSessionlessRmcpPlus(au8.data(), au8.size())) << sCase.pszWhy;
    }
    EXPECT_FALSE(ParseSessionlessRmcpPlus(AU8_QUERY.data(), AU8_QUERY.size() - 1)) << "cut short";
}

TEST(SessionlessRmcpPlus, AnswersOutsideTheSessionWithValidChecksums) {
    auto osRequest = ParseSessionlessRmcpPlus(AU8_QUERY.data(), AU8_QUERY.size());
    ASSERT_TRUE(osRequest);
    TBytes au8Packet = BuildSessionlessRmcpPlusReply(*osRequest, {CC_OK, 0x01});
    EXPECT_EQ(au8Packet, (TBytes{
                             0x06, 0x00, 0xFF, 0x07,  // RMCP
                             0x06, 0x00,              // RMCP+, payload IPMI in the clear
                             0,    0,    0,    0,    0, 0, 0, 0,  // no session, sequence 0
                             0x09, 0x00,                          // payload length 9
                             0x81,                                // rqAddr
                             0x1C,                                // netFn 0x07 (application answer)
                             0x63,                                // checksum
                             0x20,                                // rsAddr
                             0x14,                                // rqSeq 5 echoed
                             0x54,                                // command
                             0x00, 0x01,                          // completion code, channel 1
                             0x77,                                // checksum
                         }));
}

TEST(ChannelCipherSuites, ListsTheSuitesSixteenBytesAtATime) {
    TBytes au8All;
    for (std::uint8_t u8Index = 0; u8Index < 4; ++u8Index) {
        sReplyTag sReply =
            GetChannelCipherSuites({0x0E, 0x00, static_cast<std::uint8_t>(0x80 | u8Index)}, 1);
        ASSERT_GE(sReply.au8Data.size(), 2u);
        EXPECT_EQ(sReply.au8Data[0], CC_OK);
        EXPECT_EQ(sReply.au8Data[1], 1) << "the channel itself, not 0x0E";
        EXPECT_LE(sReply.au8Data.size(), 18u);
        au8All.insert(au8All.end(), sReply.au8Data.begin() + 2, sReply.au8Data.end());
    }
    // Records: start of a standard suite, its id, auth, integrity, confidentiality.
    ASSERT_EQ(au8All.size(), 5u * 5u);
    EXPECT_EQ(TBytes(au8All.begin(), au8All.begin() + 5), (TBytes{0xC0, 0x00, 0x00, 0x40, 0x80}));
    EXPECT_EQ(TBytes(au8All.begin() + 15, au8All.begin() + 20),
              (TBytes{0xC0, 0x03, 0x01, 0x41, 0x81}));  // RAKP-HMAC-SHA1, HMAC-SHA1-96, AES
    for (std::size_t i = 0; i < au8All.size(); i += 5) {
        EXPECT_EQ(au8All[i], 0xC0);
        EXPECT_NE(au8All[i + 1], 17) << "no SHA-256 suite: ipmi_sim cannot negotiate it";
    }
}

TEST(ChannelCipherSuites, ListsEachAlgorithmOnce) {
    sReplyTag sReply = GetChannelCipherSuites({0x01, 0x00, 0x00}, 1);
    EXPECT_EQ(sReply.au8Data, (TBytes{CC_OK, 0x01, 0x00, 0x40, 0x80, 0x01, 0x41, 0x81, 0x02}));
}

TEST(ChannelCipherSuites, RefusesBadRequests) {
    EXPECT_EQ(GetChannelCipherSuites({0x0E, 0x00}, 1).au8Data, TBytes{CC_REQUEST_LENGTH_INVALID});
    EXPECT_EQ(GetChannelCipherSuites({0x0E, 0x00, 0x80, 0x00}, 1).au8Data,
              TBytes{CC_REQUEST_LENGTH_INVALID});
    EXPECT_EQ(GetChannelCipherSuites({0x02, 0x00, 0x80}, 1).au8Data, TBytes{CC_INVALID_DATA_FIELD});
    EXPECT_EQ(GetChannelCipherSuites({0x0E, 0x02, 0x80}, 1).au8Data, TBytes{CC_INVALID_DATA_FIELD});
}

}  // namespace
}  // namespace simbmc
