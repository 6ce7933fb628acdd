/*
 * Lists every command with the exact request it sends, the title that opens its debug output and
 * its two failure results, then checks each command against the scripted transport of
 * TTransportFixture and against the command table G_asIPMICommands. WireCases builds the rows. The
 * first test runs each command once failing before the retry limit and once at it, and compares
 * both recorded requests field by field; the second checks that each table row has a matching
 * case. Where a command fails with its own code, its at-limit result is that code plus 256, as 33
 * and 289; where it fails with a plain 1, the limit gives 256.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/command_table.h"
#include "ipmi/commands/ext_config_commands.h"
#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/commands/version_queries.h"

namespace {

/// One command on the wire: how it is called, what it sends, and what its failures return.
struct sWireCaseTag {
    // Row label, shown through SCOPED_TRACE.
    const char* pchName;
    // Wrapping the call lets commands of any signature share one row type.
    std::function<int()> fnCall;
    // Network function shifted left two bits with LUN 0 in the low bits, as the fake records it.
    uint8_t u8NetFnLun;
    uint8_t u8Command;
    // The data bytes that follow the command byte, compared whole.
    std::vector<uint8_t> au8Request;
    // Must open the debug output of each call and match the title of a command-table row.
    const char* pchTitle;
    // The completion code the command treats as success: 1 for the extended-configuration Set and
    // Get, 0 for every other row.
    uint8_t u8ExpectedCompletionCode;
    int iFailed;         ///< result when the command fails before the retry limit
    int iFailedAtLimit;  ///< result when every attempt failed
};

std::vector<sWireCaseTag> WireCases() {
    // The statics outlive this call and are reachable from captureless lambdas, so every row's
    // outputs point at valid storage.
    static uint8_t u8Out;
    static bool bFlag;
    static char achText[VERSION_TEXT_FIELD_SIZE];
    static char achName[32];
    static uint8_t au8Bytes[8];
    static const uint8_t au8ImageStatus[2] = {0x12, 0x34};
    static sSetExtConfigCmdRespTag sSetResp;
    static sGetExtConfigCmdRespTag sGetResp;
    // The local requests are captured by value into their lambdas, so the copies outlive this
    // function.
    sSetExtConfigCmdReqTag sSetReq{};
    // Offset 0x0102 goes out low byte first, as 0x02 then 0x01; the data length 2 is not sent
    // itself but selects the two bytes after the last-piece flag.
    sSetReq = {0x11, 0x10, 0x02, 0x00, 0x0102, 1, 2, {0xAA, 0xBB}};
    // Offset 0x000B and read length 10 go out as 0x0B, 0x00, 0x0A.
    const sGetExtConfigCmdReqTag sGetReq = {0x11, 0x10, 0x03, 0x00, 0x000B, 10};
    // Several commands share a network function and command byte, such as 0x20 with 0x01, and
    // differ only in their request bytes and title.
    return {
        {"UpdateFirmware14",
         [] { return UpdateFirmware(0x03, 0x81, 0x05, &u8Out); },
         0x20,
         0x01,
         // operation, flags, install option, then 11 zero bytes
         {0x03, 0x81, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "\nUpdate Firmware Command\n",
         0,
         33,
         289},
        {"UpdateFirmware2",
         [] { return UpdateFirmware(0x01, 0x02, &u8Out); },
         0x20,
         0x01,
         {0x01, 0x02},
         "\nUpdate Firmware Command\n",
         0,
         33,
         289},
        {"GetUpdateStatus",
         [] { return GetUpdateStatus(0x07, &u8Out, &u8Out, &bFlag); },
         0x20,
         0x02,
         {0x07},
         "\nGet Update Status Command\n",
         0,
         34,
         290},
        {"USBFwUpdatePhase1",
         [] { return USBFwUpdatePhase1(0x07); },
         0x20,
         0x04,
         {0x07, 0x00},
         "\nFirmware Update Phase 1 Command\n",
         0,
         24,
         280},
        {"USBFwUpdatePhase2",
         [] { return USBFwUpdatePhase2(0x07); },
         0x20,
         0x04,
         {0x07, 0x01},
         "\nFirmware Update Phase 2 Command\n",
         0,
         25,
         281},
        {"GetDeviceID",
         [] { return GetDeviceID(au8Bytes); },
         0x18,
         0x01,
         {},
         "\nGet Device ID Command\n",
         0,
         31,
         287},
        {"ColdReset",
         [] { return ColdReset(); },
         0x18,
         0x02,
         {},
         "\nCold Reset Command\n",
         0,
         32,
         288},
        {"SetResetToDef",
         [] { return SetResetToDef(&u8Out); },
         0xC0,
         0x04,
         {0xFF},
         "\nReset To Default Command\n",
         0,
         58,
         314},
        {"GetResetToDefStatus",
         [] { return GetResetToDefStatus(0x09, &u8Out); },
         0xC0,
         0x05,
         {0x09},
         "\nGet Reset To Default Status Command\n",
         0,
         58,
         314},
        {"ReserveExtendedConfiguration",
         [] { return ReserveExtendedConfiguration(&u8Out); },
         0xC0,
         0x01,
         {},
         "\nReserve Extended Configuration Command\n",
         0,
         1,
         256},
        {"SetExtendedConfiguration",
         [sSetReq] { return SetExtendedConfiguration(&sSetReq, &sSetResp); },
         0xC0,
         0x03,
         // reservation, CID, AID, index, offset low, offset high, last piece, data
         {0x11, 0x10, 0x02, 0x00, 0x02, 0x01, 0x01, 0xAA, 0xBB},
         "\nSet Extended Configuration Command\n",
         1,
         1,
         256},
        {"GetExtendedConfiguration",
         [sGetReq] { return GetExtendedConfiguration(&sGetReq, &sGetResp); },
         0xC0,
         0x02,
         // reservation, CID, AID, index, offset low, offset high, read length
         {0x11, 0x10, 0x03, 0x00, 0x0B, 0x00, 0x0A},
         "\nGet Extended Configuration Command\n",
         1,
         1,
         256},
        {"FwUpdatePhase1",
         [] { return FwUpdatePhase1(0x07); },
         0x20,
         0x10,
         {0x07},
         "\nFirmware Update Phase 1 Command\n",
         0,
         24,
         280},
        {"FwUpdatePhase2",
         [] { return FwUpdatePhase2(); },
         0x20,
         0x11,
         {},
         "\nFirmware Update Phase 2 Command\n",
         0,
         25,
         281},
        {"FwUpdatePhase3",
         [] { return FwUpdatePhase3(); },
         0x20,
         0x21,
         {},
         "\nFirmware Update Phase 3 Command\n",
         0,
         26,
         282},
        {"SetFwImageStatus",
         [] { return SetFwImageStatus(au8ImageStatus); },
         0x20,
         0x16,
         {0x12, 0x34},
         "\nSet Firmware Image Status Command\n",
         0,
         30,
         286},
        {"GetFwUpdateStatus",
         [] { return GetFwUpdateStatus(&u8Out); },
         0x20,
         0x12,
         {0x01},
         "\nGet Firmware Update Status Command\n",
         0,
         20,
         276},
        {"VAZEGracefulReset",
         [] { return VAZEGracefulReset(0x02); },
         0xB8,
         0xCC,
         // enterprise number (low byte first), then the graceful reset and its option
         {0x5E, 0x2B, 0x00, 0x06, 0x43, 0x02},
         "\niBMC Graceful Reset Command\n",
         0,
         29,
         285},
        {"ChassisHostReset",
         [] { return ChassisHostReset(); },
         0x00,
         0x02,
         {0x03},
         "\n Chassis Host Reset\n",
         0,
         1,
         256},
        {"ChassisHostResetWithReason",
         [] { return ChassisHostResetWithReason(); },
         0xC0,
         0x21,
         {0x05},
         "\n Chassis Host Reset with reason \n",
         0,
         1,
         256},
        {"GetCurrTaskID",
         [] { return GetCurrTaskID(&u8Out); },
         0x20,
         0x01,
         {0xAA, 0x03},
         "\nGet Task ID\n",
         0,
         1,
         256},
        {"GetFwImageVersion",
         [] { return GetFwImageVersion(1, au8Bytes); },
         0x20,
         0x13,
         {0x01},
         "\nGet Firmware Version Command\n",
         0,
         28,
         284},
        {"GetQRVFirmwareVersion",
         [] { return GetQRVFirmwareVersion(achText); },
         0x20,
         0x01,
         {0xAA, 0x02},
         "\nGet QRV Firmware Version Command\n",
         0,
         1,
         256},
        {"GetFCBFirmwareVersion",
         [] { return GetFCBFirmwareVersion(achText); },
         0xC0,
         0x12,
         {},
         "\nGet Chassis Configuration Command\n",
         0,
         1,
         256},
        // The product-name read starts with the FRU common header: device 0, offset 0, 8 bytes.
        {"GetFRUProductName",
         [] { return GetFRUProductName(achName); },
         0x28,
         0x11,
         {0x00, 0x00, 0x00, 0x08},
         "\nGet Device ID Command\n",
         0,
         31,
         287},
    };
}

class CommandWire : public TTransportFixture {};

TEST_F(CommandWire, EachCommandSendsItsBytesAndMapsItsFailures) {
    ShowDebug();
    // A retry count other than the default shows that it is taken from the settings.
    Settings()->u8IPMICommandRetry = 7;
    // The changed settings take effect for the commands only once they are handed down here.
    HandDownSettings(*Settings(), nullptr);
    for (const sWireCaseTag& sCase : WireCases()) {
        SCOPED_TRACE(sCase.pchName);
        // Counts are taken before the case so that only its own two requests and output are
        // checked.
        const size_t uBefore = Requests().size();
        const size_t uOutBefore = Out().size();
        // With completion code 0, each result is the command's general failure code from its row.
        m_Transport.Fail(0x00, false);
        EXPECT_EQ(sCase.fnCall(), sCase.iFailed);
        m_Transport.Fail(0x00, true);
        EXPECT_EQ(sCase.fnCall(), sCase.iFailedAtLimit);

        // One record per call: the retry count travels inside each request, not as repeated
        // requests.
        ASSERT_EQ(Requests().size(), uBefore + 2);
        for (size_t i = uBefore; i < Requests().size(); ++i) {
            const sFakeRequestTag& sReq = Requests()[i];
            // Every command is addressed to slave address 0x20.
            EXPECT_EQ(sReq.u8SlaveAddress, 0x20);
            EXPECT_EQ(sReq.u8NetFnLun, sCase.u8NetFnLun);
            EXPECT_EQ(sReq.u8Command, sCase.u8Command);
            EXPECT_EQ(sReq.au8Data, sCase.au8Request);
            EXPECT_EQ(sReq.u8ExpectedCompletionCode, sCase.u8ExpectedCompletionCode);
            EXPECT_EQ(sReq.u8RetryCount, 7);
            // Fixed for every command: 1000 ms between retries and room for 128 answer bytes.
            EXPECT_EQ(sReq.u16RetryDelayMs, 1000);
            EXPECT_EQ(sReq.u16RespCapacity, 128);
        }
        // The title opens the command's debug output, once per call.
        const std::string strOut = Out().substr(uOutBefore);
        // rfind from position 0 can match only at the start, so the title must be the first text
        // of the case's output.
        EXPECT_EQ(strOut.rfind(sCase.pchTitle, 0), 0u) << strOut;
    }
}

TEST_F(CommandWire, EveryRowOfTheCommandTableIsCovered) {
    // The title is part of the key because commands that share a network function and command byte
    // differ only by title.
    std::set<std::tuple<int, int, std::string>> sSeen;
    for (const sWireCaseTag& sCase : WireCases()) {
        sSeen.insert({sCase.u8NetFnLun, sCase.u8Command, sCase.pchTitle});
    }
    // Only one direction is checked: a case without a matching table row still passes.
    for (const sIPMICommandTag& sRow : G_asIPMICommands) {
        EXPECT_TRUE(sSeen.count({sRow.u8NetFnLun, sRow.u8Command, sRow.pchTitle}))
            << "no wire case for " << sRow.pchTitle;
    }
}

}  // namespace
