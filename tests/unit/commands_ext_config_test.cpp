/*
 * Drives the extended-configuration commands against the scripted transport of TTransportFixture.
 * Each test queues answers with Answer or Fail, calls one command, then checks the requests the
 * fake recorded and the debug text gathered by Out. Item setters and getters take a reservation
 * first, so each such call costs two exchanges: the reservation, then the Set or Get. The URI item
 * travels as a 256-byte record, a length byte then the characters, written and read in pieces of
 * at most ten bytes. The tests pin the piece offsets, the last-piece flag, the checks made on each
 * answer and the masking of the URI's secret parts in the trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/ext_config_commands.h"

namespace {

/// Reserve Extended Configuration, Set and Get, by command byte (network function 0x30).
constexpr uint8_t CMD_RESERVE = 0x01, CMD_GET = 0x02, CMD_SET = 0x03;

// Adds two helpers that build the byte shapes the URI tests send and expect; the scripted
// transport and the request log come from TTransportFixture.
class ExtConfigCommands : public TTransportFixture {
  protected:
    /// A URI record: the length byte, then the characters.
    static std::vector<uint8_t> URIRecord(const std::string& strURI) {
        // Padded to 256 zeroed bytes so the record compares whole against a 256-byte buffer filled
        // by GetURIConfig; the tests keep URIs to 200 characters or fewer, within the byte-sized
        // length.
        std::vector<uint8_t> au8Record(256, 0);
        au8Record[0] = static_cast<uint8_t>(strURI.size());
        std::copy(strURI.begin(), strURI.end(), au8Record.begin() + 1);
        return au8Record;
    }
    /// A Get answer for the URI item: CID, AID, index, data length, data.
    void AnswerURIPiece(const std::vector<uint8_t>& au8Data) {
        // CID 0x10 and AID 0x03 address the URI item, as the URI Set requests below do, at index
        // 0; the fourth byte is the data length that Get checks against the bytes that follow.
        std::vector<uint8_t> au8Answer = {0x10, 0x03, 0x00, static_cast<uint8_t>(au8Data.size())};
        au8Answer.insert(au8Answer.end(), au8Data.begin(), au8Data.end());
        m_Transport.Answer(au8Answer, 1);
    }
};

// Pairs an item's AID with its one-byte setter and getter so one loop can run the same
// write-then-read script for each item.
struct sByteItemCaseTag {
    uint8_t u8AID;
    eReturnCodeTag (*pfnSet)(uint8_t);
    eReturnCodeTag (*pfnGet)(uint8_t*);
};

// AID 3 is absent because it is the URI item, which SetURIConfig writes in pieces and which is
// tested separately below.
const sByteItemCaseTag G_asByteItems[] = {
    {1, SetRemoteUpdateEnableConfig, GetRemoteUpdateEnableConfig},
    {2, SetProtocolConfig, GetProtocolConfig},
    {4, SetConnectionRetryConfig, GetConnectionRetryConfig},
    {5, SetRetryIntervalConfig, GetRetryIntervalConfig},
    {6, SetDelayTimeConfig, GetDelayTimeConfig},
};

TEST_F(ExtConfigCommands, OneByteItemsAreWrittenAndReadUnderAFreshReservation) {
    for (const sByteItemCaseTag& sItem : G_asByteItems) {
        SCOPED_TRACE(int(sItem.u8AID));
        // Requests are counted from here so each item's four exchanges are found after those of
        // earlier items.
        const size_t uAt = Requests().size();
        m_Transport.Answer({0x33});     // reservation
        m_Transport.Answer({0x01}, 1);  // one byte accepted; completion code 1 is success here
        EXPECT_EQ(sItem.pfnSet(0x5A), 0);
        // The getter takes its own reservation, 0x34, so its Get request can be told apart from
        // the Set request.
        m_Transport.Answer({0x34});
        // The Get answer holds CID, the item's AID, index 0, data length 1, then the byte; a
        // mismatch in the first three would fail the echo checks tested further down.
        m_Transport.Answer({0x10, sItem.u8AID, 0x00, 0x01, 0x5A});
        uint8_t u8Value = 0;
        EXPECT_EQ(sItem.pfnGet(&u8Value), 0);
        EXPECT_EQ(u8Value, 0x5A);

        // Four exchanges per item: reserve, Set, reserve, Get, because the getter does not reuse
        // the setter's reservation.
        ASSERT_EQ(Requests().size(), uAt + 4);
        // 0xC0 is network function 0x30 shifted left two bits, with LUN 0 in the low bits.
        EXPECT_EQ(Requests()[uAt].u8NetFnLun, 0xC0);
        EXPECT_EQ(Requests()[uAt].u8Command, CMD_RESERVE);
        EXPECT_EQ(Requests()[uAt + 1].u8Command, CMD_SET);
        // reservation, CID, AID, index, offset (2), last piece, value
        EXPECT_EQ(Requests()[uAt + 1].au8Data,
                  (std::vector<uint8_t>{0x33, 0x10, sItem.u8AID, 0x00, 0x00, 0x00, 0x01, 0x5A}));
        EXPECT_EQ(Requests()[uAt + 3].u8Command, CMD_GET);
        // reservation, CID, AID, index, offset (2), read length
        EXPECT_EQ(Requests()[uAt + 3].au8Data,
                  (std::vector<uint8_t>{0x34, 0x10, sItem.u8AID, 0x00, 0x00, 0x00, 0x01}));
    }
}

// Each one-byte item call ends at its first failed exchange, and the result shows which exchange
// it was: 256 from a failed reservation, a plain 1 from a failed Set, and 256 again from a failed
// Get.
TEST_F(ExtConfigCommands, OneByteItemFailuresGiveTheirOwnResults) {
    uint8_t u8Value = 0xEE;
    m_Transport.Fail(0xC0);  // the reservation's result is passed on
    EXPECT_EQ(SetDelayTimeConfig(1), 256);
    m_Transport.Answer({0x33});
    m_Transport.Fail(0xC0);  // a failed Set is plain failure
    EXPECT_EQ(SetDelayTimeConfig(1), 1);
    m_Transport.Answer({0x33});
    m_Transport.Fail(0xC0);  // a failed Get is passed on
    EXPECT_EQ(GetDelayTimeConfig(&u8Value), 256);
    // The getter writes its output only after a complete answer, so the poured 0xEE survives the
    // failure.
    EXPECT_EQ(u8Value, 0xEE);

    // ShowDebug lets the length message below reach Out.
    ShowDebug();
    m_Transport.Answer({0x33});
    m_Transport.Answer({0x10, 0x06, 0x00, 0x00});  // no data byte
    // A data length of 0 leaves nothing to hand back, so the getter fails with 1 and names the one
    // byte it needed.
    EXPECT_EQ(GetDelayTimeConfig(&u8Value), 1);
    EXPECT_NE(Out().find("   Response data length is less than 1\n"), std::string::npos);
    EXPECT_EQ(u8Value, 0xEE);
}

TEST_F(ExtConfigCommands, SetChecksTheAcceptedByteCount) {
    ShowDebug();
    // The fields are reservation 0x11, CID 0x10, AID 0x02, index 0, offset 0, last piece 1, data
    // length 2, then the two data bytes.
    sSetExtConfigCmdReqTag sReq = {0x11, 0x10, 0x02, 0x00, 0, 1, 2, {0xAA, 0xBB}};
    sSetExtConfigCmdRespTag sResp{};
    // The first answer byte is the count the BMC accepted; it equals the data length 2, so the
    // call succeeds and both answer bytes are copied into sResp.
    m_Transport.Answer({0x02, 0x77});
    EXPECT_EQ(SetExtendedConfiguration(&sReq, &sResp), 0);
    EXPECT_EQ(sResp.au8Data[0], 0x02);
    EXPECT_EQ(sResp.au8Data[1], 0x77);

    // Completion code 1 with an accepted count of 1 against 2 sent: the count check alone makes
    // this call fail.
    m_Transport.Answer({0x01, 0x00}, 1);
    EXPECT_EQ(SetExtendedConfiguration(&sReq, &sResp), 1);
    EXPECT_NE(Out().find("   Response data length does not equal to 0x02\n"), std::string::npos);
    // The completion code is still stored in sResp when the count check fails.
    EXPECT_EQ(sResp.u8CompletionCode, 1);
}

TEST_F(ExtConfigCommands, GetChecksTheAnswerNamesTheRequestedItem) {
    ShowDebug();
    struct sCaseTag {
        std::vector<uint8_t> au8Answer;
        const char* pchMessage;
    };
    // Each answer differs from the request in one field only, CID, AID or index in that order, so
    // each message proves its own check.
    const sCaseTag asCases[] = {
        {{0x11, 0x03, 0x00, 0x01, 0x41}, "   Response CID does not equal to Request CID\n"},
        {{0x10, 0x04, 0x00, 0x01, 0x41}, "   Response AID does not equal to Request AID\n"},
        {{0x10, 0x03, 0x01, 0x01, 0x41},
         "   Response Index field does not equal to Request Index field \n"},
    };
    // Read request: reservation 0x11, CID 0x10, AID 0x03, index 0, offset 0, read length 1.
    const sGetExtConfigCmdReqTag sReq = {0x11, 0x10, 0x03, 0x00, 0, 1};
    for (const sCaseTag& sCase : asCases) {
        m_Transport.Answer(sCase.au8Answer);
        sGetExtConfigCmdRespTag sResp{};
        EXPECT_EQ(GetExtendedConfiguration(&sReq, &sResp), 1) << sCase.pchMessage;
        EXPECT_NE(Out().find(sCase.pchMessage), std::string::npos) << sCase.pchMessage;
    }
}

TEST_F(ExtConfigCommands, GetRefusesALengthByteThatOverstatesTheData) {
    ShowDebug();
    const sGetExtConfigCmdReqTag sReq = {0x11, 0x10, 0x03, 0x00, 0, 10};
    // CID, AID, index, data length, data: 0xFF claims more than any answer holds, 3 one more
    // than came back.
    const std::vector<uint8_t> aau8Answers[] = {{0x10, 0x03, 0x00, 0xFF, 'a', 'b'},
                                                {0x10, 0x03, 0x00, 0x03, 'a', 'b'}};
    // The four header bytes plus the claimed length must all be present: 4 + 0xFF needs 259 bytes
    // and 4 + 3 needs 7, while each answer holds only 6, and the message names that sum.
    for (const std::vector<uint8_t>& au8Answer : aau8Answers) {
        sGetExtConfigCmdRespTag sResp{};
        // 0xEE marks the length field so the test can tell that a refused answer hands nothing
        // back.
        sResp.u8DataLength = 0xEE;
        m_Transport.Answer(au8Answer, 1);
        EXPECT_EQ(GetExtendedConfiguration(&sReq, &sResp), 1);
        EXPECT_NE(Out().find("   Response data length is less than " +
                             std::to_string(4 + au8Answer[3]) + "\n"),
                  std::string::npos);
        EXPECT_EQ(sResp.u8DataLength, 0xEE) << "nothing is handed back";
        EXPECT_EQ(sResp.au8Data[0], 0);
    }
}

/// One Set piece of the URI as it must travel.
struct sPieceTag {
    // Offset into the record, so the length byte sits at 0 and character n at n + 1.
    uint16_t u16Offset;
    // Expected in the last-piece byte of the request.
    bool bLast;
    // At most ten bytes, copied from the record.
    std::vector<uint8_t> au8Data;
};

TEST_F(ExtConfigCommands, SetURIWritesPiecesOfTenStartingWithTheLengthByte) {
    const std::string str9 = "http://ab";
    const std::string str10 = "http://abc";
    struct sCaseTag {
        std::string strURI;
        std::vector<sPieceTag> asPieces;
    };
    // A record is the URI length plus 1: 1 byte for the empty URI and 10 for nine characters, each
    // a single piece, and 11 for ten characters, split into 10 at offset 0 and then 1 at offset
    // 10.
    const sCaseTag asCases[] = {
        {"", {{0, true, {0}}}},
        {str9, {{0, true, {9, 'h', 't', 't', 'p', ':', '/', '/', 'a', 'b'}}}},
        {str10, {{0, false, {10, 'h', 't', 't', 'p', ':', '/', '/', 'a', 'b'}}, {10, true, {'c'}}}},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.strURI);
        const size_t uAt = Requests().size();
        // Reservation 0x21 heads the request of every piece.
        m_Transport.Answer({0x21});
        for (const sPieceTag& sPiece : sCase.asPieces) {
            // Each piece is answered with an accepted count equal to its size, the count that the
            // Set check requires.
            m_Transport.Answer({static_cast<uint8_t>(sPiece.au8Data.size())});
        }
        EXPECT_EQ(SetURIConfig(URIRecord(sCase.strURI).data()), 0);
        // One reservation, then one Set per piece, with no further exchange to close the write.
        ASSERT_EQ(Requests().size(), uAt + 1 + sCase.asPieces.size());
        for (size_t i = 0; i < sCase.asPieces.size(); ++i) {
            const sPieceTag& sPiece = sCase.asPieces[i];
            // The offset high byte is 0 because no case here goes past offset 255.
            std::vector<uint8_t> au8Expected = {0x21,
                                                0x10,
                                                0x03,
                                                0x00,
                                                static_cast<uint8_t>(sPiece.u16Offset),
                                                0x00,
                                                static_cast<uint8_t>(sPiece.bLast)};
            au8Expected.insert(au8Expected.end(), sPiece.au8Data.begin(), sPiece.au8Data.end());
            EXPECT_EQ(Requests()[uAt + 1 + i].au8Data, au8Expected) << "piece " << i;
        }
    }
}

TEST_F(ExtConfigCommands, ALongURIKeepsItsLengthUnsignedAndTravelsIn21Pieces) {
    const std::string strURI(200, 'u');
    // 200 characters make a 201-byte record: 20 pieces of 10, then one of 1 at offset 200, which
    // with the reservation gives 22 requests.
    m_Transport.Answer({0x21});
    for (int i = 0; i < 20; ++i) {
        m_Transport.Answer({10});
    }
    m_Transport.Answer({1});
    EXPECT_EQ(SetURIConfig(URIRecord(strURI).data()), 0);
    ASSERT_EQ(Requests().size(), 22u);
    // The first data byte of the first piece is the length; 200 is above 127 and must arrive as
    // 200.
    EXPECT_EQ(Requests()[1].au8Data[7], 200);
    for (int i = 0; i < 21; ++i) {
        const std::vector<uint8_t>& au8Data = Requests()[1 + i].au8Data;
        // The offset is rebuilt from its low and high bytes; 10 * 20 = 200 still fits in the low
        // byte.
        EXPECT_EQ(au8Data[4] | au8Data[5] << 8, 10 * i);
        // Only the 21st piece carries the last-piece flag.
        EXPECT_EQ(au8Data[6], i == 20 ? 1 : 0);
        // Seven header bytes, then 10 data bytes, or 1 in the last piece.
        EXPECT_EQ(au8Data.size(), 7u + (i == 20 ? 1 : 10));
    }
}

TEST_F(ExtConfigCommands, SetURIStopsAtTheFirstFailedPiece) {
    m_Transport.Answer({0x21});
    m_Transport.Answer({10});
    m_Transport.Fail(0xC0);
    // 25 characters need pieces of 10, 10 and 6; the second Set fails, so the third is never sent
    // and the result is 1.
    EXPECT_EQ(SetURIConfig(URIRecord(std::string(25, 'u')).data()), 1);
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(ExtConfigCommands, AURIsSecretsNeverShowInTheTraceOfItsPiecesWrittenOrReadBack) {
    // User information, query and fragment are secret; the user information spans the first
    // two pieces of ten, query and fragment share the last one.
    const std::string strURI = "ftp://u:Sesame99@h/fw?q=K9#Z";
    // The 28-character URI makes a 29-byte record, written as pieces of 10, 10 and 9 and read back
    // as the length byte followed by pieces of 10, 10 and 8.
    const std::vector<uint8_t> au8Record = URIRecord(strURI);
    ShowDebug();
    m_Transport.Answer({0x21});
    m_Transport.Answer({10});
    m_Transport.Answer({10});
    m_Transport.Answer({9});
    ASSERT_EQ(SetURIConfig(au8Record.data()), 0);
    m_Transport.Answer({0x44});
    // Get reads the length byte first and the characters from offset 1 on, so these answers are
    // cut from the URI, not from the record.
    AnswerURIPiece({static_cast<uint8_t>(strURI.size())});
    AnswerURIPiece(std::vector<uint8_t>(strURI.begin(), strURI.begin() + 10));
    AnswerURIPiece(std::vector<uint8_t>(strURI.begin() + 10, strURI.begin() + 20));
    AnswerURIPiece(std::vector<uint8_t>(strURI.begin() + 20, strURI.end()));
    std::vector<uint8_t> au8ReadBack(256, 0);
    // Reading back must give the record exactly as it was written.
    ASSERT_EQ(GetURIConfig(au8ReadBack.data(), au8Record.data()), 0);
    EXPECT_EQ(au8ReadBack, au8Record);  // the masking is the trace's alone

    std::string strOut = Out();
    // Fifteen secret characters, each masked once in the Set trace and once in the Get trace,
    // hence twice that many 0x** marks.
    const size_t uSecretBytes = std::string("u:Sesame99q=K9Z").size();
    EXPECT_EQ(CountOf(strOut, "0x**"), 2 * uSecretBytes);
    // Requests trace in upper case, responses in lower case.
    std::transform(strOut.begin(), strOut.end(), strOut.begin(),
                   [](unsigned char c) { return static_cast<char>(toupper(c)); });
    // The trace was upper-cased above, so one spelling per byte covers both the request and the
    // response traces; none of these may appear.
    for (const char* pchByte : {" 0X75", " 0X53", " 0X65", " 0X73", " 0X61", " 0X6D", " 0X39",
                                " 0X71", " 0X3D", " 0X4B", " 0X5A"}) {
        EXPECT_EQ(strOut.find(pchByte), std::string::npos) << pchByte;
    }
    // Scheme, host, path and the marks around the secrets stay readable.
    for (const char* pchShown :
         {" 0X2F 0X2F 0X**", " 0X** 0X40 0X68", " 0X77 0X3F 0X**", " 0X** 0X23 0X**"}) {
        // Each pattern puts a masked byte next to a readable delimiter, showing that the masking
        // stops at the edge of the secret.
        EXPECT_NE(strOut.find(pchShown), std::string::npos) << pchShown;
    }
}

TEST_F(ExtConfigCommands, GetURIReadsTheLengthThenThePiecesAfterIt) {
    const std::string strURI = "tftp://h/fw.bin";  // 15 characters: pieces of 10 and 5
    m_Transport.Answer({0x44});
    // The length answer of 15 makes the next reads ask for 10 bytes at offset 1 and 5 at offset
    // 11.
    AnswerURIPiece({15});
    AnswerURIPiece(std::vector<uint8_t>(strURI.begin(), strURI.begin() + 10));
    AnswerURIPiece(std::vector<uint8_t>(strURI.begin() + 10, strURI.end()));
    std::vector<uint8_t> au8Record(256, 0);
    EXPECT_EQ(GetURIConfig(au8Record.data()), 0);
    EXPECT_EQ(au8Record, URIRecord(strURI));
    ASSERT_EQ(Requests().size(), 4u);
    // reservation, CID, AID, index, offset (2), read length
    EXPECT_EQ(Requests()[1].au8Data, (std::vector<uint8_t>{0x44, 0x10, 0x03, 0x00, 0, 0, 1}));
    EXPECT_EQ(Requests()[2].au8Data, (std::vector<uint8_t>{0x44, 0x10, 0x03, 0x00, 1, 0, 10}));
    EXPECT_EQ(Requests()[3].au8Data, (std::vector<uint8_t>{0x44, 0x10, 0x03, 0x00, 11, 0, 5}));
}

TEST_F(ExtConfigCommands, GetURIOfAnEmptyURIStopsAfterTheLength) {
    m_Transport.Answer({0x44});
    AnswerURIPiece({0});
    std::vector<uint8_t> au8Record(256, 0xEE);
    EXPECT_EQ(GetURIConfig(au8Record.data()), 0);
    EXPECT_EQ(au8Record[0], 0);
    // A zero length ends the read after two exchanges, the reservation and the length.
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ExtConfigCommands, GetURIRefusesAShortPiece) {
    ShowDebug();
    m_Transport.Answer({0x44});
    // A length of 12 makes the first character read ask for 10 bytes; an answer of 4 fails that
    // read.
    AnswerURIPiece({12});
    AnswerURIPiece({'h', 't', 't', 'p'});  // 10 asked for
    std::vector<uint8_t> au8Record(256, 0);
    EXPECT_EQ(GetURIConfig(au8Record.data()), 1);
    EXPECT_NE(Out().find("   Response data length is less than 10\n"), std::string::npos);

    m_Transport.Answer({0x44});
    AnswerURIPiece({});  // not even the length byte
    EXPECT_EQ(GetURIConfig(au8Record.data()), 1);
    EXPECT_NE(Out().find("   Response data length is less than 1\n"), std::string::npos);

    m_Transport.Answer({0x44});
    // A failed reservation passes its 256 on, as it does for the one-byte getters.
    m_Transport.Fail(0xC0);
    EXPECT_EQ(GetURIConfig(au8Record.data()), 256);
}

TEST_F(ExtConfigCommands, AURIOf200CharactersComesBackWhole) {
    std::string strURI;
    for (int i = 0; i < 200; ++i) {
        // The letters cycle from a to z, so a misplaced piece would change the comparison.
        strURI += static_cast<char>('a' + i % 26);
    }
    m_Transport.Answer({0x44});
    AnswerURIPiece({200});
    // Pieces are answered from URI positions 0, 10, ..., 190, twenty pieces of ten.
    for (int iRead = 0; iRead < 200; iRead += 10) {
        AnswerURIPiece(std::vector<uint8_t>(strURI.begin() + iRead, strURI.begin() + iRead + 10));
    }
    std::vector<uint8_t> au8Record(256, 0);
    // The reads ask for offsets 1, 11, ..., 191, each 1 + 10 * n, because the length byte shifts
    // every piece by one.
    EXPECT_EQ(GetURIConfig(au8Record.data()), 0);
    EXPECT_EQ(au8Record, URIRecord(strURI));
    EXPECT_EQ(Requests().back().au8Data[4], 191);  // the last piece starts after the length byte
}

}  // namespace
