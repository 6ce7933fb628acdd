// Answers that stop before the bytes a command reads: each ends as that command's own failure,
// after one exchange, with nothing handed back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/command_table.h"
#include "ipmi/commands/ext_config_commands.h"
#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/commands/version_queries.h"

namespace {

/// Poured into every output before a call: a short answer must leave it so.
constexpr uint8_t UNTOUCHED = 0xEE;

/// One command with the shortest answer it accepts.
struct sShortCaseTag {
    const char* pchName;
    std::function<int()> fnCall;
    std::vector<uint8_t> au8Exact;  ///< the shortest complete answer
    uint8_t u8CompletionCode;       ///< of the answer: 1 is success for extended configuration
    int iShortResult;               ///< the command's failure for an answer one byte shorter
    const uint8_t* pu8Output;       ///< first output byte, or null
};

uint8_t G_u8Out;
uint8_t G_au8Bytes[8];
char G_achText[VERSION_TEXT_FIELD_SIZE];
sSetExtConfigCmdRespTag G_sSetResp;
sGetExtConfigCmdRespTag G_sGetResp;

std::vector<sShortCaseTag> ShortCases() {
    static bool bFlag;
    static const sSetExtConfigCmdReqTag sSetReq = {0x11, 0x10, 0x02, 0x00, 0, 1, 1, {0x5A}};
    static const sGetExtConfigCmdReqTag sGetReq = {0x11, 0x10, 0x03, 0x00, 0, 2};
    const auto* pu8Text = reinterpret_cast<const uint8_t*>(G_achText);
    return {
        {"UpdateFirmware14",
         [] { return UpdateFirmware(3, 0, 5, &G_u8Out); },
         {0x3C},
         0,
         33,
         &G_u8Out},
        {"UpdateFirmware2", [] { return UpdateFirmware(1, 0, &G_u8Out); }, {0x3C}, 0, 33, &G_u8Out},
        {"GetUpdateStatus",
         [] { return GetUpdateStatus(7, &G_u8Out, &G_u8Out, &bFlag); },
         {0x05},
         0,
         34,
         &G_u8Out},
        // device id, device revision, then the two firmware revision bytes
        {"GetDeviceID",
         [] { return GetDeviceID(G_au8Bytes); },
         {0x20, 0x01, 0x81, 0x41},
         0,
         31,
         G_au8Bytes},
        {"SetResetToDef", [] { return SetResetToDef(&G_u8Out); }, {0x07}, 0, 58, &G_u8Out},
        {"GetResetToDefStatus",
         [] { return GetResetToDefStatus(7, &G_u8Out); },
         {0x01},
         0,
         58,
         &G_u8Out},
        {"ReserveExtendedConfiguration",
         [] { return ReserveExtendedConfiguration(&G_u8Out); },
         {0x42},
         0,
         1,
         &G_u8Out},
        {"GetFwUpdateStatus", [] { return GetFwUpdateStatus(&G_u8Out); }, {0x00}, 0, 20, &G_u8Out},
        {"GetCurrTaskID", [] { return GetCurrTaskID(&G_u8Out); }, {0x03}, 0, 1, &G_u8Out},
        // the accepted count
        {"SetExtendedConfiguration",
         [] { return SetExtendedConfiguration(&sSetReq, &G_sSetResp); },
         {0x01},
         1,
         1,
         &G_sSetResp.u8CompletionCode},
        // CID, AID, index, data length 2, the data
        {"GetExtendedConfiguration",
         [] { return GetExtendedConfiguration(&sGetReq, &G_sGetResp); },
         {0x10, 0x03, 0x00, 0x02, 'a', 'b'},
         1,
         1,
         &G_sGetResp.u8CID},
        {"GetFwImageVersion 0",
         [] { return GetFwImageVersion(0, G_au8Bytes); },
         {1, 2, 3, 4},
         0,
         28,
         G_au8Bytes},
        {"GetFwImageVersion 1",
         [] { return GetFwImageVersion(1, G_au8Bytes); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         0,
         28,
         G_au8Bytes},
        // the length byte, then the text
        {"GetQRVFirmwareVersion",
         [] { return GetQRVFirmwareVersion(G_achText); },
         {4, '1', '.', '4', '1'},
         0,
         1,
         pu8Text},
        // the version is packed in bytes 3 and 4
        {"GetFCBFirmwareVersion",
         [] { return GetFCBFirmwareVersion(G_achText); },
         {0, 0, 0, 0x01, 0x25},
         0,
         1,
         pu8Text},
    };
}

void PourUntouched() {
    G_u8Out = UNTOUCHED;
    memset(G_au8Bytes, UNTOUCHED, sizeof G_au8Bytes);
    memset(G_achText, UNTOUCHED, sizeof G_achText);
    memset(&G_sSetResp, UNTOUCHED, sizeof G_sSetResp);
    memset(&G_sGetResp, UNTOUCHED, sizeof G_sGetResp);
}

class ShortAnswer : public TTransportFixture {};

TEST_F(ShortAnswer, EachCommandFailsOnAnAnswerWithoutTheBytesItReads) {
    ShowDebug();
    for (const sShortCaseTag& sCase : ShortCases()) {
        SCOPED_TRACE(sCase.pchName);
        m_Transport.Answer(sCase.au8Exact, sCase.u8CompletionCode);
        PourUntouched();
        EXPECT_EQ(sCase.fnCall(), 0);

        // One byte short, then empty (the same for a one-byte answer).
        const size_t uExact = sCase.au8Exact.size();
        for (const size_t uLength : std::set<size_t>{uExact - 1, 0}) {
            SCOPED_TRACE("length " + std::to_string(uLength));
            const size_t uRequests = Requests().size();
            const size_t uOut = Out().size();
            m_Transport.Answer(
                std::vector<uint8_t>(sCase.au8Exact.begin(), sCase.au8Exact.begin() + uLength),
                sCase.u8CompletionCode);
            PourUntouched();
            EXPECT_EQ(sCase.fnCall(), sCase.iShortResult);
            // The BMC answered: the answer is not asked for again.
            EXPECT_EQ(Requests().size(), uRequests + 1);
            if (sCase.pu8Output) {
                EXPECT_EQ(*sCase.pu8Output, UNTOUCHED) << "an output was written";
            }
            // One byte short names the length the command needed.
            const std::string strLine =
                "   Response data length is less than " +
                (uLength + 1 == uExact ? std::to_string(uExact) + "\n" : std::string());
            EXPECT_NE(Out().find(strLine, uOut), std::string::npos) << Out().substr(uOut);
        }
    }
}

}  // namespace
